#pragma once
// The table classes and table instances of a dErev document read back, once per document.
//
// The shapes that tables share are stored once, as the entries of the class records (04 08):
// class-0 entries describe whole tables, class-1 entries row groups, class-2 entries are held
// but not interpreted. The records of class c are the run of section 11 + c of record 0 (a
// class header record, 04 07, inside a run is passed over). A class record (big-endian): 04 08,
// check, 6, a byte not read, the number of its first entry within the class, the number past
// its last entry, then one offset more than it has entries (non-decreasing, from the start of
// the entry area) and the entry area.
//
// The table-instance records (04 05 of type 1) are the records of the first directory entry of
// kind 11: 04 05, check, 6, 1, the first and the last instance number, the offset of the
// extension area (counted from byte 12), 6-byte instance entries, then the 6-byte extension
// entries of the instances whose flag bit 4 is set, in instance order.
//
// Nothing here fails as a whole: a faulty class record leaves its class without its entries
// and those of every later record of that class (their first numbers no longer match), a faulty
// entry is kept as its error, and a faulty instance record ends the list of instances. The
// faults surface when a table names what is missing (quorbel_format/read/cells.hpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

// A group list (one class-1 entry number per row group) or a format list (one kind-8 index per
// cell) of a class entry, in one of three forms chosen by the entry's flags: bit 1 one 16-bit
// value for every place; else values of 2 bytes (bit 3) or 1 byte, and bit 2: one value per
// place (a padding byte follows an odd count of 1-byte values when the entry has it); bit 2
// clear: a 16-bit count k, then k (value, repeat count) pairs, each value holding for the next
// repeat-count places.
struct EntryList {
    enum class Form : std::uint8_t { Constant, Values, Runs };
    Form form = Form::Values;
    // Constant: the one value; Values: one per place; Runs: the values of the pairs whose
    // repeat count is not 0.
    std::vector<std::uint32_t> values;
    // Runs: the place past each kept pair (running sums of the repeat counts), increasing.
    std::vector<std::uint64_t> ends;

    // The value for place i (from 0), or none when the list holds none for it.
    [[nodiscard]] std::optional<std::uint32_t> at(std::uint64_t place) const;
    friend bool operator==(const EntryList&, const EntryList&) = default;
};

// A class-0 entry: a table's shape.
struct TableEntry {
    std::uint16_t format_index = 0;  // the table's own kind-8 cell format
    std::uint16_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t row_groups = 0;
    std::uint32_t cells = 0;
    std::uint8_t flags = 0;                // bit 0 long head; bits 1-3 the group list's form
    std::array<std::uint8_t, 3> kept{};    // bytes 2, 3 and 4, not interpreted
    EntryList groups;                      // the class-1 entry of each row group
    friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// Where one cell of a row group lies: its column, its row within the group and its spans.
struct CellSpan {
    std::uint16_t column = 0;
    std::uint16_t row = 0;
    std::uint16_t column_span = 0;
    std::uint16_t row_span = 0;
    friend bool operator==(const CellSpan&, const CellSpan&) = default;
};

// A class-1 entry: a row group's shape.
struct RowGroupEntry {
    std::uint16_t cells = 0;
    std::uint16_t rows = 0;
    // bit 0 long head; bits 1-3 the format list's form; bit 4 no span list; bit 5 span values
    // of 2 bytes (else 1)
    std::uint8_t flags = 0;
    EntryList formats;                     // the kind-8 index of each cell, 0 for none
    std::optional<std::vector<CellSpan>> spans;  // one per cell, unless flag bit 4
    friend bool operator==(const RowGroupEntry&, const RowGroupEntry&) = default;
};

// One table of the text: its class-0 entry and where its cell layout lies.
struct TableInstance {
    std::uint16_t class0 = 0;         // the class-0 entry number (high byte from the extension)
    std::uint16_t layout_record = 0;  // the cell-layout record (04 09) that holds its values
    std::uint16_t offset = 0;         // where its values begin in that record
    std::array<std::uint16_t, 2> extension_values{};  // kept from the extension entry
    // bit 0 group starts of 2 bytes relative to the table's start (else 4 bytes absolute);
    // bit 1 cell starts of 1 byte, else bit 2 of 2 bytes (relative to their group's start),
    // else 4 bytes absolute; bit 3 the values run over several records. Bit 4 (an extension
    // entry follows) is cleared.
    std::uint8_t flags = 0;
    std::uint8_t caption = 0;  // non-zero: the table has a caption
    friend bool operator==(const TableInstance&, const TableInstance&) = default;
};

struct TableClasses {
    std::vector<tl::expected<TableEntry, ReadError>> class0;     // by entry number
    std::vector<tl::expected<RowGroupEntry, ReadError>> class1;  // by entry number
    std::vector<tl::expected<std::uint8_t, ReadError>> class2;   // byte 1 of each entry
    std::vector<TableInstance> instances;                        // by instance number
};

// The bytes of one class entry read from a position on; running out gives the Truncated error
// of the entry's own text.
struct EntryCursor {
    ByteReader in;
    std::string_view text;  // "class-0 table entry" or "class-1 row-group entry"
};

namespace reader {

// The document's table classes and instances, computed once on first use; never fails as a
// whole.
[[nodiscard]] const TableClasses& table_classes(const Document& doc);

// `count` values of `width` (1, 2 or 4) bytes, big-endian. Nothing is allocated before the
// bytes are known to be there.
[[nodiscard]] tl::expected<std::vector<std::uint32_t>, ReadError> entry_integers(EntryCursor& cursor,
                                                                                std::size_t count,
                                                                                std::size_t width);

// The list of an entry of `flags` for n places.
[[nodiscard]] tl::expected<EntryList, ReadError> entry_list(EntryCursor& cursor, std::uint8_t flags,
                                                            std::uint64_t n);

// Instances from their 6-byte entries and the extension entries that follow them: the
// extension entries go, in order, to the instances whose bit 4 is set, while they last.
[[nodiscard]] std::vector<TableInstance> expand_instances(ByteView entries, ByteView extensions);

}  // namespace reader

}  // namespace quorbel_format
