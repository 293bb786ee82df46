#pragma once
// The tables of a dErev document read back: a table-instance row of group set 1 gives a
// table's text range and its instance number; the instance names the table's class-0 entry
// and where its cell layout lies (quorbel_format/read/classes.hpp).
//
// A cell layout (04 09 records) holds the text positions at which the table's row groups and
// cells begin: first the group starts (one per row group with a caption, one fewer without,
// the first group then starting one text unit after the table's start), then the cell starts
// of every group after its first cell. Widths and bases follow the instance's flags. Values
// in one record begin at the instance's offset; values over a run of records begin 4 bytes
// into each record, each record holding at most 4096 values of 4 bytes, 8192 of 2 or 16384
// of 1 (group starts: at most those remaining when the record is opened; cell starts: at most
// the table's number of them).
//
// Each cell runs to the start of the next one, the last to one text unit before the table's
// end; the caption is the text before the first cell.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/read/blocks.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/tables.hpp"

namespace quorbel_format {

// A kind-8 entry resolved. The empty format has everything 0 and class value 2.
struct CellFormat {
    Borders borders{};
    Padding padding{};
    std::optional<Rgb> background;
    std::uint8_t flags = 0;         // byte 1 of the decoded entry
    std::uint8_t class_value = 2;   // 0, 1 or 2, from bits 0-1 of the flags and the size value
    std::uint16_t size = 0;         // little-endian at decoded bytes 8-9
    friend bool operator==(const CellFormat&, const CellFormat&) = default;
};

struct TableCell {
    std::uint32_t row = 0;
    std::uint32_t format_index = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint16_t column = 0;
    std::uint16_t column_span = 0;
    std::uint16_t row_span = 0;
    CellFormat format;
    friend bool operator==(const TableCell&, const TableCell&) = default;
};

struct Table {
    std::vector<TableCell> cells;           // row group by row group, cell by cell
    std::vector<Section6Region> regions;    // of section 6, reaching into the table
    std::vector<PreBlock> blocks;           // the preformatted blocks within the table
    // What went wrong without stopping the table (the property kinds, section 6, the blocks,
    // the cell formats), each error once.
    std::vector<ReadError> errors;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t has_caption = 0;          // 0 or 1
    std::uint32_t caption_start = 0;        // start plus one text unit, saturated
    std::uint32_t caption_end = 0;          // the first cell's start, or end without cells
    std::uint32_t instance = 0;
    std::uint32_t rows = 0;
    std::uint32_t format_index = 0;
    std::uint16_t columns = 0;
    CellFormat format;                      // the table's own
    std::array<std::uint8_t, 3> kept{};     // bytes 2, 3 and 4 of the class-0 entry
};

namespace reader {

// The table of a table-instance row (its key the table's start, its value the length, its
// second column the instance number), or the first fault that stops it. Room for the cells is
// reserved only as far as the layout's bytes can hold them.
[[nodiscard]] tl::expected<Table, ReadError> table(const Document& doc, const TableInstanceRow& row);

// The cell format of a kind-8 index (0: none) against the property kinds, or the empty format
// without them; a fault is added to `errors` (unless an equal one is there) and gives the empty
// format or a format without borders, padding and background.
[[nodiscard]] CellFormat resolve_cell_format(const PropertyKinds* kinds, std::uint32_t index,
                                             std::vector<ReadError>& errors);

}  // namespace reader

}  // namespace quorbel_format
