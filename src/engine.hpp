#pragma once
// Readers of HTML attribute values for the style engine's presentational attributes and the
// converter's tag handlers: the first word of a value, the colour of `bgcolor`, `color`,
// `text` and the like, the keyword of an enumerated value (`align=center`, `frame=hsides`),
// and the length of `width`, `height` and the multi-lengths of `cols`; and a value read as a
// whole decimal number (`conv::image::attr_number`).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quorbel_format/error.hpp"

namespace quorbel::engine {

// The most bytes of an attribute's first word that the readers keep.
inline constexpr std::size_t ATTRIBUTE_WORD_MOST = 256;

// The first word of an attribute value: blanks (TAB, LF, FF, CR and space; not VT) before it
// skipped, up to the next blank or the end, cut to ATTRIBUTE_WORD_MOST bytes.
[[nodiscard]] std::string_view first_word(std::string_view value);

// The colour of an HTML colour attribute, as red | green << 8 | blue << 16, or nothing. The
// value's first word (blanks TAB, LF, FF, CR and space around it; at most 256 bytes kept) is a
// colour name (ASCII case ignored); else a word of exactly 6 bytes is 6 hexadecimal digits, and
// a word of 7 bytes or more is 6 hexadecimal digits after one leading `#` when it has one (the
// bytes after them are ignored). `#abc`, shorter words and other digits give nothing.
[[nodiscard]] std::optional<std::uint32_t> attribute_colour(std::string_view value);

struct KeywordRow {
    std::string_view name;
};

// The keywords of enumerated attribute values, sorted without ASCII case; a keyword's number
// is its 1-based row.
inline constexpr std::array<KeywordRow, 69> ATTRIBUTE_VALUE_KEYWORDS = {{
    {"above"}, {"all"}, {"aqua"}, {"auto"}, {"baseline"}, {"below"}, {"black"}, {"blue"}, {"border"},
    {"bottom"}, {"box"}, {"button"}, {"center"}, {"char"}, {"checkbox"}, {"circle"}, {"col"}, {"colgroup"},
    {"cols"}, {"data"}, {"default"}, {"disc"}, {"file"}, {"fuchsia"}, {"get"}, {"gray"}, {"green"},
    {"groups"}, {"hidden"}, {"hsides"}, {"image"}, {"justify"}, {"left"}, {"lhs"}, {"lime"}, {"ltr"},
    {"maroon"}, {"middle"}, {"navy"}, {"no"}, {"none"}, {"object"}, {"olive"}, {"password"}, {"poly"},
    {"post"}, {"purple"}, {"radio"}, {"rect"}, {"red"}, {"ref"}, {"reset"}, {"rhs"}, {"right"}, {"row"},
    {"rowgroup"}, {"rows"}, {"rtl"}, {"silver"}, {"square"}, {"submit"}, {"teal"}, {"text"}, {"top"},
    {"void"}, {"vsides"}, {"white"}, {"yellow"}, {"yes"},
}};

// Numbers of the keywords the program names.
namespace word {
inline constexpr std::uint32_t ABOVE = 1;
inline constexpr std::uint32_t ALL = 2;
inline constexpr std::uint32_t BASELINE = 5;
inline constexpr std::uint32_t BELOW = 6;
inline constexpr std::uint32_t BORDER = 9;
inline constexpr std::uint32_t BOTTOM = 10;
inline constexpr std::uint32_t BOX = 11;
inline constexpr std::uint32_t CENTER = 13;
inline constexpr std::uint32_t CIRCLE = 16;
inline constexpr std::uint32_t COLS = 19;
inline constexpr std::uint32_t DEFAULT = 21;
inline constexpr std::uint32_t DISC = 22;
inline constexpr std::uint32_t GROUPS = 28;
inline constexpr std::uint32_t HSIDES = 30;
inline constexpr std::uint32_t JUSTIFY = 32;
inline constexpr std::uint32_t LEFT = 33;
inline constexpr std::uint32_t LHS = 34;
inline constexpr std::uint32_t MIDDLE = 38;
inline constexpr std::uint32_t POLY = 45;
inline constexpr std::uint32_t RECT = 49;
inline constexpr std::uint32_t RHS = 53;
inline constexpr std::uint32_t RIGHT = 54;
inline constexpr std::uint32_t ROWS = 57;
inline constexpr std::uint32_t SQUARE = 60;
inline constexpr std::uint32_t TOP = 64;
inline constexpr std::uint32_t VOID_ = 65;
inline constexpr std::uint32_t VSIDES = 66;
}  // namespace word

// The number of the keyword that the value's first word is (ASCII case ignored, the whole
// word), or nothing (an empty value, a longer or unknown word).
[[nodiscard]] std::optional<std::uint32_t> attribute_keyword(std::string_view value);

// An HTML length: pixels, or a percentage, or a relative length (n*).
struct AttributeLength {
    std::uint32_t number = 0;
    bool percent = false;
    bool relative = false;
    friend bool operator==(const AttributeLength&, const AttributeLength&) = default;
};

// The length of the value's first word: a final `%` makes a percentage, a final `*` a relative
// length when `multi_lengths` allows it; the rest must be ASCII digits (more than 10 digits, or
// a number above 4294967295, read as 4294967295; none read as 0). Nothing for a value without a
// word. Any other byte (a unit, a sign, a point, a `*` not allowed) refuses the page:
// "FUN_10075c30" with "a length with a unit, read by the string service slot +0x48".
[[nodiscard]] quorbel_format::ConvResult<std::optional<AttributeLength>> parse_length(std::string_view value,
                                                                                     bool multi_lengths);

}  // namespace quorbel::engine

// The attribute value read as a whole decimal number (`border`, `hspace`, `vspace`, `start`,
// `colspan` and the like), which the tag handlers and the style engine share, under the tag
// handlers' name.
namespace quorbel::conv::image {

// The value's first word (blanks TAB, LF, FF, CR and space before it skipped, at most 256 bytes
// kept) read as an unsigned decimal number; nothing when the word is empty or a kept byte is not
// an ASCII digit. More than 10 digits, or a number above 4294967295, read as 4294967295.
[[nodiscard]] std::optional<std::uint32_t> attr_number(std::string_view value);

}  // namespace quorbel::conv::image
