#pragma once
// Readers of HTML attribute values for the style engine's presentational attributes: the
// colour of `bgcolor`, `color`, `text` and the like.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorbel::engine {

// The most bytes of an attribute's first word that the readers keep.
inline constexpr std::size_t ATTRIBUTE_WORD_MOST = 256;

// The colour of an HTML colour attribute, as red | green << 8 | blue << 16, or nothing. The
// value's first word (blanks TAB, LF, FF, CR and space around it; at most 256 bytes kept) is a
// colour name (ASCII case ignored); else a word of exactly 6 bytes is 6 hexadecimal digits, and
// a word of 7 bytes or more is 6 hexadecimal digits after one leading `#` when it has one (the
// bytes after them are ignored). `#abc`, shorter words and other digits give nothing.
[[nodiscard]] std::optional<std::uint32_t> attribute_colour(std::string_view value);

}  // namespace quorbel::engine
