#pragma once
// The tables of documents from the legacy engine: table shapes (class 0) that refer to row
// groups (class 1) by index, and table instances that refer to table shapes. The assembler
// numbers shapes and row groups anew by use and writes their class records, the cell-layout
// record, the table group, the region table and the table-instance record.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/directory.hpp"
#include "sdoc/header.hpp"

namespace quorbel::sdoc {

// A table shape: its bytes (byte 1 selects the form of its row-group references: 2 a single
// 16-bit reference, else one byte per row group) and the indices of its row groups.
struct Class0Entry {
    quorbel_format::Bytes bytes;
    std::vector<std::uint64_t> class1_indices;
};

// A row group: `entry` is written; `extra` is kept by the legacy writer for its own use.
struct Class1Entry {
    quorbel_format::Bytes entry;
    quorbel_format::Bytes extra;
};

// One table in the text.
struct TableInstance {
    std::uint32_t class0_index = 0;
    std::uint8_t byte = 0;
    std::uint32_t value = 0;
    friend bool operator==(const TableInstance&, const TableInstance&) = default;
};

// The text range of one table.
struct TableRegion {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
};

struct LegacyTables {
    std::vector<Class0Entry> class0;
    std::vector<Class1Entry> class1;
    quorbel_format::Bytes cell_layout;  // payload of the cell-layout record
    std::vector<TableInstance> instances;
    std::vector<TableRegion> regions;
};

// The function name of the refusals of `class0_bytes`.
inline constexpr const char* CLASS0_BYTES = "class0_bytes";

// Each shape's bytes followed by its row-group references, renumbered: one big-endian
// 16-bit word (the first row group, 0 for none) when byte 1 is 2, else one byte per row
// group and a zero byte after an odd count. A reference that does not fit its field is
// refused; nothing built is kept then.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::Bytes>> class0_bytes(
    std::span<const Class0Entry> entries, std::span<const std::uint64_t> new_class1_numbers);

// Places entry i at position new_numbers[i] (the new numbers are a permutation).
[[nodiscard]] std::vector<quorbel_format::Bytes> place_class0(std::vector<quorbel_format::Bytes> entries,
                                                             std::span<const std::uint64_t> new_numbers);
// The same for row groups; answers the written entry of each, placed.
[[nodiscard]] std::vector<quorbel_format::Bytes> place_class1(std::span<const Class1Entry> entries,
                                                             std::span<const std::uint64_t> new_numbers);

// The instances with their shape index replaced by the shape's new number (low 32 bits).
[[nodiscard]] std::vector<TableInstance> renumber_instances(std::span<const TableInstance> instances,
                                                            std::span<const std::uint64_t> new_class0_numbers);

// Appends a big-endian 16-bit word.
void push_u16(quorbel_format::Bytes& out, std::uint16_t value);
// Appends a value the legacy layout keeps within 16 bits; a larger one is a program fault.
void push_bounded_u16(quorbel_format::Bytes& out, std::uint64_t value);

// The converter function whose class records of tables these are.
inline constexpr std::uint32_t TABLE_CLASSES_WRITER = 0x100c4650;

// The class records of tables as the writer close gives them: the header record, when there
// is one, then the entry records, as one list for their section.
[[nodiscard]] std::vector<quorbel_format::SealedRecord> collect_class_records(
    std::optional<quorbel_format::SealedRecord> header, std::vector<quorbel_format::SealedRecord> entries);

// Replays the writer close's trace of the class records of tables (shapes, then row
// groups) and checks it creates those records, numbered from `first_number` on.
[[nodiscard]] quorbel_format::ConvResult<void> check_class_trace(quorbel_format::store::Store& store,
                                                                 const quorbel_format::store::Trace& operations,
                                                                 std::span<const quorbel_format::SealedRecord> records,
                                                                 std::uint16_t first_number);

// The shapes and row groups of a legacy document numbered by use, and the shapes' bytes
// with their row-group references renumbered (in the shapes' old order).
struct NumberedShapes {
    std::vector<std::uint64_t> new_class0;
    std::vector<std::uint64_t> new_class1;
    std::vector<quorbel_format::Bytes> shapes;
};

// Numbers the shapes and row groups and builds the shapes' bytes: the only step of the
// tables that can refuse a document (the refusal of `class0_bytes`). The assembler runs it
// before the property records, so that a document it refuses never reaches them. Breaking
// the legacy writer's limits (at most 10922 instances, at least one instance and one
// region, indices within their lists) is a program fault.
[[nodiscard]] quorbel_format::ConvResult<NumberedShapes> number_legacy_shapes(const LegacyTables& tables);

// Writes the tables of a legacy document, after the link table: classes 0 and 1 numbered by
// use (sections 11 and 12), the cell-layout record (number c), the table group record
// (c + 1) with its one table record of the regions (c + 2), the merged regions (section 6,
// one record) and the table-instance record under directory kind 11. Answers the table
// group record's number, for record 0. Shape numbers of 256 or more and instance values
// over 16 bits are program faults.
[[nodiscard]] std::uint16_t append_legacy_tables(const LegacyTables& tables, NumberedShapes&& numbered,
                                                 std::vector<quorbel_format::Bytes>& document, Sections& sections,
                                                 std::vector<DirectoryEntry>& directory);

// Both steps at once; a refusal of `class0_bytes` is answered as is and appends nothing.
[[nodiscard]] quorbel_format::ConvResult<std::uint16_t> append_legacy_tables(const LegacyTables& tables,
                                                                            std::vector<quorbel_format::Bytes>& document,
                                                                            Sections& sections,
                                                                            std::vector<DirectoryEntry>& directory);

}  // namespace quorbel::sdoc
