/*
 * Rebuilds a table from its instance: where each cell's text starts and ends, its place in the
 * grid and its look. The shape comes from shared class entries, a class-0 entry listing row groups
 * and class-1 entries listing their cells, while the text positions come from the instance's 04 09
 * layout record or run of records. The two are walked side by side and must use each other up
 * exactly. Structural mismatches fail the table; trouble with formats, regions or preformatted
 * blocks is noted in its error list and the table is still returned.
 */
#include "quorbel_format/read/cells.hpp"

#include <algorithm>

#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/read/classes.hpp"

namespace quorbel_format::reader {

namespace {

constexpr std::uint64_t U32_MAX = 0xFFFFFFFFu;
constexpr std::size_t RUN_VALUES_AT = 4;
constexpr std::size_t RUN_RECORD_BYTES = 16384;  // the values of one record of a run

// Instance flag bits of the layout.
constexpr std::uint8_t GROUPS_RELATIVE = 0x01;
constexpr std::uint8_t CELLS_BYTE = 0x02;
constexpr std::uint8_t CELLS_WORD = 0x04;
constexpr std::uint8_t LAYOUT_RUN = 0x08;

struct LayoutValues {
    std::vector<std::uint32_t> groups;
    std::vector<std::uint32_t> cells;
};

// Reads the values of a cell layout: in one record from the instance's offset, or over a run
// of records from 4 bytes into each.
class LayoutReader {
public:
    // In a run the instance's offset plays no part.
    LayoutReader(const Document& doc, const TableInstance& instance)
        : doc_(doc), number_(instance.layout_record), run_((instance.flags & LAYOUT_RUN) != 0) {
        at_ = run_ ? RUN_VALUES_AT : instance.offset;
    }

    // Opens the instance's record.
    [[nodiscard]] tl::expected<void, ReadError> open() {
        // Serves the first record and each later one of a run, so each must carry the 04 09 mark.
        // It leaves the read position alone; read resets that itself when it moves on.
        const auto record = doc_.record(number_);
        if (!record) return tl::unexpected(ReadError::damaged("04 09 past the last record"));
        if (record->size() < 2 || (*record)[0] != 0x04 || (*record)[1] != 0x09) {
            return tl::unexpected(ReadError::damaged("table instance pointing at a record other than 04 09"));
        }
        record_ = *record;
        return {};
    }

    // How many values of `width` bytes the layout's bytes can hold at most: those left in the
    // record, or, for a run, those left in the file from the record on.
    [[nodiscard]] std::uint64_t room(std::size_t width) const {
        // The offset is cut to the record's size, since one past its end would make the
        // subtraction wrap.
        const std::size_t left = run_ ? doc_.bytes().size() : record_.size() - std::min(at_, record_.size());
        return left / width;
    }

    // Reads `count` values of `width` bytes into `out`. In a run a record holds at most `cap`
    // of them, or fewer: for the group starts those remaining when a record is opened, for the
    // cell starts their count.
    [[nodiscard]] tl::expected<void, ReadError> read(std::vector<std::uint32_t>& out, std::uint64_t count,
                                                     std::size_t width, std::uint64_t cap, bool group_starts) {
        // Says after how many values a run moves to its next record. With 5000 group starts and a
        // cap of 4096, the first record gives 4096 and the second 904; as 904 is then its limit,
        // the cell starts begin in a third.
        limit_ = std::min(cap, count);
        for (std::uint64_t i = 0; i < count; ++i) {
            // The next record is opened only when a value is needed from it, so a list that
            // exactly fills its last record does not ask for another.
            if (next_record_) {
                ++number_;
                if (auto opened = open(); !opened) return opened;
                next_record_ = false;
                at_ = RUN_VALUES_AT;
                taken_ = 0;
                if (group_starts) limit_ = std::min(cap, count - i);
            }
            const auto value = slice(record_, at_, width);
            if (!value) return tl::unexpected(ReadError::truncated("04 09 cell layout"));
            at_ += width;
            switch (width) {
                case 1: out.push_back((*value)[0]); break;
                case 2: out.push_back(get_u16be(*value, 0)); break;
                default: out.push_back(get_u32be(*value, 0)); break;
            }
            // Outside a run this is never set, and a list that outgrows its record ends as
            // truncated.
            if (run_ && ++taken_ == limit_) next_record_ = true;
        }
        return {};
    }

private:
    const Document& doc_;
    std::uint32_t number_;
    bool run_;
    ByteView record_;
    std::size_t at_ = 0;
    std::uint64_t taken_ = 0;  // values taken from the current record, over both lists
    std::uint64_t limit_ = 0;
    bool next_record_ = false;
};

// Group starts come before cell starts, read by one reader that carries its position from the
// first list to the second, so the two reads cannot be swapped.
[[nodiscard]] tl::expected<LayoutValues, ReadError> layout_values(const Document& doc, const TableInstance& instance,
                                                                  std::uint64_t group_count, std::uint64_t cell_count) {
    const std::size_t group_width = (instance.flags & GROUPS_RELATIVE) != 0 ? 2 : 4;
    // The byte flag wins when both are set; with neither, cell starts take 4 bytes.
    const std::size_t cell_width = (instance.flags & CELLS_BYTE) != 0 ? 1 : (instance.flags & CELLS_WORD) != 0 ? 2 : 4;
    LayoutReader in(doc, instance);
    if (auto opened = in.open(); !opened) return tl::unexpected(opened.error());
    LayoutValues values;
    // The counts come from the file: room is reserved only for what its bytes can hold.
    values.groups.reserve(static_cast<std::size_t>(std::min(group_count, in.room(group_width))));
    values.cells.reserve(static_cast<std::size_t>(std::min(cell_count, in.room(cell_width))));
    // The cap is a count of values, not bytes: 8192 for group starts of 2 bytes, 4096 for those of
    // 4.
    if (auto r = in.read(values.groups, group_count, group_width, RUN_RECORD_BYTES / group_width, true); !r) {
        return tl::unexpected(r.error());
    }
    if (auto r = in.read(values.cells, cell_count, cell_width, RUN_RECORD_BYTES / cell_width, false); !r) {
        return tl::unexpected(r.error());
    }
    return values;
}

// Bytes per text unit: 2 for UTF-16 in either byte order, otherwise 1.
[[nodiscard]] std::uint32_t unit_width(const Document& doc) {
    const auto kind = charset_class(doc.fields().text_flags, doc.fields().charset_mib).kind;
    return kind == TextCharset::Class::Utf16Be || kind == TextCharset::Class::Utf16Le ? 2 : 1;
}

[[nodiscard]] tl::unexpected<ReadError> damaged(std::string_view text) {
    return tl::unexpected(ReadError::damaged(text));
}

}  // namespace

// Index 0 means no format and gives the defaults, so entry 1 is found at place 0. Null kinds also
// give the defaults without a new error, as table has noted the reason by then.
CellFormat resolve_cell_format(const PropertyKinds* kinds, std::uint32_t index, std::vector<ReadError>& errors) {
    if (kinds == nullptr || index == 0) return {};
    const DecodedKinds& entries = kinds->entries;
    if (index > 0xFFFF || index - 1 >= entries[8].size()) {
        push_error_once(errors, ReadError::damaged("kind-8 index past the last cell format"));
        return {};
    }
    const ByteView d = entries[8][index - 1];
    // A short entry is reported, but from 2 bytes on its flags are still used.
    if (d.size() < 8) push_error_once(errors, ReadError::truncated("kind-8 entry"));
    if (d.size() < 2) return {};
    CellFormat f;
    if (d.size() >= 8) {
        // Borders, padding and background are taken together or not at all. A lookup runs only if
        // those before it worked, and the empty result that replaces a skipped one is not read,
        // because the earlier error is reported first.
        const auto borders = resolve_borders(entries, get_u16le(d, 2));
        const auto padding = borders ? resolve_padding(entries, get_u16le(d, 4)) : tl::expected<Padding, ReadError>{};
        const auto colour = borders && padding ? resolve_colour(entries, get_u16le(d, 6))
                                               : tl::expected<std::optional<Rgb>, ReadError>{};
        if (!borders) {
            push_error_once(errors, borders.error());
        } else if (!padding) {
            push_error_once(errors, padding.error());
        } else if (!colour) {
            push_error_once(errors, colour.error());
        } else {
            f.borders = *borders;
            f.padding = *padding;
            f.background = *colour;
        }
    }
    f.flags = d[1];
    f.size = d.size() >= 10 ? get_u16le(d, 8) : 0;
    // The lowest two bits decide: 1 gives class 0, and 0 gives class 1 with a size and class 2
    // without one. The values 2 and 3 give class 2.
    switch (f.flags & 3) {
        case 1: f.class_value = 0; break;
        case 0: f.class_value = f.size != 0 ? 1 : 2; break;
        default: f.class_value = 2; break;
    }
    return f;
}

// Puts together the table that one instance row names; the row's key is the start of its text and
// its value the length.
tl::expected<Table, ReadError> table(const Document& doc, const TableInstanceRow& row) {
    const TableClasses& classes = table_classes(doc);
    if (row.second >= classes.instances.size()) return damaged("table instance past the last");
    const TableInstance& instance = classes.instances[row.second];
    if (instance.class0 >= classes.class0.size() || !classes.class0[instance.class0]) {
        return damaged("table instance naming a missing class-0 entry");
    }
    const TableEntry& shape = *classes.class0[instance.class0];
    // Each group's first cell starts with its group and has no cell start of its own, so the rest
    // number cells minus groups. This test keeps that difference from wrapping.
    if (shape.cells < shape.row_groups) return damaged("class-0 entry with more groups than cells");
    const bool caption = instance.caption != 0;

    // Without a caption the first group starts one text unit into the table and its start is not
    // stored. Three groups with 12 cells then have 2 group starts and 9 cell starts; with a
    // caption they have 3 and 9.
    const std::uint64_t group_count = caption ? shape.row_groups : shape.row_groups == 0 ? 0 : shape.row_groups - 1u;
    auto values = layout_values(doc, instance, group_count, shape.cells - shape.row_groups);
    if (!values) return tl::unexpected(values.error());
    const std::vector<std::uint32_t>& group_starts = values->groups;
    const std::vector<std::uint32_t>& cell_starts = values->cells;

    const std::uint32_t w = unit_width(doc);
    const std::uint64_t start = row.key;
    const std::uint64_t end = start + row.value;
    if (end > U32_MAX) return damaged("table past 2^32");

    std::uint64_t groups = caption ? group_starts.size() : group_starts.size() + 1;
    // A shape without groups and without cells stays an empty table; otherwise the unstored first
    // group would be counted.
    if (!caption && shape.row_groups == 0 && cell_starts.empty()) groups = 0;
    if (groups > U32_MAX) return damaged("more row groups than 2^32");

    Table t;
    const auto& kinds = doc.property_kinds();
    // Null when the property kinds could not be read: the error is noted once and the cells keep
    // default formats.
    const PropertyKinds* known = kinds ? &*kinds : nullptr;
    if (!kinds) push_error_once(t.errors, kinds.error());

    // One first cell per group plus the stored cell starts, which is bounded by what was really
    // read.
    t.cells.reserve(static_cast<std::size_t>(groups + cell_starts.size()));
    std::size_t next_group = 0;
    std::size_t next_cell = 0;
    std::uint64_t first_row = 0;
    for (std::uint64_t g = 0; g < groups; ++g) {
        const auto number = shape.groups.at(g);
        if (!number) return damaged("class-0 group list shorter than the 04 09 groups");
        if (*number >= classes.class1.size() || !classes.class1[*number]) {
            return damaged("row group naming a missing class-1 entry");
        }
        const RowGroupEntry& group = *classes.class1[*number];
        if (group.cells == 0) return damaged("class-1 entry without cells");
        std::uint64_t group_start = start + w;
        if (g > 0 || caption) {
            if (next_group >= group_starts.size()) return damaged("04 09 with fewer group starts than groups");
            group_start = group_starts[next_group++];
            // With the flag, group starts count from the table's start. For a table at 1000, a
            // stored 50 means 1050.
            if ((instance.flags & GROUPS_RELATIVE) != 0) group_start += start;
        }
        if (group_start > U32_MAX) return damaged("cell start past 2^32");
        for (std::uint16_t c = 0; c < group.cells; ++c) {
            TableCell cell;
            std::uint64_t cell_start = group_start;
            if (c > 0) {
                if (next_cell >= cell_starts.size()) {
                    return damaged("04 09 with fewer cell starts than the row groups' cells");
                }
                cell_start = cell_starts[next_cell++];
                // Starts of 1 or 2 bytes count from their group, those of 4 bytes from the
                // beginning of the text. In a group at 1050, a stored byte of 20 means 1070.
                if ((instance.flags & (CELLS_BYTE | CELLS_WORD)) != 0) cell_start += group_start;
                if (cell_start > U32_MAX) return damaged("cell start past 2^32");
            }
            const auto format_index = group.formats.at(c);
            if (!format_index) return damaged("class-1 format list shorter than its cells");
            CellSpan span{c, 0, 1, 1};
            if (group.spans) {
                if (c >= group.spans->size()) return damaged("class-1 span list shorter than its cells");
                span = (*group.spans)[c];
            }
            // A span's row counts from the top of its group, so the rows of the groups before it
            // are added: after groups of 1 and 2 rows, row 0 is row 3 of the table.
            const std::uint64_t cell_row = first_row + span.row;
            if (cell_row > U32_MAX) return damaged("cell row past 2^32");
            // Spans may reach the last column and row but not go past them, and a span of 0 is
            // refused.
            if (span.column_span == 0 || span.row_span == 0 || span.column + span.column_span > shape.columns ||
                cell_row + span.row_span > shape.rows) {
                return damaged("cell outside the table's columns and rows");
            }
            cell.row = static_cast<std::uint32_t>(cell_row);
            cell.format_index = *format_index;
            cell.start = static_cast<std::uint32_t>(cell_start);
            cell.column = span.column;
            cell.column_span = span.column_span;
            cell.row_span = span.row_span;
            cell.format = resolve_cell_format(known, *format_index, t.errors);
            t.cells.push_back(cell);
        }
        first_row += group.rows;
        if (first_row > U32_MAX) return damaged("table rows past 2^32");
    }
    // Leftover starts mean that layout and classes disagree, so the cells built so far cannot be
    // relied on.
    if (next_cell < cell_starts.size()) return damaged("04 09 with more cell starts than the row groups' cells");

    // Each cell runs to the next one's start, the last to one text unit before the end.
    if (!t.cells.empty()) {
        if (end < w) return damaged("table of cells without text");
        std::uint64_t limit = end - w;
        // Going backwards gives each cell its end and checks the order in the same pass. For a
        // table from 1000 to 1100 with one-byte units and cells at 1001 and 1050, the second ends
        // at 1099 and the first at 1050. Equal starts are allowed and make an empty cell.
        for (auto cell = t.cells.rbegin(); cell != t.cells.rend(); ++cell) {
            if (cell->start < start + w || cell->start > limit) {
                return damaged("cell starts out of order or outside the table");
            }
            cell->end = static_cast<std::uint32_t>(limit);
            limit = cell->start;
        }
    }
    // The caption is the text before the first cell, or up to the table's end when there are no
    // cells. The start is capped because one unit past a start near 2^32 would not fit.
    t.caption_start = static_cast<std::uint32_t>(std::min(start + w, U32_MAX));
    t.caption_end = t.cells.empty() ? static_cast<std::uint32_t>(end) : t.cells.front().start;
    if (caption && t.caption_end < t.caption_start) return damaged("table caption outside the table");

    t.start = row.key;
    t.end = static_cast<std::uint32_t>(end);
    // A failure here or with the blocks below costs only that list; the cells remain usable.
    if (auto regions = section6_regions(doc, t.start, t.end)) {
        t.regions = std::move(*regions);
    } else {
        push_error_once(t.errors, regions.error());
    }
    if (auto blocks = preformatted_blocks(doc, t.start, t.end)) {
        t.blocks = std::move(*blocks);
    } else {
        push_error_once(t.errors, blocks.error());
    }
    // The table's own format uses the same lookup as the cells and adds to the same error list.
    t.format = resolve_cell_format(known, shape.format_index, t.errors);
    t.has_caption = caption ? 1 : 0;
    t.instance = row.second;
    t.rows = shape.rows;
    t.format_index = shape.format_index;
    t.columns = shape.columns;
    t.kept = shape.kept;
    return t;
}

}  // namespace quorbel_format::reader
