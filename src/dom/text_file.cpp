/*
 * Decides how the bytes of a text file are read and turns them into UTF-16 units. The answer of
 * `text_charset` is meant for `text_units` over the same bytes: its mark length says what to skip,
 * its charset and stray count pick the decoder.
 */
#include "dom/text_file.hpp"

#include <algorithm>

#include "charset.hpp"
#include "charset/found.hpp"
#include "dom/dom.hpp"

namespace quorbel::dom {

namespace qf = quorbel_format;

namespace {

constexpr char16_t REPLACEMENT = 0xFFFD;

constexpr bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF-16 bytes as units in machine order: a pair as it is, a surrogate without its other half
// as U+FFFD, a last odd byte dropped.
std::u16string utf16_units(qf::ByteView bytes, bool big_endian) {
    const std::size_t count = bytes.size() / 2;
    std::u16string out(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<char16_t>(big_endian ? qf::get_u16be(bytes, 2 * i) : qf::get_u16le(bytes, 2 * i));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (is_high_surrogate(out[i]) && i + 1 < count && is_low_surrogate(out[i + 1])) {
            // Steps over the low half, which would otherwise count as alone: D800 D800 DC00
            // becomes FFFD D800 DC00.
            ++i;
        } else if (is_high_surrogate(out[i]) || is_low_surrogate(out[i])) {
            out[i] = REPLACEMENT;
        }
    }
    return out;
}

}  // namespace

TextCharset text_charset(qf::ByteView bytes, CharsetMib given) {
    const auto [mark, length] = byte_order_mark(bytes);
    if (mark != 0) return {mark, length};
    if (given != 0) return {given, 0};
    // A count of 0 is still an answer: UTF-8 without stray bytes.
    if (const std::optional<std::size_t> strays = charset::utf8_found(bytes)) return {charset::mib::UTF_8, 0, *strays};
    return {};
}

bool is_utf16_text(const TextCharset& read) {
    // The mark is required: UTF-16 that was merely given goes to `decode_page`.
    return read.mark_length == 2 && (read.charset == charset::mib::UTF_16BE || read.charset == charset::mib::UTF_16LE);
}

qf::ConvResult<std::optional<std::u16string>> text_units(const TextCharset& read, qf::ByteView bytes) {
    // Clamped because `subspan` may not start past the end.
    const qf::ByteView text = bytes.subspan(std::min(read.mark_length, bytes.size()));
    if (is_utf16_text(read)) return std::optional<std::u16string>(utf16_units(text, read.charset == charset::mib::UTF_16BE));
    if (read.charset == charset::mib::UTF_8 && !text.empty()) return decode_text_utf8(text, read.strays != 0);
    return decode_page(read.charset, text);
}

}  // namespace quorbel::dom
