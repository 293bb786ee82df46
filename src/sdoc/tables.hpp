#pragma once
// Table records: sealed records of kind 0x02 that map sorted 32-bit keys to one or two
// columns of 32-bit values.
//
// Layout (offsets from the seal's first byte, big-endian):
//   0  seal (04 02 check)
//   4  16-byte header: 16, mode, codings, second column class, column offset (u16),
//      key count (u16), first key (u32), end key (u32)
//   20 the key differences key[i] - key[i-1] - 1 (mod 2^32), coded, zero-padded to 4
//   column offset: the column block
// Codings byte: bits 0-1 the key class, bits 2-3 the column in position A (or the first of
// two columns), bits 4-5 a single column in position B.
// The two-column block: 04, column form, second offset (u16, from the block start), the first
// column coded and padded to 4, then the second column (coded, or raw bytes in form 3).
//
// Every record can also be described as a store trace: the order in which the reference
// writer builds it inside the record store, replayed and compared by `store::check_trace`.

#include <array>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/header.hpp"

namespace quorbel::sdoc {

using quorbel_format::Bytes;
using quorbel_format::ByteView;
using quorbel_format::SealedRecord;
using quorbel_format::store::Trace;

// Column forms of the two-column block.
inline constexpr std::uint8_t FORM_GROUPS = 0;
inline constexpr std::uint8_t FORM_LINKS = 1;
inline constexpr std::uint8_t FORM_REGIONS = 2;
inline constexpr std::uint8_t FORM_RAW = 3;

inline constexpr std::uint8_t TWO_COLUMN_MODE = 2;

// A list of values in the narrowest of four width classes.
struct CodedValues {
    std::uint8_t width_class = 0;
    Bytes bytes;
};
[[nodiscard]] CodedValues coded_values(std::span<const std::uint32_t> values);

enum class ColumnPosition : std::uint8_t { A, B };

// The columns of a record. The lists are views: they must outlive the call they are passed to.
struct OneColumn {
    std::span<const std::uint32_t> values;
    ColumnPosition position = ColumnPosition::A;
};
struct TwoColumns {
    std::uint8_t form = 0;
    std::span<const std::uint32_t> first;
    std::span<const std::uint32_t> second;
};
struct RawSecondColumn {
    std::uint8_t form = FORM_RAW;
    std::span<const std::uint32_t> first;
    ByteView second;
};
using TableColumns = std::variant<OneColumn, TwoColumns, RawSecondColumn>;

// The sealed table record. At least one key; the record's offsets must fit 16 bits, which
// pieces of 1024 keys always do.
[[nodiscard]] SealedRecord table_record(std::uint8_t mode, std::span<const std::uint32_t> keys,
                                        std::uint32_t end_key, const TableColumns& columns);

using TableHeader = std::array<std::uint8_t, 16>;

// Where a traced record continues.
struct TraceHead {
    TableHeader header;           // as written: codings with the key class only, byte 7 zero
    std::uint32_t column_offset;  // from the start of the record
};
struct TwoColumnHead {
    TableHeader header;           // as written: codings with the key and first column classes
    std::uint32_t column_offset;  // from the start of the record
    std::uint32_t second_offset;  // where the second column starts, from the start of the record
};

// Appends the operations that create a table record in the slot and write its header and
// keys: CreateOpen(0x4000), Zero(0, 20), the differences, their padding, the header.
TraceHead table_record_trace(Trace& trace, std::uint8_t slot, std::uint8_t mode, std::span<const std::uint32_t> keys,
                             std::uint32_t end_key);

// Appends the operations of a two-column record (mode 2, end key = last key + last value of
// the first column) up to the first column and the block header. The caller goes on with
// the second column, the final header, Seal and Close.
TwoColumnHead two_column_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form,
                               std::span<const std::uint32_t> keys, std::span<const std::uint32_t> first_column);

// The whole trace of a one-column record, Seal(slot, 0x02, length) and Close(slot) included.
void one_column_record_trace(Trace& trace, std::uint8_t slot, std::uint8_t mode, std::span<const std::uint32_t> keys,
                             std::uint32_t end_key, std::span<const std::uint32_t> values, ColumnPosition position);

// The whole trace of a two-column record with a coded second column, Seal and Close included.
void two_column_record_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form,
                             std::span<const std::uint32_t> keys, std::span<const std::uint32_t> first_column,
                             std::span<const std::uint32_t> second_column);

// Appends the records to the document's record list. While the section is empty, its first
// record becomes the number the first appended record gets (the list's length before);
// the count grows by the number of records. Appending no record changes nothing.
void append_section(Section& section, std::vector<SealedRecord>&& records, std::vector<Bytes>& document);

}  // namespace quorbel::sdoc
