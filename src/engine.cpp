#include "engine.hpp"

#include <algorithm>

#include "css/colours.hpp"
#include "lex.hpp"

namespace quorbel::engine {

namespace {

bool blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// The first word of an attribute value, cut to ATTRIBUTE_WORD_MOST bytes.
std::string_view first_word(std::string_view value) {
    std::size_t start = 0;
    while (start < value.size() && blank(value[start])) ++start;
    std::size_t end = start;
    while (end < value.size() && !blank(value[end])) ++end;
    return value.substr(start, std::min(end - start, ATTRIBUTE_WORD_MOST));
}

}  // namespace

std::optional<std::uint32_t> attribute_colour(std::string_view value) {
    std::string_view word = first_word(value);
    if (const auto named = css::colour_name(word))
        return std::uint32_t{named->red} | std::uint32_t{named->green} << 8 | std::uint32_t{named->blue} << 16;
    if (word.size() < 6) return std::nullopt;
    if (word.size() >= 7 && word[0] == '#') word.remove_prefix(1);
    std::uint32_t colour = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const int high = lex::hex_digit(static_cast<unsigned char>(word[2 * i]));
        const int low = lex::hex_digit(static_cast<unsigned char>(word[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        colour |= static_cast<std::uint32_t>(high * 16 + low) << (8 * i);
    }
    return colour;
}

}  // namespace quorbel::engine
