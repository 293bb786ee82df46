#pragma once
// List markers: the marker an item gets by its list-style-type (a bullet kind, or a number in
// decimal, roman or alphabetic form followed by a full stop), the texts of the numbers, and
// the bullet written into the page text. How a bullet of a kind looks is left to the reader
// of the document. The list and list-item handlers themselves are in image/tags.hpp.

#include <cstdint>
#include <string>
#include <variant>

#include "css/builder.hpp"

namespace quorbel::conv::image {

// list-style-type codes of a computed style (kind LIST_STYLE), in the CSS 2 order.
namespace list_style {
inline constexpr std::uint32_t DISC = 1;
inline constexpr std::uint32_t CIRCLE = 2;
inline constexpr std::uint32_t SQUARE = 3;
inline constexpr std::uint32_t DECIMAL = 4;
inline constexpr std::uint32_t DECIMAL_LEADING_ZERO = 5;
inline constexpr std::uint32_t LOWER_ROMAN = 6;
inline constexpr std::uint32_t UPPER_ROMAN = 7;
inline constexpr std::uint32_t LOWER_GREEK = 8;
inline constexpr std::uint32_t LOWER_ALPHA = 9;
inline constexpr std::uint32_t LOWER_LATIN = 10;
inline constexpr std::uint32_t UPPER_ALPHA = 11;
}  // namespace list_style

// Bullet kinds: a disc (and every style without a form of its own), a circle, a square; the
// kind 1 of the line break before a marker on a line of its own.
inline constexpr std::uint32_t BULLET_OWN_LINE = 1;
inline constexpr std::uint32_t BULLET_DISC = 3;
inline constexpr std::uint32_t BULLET_CIRCLE = 4;
inline constexpr std::uint32_t BULLET_SQUARE = 5;

// The marker of an item numbered `counter`: a bullet kind, or the text to write.
struct Bullet {
    std::uint32_t kind;
    friend bool operator==(const Bullet&, const Bullet&) = default;
};
using Marker = std::variant<Bullet, std::string>;
[[nodiscard]] Marker marker_for(std::uint32_t list_style_type, std::int32_t counter);

// The counter in decimal digits (with a '-' when negative).
[[nodiscard]] std::string decimal_text(std::int32_t counter);
// The counter as a roman number in upper case: 1 to 3999 by thousands, hundreds, tens and
// units; 4000 and more "MMMM"; 0 "0".
[[nodiscard]] std::string roman_text(std::uint32_t counter);
// The counter in bijective base 26 in lower case: 1 to 26 "a" to "z", 27 "aa", 702 "zz",
// 703 "aaa"; 0 as 1.
[[nodiscard]] std::string letters_text(std::uint32_t counter);

// Appends a line feed (encoded in the document charset) to the page text and records a break
// of the kind at its position in the open page's break list. Unlike streams::line_break no
// run is moved. Answers 0, or -1 with nothing written when the charset has no encoder.
[[nodiscard]] std::uint32_t write_bullet(css::builder::DocumentBuilder& builder, std::uint32_t kind);

}  // namespace quorbel::conv::image
