#pragma once
// The table runs of a document: each keyed table cut into table records of at most 1024
// keys, in key order, with the end key of each record and the store trace that mirrors
// the run.
//
//   pages (mode 4, position A)     end: next record's first key, or the text length
//   runs a/b (modes 0/1, position B) end: next record's first key, or 0xFFFFFFFF
//   objects (mode 3, position A)   end: the record's own last key + 1
//   links (mode 2, form 1)         end: last start + last length of the record
//   regions (mode 2, form 2)       the same
// Keys are strictly increasing; a key that does not grow is written with its wrapped
// difference. Every column holds at least as many values as the table has keys.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "quorbel_format/error.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/spans.hpp"
#include "sdoc/tables.hpp"

namespace quorbel::sdoc {

inline constexpr std::size_t PIECE_KEYS = 1024;

// The converter functions whose refusal a mismatching trace answers.
inline constexpr std::uint32_t PAGE_TABLE_WRITER = 0x100bd1e0;
inline constexpr std::uint32_t RUN_TABLES_WRITER = 0x100bce20;
inline constexpr std::uint32_t OBJECT_TABLE_WRITER = 0x100b9ab0;
inline constexpr std::uint32_t LINK_TABLE_WRITER = 0x100b9530;

// A (start, length, value) entry of a two-column table: a region (value = its flag) or a
// group.
struct Triple {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t value = 0;
    friend bool operator==(const Triple&, const Triple&) = default;
};

// One run of one-column records: each record ends at the next record's first key, the last
// at `end_of_last`.
[[nodiscard]] std::vector<SealedRecord> run_tables(std::uint8_t mode, std::span<const std::uint32_t> keys,
                                                   std::span<const std::uint32_t> values, std::uint32_t end_of_last,
                                                   ColumnPosition position);

// The object positions: mode 3, position A, each record ending at its last key + 1.
[[nodiscard]] std::vector<SealedRecord> object_table(std::span<const std::uint32_t> keys,
                                                     std::span<const std::uint32_t> values);

// Two-column records of (start, length, value) triples in pieces of `piece_size` (not 0):
// keys = starts, first column = lengths, second = values, end = last start + last length.
[[nodiscard]] std::vector<SealedRecord> triple_tables(std::uint8_t column_form, std::span<const Triple> triples,
                                                      std::size_t piece_size);
// The regions (column form 2).
[[nodiscard]] std::vector<SealedRecord> region_table(std::span<const Triple> triples, std::size_t piece_size);
// The links (column form 1), in pieces of 1024.
[[nodiscard]] std::vector<SealedRecord> link_table(std::span<const LinkSpan> links);

// Store traces, all in slot 0. One-column runs in position A (pages).
[[nodiscard]] Trace run_tables_trace(std::uint8_t mode, std::span<const std::uint32_t> keys,
                                     std::span<const std::uint32_t> values, std::uint32_t end_of_last);
// One-column runs in position B ending at 0xFFFFFFFF (runs a and b).
[[nodiscard]] Trace run_tables_trace_b(std::uint8_t mode, std::span<const std::uint32_t> keys,
                                       std::span<const std::uint32_t> values);
// Appends the trace of the triple tables of `triple_tables` in the given slot.
void triple_tables_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form, std::span<const Triple> triples,
                         std::size_t piece_size);

// The traces of the object positions and of the links, checked against the records the
// direct writers emitted, numbered from `first`.
[[nodiscard]] quorbel_format::ConvResult<void> object_table_trace(quorbel_format::store::Store& store,
                                                                  std::span<const std::uint32_t> keys,
                                                                  std::span<const std::uint32_t> values,
                                                                  std::span<const SealedRecord> records,
                                                                  std::uint16_t first);
[[nodiscard]] quorbel_format::ConvResult<void> link_table_trace(quorbel_format::store::Store& store,
                                                                std::span<const LinkSpan> links,
                                                                std::span<const SealedRecord> records,
                                                                std::uint16_t first);

}  // namespace quorbel::sdoc
