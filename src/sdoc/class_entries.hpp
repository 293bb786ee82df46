#pragma once
// Class entries of documents: numbering shared entries by how often they are used, the store
// trace of their class records, and the numbering of the page classes. The writer close and
// the assembler share them; they keep the names the writer close gives them (css::cells).

#include <cstdint>
#include <span>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/spans.hpp"

namespace quorbel::css::cells {

// Orders entries by their use counts, largest first, and answers for each entry (in its
// old order) its new number: the position it ends at. Counts above 0xFFFF count as 0xFFFF.
// The order is that of a Shell sort with the gaps ..., 40, 13, 4, 1 where an entry moves
// only past strictly smaller counts, so entries of equal count can change places once
// there are nine or more of them; the documents depend on exactly this order.
[[nodiscard]] std::vector<std::uint64_t> order_by_count(std::span<const std::uint64_t> counts);

// The same Shell sort over 16-bit counts, answered as the permutation: position k holds the
// index of the entry that ends at k. `order_by_count` answers its inverse; the string pool
// numbers its entries with it.
[[nodiscard]] std::vector<std::size_t> shell_order(std::span<const std::uint16_t> counts);

// The store trace, all in slot 0, that writes a class as one index record (kind 0x07: 02,
// the sub-kind, the group starts, the entry count) and one group record per start (kind
// 0x08: 06, the sub-kind, the group's first and end entry, 00 00, the running 16-bit ends
// of its entries, then their bytes). `starts` are non-decreasing entry indices, each at
// most the number of entries; a start past the entries is a program fault.
[[nodiscard]] quorbel_format::store::Trace indexed_record(std::uint8_t sub_kind,
                                                          std::span<const std::uint16_t> starts,
                                                          std::span<const quorbel_format::Bytes> entries);

// The class numbering of a page list.
struct PageClasses {
    std::vector<std::uint8_t> classes;       // the distinct class bytes, most used first
    std::vector<std::uint32_t> class_index;  // per page, the position of its byte in `classes`
    friend bool operator==(const PageClasses&, const PageClasses&) = default;
};

// Numbers the class bytes of the pages by how many pages carry each, largest count first;
// equal counts keep the order in which the bytes first appear. This is a stable order on
// purpose: the string pool's ordering of the page property records can differ from it on
// ties, and the writer close compares the two.
[[nodiscard]] PageClasses page_classes(std::span<const sdoc::PageStart> pages);

}  // namespace quorbel::css::cells
