#pragma once
// Lexical helpers shared by the page reader, the CSS tokenizer, the style engine and the
// converter: the lenient decimal reader of HTML attribute values and CSS numbers, and the
// value of a hexadecimal digit.

#include <cstdint>
#include <string_view>

namespace quorbel::lex {

// The answer of parse_u32 when the digits overflow: more than 10 digits, or a value above
// 4294967295.
inline constexpr std::uint32_t PARSE_OVERFLOW = 0x800B0002;

// Reads an unsigned decimal number from the front of `digits`: leading TAB, LF, VT, FF, CR
// and space are skipped, then ASCII digits are taken up to the first other byte (which ends
// the number without being an error). Answers 0 with the value in `value`, or
// PARSE_OVERFLOW with `value` 0xFFFFFFFF when more than 10 digits were read (leading zeros
// count) or exactly 10 digits give more than 4294967295. Without any digit `value` is 0 and
// the answer 0. Reads nothing past `digits`.
[[nodiscard]] std::uint32_t parse_u32(std::string_view digits, std::uint32_t& value);

// The value of an ASCII hexadecimal digit (0-9, A-F, a-f) given as a character code, or -1.
[[nodiscard]] constexpr int hex_digit(std::uint32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

}  // namespace quorbel::lex
