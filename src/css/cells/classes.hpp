#pragma once
// The class records of tables: the table layouts (class 0) and row groups (class 1) of the
// table pass as compact records, packed per class into an index record and group records,
// sealed and as a store trace; and the table instances listed per nesting level and as text
// ranges.
//
// A class record lists its values (row-group numbers, cell-format properties) with a small
// coder under a flag byte: a single value (VALUES_SINGLE: the low 16 bits of the first,
// big-endian), a plain list (VALUES_PLAIN: one byte each and a pad byte to an even count, or
// with VALUES_WIDE big-endian u16), or else run-length pairs (the run count as a big-endian
// u16, then value and length per run, as bytes or with VALUES_WIDE as big-endian u16).
//
// Class 1 record: 04, flags, the cell and row counts' low bytes (and with CLASS1_WIDE their
// high bytes), the coded cell formats, then per cell its column, row offset, column span
// and row span as bytes or with CLASS1_WIDE_CELLS as big-endian u16; a plain single row
// (CLASS1_PLAIN_ROW) has no cell data.
// Class 0 record: 0E, flags, the table's layout byte (1 to 4, else 0), its two other flag
// bytes, the low byte of its cell-format property, the column count and the low 16 bits of
// the rows, row groups and cells (big-endian u16); with CLASS0_WIDE also 00, the property's
// second byte and the high 16 bits of those three; then the coded row-group numbers.

#include <cstdint>
#include <span>
#include <vector>

#include "css/cells/columns.hpp"
#include "css/cells/tables.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/groups.hpp"
#include "sdoc/runs.hpp"

namespace quorbel::css::cells {

// A class record longer than a piece.
inline constexpr std::uint32_t E_CLASS_RECORD_SIZE = 0x85160007u;
// The bytes of class records one group record holds at most.
inline constexpr std::size_t CLASS_PIECE = 16384;

inline constexpr std::uint8_t VALUES_SINGLE = 0x02;
inline constexpr std::uint8_t VALUES_PLAIN = 0x04;
inline constexpr std::uint8_t VALUES_WIDE = 0x08;
inline constexpr std::uint8_t CLASS0_WIDE = 0x01;
inline constexpr std::uint8_t CLASS1_WIDE = 0x01;
inline constexpr std::uint8_t CLASS1_PLAIN_ROW = 0x10;
inline constexpr std::uint8_t CLASS1_WIDE_CELLS = 0x20;

// The coder's flags for n values in `runs` runs, the longest `longest` long, the largest
// `largest`: the single value when one run covers all; else the plain list when it is
// shorter than the pairs (equal sizes take the pairs); VALUES_WIDE when a value (or, for
// pairs, a run length) does not fit a byte.
[[nodiscard]] std::uint8_t value_list_flags(std::size_t n, std::uint32_t runs, std::uint32_t longest,
                                            std::uint32_t largest);
// Appends the values coded under `flags`; `runs` is the count the pairs form writes.
void put_value_list(quorbel_format::Bytes& out, std::uint8_t flags, std::uint32_t runs,
                    std::span<const std::uint32_t> values);

// The class-0 records in table-layout number order and the class-1 records in row-group
// number order, after the cell formats became property indices. 0xFFFFFFFF for an offset
// missing from its pool or a record too short for its counts.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::Bytes>> layout_class_records(
    const TablePassResult& tables);
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::Bytes>> group_class_records(
    const TablePassResult& tables);

// The records of a class (0 or 1) packed as `indexed_record` lays them out, in pieces of at
// most CLASS_PIECE bytes (a record that would pass a piece's end starts the next): sealed,
// index record first, or as the store trace that builds them. E_CLASS_RECORD_SIZE for a
// record over CLASS_PIECE bytes; a class of more than 0xFFFF records is refused (its 16-bit
// starts and count would wrap).
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> seal_class_records(
    std::uint8_t class_number, std::span<const quorbel_format::Bytes> records);
[[nodiscard]] quorbel_format::ConvResult<quorbel_format::store::Trace> class_record_trace(
    std::uint8_t class_number, std::span<const quorbel_format::Bytes> records);
// Appends the second trace to the first (table layouts first, then row groups).
void append_trace(quorbel_format::store::Trace& first, quorbel_format::store::Trace&& second);

// A table instance in the instance table: text start, text length, its number (position in
// the instance list).
using InstanceSpan = sdoc::Triple;

// One list per instance level, 0 to the deepest: the instances of that level whose text
// range is not empty, in list order. 0x80000000 past 256 levels.
[[nodiscard]] quorbel_format::ConvResult<std::vector<sdoc::GroupLevel>> instance_levels(const TablePassResult& tables);

// The text start and end of every instance, in order.
[[nodiscard]] std::vector<TextRange> instance_ranges(std::span<const InstanceRecord> instances);

}  // namespace quorbel::css::cells
