#pragma once
// The records the assembler formats itself: class records (a header of kind 0x07 and an
// entry record of kind 0x08, for table shapes, row groups and page states), the page-state
// entries, the property records (kind 0x01) and the closing record.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::sdoc {

// The classes of the class records.
inline constexpr std::uint8_t CLASS_TABLE_SHAPES = 0;
inline constexpr std::uint8_t CLASS_ROW_GROUPS = 1;
inline constexpr std::uint8_t CLASS_PAGE_STATES = 2;

// The highest property kind a property record is written for.
inline constexpr std::uint8_t MAX_PROPERTY_KIND = 11;

// One property-kind entry: the byte strings of its main table, its kind, and its extra
// tables (each a list of byte strings).
struct PropertyKindEntry {
    std::vector<quorbel_format::Bytes> main;
    std::uint8_t kind = 0;
    std::vector<std::vector<quorbel_format::Bytes>> extra;
    friend bool operator==(const PropertyKindEntry&, const PropertyKindEntry&) = default;
};

// The closing record: 00 08 and six zero bytes, not sealed. The conversion driver of the
// css engine puts the bookmark record in place of the last one.
inline constexpr std::array<std::uint8_t, 8> CLOSING_RECORD = {0x00, 0x08, 0, 0, 0, 0, 0, 0};
[[nodiscard]] quorbel_format::Bytes closing_record();

// The class header record: 02, the class, 00 00, the entry count. A count above 0xFFFF is a
// program fault.
[[nodiscard]] quorbel_format::SealedRecord class_header_record(std::uint8_t class_id, std::size_t count);

// The class entry record: 06, the class, 00 00, the entry count, 00 00, the end of each
// entry (the running sum of their lengths, 16 bits, wrapping), then the entries' bytes.
[[nodiscard]] quorbel_format::SealedRecord class_entry_record(std::uint8_t class_id,
                                                               std::span<const quorbel_format::Bytes> entries);

// The page-state entry of a page flag (0 or 1; anything else is a program fault):
// 06, the flag times 2, four zero bytes.
[[nodiscard]] quorbel_format::Bytes page_state_entry(std::uint8_t flag);

// How many extra tables a property record of a kind has room for (kind at most 11).
[[nodiscard]] std::size_t extra_table_count(std::uint8_t kind);

// The property record of an entry: 06, the kind, 00 00, the main table's count minus 1 (0
// when empty), one 16-bit offset per extra table of the kind, then the data area: the main
// table and each extra table, each padded to an even length, the offsets counting from the
// data area's start. A missing extra table is empty; one past the kind's count is not
// written. A kind above 11 is a program fault.
[[nodiscard]] quorbel_format::SealedRecord property_record(const PropertyKindEntry& entry);

// The order in which the property records are written: without links the first list as
// given; with links both lists, first then second, ordered by kind with ties kept in list
// order. The pointers refer into the two lists.
[[nodiscard]] std::vector<const PropertyKindEntry*> order_property_records(std::span<const PropertyKindEntry> first,
                                                                           std::span<const PropertyKindEntry> second,
                                                                           bool has_links);

}  // namespace quorbel::sdoc
