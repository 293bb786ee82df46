#pragma once
// Colours of style sheets: the colour keywords COLOR_NAMES (css/syntax/colour_names.hpp,
// generated) and parse_colour, the reader of a colour written as text (a string value of a
// colour property).

#include <cstdint>
#include <optional>
#include <string_view>

#include "css/syntax/colour_names.hpp"
#include "text.hpp"

namespace quorbel::css {

static_assert(text::is_sorted_ascii_folded(COLOR_NAMES));

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour of a keyword of COLOR_NAMES (ASCII case ignored), or nothing.
[[nodiscard]] std::optional<Rgb> colour_name(std::string_view name);

// The colour that `text` writes: a name of COLOR_NAMES (ASCII case ignored), or `#` followed by
// exactly 3 or 6 hexadecimal digits (`#abc` repeats each digit: AA BB CC). Anything else,
// blanks around it included, is no colour.
[[nodiscard]] std::optional<Rgb> parse_colour(std::string_view text);

}  // namespace quorbel::css
