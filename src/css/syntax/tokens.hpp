#pragma once
// Tokens of the CSS tokenizer: their kinds, the record of the current token that the parser
// reads, the unit codes of numbers with the UNIT_NAMES table, and the AT_KEYWORDS table.
//
// The kind numbers are part of the program's output: the parser reports a token that starts
// no statement by its kind, and the CSS checker quotes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/syntax/names.hpp"

namespace quorbel::css {

enum class TokenKind : std::uint32_t {
    Whitespace = 2,     // one blank: TAB, LF, FF, CR or space (each blank is a token of its own)
    Cdo = 3,            // <!--
    Cdc = 4,            // -->
    Includes = 5,       // ~=
    DashMatch = 6,      // |=
    String = 7,         // a quoted string; the text holds its content
    Ident = 8,          // a name
    Hash = 9,           // # and a name; the text holds the name
    ImportSym = 10,     // @import
    PageSym = 11,       // @page
    MediaSym = 12,      // @media
    FontFaceSym = 13,   // @font-face
    CharsetSym = 14,    // @charset
    AtKeyword = 15,     // any other @ and name; the text holds the name
    ImportantSym = 16,  // ! and important
    Ems = 17,           // a number with the unit em
    Exs = 18,           // a number with the unit ex
    Length = 19,        // a number with px, cm, mm, in, pt or pc
    Angle = 20,         // a number with deg, rad or grad
    Time = 21,          // a number with ms or s
    Frequency = 22,     // a number with hz or khz
    Dimension = 23,     // a number with any other name after it
    Percentage = 24,    // a number and %
    Number = 25,        // a number alone
    Uri = 26,           // url( with its address; the text holds the address
    Function = 27,      // a name directly followed by (; the text holds the name
    UnicodeRange = 28,  // U+ and hexadecimal digits
    Delimiter = 29,     // any other single character, kept as the delimiter character
};

[[nodiscard]] constexpr std::uint32_t kind_number(TokenKind kind) { return static_cast<std::uint32_t>(kind); }

// Kinds 17 to 25: the tokens that carry number parts.
[[nodiscard]] constexpr bool is_number_kind(TokenKind kind) {
    return kind >= TokenKind::Ems && kind <= TokenKind::Number;
}

// Unit codes of a number token; the 15 named units have the codes of UNIT_NAMES.
inline constexpr std::uint32_t UNIT_NONE = 0;
inline constexpr std::uint32_t UNIT_UNKNOWN = 1;
inline constexpr std::uint32_t UNIT_PERCENT = 2;

// The unit names of numbers, with their unit codes.
inline constexpr std::array<NamedCode, 15> UNIT_NAMES = {{
    {"cm", 6},  {"deg", 11}, {"em", 3},  {"ex", 4},  {"grad", 13}, {"hz", 16}, {"in", 8},  {"khz", 17},
    {"mm", 7},  {"ms", 14},  {"pc", 10}, {"pt", 9},  {"px", 5},    {"rad", 12}, {"s", 15},
}};
static_assert(text::is_sorted_ascii_folded(UNIT_NAMES));

// The at-keywords with the token kinds they give; any other name gives AtKeyword.
inline constexpr std::array<NamedCode, 5> AT_KEYWORDS = {{
    {"charset", kind_number(TokenKind::CharsetSym)},
    {"font-face", kind_number(TokenKind::FontFaceSym)},
    {"import", kind_number(TokenKind::ImportSym)},
    {"media", kind_number(TokenKind::MediaSym)},
    {"page", kind_number(TokenKind::PageSym)},
}};
static_assert(text::is_sorted_ascii_folded(AT_KEYWORDS));

// The token kind of a number with the unit of this code: the codes of UNIT_NAMES, or
// UNIT_UNKNOWN (Dimension).
[[nodiscard]] constexpr TokenKind kind_of_unit(std::uint32_t unit) {
    switch (unit) {
    case 3: return TokenKind::Ems;
    case 4: return TokenKind::Exs;
    case 5: case 6: case 7: case 8: case 9: case 10: return TokenKind::Length;
    case 11: case 12: case 13: return TokenKind::Angle;
    case 14: case 15: return TokenKind::Time;
    case 16: case 17: return TokenKind::Frequency;
    default: return TokenKind::Dimension;
    }
}

// The most bytes a token's text keeps.
inline constexpr std::size_t TOKEN_TEXT_CAPACITY = 2048;

// The current token, as the tokenizer leaves it in the parser. Only the parts its kind
// describes are meaningful; the others are 0 (the text empty).
struct Token {
    TokenKind kind = TokenKind::Delimiter;
    // The character of a Delimiter or Whitespace token; 0 for other kinds.
    std::uint32_t delimiter = 0;
    // Byte offsets into the text given to the parser (a leading FF FE included). The start
    // lies before any comment skipped on the way to the token; the end is just past it.
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Line and column (both from 1) of the token's first character, in characters of the
    // text: bytes, or 16-bit units of a wide text.
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    // The token's text (a string's content, a name, an address, a hash's or at-keyword's
    // name, a number's unit): the low 8 bits of each character, the first
    // TOKEN_TEXT_CAPACITY of them kept; `full_length` counts them all.
    std::array<char, TOKEN_TEXT_CAPACITY> bytes{};
    std::uint32_t length = 0;
    std::uint32_t full_length = 0;
    // Number parts: the integer part, the digits after the point read as an integer and
    // their count, and the unit code. Saturated values: an integer part of more than 10
    // digits or above 4294967295 is 0xFFFFFFFF; such a fraction is 999999999 with 9 digits.
    std::uint32_t integer = 0;
    std::uint32_t fraction = 0;
    std::uint32_t fraction_digits = 0;
    std::uint32_t unit = UNIT_NONE;
    // The first and last code point of a UnicodeRange.
    std::uint32_t range_first = 0;
    std::uint32_t range_last = 0;

    [[nodiscard]] std::string_view text() const { return {bytes.data(), length}; }
    [[nodiscard]] bool is_delimiter(char c) const {
        return kind == TokenKind::Delimiter && delimiter == static_cast<unsigned char>(c);
    }
};

}  // namespace quorbel::css
