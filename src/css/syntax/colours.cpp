/*
 * Turns colour text into three bytes: a leading # selects hexadecimal decoding, and other text,
 * the empty string included, is looked up as a keyword.
 */
#include "css/syntax/colours.hpp"

#include "lex.hpp"

namespace quorbel::css {

std::optional<Rgb> colour_name(std::string_view name) {
    const ColourName* row = text::find_ascii_folded(COLOR_NAMES, name);
    if (!row) return std::nullopt;
    return Rgb{row->red, row->green, row->blue};
}

std::optional<Rgb> parse_colour(std::string_view text) {
    if (text.empty() || text[0] != '#') return colour_name(text);
    const std::string_view digits = text.substr(1);
    // These two lengths divide evenly by 3, so the indexes in the loop stay inside digits.
    if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
    std::uint8_t bytes[3] = {};
    const std::size_t per = digits.size() / 3;  // digits per byte
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = lex::hex_digit(static_cast<unsigned char>(digits[i * per]));
        // With 3 digits, per is 1 and both reads hit the same digit: f gives 15 * 16 + 15 = 255.
        const int low = lex::hex_digit(static_cast<unsigned char>(digits[i * per + per - 1]));
        if (high < 0 || low < 0) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgb{bytes[0], bytes[1], bytes[2]};
}

}  // namespace quorbel::css
