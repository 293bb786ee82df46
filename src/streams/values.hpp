#pragma once
// The conversions of computed style values into the fields of the builder's formats: font
// sizes, lengths in points, the relative lengths of margins, paddings and indents, border
// widths and line heights, each rounded the way the formats expect.

#include <cstdint>
#include <optional>

#include <array>

#include "css/engine.hpp"
#include "css/syntax/properties.hpp"

namespace quorbel::streams {

// The fraction of a number to the given count of decimals (at most 9), the next digit
// rounding half up: 0.075 to two decimals is 8, 0.999 to two decimals is 100.
[[nodiscard]] std::uint32_t fraction_decimals(const css::Number& n, std::uint32_t decimals);

// A font size from slot 62. `font_size_number` for a number (kind 26): a non-negative `em`
// or `ex` or percentage scales the parent size, a length gives its points (at most 255);
// anything else gives none (the caller keeps the default 10). `font_size_word` for a size
// keyword code (kind 18, 11 `xx-small` to 19 `larger`); none for another code.
[[nodiscard]] std::optional<std::uint8_t> font_size_number(const css::Number& n, std::uint8_t parent);
[[nodiscard]] std::optional<std::uint8_t> font_size_word(std::uint32_t code, std::uint8_t parent);

// The parent size scaled by p hundredths (p at most 10000), rounded half up, at most 255.
[[nodiscard]] std::uint8_t scale_size(std::uint32_t hundredths, std::uint8_t parent);

// Points of an absolute length: the thousandths of the magnitude (integer part at most 4000)
// times 7.5 for no unit and `px`, 283 `cm`, 28 `mm`, 720 `in`, 10 `pt`, 120 `pc`, over 10000
// rounded half up; none for another unit. With `pixel_is_point` a pixel counts as a point.
[[nodiscard]] std::optional<std::uint32_t> length_points(const css::Number& n, bool pixel_is_point = false);

// The points of an `em` (unit 3) or `ex` (unit 4, halved) magnitude at a font size: the
// thousandths (integer part at most `integer_cap`) times the size over 1000, half up.
[[nodiscard]] std::uint32_t em_points(const css::Number& n, std::uint32_t size, std::uint32_t integer_cap);

// A margin, padding or indent: a signed value in points (em and ex at the size, lengths)
// or a signed percentage, each kept to 127 and 100 in magnitude.
struct RelativeLength {
    std::optional<std::int8_t> points;
    std::optional<std::int8_t> percent;
};
[[nodiscard]] RelativeLength relative_length(const css::Number& n, std::uint8_t size);

// A border width of kind 26 at a font size: em and ex and lengths (a plain number counts as
// pixels) in points, at most 255; 0 for any other number.
[[nodiscard]] std::uint8_t border_width_number(const css::Number& n, std::uint8_t size);
// A border width keyword (kind 5: 1 thin, 2 medium, 3 thick): 2, 4 or 6 points; 0 otherwise.
[[nodiscard]] std::uint8_t border_width_word(std::uint32_t code);

// The line height of kind 26 at a font size: the plain number 1 is 0 (normal); a plain
// number, percentage, `em` or `ex` scales the size, a length gives its points; at most 255;
// 0 for anything else.
[[nodiscard]] std::uint8_t line_height_number(const css::Number& n, std::uint8_t size);

// The value of a slot of a computed style read as its kind stores it: a code word, a number
// (its six words) or a colour (three bytes).
[[nodiscard]] std::uint32_t slot_word(const css::ComputedStyle& style, std::uint32_t slot);
[[nodiscard]] css::Number slot_number(const css::ComputedStyle& style, std::uint32_t slot);
[[nodiscard]] std::array<std::uint8_t, 3> slot_colour(const css::ComputedStyle& style, std::uint32_t slot);

// The borders of a format (sides top, right, bottom, left) at a font size: the given flags
// (the box flags BOX_BORDER_* shifted by the side), widths in points, colours and style codes.
struct Borders {
    std::uint32_t flags = 0;
    std::array<std::uint8_t, 4> widths{};
    std::array<std::uint8_t, 12> colours{};
    std::array<std::uint8_t, 4> styles{};
};
[[nodiscard]] Borders borders_of(const css::ComputedStyle& style, std::uint8_t size);

// The paddings of a paragraph format at a font size: per side a value in points and a
// percentage (negative ones stored as 0), and the padding-given flags (BOX_PADDING shifted).
struct Paddings {
    std::uint32_t flags = 0;
    std::array<std::int8_t, 8> values{};  // per side: points, percentage
};
[[nodiscard]] Paddings paddings_of(const css::ComputedStyle& style, std::uint8_t size);

}  // namespace quorbel::streams
