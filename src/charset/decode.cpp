#include "charset/decode.hpp"

#include <algorithm>
#include <string_view>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::charset {

namespace {

namespace qf = quorbel_format;

std::string_view as_chars(qf::ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

bool starts_with(qf::ByteView bytes, std::string_view prefix) { return as_chars(bytes).starts_with(prefix); }

constexpr std::string_view UTF8_MARK = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_MARK = "\xFF\xFE";
constexpr std::string_view UTF16BE_MARK = "\xFE\xFF";

// UTF-16 units after their mark: a pair is one character, an unpaired surrogate U+FFFD, a last
// odd byte ignored.
std::string decode_utf16(qf::ByteView units, bool little_endian) {
    std::string out;
    out.reserve(units.size());
    const std::size_t count = units.size() / 2;
    const auto unit = [&](std::size_t i) -> char32_t {
        return little_endian ? qf::get_u16le(units, 2 * i) : qf::get_u16be(units, 2 * i);
    };
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = qf::utf8::REPLACEMENT;
        }
        qf::mbcs::append_utf8(out, c);
    }
    return out;
}

// Whether the lower-cased head holds a meta tag that declares UTF-8 as its content type.
bool declares_utf8(std::string_view head) {
    for (std::size_t at = head.find("<meta"); at != std::string_view::npos; at = head.find("<meta", at + 1)) {
        const std::size_t close = head.find('>', at);
        const std::string_view tag = head.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
        if (tag.find("http-equiv") != std::string_view::npos && tag.find("content-type") != std::string_view::npos &&
            tag.find("charset=utf-8") != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A byte of a page read in 8 bits: its windows-1252 character (what browsers read a latin1
// page as), the five bytes that code page leaves undefined as "?".
char32_t eight_bit_char(std::uint8_t b) {
    const char32_t c = qf::mbcs::cp1252_char(b);
    return b >= 0x80 && b <= 0x9F && c == char32_t{b} ? U'?' : c;
}

}  // namespace

PageText decode_page_bytes(qf::ByteView bytes) {
    if (starts_with(bytes, UTF8_MARK)) {
        return {qf::utf8::lossy(as_chars(bytes.subspan(UTF8_MARK.size()))), cli::PageCharset::Utf8};
    }
    if (starts_with(bytes, UTF16LE_MARK) || starts_with(bytes, UTF16BE_MARK)) {
        return {decode_text(bytes), cli::PageCharset::Utf8};
    }
    const std::string head =
        text::ascii_lowered(qf::utf8::lossy(as_chars(bytes.first(std::min(bytes.size(), META_WINDOW)))));
    if (declares_utf8(head)) return {qf::utf8::lossy(as_chars(bytes)), cli::PageCharset::Utf8};

    PageText page;
    page.text.reserve(bytes.size());
    for (const std::uint8_t b : bytes) qf::mbcs::append_utf8(page.text, eight_bit_char(b));
    return page;
}

std::string decode_text(qf::ByteView bytes) {
    if (starts_with(bytes, UTF8_MARK)) bytes = bytes.subspan(UTF8_MARK.size());
    if (starts_with(bytes, UTF16LE_MARK)) return decode_utf16(bytes.subspan(2), true);
    if (starts_with(bytes, UTF16BE_MARK)) return decode_utf16(bytes.subspan(2), false);
    if (qf::utf8::is_valid(as_chars(bytes))) return std::string(as_chars(bytes));
    return qf::mbcs::decode_cp1252(bytes);
}

}  // namespace quorbel::charset
