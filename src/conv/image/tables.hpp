#pragma once
// Tables of a page in the builder's table stream: the cell format of a table part (the cell box
// the element style streams filled, completed by the tag handlers) interned once per distinct
// box, and the free columns of a row after a cell is placed in it; the helpers that the
// handlers of table, caption, row groups and columns (image/tables.cpp) and of rows and cells
// (image/rows.cpp) share. The handlers themselves are declared in image/tags.hpp.
//
// Every handler of a table part does nothing outside a table (table depth 0). A handler reads
// and writes the records through the builder's pending copies: a record that is not the
// pending one of its kind is loaded (the pending one written back first); a record outside the
// stream refuses the page naming the handler's function, a write-back that fails answers
// 0x8007000B.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::conv::image {

// Result codes of the table handlers.
inline constexpr std::uint32_t E_TABLES_TOO_DEEP = 0x85010006;  // a table inside 32000 open ones
inline constexpr std::uint32_t E_NO_TABLE_OPEN = 0x85010007;    // a table end with no table counted
inline constexpr std::uint32_t E_CELL_OVERLAP = 0x85010009;     // a rowspan into an occupied place

// The most tables open around a table that starts.
inline constexpr std::uint16_t MAX_TABLE_COUNTER = 32000;

// The refusal of a handler that reads a table state word no table handler has written.
inline constexpr std::string_view FUN_TABLE_STATE = "FUN_100205c0";
inline constexpr std::string_view UNWRITTEN_TABLE_STATE =
    "a field of conv+0x165c..+0x1688 read before any table handler wrote it";

// Whether the walk is inside a table: the handlers of table parts do nothing outside one.
[[nodiscard]] inline bool in_table(const PageWalkState& state) { return state.table_depth != 0; }

// The 44-byte cell format of a cell box, in the field order of css::builder::cell.
[[nodiscard]] css::builder::CellFormat cell_format_of(const CellBox& box);

// The number of the box's cell format: a format seen before keeps its number; a new one takes
// the next (numbers are dense, in order of first interning) and goes to the record stream as a
// record of its 44 bytes.
[[nodiscard]] std::uint32_t intern_table_format(css::builder::DocumentBuilder& builder, const CellBox& box);

// A new record of `size` bytes: the allocation offset, which grows by the size.
[[nodiscard]] std::uint32_t allocate_record(css::builder::DocumentBuilder& builder, std::uint32_t size);

// The cell record at an offset of the table stream; the refusal of `function` when it does
// not lie wholly in the stream.
[[nodiscard]] quorbel_format::ConvResult<css::builder::CellRecord> read_cell(
    const css::builder::DocumentBuilder& builder, std::uint32_t offset, std::string_view function);

// Bounds a walk along a row's chain of cells by the cells the stream has room for: a chain of
// the handlers' own records never comes back on itself, so a longer walk means a damaged one.
class ChainBudget {
public:
    explicit ChainBudget(const css::builder::DocumentBuilder& builder)
        : left_(builder.tables.stream.size() / css::builder::CELL_RECORD_SIZE + 1) {}
    [[nodiscard]] bool step() { return left_-- != 0; }

private:
    std::size_t left_;
};

// The free-column search over the pending row, from the cell at `from` (of column c and span
// s): the cells after it are passed while each starts at or before the running end column
// (first c + s, then the passed cell's column + span); the row's insertion point becomes the
// last cell passed (`from` when none) and its free columns the next cell's column minus the
// running end, or 0xFFFE minus it at the end of the row. The row turns dirty. A cell outside
// the stream is the refusal of `function`.
[[nodiscard]] quorbel_format::ConvResult<void> find_free_columns(css::builder::DocumentBuilder& builder,
                                                                 std::uint32_t from, std::string_view function);

// The error of a write-back's answer: 0 none, else 0x8007000B.
[[nodiscard]] quorbel_format::ConvResult<void> written(std::uint32_t answer);

// Appends a line feed, the anchor character of a table or an empty row, to the page text
// (without a break record); an encoder failure is the refusal of `function` with `reason`.
[[nodiscard]] quorbel_format::ConvResult<void> append_anchor(css::builder::DocumentBuilder& builder,
                                                             std::string_view function,
                                                             std::string_view reason = css::builder::UNESTABLISHED);

}  // namespace quorbel::conv::image
