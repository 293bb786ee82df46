/*
 * Turns the linked table, row and cell records of the builder's stream into pooled layouts and one
 * instance record per laid-out table. Each table is cut into row groups that no row span crosses;
 * the groups are interned first, and the table's layout then lists their pool offsets. Cell starts
 * go to a separate byte list, so equal groups at different places share one pooled record. Offsets
 * serve as provisional references during the walk and are replaced by numbers once the pools are
 * ordered, row groups before layouts. Format uses are counted into the writer state along the way,
 * once per newly pooled record.
 */
#include "css/cells/tables.hpp"

#include <algorithm>
#include <optional>
#include <span>

namespace quorbel::css::cells {

namespace qf = quorbel_format;
using builder::NONE;

namespace {

// Reported for a cell-format number past the format table.
constexpr std::uint32_t E_RANGE = 0x80000000u;
// Reported for a link that leads outside the stream, an exhausted read budget, or a pool offset
// that finds no entry.
constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;

// Table record fields the pass reads, as the table handlers write them.
namespace tf = builder::table_field;
constexpr std::size_t TABLE_NEXT = tf::NEXT;
constexpr std::size_t TABLE_FORMAT = tf::FORMAT;
constexpr std::size_t TABLE_FLAGS = tf::SPACING;  // bytes 12, 13, 14; byte 15 bit 0 the layout-kind bit
constexpr std::size_t TABLE_START = tf::START;
constexpr std::size_t TABLE_END = tf::END;
constexpr std::size_t TABLE_A = tf::CAPTION_START;
constexpr std::size_t TABLE_B = tf::CAPTION_END;
constexpr std::size_t TABLE_DEPTH = tf::NUMBER;
constexpr std::size_t TABLE_COLUMNS = tf::COLUMN_COUNT;
constexpr std::size_t TABLE_ROWS = tf::ROW_COUNT;
constexpr std::size_t TABLE_FIRST_ROW = tf::FIRST_ROW;
constexpr std::size_t ROW_NEXT = builder::row_field::NEXT;
constexpr std::size_t ROW_FIRST_CELL = builder::row_field::FIRST_CELL;
constexpr std::size_t CELL_NEXT = builder::cell_field::NEXT;
constexpr std::size_t CELL_FORMAT = builder::cell_field::FORMAT;
constexpr std::size_t CELL_FLAGS = builder::cell_field::CONTINUATION;  // bit 0: a place a spanning cell covers
constexpr std::size_t CELL_COLUMN = builder::cell_field::COLUMN;
constexpr std::size_t CELL_PLACEMENT = builder::cell_field::COLSPAN;  // u32: column span, row span
constexpr std::size_t CELL_START = builder::cell_field::START;

// A row group's cell and row counts are stored in 16-bit fields, which this limit keeps from
// wrapping.
constexpr std::uint32_t MAX_GROUP_COUNT = 0xFFFF;
constexpr std::uint32_t MAX_LAYOUTS = 0xFFFE;

// Reads the records of the table stream by their links. Every read takes one step of a
// budget of one read per byte of the stream: the records of a sound stream lie at distinct
// offsets, so a walk past it has come back to a record it read before.
class StreamWalk {
public:
    explicit StreamWalk(qf::ByteView stream) : stream_(stream), budget_(stream.size()) {}

    // Fails for offsets with the top bit set and for records that do not lie wholly within the
    // stream. The result is a view into the stream, not a copy.
    [[nodiscard]] qf::ConvResult<qf::ByteView> record(std::uint32_t offset, std::size_t size) {
        if (budget_ == 0 || static_cast<std::int32_t>(offset) < 0) return qf::fail_code(E_STATE);
        --budget_;
        const auto bytes = qf::slice(stream_, offset, size);
        if (!bytes) return qf::fail_code(E_STATE);
        return *bytes;
    }

private:
    qf::ByteView stream_;
    std::size_t budget_;
};

// One cell of the row group being cut.
struct CellItem {
    std::uint32_t format;
    std::uint16_t column;
    std::uint16_t row;  // from the group's first row
    // Row span in the high half, column span in the low half: 0x00020003 covers two rows and three
    // columns.
    std::uint32_t placement;
};

[[nodiscard]] std::uint16_t row_span(std::uint32_t placement) { return static_cast<std::uint16_t>(placement >> 16); }
[[nodiscard]] std::uint16_t column_span(std::uint32_t placement) { return static_cast<std::uint16_t>(placement); }

// Keeps the low 16 bits, so callers check the range first where it matters.
void put_u16(qf::Bytes& out, std::size_t value) { qf::put_u16le(out, static_cast<std::uint16_t>(value)); }

// Counts one use of a cell format; a number past the formats fails with E_RANGE.
[[nodiscard]] qf::ConvResult<void> count_format(std::vector<FormatUse>& uses, std::uint32_t number) {
    if (number >= uses.size()) return qf::fail_code(E_RANGE);
    ++uses[number].uses;
    return {};
}

// The walk of one table: its counters, its row groups, and the buffers reused from group to
// group and from table to table.
class TableWalk {
public:
    TableWalk(TablePassResult& out, std::vector<FormatUse>& uses, StreamWalk& stream)
        : out_(out), uses_(uses), stream_(stream) {}

    [[nodiscard]] qf::ConvResult<void> table(qf::ByteView record) {
        const std::uint16_t depth = qf::get_u16le(record, TABLE_DEPTH);
        const std::uint32_t start = qf::get_u32le(record, TABLE_START);
        const std::uint32_t end = qf::get_u32le(record, TABLE_END);
        // A nested depth with an end of 0 counts one level less: depth 2 with end 0 gives level 1,
        // and level_count becomes at least 2.
        const std::uint16_t level = depth != 0 && end == 0 ? static_cast<std::uint16_t>(depth - 1) : depth;
        out_.level_count = std::max(out_.level_count, std::uint32_t{level} + 1);
        const std::uint32_t a = qf::get_u32le(record, TABLE_A);
        const std::uint32_t b = qf::get_u32le(record, TABLE_B);

        InstanceRecord instance{};
        qf::set_u32le(instance, INSTANCE_START, start);
        qf::set_u32le(instance, INSTANCE_END, end);
        // Taken before any group is cut, so it marks where this table's cell starts begin in the
        // shared list.
        qf::set_u32le(instance, INSTANCE_CELL_STARTS, qf::narrow<std::uint32_t>(out_.cell_starts.size()));
        // Equal bounds leave both fields and the kind byte at 0; otherwise the kind is 1 or 2
        // according to the layout-kind bit.
        if (a != b) {
            qf::set_u32le(instance, INSTANCE_A, a);
            qf::set_u32le(instance, INSTANCE_B, b);
            instance[INSTANCE_KIND] = static_cast<std::uint8_t>(1 + (record[TABLE_FLAGS + 3] & 1));
        }
        qf::set_u16le(instance, INSTANCE_LEVEL, level);

        // One walk object serves all tables, so the per-table counters must restart here.
        // previous_ = 0 matches no group, since a newly pooled string gets an offset at least 16
        // past the pool's start; the first group thus opens a run.
        columns_ = 0;
        rows_ = groups_ = cells_ = 0;
        first_starts_ = distance_ = 0;
        runs_ = longest_ = 0;
        run_ = 1;
        previous_ = 0;
        group_offsets_.clear();
        if (std::uint32_t row = qf::get_u32le(record, TABLE_FIRST_ROW); row != NONE) {
            // Row index across the whole table. group() advances both `row` and `r`, which is what
            // ends this loop.
            std::uint32_t r = 0;
            while (row != NONE) {
                auto cut = group(row, r);
                if (!cut) return tl::unexpected(std::move(cut.error()));
            }
        }
        // group() records a run's length only when a different group follows, so the last run is
        // closed here. Groups A, A, B give two runs with a longest of 2.
        longest_ = std::max(longest_, run_);

        // Bytes 28-31 stay 0 until renumber_row_groups knows the largest group number.
        layout_.assign(TABLE_LAYOUT_HEADER, 0);
        qf::set_u16le(layout_, 2, columns_);
        qf::set_u32le(layout_, 4, rows_);
        qf::set_u32le(layout_, 8, groups_);
        qf::set_u32le(layout_, 12, cells_);
        qf::set_u32le(layout_, 20, runs_);
        qf::set_u32le(layout_, 24, longest_);
        const std::uint32_t format = qf::get_u32le(record, TABLE_FORMAT);
        qf::set_u32le(layout_, 32, format);
        layout_[36] = record[TABLE_FLAGS + 1];
        layout_[37] = record[TABLE_FLAGS + 2];
        layout_[38] = record[TABLE_FLAGS];
        // These are pool offsets for now, one per group with repeats kept; renumber_row_groups
        // swaps them for numbers.
        for (const std::uint32_t offset : group_offsets_) qf::put_u32le(layout_, offset);

        const std::uint32_t before = out_.table_layouts.running_size();
        const std::uint32_t offset = out_.table_layouts.intern(layout_, 0);
        // An offset 16 past the former running size means the layout was added just now. A
        // repeated layout has the same bytes, format number included, so that format was already
        // checked and counted.
        if (offset == before + 16) {
            if (out_.layout_count >= MAX_LAYOUTS) return qf::fail_code(E_TABLE_LAYOUTS);
            ++out_.layout_count;
            if (auto counted = count_format(uses_, format); !counted) return counted;
        }

        // Provisional pool offset; table_pass replaces it after ordering the layouts.
        qf::set_u32le(instance, INSTANCE_LAYOUT, offset);
        qf::set_u32le(instance, INSTANCE_GROUPS, groups_);
        qf::set_u32le(instance, INSTANCE_CELLS, cells_);
        qf::set_u32le(instance, INSTANCE_FIRST_STARTS, first_starts_);
        qf::set_u32le(instance, INSTANCE_DISTANCE, distance_);
        out_.instances.push_back(instance);
        return {};
    }

private:
    // Cuts the next row group from the row at `row` (r its row index, counting the rows
    // that hold a cell not skipped); leaves `row` at the first row after the group. A group
    // of rows without a counted cell leaves no trace.
    [[nodiscard]] qf::ConvResult<void> group(std::uint32_t& row, std::uint32_t& r) {
        const std::uint32_t r0 = r;
        // The group's cell count precedes its starts but is known only after the rows are read, so
        // two bytes are reserved here and filled in later.
        const std::size_t placeholder = out_.cell_starts.size();
        put_u16(out_.cell_starts, 0);
        // Exclusive end of the group in row indices; row spans push it down and rows without
        // counted cells pull it back.
        std::uint32_t end_row = r0 + 1;
        std::uint32_t group_rows = 0;
        std::uint16_t largest_column = 0, largest_row = 0, largest_span = 0, largest_row_span = 0;
        std::uint32_t first_start = 0;
        items_.clear();

        do {
            auto row_record = stream_.record(row, builder::ROW_RECORD_SIZE);
            if (!row_record) return tl::unexpected(std::move(row_record.error()));
            bool counted = false;
            for (std::uint32_t cell = qf::get_u32le(*row_record, ROW_FIRST_CELL); cell != NONE;) {
                auto cell_record = stream_.record(cell, builder::CELL_RECORD_SIZE);
                if (!cell_record) return tl::unexpected(std::move(cell_record.error()));
                const qf::ByteView c = *cell_record;
                // The link is followed before the skip test, so covered places do not stall the
                // loop.
                cell = qf::get_u32le(c, CELL_NEXT);
                if (c[CELL_FLAGS] & 1) continue;
                if (items_.size() >= MAX_GROUP_COUNT) return qf::fail_code(E_GROUP_CELLS);
                const std::uint16_t column = qf::get_u16le(c, CELL_COLUMN);
                const std::uint32_t placement = qf::get_u32le(c, CELL_PLACEMENT);
                const std::uint32_t start = qf::get_u32le(c, CELL_START);
                // The table's width is the furthest column any counted cell reaches: column 2 with
                // a span of 3 makes five columns.
                if (const std::uint32_t reach = std::uint32_t{column} + column_span(placement); reach > columns_) {
                    columns_ = static_cast<std::uint16_t>(reach);
                }
                // The group has to last until its longest span closes. A cell in row 4 with a row
                // span of 3 moves the end to 7, so rows 4, 5 and 6 stay together.
                end_row = std::max(end_row, r + row_span(placement));
                // Rows are stored relative to the group's first row, which lets equal groups from
                // different places pool to one record.
                const auto offset = static_cast<std::uint16_t>(r - r0);
                items_.push_back({qf::get_u32le(c, CELL_FORMAT), column, offset, placement});
                qf::put_u32le(out_.cell_starts, start);
                largest_column = std::max(largest_column, column);
                largest_row = std::max(largest_row, offset);
                largest_span = std::max(largest_span, column_span(placement));
                largest_row_span = std::max(largest_row_span, row_span(placement));
                if (items_.size() == 1) {
                    first_start = start;
                    first_starts_ = std::max(first_starts_, start);
                } else {
                    // Greatest distance, over the table's groups, from a group's first cell start
                    // to a later one in that group.
                    distance_ = std::max(distance_, start - first_start);
                }
                counted = true;
            }
            if (counted) {
                if (group_rows >= MAX_GROUP_COUNT) return qf::fail_code(E_GROUP_ROWS);
                ++group_rows;
                ++r;
            } else {
                // A row of skipped places only: the spans of the group's cells over it shrink.
                const std::uint32_t here = r - r0;
                // Example: a cell in row 0 spans 3 rows and the next row has no counted cell.
                // `here` is 1, 0 + 3 exceeds it, the span becomes 2 and the end drops from 3 to 2;
                // r stays 1 for the following row. Items lie above `here`, so a shrunk span
                // remains at least 1 and the subtraction never borrows from the column span.
                for (CellItem& item : items_) {
                    if (std::uint32_t{item.row} + row_span(item.placement) > here) item.placement -= 0x10000;
                }
                if (r < end_row) --end_row;
            }
            row = qf::get_u32le(*row_record, ROW_NEXT);
        } while (r < end_row && row != NONE);

        // No cell was counted, so the reserved count is all that was appended; dropping it
        // restores the list. `row` has still moved on, so the caller makes progress.
        if (group_rows == 0) {
            out_.cell_starts.resize(placeholder);
            return {};
        }
        qf::set_u16le(out_.cell_starts, placeholder, static_cast<std::uint16_t>(items_.size()));

        // The header's remaining fields stay 0 here; apply_cell_formats fills the run, longest-run
        // and largest-index fields later. The largest row span is the one read from the cells,
        // before any shrinking.
        record_.assign(ROW_GROUP_HEADER, 0);
        qf::set_u16le(record_, 2, static_cast<std::uint16_t>(items_.size()));
        qf::set_u16le(record_, 4, static_cast<std::uint16_t>(group_rows));
        qf::set_u16le(record_, 10, largest_column);
        qf::set_u16le(record_, 12, largest_row);
        qf::set_u16le(record_, 14, largest_span);
        qf::set_u16le(record_, 16, largest_row_span);
        for (const CellItem& item : items_) {
            qf::put_u32le(record_, item.format);
            qf::put_u16le(record_, item.column);
            qf::put_u16le(record_, item.row);
            qf::put_u32le(record_, item.placement);
        }
        const std::uint32_t before = out_.row_groups.running_size();
        const std::uint32_t offset = out_.row_groups.intern(record_, previous_);
        // As with layouts, only a newly added group counts its formats; a repeated one adds no
        // further uses.
        if (offset == before + 16) {
            ++out_.row_group_count;
            std::uint32_t last = NONE;
            for (const CellItem& item : items_) {
                // Neighbouring cells of one format count as a single use: formats 5, 5, 7, 5 add
                // two uses to format 5 and one to format 7.
                if (item.format == last) continue;
                last = item.format;
                if (auto counted = count_format(uses_, item.format); !counted) return counted;
            }
        }

        // Compares with the preceding group of the same table only. A change closes the old run,
        // and for a table's first group that is the initial length of 1.
        if (offset == previous_) {
            ++run_;
        } else {
            longest_ = std::max(longest_, run_);
            ++runs_;
            run_ = 1;
            previous_ = offset;
        }
        group_offsets_.push_back(offset);
        rows_ += group_rows;
        ++groups_;
        cells_ += static_cast<std::uint32_t>(items_.size());
        return {};
    }

    TablePassResult& out_;
    std::vector<FormatUse>& uses_;
    StreamWalk& stream_;

    std::uint16_t columns_ = 0;
    std::uint32_t rows_ = 0, groups_ = 0, cells_ = 0;
    std::uint32_t first_starts_ = 0, distance_ = 0;
    std::uint32_t runs_ = 0, longest_ = 0, run_ = 1;
    std::uint32_t previous_ = 0;
    std::vector<std::uint32_t> group_offsets_;
    std::vector<CellItem> items_;
    qf::Bytes record_;
    qf::Bytes layout_;
};

// Replaces the row-group offsets of every table layout by the row groups' numbers and sets
// each layout's largest number (bytes 28-31).
[[nodiscard]] qf::ConvResult<void> renumber_row_groups(TablePassResult& out) {
    qf::Bytes layout;
    const auto entries = out.table_layouts.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const qf::ByteView bytes = qf::as_bytes(entries[i].bytes);
        if (bytes.size() < TABLE_LAYOUT_HEADER) return qf::fail_code(E_STATE);
        // Works on a copy, which is handed back whole once all its group references are replaced.
        layout.assign(bytes.begin(), bytes.end());
        std::uint32_t largest = 0;
        for (std::size_t at = TABLE_LAYOUT_HEADER; at + 4 <= layout.size(); at += 4) {
            const StringPool::Entry* group = out.row_groups.find(qf::get_u32le(layout, at));
            if (group == nullptr) return qf::fail_code(E_STATE);
            qf::set_u32le(layout, at, group->number);
            largest = std::max<std::uint32_t>(largest, group->number);
        }
        qf::set_u32le(layout, 28, largest);
        // The entry must remain findable under its original offset, since the instances still
        // refer to layouts that way.
        out.table_layouts.rewrite(i, layout);
    }
    return {};
}

// Lists the offsets in pool order, so a position in the result leads back to the offset that was
// handed out during the walk.
[[nodiscard]] std::vector<std::uint32_t> offsets_of(const std::vector<PooledString>& ordered) {
    std::vector<std::uint32_t> out;
    out.reserve(ordered.size());
    for (const PooledString& s : ordered) out.push_back(s.offset);
    return out;
}

}  // namespace

qf::ConvResult<TablePassResult> table_pass(const builder::DocumentBuilder& builder, std::uint32_t table_options,
                                           WriterState& state) {
    // Old counts are discarded, and the list gets one zero entry per cell format even when tables
    // are ignored. After a failure it holds the counts made up to that point.
    state.cell_format_uses.assign(builder.tables.cell_formats.size(), FormatUse{});
    TablePassResult out;

    if ((table_options & IGNORE_TABLES) == 0) {
        StreamWalk stream(builder.tables.stream);
        TableWalk walk(out, state.cell_format_uses, stream);
        // The chain starts at offset 0 without a prior check, so an empty stream fails with
        // E_STATE unless tables are ignored.
        for (std::uint32_t offset = 0; offset != NONE;) {
            auto record = stream.record(offset, builder::TABLE_RECORD_SIZE);
            if (!record) return tl::unexpected(std::move(record.error()));
            // Read before the test below, so a table without columns or rows is passed over
            // without ending the chain. Such a table yields no instance and no format uses.
            offset = qf::get_u32le(*record, TABLE_NEXT);
            if (qf::get_u16le(*record, TABLE_COLUMNS) == 0 || qf::get_u32le(*record, TABLE_ROWS) == 0) continue;
            if (auto laid = walk.table(*record); !laid) return tl::unexpected(std::move(laid.error()));
        }
    }

    // Runs even when tables were ignored, then with empty pools and counts of 0. The order is
    // fixed: row groups get their numbers, the layouts take them over, and only then are the
    // layouts ordered.
    auto groups = out.row_groups.order_by_use(out.row_group_count);
    if (!groups) return tl::unexpected(std::move(groups.error()));
    out.row_group_order = offsets_of(*groups);
    if (auto renumbered = renumber_row_groups(out); !renumbered) return tl::unexpected(std::move(renumbered.error()));

    auto layouts = out.table_layouts.order_by_use(out.layout_count);
    if (!layouts) return tl::unexpected(std::move(layouts.error()));
    out.layout_order = offsets_of(*layouts);
    if (!out.instances.empty() && out.table_layouts.size() == 0) return qf::fail_code(E_STATE);
    // Final step for the instances: the provisional offset gives way to the layout's number,
    // stored in both the 32-bit and the 16-bit field.
    for (InstanceRecord& instance : out.instances) {
        const StringPool::Entry* layout = out.table_layouts.find(qf::get_u32le(instance, INSTANCE_LAYOUT));
        if (layout == nullptr) return qf::fail_code(E_STATE);
        qf::set_u32le(instance, INSTANCE_LAYOUT, layout->number);
        qf::set_u16le(instance, INSTANCE_NUMBER, layout->number);
    }
    return out;
}

}  // namespace quorbel::css::cells
