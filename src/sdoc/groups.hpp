#pragma once
// Group records (kind 0x03): nested ranges of the text stored by depth. Each depth level is
// a table of (start, length, value) triples kept in two-column table records; the group
// record lists, per level, the number of its first table record and how many it has.
//
// Group record payload: 04, the group set (0 paragraph groups, 1 table groups), 00, the
// level count - 1, then per level its first record number and record count (16 bits each).
// The table records follow the group record: level 0's first, then level 1's, and so on; a
// level without triples has count 0 and the number the next table record would get.

#include <cstdint>
#include <span>
#include <vector>

#include "quorbel_format/error.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/runs.hpp"
#include "sdoc/tables.hpp"

namespace quorbel::sdoc {

inline constexpr std::uint8_t GROUP_SET_PARAGRAPHS = 0;
inline constexpr std::uint8_t GROUP_SET_TABLES = 1;
inline constexpr std::size_t MAX_GROUP_LEVELS = 256;

// The converter function whose group records of the paragraphs these are.
inline constexpr std::uint32_t PARAGRAPH_GROUPS_WRITER = 0x100c4de0;

// The triples of one depth level, with strictly increasing starts.
using GroupLevel = std::vector<Triple>;

// Appends the group record and then its table records (mode 2, column form 0, pieces of
// 1024 triples) to the document; answers the group record's number. Between 1 and 256
// levels; anything else is a program fault.
[[nodiscard]] std::uint16_t grouped_table(std::uint8_t group_set, std::span<const GroupLevel> levels,
                                          std::vector<Bytes>& document);

// The store trace of the paragraph groups' records: the group record stays open in slot 0
// while each table record is written in slot 1. `first_number` is the group record's number.
[[nodiscard]] Trace paragraph_groups_trace(std::span<const GroupLevel> levels, std::uint16_t first_number);

// Checks the paragraph groups written by `grouped_table` from record `first_number` on
// against the store: the group record's number must be the store's record count, and the
// trace must create the same records under the same numbers.
[[nodiscard]] quorbel_format::ConvResult<void> grouped_table_trace(quorbel_format::store::Store& store,
                                                                   std::span<const GroupLevel> levels,
                                                                   std::uint16_t first_number,
                                                                   std::span<const Bytes> document);

}  // namespace quorbel::sdoc
