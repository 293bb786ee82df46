#pragma once
// Numbering of shared entries by how often they are used.

#include <cstdint>
#include <span>
#include <vector>

namespace quorbel::css::cells {

// Orders entries by their use counts, largest first, and answers for each entry (in its
// old order) its new number: the position it ends at. Counts above 0xFFFF count as 0xFFFF.
// The order is that of a Shell sort with the gaps ..., 40, 13, 4, 1 where an entry moves
// only past strictly smaller counts, so entries of equal count can change places once
// there are nine or more of them; the documents depend on exactly this order.
[[nodiscard]] std::vector<std::uint64_t> order_by_count(std::span<const std::uint64_t> counts);

}  // namespace quorbel::css::cells
