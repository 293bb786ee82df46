#pragma once
// The key tables of a dErev document read back: sorted rows of a 32-bit key (as a rule a text
// position) with one or two 32-bit values, stored as runs of consecutive 04 02 records. Most
// of the 18 sections of record 0 are such runs, and the two 04 03 group records that record 0
// names (at +0x84 and +0x86) each list a run per group.
//
// The tables are found once per document (only the first key of each record is read then);
// a range query finds its records by bisection over those first keys and decodes only them,
// each record once per document: the table keeps what a record decoded to (its rows or its
// error) for every later query. A record that cannot be taken stays in its table's error list and fails only the ranges
// that need it.
//
// A 04 02 record (big-endian): 04 02, check, header length 16, layout, codings (bits 0-1 the
// key steps, bits 2-3 the first column, bits 4-5 the single column's second field), the
// second column's coding, the value area's offset (u16), the row count (u16, at least 1), the
// first key (u32), a value kept with the record (u32); then the key steps (each key is the one
// before plus its step plus 1) and, at the value area, the columns: layout 2 starts with a
// column header 04, column kind, the second column's offset from the header (u16), followed
// by the first column; other layouts hold a single column.
//
// Integer lists come in four codings: 0 one byte; 1 one byte, whose bit 7 calls for an
// extension byte (ext << 7 | low 7 bits); 2 a big-endian u16; 3 a big-endian u16, whose bit 15
// calls for an extension u16 (ext << 15 | low 15 bits). All slots come first, then the
// extension units in slot order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/document_header.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"
#include "quorbel_format/read/once.hpp"

namespace quorbel_format {

// One parsed 04 02 record. Its data view points into the record's bytes.
struct KeyTableRecord {
    enum class Form : std::uint8_t {
        Single0 = 0,    // one column, named by codings bits 2-3 (or by the layout)
        Single1 = 1,    // one column, named by codings bits 4-5 (or by the layout)
        TwoColumns = 2,
        WithData = 3,   // layout 2, column kind 3: the first column, then raw bytes
    };
    std::vector<std::uint32_t> keys;  // strictly increasing
    Form form = Form::Single0;
    std::vector<std::uint32_t> first;   // one value per row
    std::vector<std::uint32_t> second;  // one value per row, for two columns
    ByteView data;                      // for WithData: from the second column's offset to the end
    std::uint32_t extra = 0;            // the value at +16
    std::uint8_t layout = 0;
};

// The records of a run decoded so far, by their place in the run (a record's rows or its
// error), shared by the threads that read the document: the lock guards the map only, a cell
// once in it stays where it is, and each record is decoded by one thread while the others wait.
struct DecodedKeyTables {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, OnceCell<KeyTableRecord>> by_place;
};

// One run of key-table records.
struct KeyTable {
    std::uint32_t first_record = 0;
    // One first key per record of the run (a record that cannot be taken keeps the one before
    // it, 0 for the first); one more, equal to the last, when the run reaches past the last
    // record of the database. Never decreasing.
    std::vector<std::uint32_t> first_keys;
    // (place in the run from 0, error), in run order.
    std::vector<std::pair<std::uint32_t, ReadError>> errors;
    // What the records of the run decoded to, by place, kept as range queries first reach them;
    // none for a run of no record (nothing is ever decoded there), so that the tables of the
    // empty sections of a document cost no allocation.
    std::unique_ptr<DecodedKeyTables> decoded;
};

struct GroupSet {
    std::uint8_t tag = 0;          // the byte at +5 of the group record
    std::vector<KeyTable> groups;  // in group order
};

struct SectionTables {
    std::array<tl::expected<KeyTable, ReadError>, SECTION_COUNT> sections;
    // Absent when record 0 names no group record.
    std::array<std::optional<tl::expected<GroupSet, ReadError>>, 2> group_sets;
};

// One row as read.
struct SectionRow {
    bool has_second = false;
    std::uint32_t second = 0;  // meaningful when has_second
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    std::uint32_t record = 0;  // the record that holds the row
    std::uint16_t row = 0;     // the row's place in that record
    friend bool operator==(const SectionRow&, const SectionRow&) = default;
};

struct TableInstanceRow {
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    std::uint32_t second = 0;
    friend bool operator==(const TableInstanceRow&, const TableInstanceRow&) = default;
};

struct Section6Region {
    std::uint32_t start = 0;
    std::uint32_t end = 0;    // start plus the row's value
    std::uint32_t flags = 0;  // the second column
    friend bool operator==(const Section6Region&, const Section6Region&) = default;
};

struct DecodedIntegers {
    std::vector<std::uint32_t> values;
    std::size_t used = 0;  // slots plus extension units
};

namespace reader {

// The document's tables, found once on first use.
[[nodiscard]] const SectionTables& section_tables(const Document& doc);

// The run of `count` records from `first`; what cannot be taken goes into its error list.
[[nodiscard]] KeyTable key_table(const Document& doc, std::uint32_t first, std::uint32_t count);

// Takes one 04 02 record apart.
[[nodiscard]] tl::expected<KeyTableRecord, ReadError> parse_key_table(ByteView record);

// n integers in one of the four codings.
[[nodiscard]] tl::expected<DecodedIntegers, ReadError> decode_integers(std::uint8_t coding, ByteView bytes,
                                                                       std::size_t n);

// The rows of a table for the range [from, to): the row in force at `from` (the last whose key
// is at most `from`, when there is one), then the rows whose keys lie in the range, in order.
// Nothing when from >= to.
[[nodiscard]] tl::expected<std::vector<SectionRow>, ReadError> key_table_rows(const KeyTable& table,
                                                                              const Document& doc,
                                                                              std::uint32_t from, std::uint32_t to);

// The rows of section 0-17 (a section whose first record is not a 04 02 record answers
// "section without 04 02 tables" for every range).
[[nodiscard]] tl::expected<std::vector<SectionRow>, ReadError> section_rows(const Document& doc, std::size_t section,
                                                                            std::uint32_t from, std::uint32_t to);

// The rows of one group of group set 0 or 1.
[[nodiscard]] tl::expected<std::vector<SectionRow>, ReadError> group_rows(const Document& doc, std::size_t set,
                                                                          std::size_t group, std::uint32_t from,
                                                                          std::uint32_t to);

// The rows of a group of group set 1, each of which must have a second column.
[[nodiscard]] tl::expected<std::vector<TableInstanceRow>, ReadError> table_instance_rows(const Document& doc,
                                                                                         std::size_t group,
                                                                                         std::uint32_t from,
                                                                                         std::uint32_t to);

// The regions of section 6 that reach into [from, to): rows whose key is at least `from` or
// whose end is above it.
[[nodiscard]] tl::expected<std::vector<Section6Region>, ReadError> section6_regions(const Document& doc,
                                                                                    std::uint32_t from,
                                                                                    std::uint32_t to);

}  // namespace reader

}  // namespace quorbel_format
