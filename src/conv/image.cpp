/*
 * Reads an attribute's first word as a number, passing only words of plain digits to the parser.
 */
#include "conv/image.hpp"

#include <algorithm>

#include "engine.hpp"
#include "lex.hpp"

namespace quorbel::conv::image {

std::optional<std::uint32_t> attr_number(std::string_view value) {
    const std::string_view w = engine::first_word(value);
    // Empty is tested apart because all_of is true for an empty range.
    if (w.empty() || !std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t n = 0;
    (void)lex::parse_u32(w, n);
    return n;
}

}  // namespace quorbel::conv::image
