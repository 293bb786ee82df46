// The handlers of tr and td/th: rows, cells placed in their columns, and the continuation
// cells of a rowspan in the rows below.

#include <algorithm>
#include <optional>
#include <string>

#include "conv/image/tables.hpp"
#include "conv/image/tags.hpp"
#include "engine.hpp"

namespace quorbel::conv::image {

namespace qf = quorbel_format;
namespace b = css::builder;
namespace tf = b::table_field;
namespace rf = b::row_field;
namespace cf = b::cell_field;

namespace {


constexpr std::string_view FUN_ROW_START = "FUN_1001a6f0";
constexpr std::string_view FUN_ROW_END = "FUN_1001a8b0";
constexpr std::string_view ROW_START_OVERWRITTEN =
    "a row pre-created by a rowspan whose cell's last attribute is a colspan or rowspan of a first word of 0xf1 "
    "bytes or more: FUN_10075b50 overwrote its start +0x14 (buffer +0xf0), B15f";
constexpr std::string_view FUN_CELL_START = "FUN_1001a920";
constexpr std::string_view FUN_CELL_END = "FUN_1001aed0";

constexpr std::uint32_t MAX_CELL_SPAN = 32000;
// A larger rowspan is stored as 1 and not cut to 50: rowspan="60" makes no continuation cells.
constexpr std::uint16_t MAX_STORED_ROWSPAN = 50;
// The row count of a group stops here, so row_start neither writes 0xFFFF to the 16-bit field nor
// lets it wrap to 0.
constexpr std::uint16_t MAX_GROUP_ROWS = 0xFFFE;
// The longest first word of a last `colspan` or `rowspan` that leaves the start of the rows
// its cell makes in advance known.
constexpr std::size_t MAX_KNOWN_START_WORD = 240;
constexpr std::uint8_t DEFAULT_PADDING = 1;


// Records are kept as raw bytes in little-endian order and read by field offset; the generic
// parameter lets one helper serve table, row and cell records alike.
[[nodiscard]] std::uint16_t get16(const auto& record, std::size_t at) { return qf::get_u16le(record, at); }
[[nodiscard]] std::uint32_t get32(const auto& record, std::size_t at) { return qf::get_u32le(record, at); }

// A row made at the allocation offset: no cells, columns unbounded, starting here.
void new_row(b::DocumentBuilder& builder, std::uint32_t offset) {
    // Overwrites the one row buffer of the builder. Callers must flush the pending row first, or
    // its unwritten changes are lost.
    b::RowRecord& row = builder.tables.row;
    qf::set_u32le(row, rf::NEXT, b::NONE);
    qf::set_u32le(row, rf::FIRST_CELL, b::NONE);
    qf::set_u16le(row, rf::COLUMN_COUNT, 0);
    qf::set_u16le(row, rf::FREE, b::UNBOUNDED_COLUMNS);
    qf::set_u32le(row, rf::INSERTION, b::NONE);
    qf::set_u32le(row, rf::START, builder.position());
    builder.tables.row_offset = offset;
    builder.tables.dirty |= b::DIRTY_ROW;
}

// Opens a row in one of three ways: as the first of the table, as a new row linked behind the last
// one, or by taking over a row that an earlier rowspan made in advance. In each case the row then
// gets its format, becomes the table's last row and is counted in the current row group.
[[nodiscard]] qf::ConvResult<void> row_start(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;
    const auto load_row = [&](std::uint32_t offset) { return b::check_answer(builder.load_row(offset), FUN_ROW_START); };

    if (auto loaded = b::check_answer(builder.load_table(state.table_offset), FUN_ROW_START); !loaded) return loaded;
    const std::uint32_t rows = get32(t.table, tf::ROW_COUNT);
    if (rows == 0) {
        const std::uint32_t offset = allocate_record(builder, b::ROW_RECORD_SIZE);
        qf::set_u32le(t.table, tf::ROW_COUNT, 1);
        qf::set_u32le(t.table, tf::FIRST_ROW, offset);
        if (auto flushed = written(builder.flush_pending_row()); !flushed) return flushed;
        new_row(builder, offset);
    } else {
        // The last row is needed in both cases below: either its NEXT link is set to the new row,
        // or the link is followed to a row that already exists.
        if (auto loaded = load_row(get32(t.table, tf::LAST_ROW)); !loaded) return loaded;
        const std::uint32_t ahead = get32(t.table, tf::ROWS_AHEAD);
        if (ahead == 0) {
            const std::uint32_t offset = allocate_record(builder, b::ROW_RECORD_SIZE);
            qf::set_u32le(t.row, rf::NEXT, offset);
            // Marked dirty so that the flush writes the new NEXT link before new_row reuses the
            // buffer; without it the chain would break at this row.
            t.dirty |= b::DIRTY_ROW;
            qf::set_u32le(t.table, tf::ROW_COUNT, rows + 1);
            if (auto flushed = written(builder.flush_pending_row()); !flushed) return flushed;
            new_row(builder, offset);
        } else {
            // One row made in advance is used up. ROW_COUNT is not raised on this path, and the
            // row keeps the START it was made with, which is why row_end has to ask whether that
            // start is known.
            qf::set_u32le(t.table, tf::ROWS_AHEAD, ahead - 1);
            if (ahead == 1) qf::set_u32le(t.table, tf::LAST_ROW_AHEAD, b::NONE);
            if (auto loaded = load_row(get32(t.row, rf::NEXT)); !loaded) return loaded;
        }
    }

    // The format is interned from the same state.cell that cell_start uses for cells.
    qf::set_u32le(t.row, rf::FORMAT, intern_table_format(builder, state.cell));
    t.dirty |= b::DIRTY_ROW;
    const std::uint32_t row = t.row_offset;
    qf::set_u32le(t.table, tf::LAST_ROW, row);
    // Covers the changes of all three paths above, which alter the table record without marking it
    // themselves.
    t.dirty |= b::DIRTY_TABLE;
    if (auto flushed = written(builder.flush_pending_row()); !flushed) return flushed;

    if (get32(t.table, tf::FIRST_ROW_GROUP) != b::NONE) {
        // Row groups are loaded through the cell-head buffer, hence the dirty flag of that buffer
        // below.
        if (auto loaded = b::check_answer(builder.load_cell_head(get32(t.table, tf::LAST_ROW_GROUP)), FUN_ROW_START);
            !loaded)
            return loaded;
        const std::uint16_t group_rows = get16(t.cell_head, b::row_group_field::ROW_COUNT);
        if (group_rows < MAX_GROUP_ROWS) {
            qf::set_u16le(t.cell_head, b::row_group_field::ROW_COUNT, static_cast<std::uint16_t>(group_rows + 1));
            t.dirty |= b::DIRTY_CELL_HEAD;
        }
    }
    // While a row is open, cell_offset holds the offset of the row, not of a cell. cell_start and
    // row_end load the row through it, and row_end resets it.
    state.cell_offset = row;
    return {};
}

[[nodiscard]] qf::ConvResult<void> row_end(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;
    const auto checked = [](std::uint32_t answer) { return b::check_answer(answer, FUN_ROW_END, ROW_START_OVERWRITTEN); };

    if (auto loaded = checked(builder.load_table(state.table_offset)); !loaded) return loaded;
    if (auto loaded = checked(builder.load_row(state.cell_offset)); !loaded) return loaded;
    const std::uint16_t columns = get16(t.row, rf::COLUMN_COUNT);
    // The table's column count is the largest of its rows' counts, so it is raised here and not
    // lowered.
    if (columns > get16(t.table, tf::COLUMN_COUNT)) {
        qf::set_u16le(t.table, tf::COLUMN_COUNT, columns);
        t.dirty |= b::DIRTY_TABLE;
    }
    // Must come before the comparison below, which relies on the row's START being known.
    if (t.unknown_rows.contains(state.cell_offset))
        return qf::refuse(std::string(FUN_ROW_END), std::string(ROW_START_OVERWRITTEN));
    // The position has not moved since the row's start, so nothing was written in the row; it gets
    // an anchor.
    if (get32(t.row, rf::START) == builder.position()) {
        if (auto anchored = append_anchor(builder, FUN_ROW_END, ROW_START_OVERWRITTEN); !anchored) return anchored;
    }
    state.cell_offset = b::NONE;
    return {};
}

// What a cell's attributes give.
struct CellAttributes {
    std::uint32_t colspan = 1;
    std::uint32_t rowspan = 1;
    bool nowrap = false;
    // The start of the rows its rowspan makes in advance, when known.
    std::optional<std::uint32_t> known_start;
};

[[nodiscard]] CellAttributes cell_attributes(const TagCall& call) {
    CellAttributes a;
    // Follows the last attribute of any kind, because only that one decides whether known_start
    // can be given.
    const dom::Attribute* last = nullptr;
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        last = &attribute;
        if (attribute.code == dom::ATTRIBUTE_NOWRAP) {
            a.nowrap = true;
        } else if (attribute.code == dom::ATTRIBUTE_COLSPAN || attribute.code == dom::ATTRIBUTE_ROWSPAN) {
            const auto n = attr_number(qf::as_chars(call.page.bytes(attribute.value)));
            // A missing number or 0 leaves the span as it was, so colspan="0" stays 1 and a later
            // bad value does not undo an earlier good one. The cap, 40000 becoming 32000, also
            // lets the span fit the record's 16-bit field.
            if (n && *n > 0) (attribute.code == dom::ATTRIBUTE_COLSPAN ? a.colspan : a.rowspan) = std::min(*n, MAX_CELL_SPAN);
        }
    }
    // With rowspan=2 followed by nowrap, the last attribute is no span, so the start stays unknown
    // and cell_start tells add_rows so.
    if (last != nullptr && (last->code == dom::ATTRIBUTE_COLSPAN || last->code == dom::ATTRIBUTE_ROWSPAN) &&
        engine::first_word(qf::as_chars(call.page.bytes(last->value))).size() <= MAX_KNOWN_START_WORD)
        a.known_start = last->first_chunk;
    return a;
}

// Writes a cell record of the stream with its next link changed.
[[nodiscard]] qf::ConvResult<void> relink(b::DocumentBuilder& builder, std::uint32_t offset, b::CellRecord cell,
                                          std::uint32_t next) {
    // The record came by value, so the caller's copy keeps its old NEXT link.
    qf::set_u32le(cell, cf::NEXT, next);
    return written(builder.write_cell(offset, cell));
}

// Places the new cell at `offset` in the pending row after its insertion point, in the column
// after it with its colspan cut to the row's free columns, writes it, and passes the row's
// cells it reaches (the free-column search from it).
[[nodiscard]] qf::ConvResult<void> place_cell(b::DocumentBuilder& builder, std::uint32_t offset, b::CellRecord& cell) {
    // A reference to the builder's row buffer, so the right row must be loaded before the call.
    // The cell is changed in place: cell_start reads the column and the cut colspan back from it.
    b::RowRecord& row = builder.tables.row;
    const std::uint32_t insertion = get32(row, rf::INSERTION);
    std::uint16_t column = 0;
    // Without an insertion point the cell goes to the head of the chain at column 0, and the
    // former first cell follows it.
    if (insertion == b::NONE) {
        qf::set_u32le(cell, cf::NEXT, get32(row, rf::FIRST_CELL));
        qf::set_u32le(row, rf::FIRST_CELL, offset);
    } else {
        auto before = read_cell(builder, insertion, FUN_CELL_START);
        if (!before) return tl::unexpected(std::move(before.error()));
        qf::set_u32le(cell, cf::NEXT, get32(*before, cf::NEXT));
        if (auto linked = relink(builder, insertion, *before, offset); !linked) return linked;
        column = static_cast<std::uint16_t>(get16(*before, cf::COLUMN) + get16(*before, cf::COLSPAN));
    }
    // Keeps the cell off columns already taken further right, such as those of a continuation
    // cell. With the insertion cell in column 2, one column wide, and one free column, a colspan
    // of 3 is cut to 1 and the cell sits in column 3.
    const std::uint16_t colspan = std::min(get16(cell, cf::COLSPAN), get16(row, rf::FREE));
    const auto end = static_cast<std::uint16_t>(column + colspan);
    qf::set_u16le(cell, cf::COLUMN, column);
    qf::set_u16le(cell, cf::COLSPAN, colspan);

    if (end > get16(row, rf::COLUMN_COUNT)) qf::set_u16le(row, rf::COLUMN_COUNT, end);
    // The record has to be in the stream before the search below, which starts from this offset.
    if (auto made = written(builder.write_cell(offset, cell)); !made) return made;
    return find_free_columns(builder, offset, FUN_CELL_START);
}

// Inserts the continuation cell `cell` at `offset` into the pending row, a row made in advance,
// in column order.
[[nodiscard]] qf::ConvResult<void> insert_continuation(b::DocumentBuilder& builder, std::uint32_t offset,
                                                       b::CellRecord cell) {
    b::RowRecord& row = builder.tables.row;
    const std::uint16_t column = get16(cell, cf::COLUMN);
    const std::uint16_t colspan = get16(cell, cf::COLSPAN);
    const auto end = static_cast<std::uint16_t>(column + colspan);
    const std::uint32_t insertion = get32(row, rf::INSERTION);
    const std::uint32_t first = get32(row, rf::FIRST_CELL);
    // Past this point the row has an insertion point or a first cell to place the new cell
    // against.
    if (insertion == b::NONE && first == b::NONE) return qf::fail_code(E_CELL_OVERLAP);

    // The walk may start at the insertion point when it lies at or before the column: the
    // cells of a row stand in column order.
    std::uint32_t previous = b::NONE;
    std::optional<b::CellRecord> previous_cell;
    std::uint32_t next = first;
    bool after_insertion = false;
    if (insertion != b::NONE) {
        auto at = read_cell(builder, insertion, FUN_CELL_START);
        if (!at) return tl::unexpected(std::move(at.error()));
        // An insertion point to the right of the column is no use as a start, as the chain only
        // leads forward; the walk then begins at the first cell.
        if (get16(*at, cf::COLUMN) <= column) {
            previous = insertion;
            previous_cell = *at;
            next = get32(*at, cf::NEXT);
            after_insertion = true;
        }
    }
    // Limits the number of steps, so a chain that loops back on itself ends in a refusal and not
    // in an endless walk.
    ChainBudget budget(builder);
    std::optional<b::CellRecord> next_cell;
    while (next != b::NONE) {
        if (!budget.step()) return qf::refuse(std::string(FUN_CELL_START), std::string(b::UNESTABLISHED));
        auto c = read_cell(builder, next, FUN_CELL_START);
        if (!c) return tl::unexpected(std::move(c.error()));
        // The walk stops at the first cell right of the column. `previous` is then the last cell
        // at or before it, and the new cell belongs between the two.
        if (get16(*c, cf::COLUMN) > column) {
            next_cell = *c;
            break;
        }
        previous = next;
        previous_cell = *c;
        next = get32(*c, cf::NEXT);
        if (previous == insertion) after_insertion = true;
    }
    // Touching is allowed, sharing a column is not. For a cell in columns 2 and 3, `end` is 4: a
    // next cell at 4 fits and one at 3 overlaps; a previous cell at 1 fits with a colspan of 1 but
    // not of 2.
    if (next_cell && get16(*next_cell, cf::COLUMN) < end) return qf::fail_code(E_CELL_OVERLAP);
    if (previous_cell && get16(*previous_cell, cf::COLUMN) + get16(*previous_cell, cf::COLSPAN) > column)
        return qf::fail_code(E_CELL_OVERLAP);

    qf::set_u32le(cell, cf::NEXT, next);
    if (auto made = written(builder.write_cell(offset, cell)); !made) return made;
    builder.tables.dirty |= b::DIRTY_ROW;
    if (previous == b::NONE) {
        qf::set_u32le(row, rf::FIRST_CELL, offset);
        if (insertion == b::NONE) {
            qf::set_u16le(row, rf::FREE, static_cast<std::uint16_t>(get16(row, rf::FREE) - colspan));
            // A cell in column 0 leaves no room before it, so the search for free columns has to
            // start from this cell.
            if (column == 0) return find_free_columns(builder, offset, FUN_CELL_START);
        }
        return {};
    }
    if (auto linked = relink(builder, previous, *previous_cell, offset); !linked) return linked;
    // The new cell may have taken columns that were free after the insertion point, so they are
    // searched again from there. A cell placed before the insertion point does not affect them.
    if (after_insertion) return find_free_columns(builder, insertion, FUN_CELL_START);
    return {};
}

// Starts a cell: completes its format, places it in the open row and, for a rowspan, puts
// continuation cells into the rows below. Rows that already exist are filled first, and add_rows
// makes the rest.
[[nodiscard]] qf::ConvResult<void> cell_start(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;

    const CellAttributes a = cell_attributes(call);
    // Refuses when the state of the table was not set, since the padding read next comes from it.
    if (state.table.table == 0) return qf::refuse(std::string(FUN_TABLE_STATE), std::string(UNWRITTEN_TABLE_STATE));
    std::uint8_t padding = DEFAULT_PADDING;
    if ((state.table.padding_word & TABLE_PADDING_GIVEN) != 0) {
        if (state.padding_flag == 0)
            return qf::refuse(std::string(FUN_TABLE_STATE), std::string(UNWRITTEN_TABLE_STATE));
        padding = state.padding;
    }
    for (unsigned side = 0; side < 4; ++side) {
        // One flag bit per side, while the paddings stand at every second index: 0, 2, 4 and 6.
        // Sides whose flag is already set keep their own padding; the others take the table's.
        const std::uint32_t flag = b::BOX_PADDING << side;
        if ((state.cell.box_flags & flag) != 0) continue;
        state.cell.paddings[2 * side] = static_cast<std::int8_t>(padding);
        state.cell.box_flags |= flag;
    }
    // Like the paddings above, this has to be in state.cell before the format is interned from it
    // below.
    if (a.nowrap) state.cell.nowrap |= 1;

    if (auto loaded = b::check_answer(builder.load_table(state.table_offset), FUN_CELL_START); !loaded) return loaded;
    if (auto loaded = b::check_answer(builder.load_row(state.cell_offset), FUN_CELL_START); !loaded) return loaded;

    const std::uint32_t offset = allocate_record(builder, b::CELL_RECORD_SIZE);
    const std::uint32_t format = intern_table_format(builder, state.cell);
    // A rowspan of 50 is kept and 51 becomes 1, which skips the continuation block below.
    const auto rowspan =
        static_cast<std::uint16_t>(a.rowspan <= MAX_STORED_ROWSPAN ? a.rowspan : std::uint32_t{1});
    b::CellRecord cell{};
    qf::set_u32le(cell, cf::FORMAT, format);
    qf::set_u16le(cell, cf::CONTINUATION, 0);
    qf::set_u16le(cell, cf::COLSPAN, static_cast<std::uint16_t>(a.colspan));
    qf::set_u16le(cell, cf::ROWSPAN, rowspan);
    qf::set_u32le(cell, cf::START, builder.position());
    if (auto placed = place_cell(builder, offset, cell); !placed) return placed;

    if (rowspan >= 2) {
        // Copied after place_cell, so the continuation carries the final column and the cut
        // colspan, not the colspan asked for.
        b::CellRecord continuation = cell;
        qf::set_u32le(continuation, cf::NEXT, b::NONE);
        qf::set_u16le(continuation, cf::CONTINUATION, 1);
        // In a continuation cell START holds the offset of the cell it continues, not a text
        // position.
        qf::set_u32le(continuation, cf::START, offset);
        const auto end = static_cast<std::uint16_t>(get16(cell, cf::COLUMN) + get16(cell, cf::COLSPAN));
        // The cell's own row is already served: a rowspan of 4 needs 3 more rows. If one row was
        // made in advance, the loop fills it and add_rows makes the other 2.
        std::uint32_t needed = rowspan - 1u;
        // The rows made in advance below this one take their continuation cells first.
        while (needed > 0) {
            // load_row replaces the row buffer, so each pass moves one row down the chain from the
            // row filled before.
            const std::uint32_t next = get32(t.row, rf::NEXT);
            if (next == b::NONE) break;
            if (auto loaded = b::check_answer(builder.load_row(next), FUN_CELL_START); !loaded) return loaded;
            // The row must be at least as wide as the right edge of the cell reaching into it.
            if (get16(t.row, rf::COLUMN_COUNT) < end) {
                qf::set_u16le(t.row, rf::COLUMN_COUNT, end);
                t.dirty |= b::DIRTY_ROW;
            }
            const std::uint32_t at = allocate_record(builder, b::CELL_RECORD_SIZE);
            // Passed by value, so the links set for one row do not carry over into the next.
            if (auto inserted = insert_continuation(builder, at, continuation); !inserted) return inserted;
            --needed;
        }
        if (needed > 0) {
            auto added = builder.add_rows(state.table_offset, continuation, t.rows_end, needed, rowspan,
                                          a.known_start ? 1 : 0, a.known_start.value_or(0));
            if (!added) return b::answer_error(added.error(), FUN_CELL_START);
        }
    }

    // Lets cell_end see that a cell was started; without it the end tag is refused.
    state.table.cell = 1;
    // Keeps the rowspan as read and capped, even where the stored record fell back to 1.
    state.table.rowspan = a.rowspan;
    state.table_flags &= ~TABLE_CLOSED_INSIDE;
    return {};
}

[[nodiscard]] qf::ConvResult<void> cell_end(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    if (state.table.cell == 0) return qf::refuse(std::string(FUN_TABLE_STATE), std::string(UNWRITTEN_TABLE_STATE));
    const std::uint32_t charset = builder.document_charset;
    const bool wide = charset == b::MIB_UTF16BE || charset == b::MIB_UTF16LE || charset == b::MIB_UTF16;
    if (builder.position() != 0) {
        // A UTF-16 character takes at least two bytes, so a text of one byte cannot end in a whole
        // space to trim.
        if (wide && builder.position() < 2) return qf::refuse(std::string(FUN_CELL_END), std::string(b::UNESTABLISHED));
        builder.trim_trailing_space();
    }
    // Closing the cell clears the rowspan that cell_start set.
    state.table.rowspan = b::NONE;
    return {};
}

}  // namespace

qf::ConvResult<void> handle_row(const TagCall& call) {
    // Outside a table there is no table or row record to load, so the tag is ignored, at its start
    // and at its end.
    if (!in_table(call.state)) return {};
    return call.end ? row_end(call) : row_start(call);
}

qf::ConvResult<void> handle_cell(const TagCall& call) {
    if (!in_table(call.state)) return {};
    return call.end ? cell_end(call) : cell_start(call);
}

}  // namespace quorbel::conv::image
