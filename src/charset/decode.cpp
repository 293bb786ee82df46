#include "charset/decode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "charset.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/read/charset.hpp"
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

// A byte from 0x80 up of a page read in 8 bits (its windows-1252 character, mbcs::cp1252_char),
// as UTF-8.
struct HighByte {
    std::array<char, 3> bytes;
    std::uint8_t length;
};

constexpr std::array<HighByte, 128> HIGH_BYTES = [] {
    std::array<HighByte, 128> table{};
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(0x80 + i);
        const char32_t c = qf::mbcs::cp1252_char(b);
        HighByte& out = table[i];
        if (c < 0x80) {
            out = {{static_cast<char>(c), 0, 0}, 1};
        } else if (c < 0x800) {
            out = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}, 2};
        } else {
            out = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))},
                   3};
        }
    }
    return table;
}();

// The bytes of a page read in 8 bits, as UTF-8: runs of ASCII copied whole, every other byte
// through the table.
std::string eight_bit_text(qf::ByteView bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    const std::string_view text = as_chars(bytes);
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t run = at;
        while (bytes.size() - run >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + run, 8);
            if ((word & 0x8080808080808080u) != 0) break;
            run += 8;
        }
        while (run < bytes.size() && bytes[run] < 0x80) ++run;
        out.append(text.substr(at, run - at));
        for (at = run; at < bytes.size() && bytes[at] >= 0x80; ++at) {
            const HighByte& high = HIGH_BYTES[bytes[at] - 0x80];
            out.append(high.bytes.data(), high.length);
        }
    }
    return out;
}

// The text of a page read as Unicode (UTF-8 or UTF-16, or through a decoding table) with each NUL
// as "?", as the css engine's page reader decodes the NUL of such a page (the NUL of a page read
// in 8 bits stays, for the tokenizer to drop from the text and the attribute values, as that
// reader does).
std::string nul_as_question_mark(std::string text) {
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
}

}  // namespace

PageText decode_page_bytes(qf::ByteView bytes) {
    PageText out;
    out.choice = choose_charset(bytes);
    const PageChoice& choice = out.choice;
    switch (choice.settled) {
        case Settled::Mark:
            out.charset = cli::PageCharset::Utf8;
            out.text = nul_as_question_mark(choice.mib == mib::UTF_8
                                                ? qf::utf8::lossy(as_chars(bytes.subspan(choice.mark_length)))
                                                : decode_text(bytes));
            return out;
        case Settled::Declared:
            if (choice.mib == mib::UTF_8) {
                out.charset = cli::PageCharset::Utf8;
                out.text = nul_as_question_mark(qf::utf8::lossy(as_chars(bytes)));
            } else if (const auto table = qf::reader::table_charset(choice.mib)) {
                out.text = nul_as_question_mark(qf::mbcs::decode_whole_text(*table, bytes));
            } else {
                out.text = eight_bit_text(bytes);
            }
            return out;
        case Settled::Found:
            out.charset = cli::PageCharset::Utf8;
            out.text = nul_as_question_mark(choice.strays == 0 ? std::string(as_chars(bytes))
                                                               : utf8_with_strays(bytes));
            return out;
        case Settled::EightBit: break;
    }
    out.text = eight_bit_text(bytes);
    return out;
}

std::string decode_text(qf::ByteView bytes) {
    if (starts_with(bytes, UTF8_MARK)) bytes = bytes.subspan(UTF8_MARK.size());
    if (starts_with(bytes, UTF16LE_MARK)) return decode_utf16(bytes.subspan(2), true);
    if (starts_with(bytes, UTF16BE_MARK)) return decode_utf16(bytes.subspan(2), false);
    if (qf::utf8::is_valid(as_chars(bytes))) return std::string(as_chars(bytes));
    return qf::mbcs::decode_cp1252(bytes);
}

}  // namespace quorbel::charset
