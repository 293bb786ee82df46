#pragma once
// Where many names first stand in one text, found in one pass over the text: the names go
// into one automaton (a trie of their bytes with failure links), so the time is the text's
// length plus the names' total length, however many names there are. Byte-exact: no case
// folding, no character boundaries.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::text {

// The offset of the first occurrence of each name at or after `from` in `haystack`, by index
// of `names`; npos for a name that does not occur there and for an empty name. `from` past the
// end finds nothing.
[[nodiscard]] std::vector<std::size_t> first_occurrences(std::string_view haystack, std::size_t from,
                                                         std::span<const std::string> names);

}  // namespace quorbel::text
