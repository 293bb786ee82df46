// Cell formats of table parts, the free-column search, and the handlers of table, caption,
// thead/tbody/tfoot and col/colgroup.

#include "conv/image/tables.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "conv/image/tags.hpp"
#include "engine.hpp"

namespace quorbel::conv::image {

namespace qf = quorbel_format;
namespace b = css::builder;
namespace tf = b::table_field;

namespace {


// These names only label a refusal with the handler that raised it; no branch depends on them.
constexpr std::string_view FUN_TABLE_START = "FUN_1001a0a0";
constexpr std::string_view FUN_TABLE_END = "FUN_1001a260";
constexpr std::string_view FUN_ROW_GROUP = "FUN_1001a620";
constexpr std::string_view FUN_COLUMN = "FUN_1001a3c0";
constexpr std::string_view FUN_CAPTION_START = "FUN_1001a350";
constexpr std::string_view FUN_CAPTION_END = "FUN_1001a390";
constexpr std::string_view FUN_PARAGRAPH = "FUN_10019c20";
constexpr std::string_view NO_SAVED_TABLE = "a table closing with no saved state at conv+0x54";

// The cap keeps the scaled width in table_start within a byte: 255 gives (3 * 255 + 2) / 4 = 191.
constexpr std::uint32_t MAX_BORDER = 255;
constexpr std::uint32_t MAX_SPACING = 127;  // cellpadding and cellspacing
// The same value fills remaining_height when a table starts, so it bounds a single span as well as
// the columns a table can still hand out.
constexpr std::uint16_t MAX_SPAN = 0xFFFE;
constexpr std::uint8_t RULE_STYLE = 4;      // the border style of frames and group rules

// Rules codes of a table record.
constexpr std::uint8_t RULES_NONE = 0;
constexpr std::uint8_t RULES_ALL = 1;
constexpr std::uint8_t RULES_GROUPS = 2;
constexpr std::uint8_t RULES_ROWS = 3;
constexpr std::uint8_t RULES_COLS = 4;

// The box flags of a side's border style, one per side: a box with any of them keeps its own
// borders.
constexpr std::uint32_t BORDER_SIDES = b::BOX_BORDER_STYLE * 0xF;

// The bit position is the builder's side number, which draw_sides also uses as the index into the
// border arrays; masks and arrays must keep the same side order.
constexpr std::uint32_t SIDE_BIT_TOP = 1u << b::SIDE_TOP;
constexpr std::uint32_t SIDE_BIT_RIGHT = 1u << b::SIDE_RIGHT;
constexpr std::uint32_t SIDE_BIT_BOTTOM = 1u << b::SIDE_BOTTOM;
constexpr std::uint32_t SIDE_BIT_LEFT = 1u << b::SIDE_LEFT;

// The sides the frame keyword draws; `hsides` and `vsides` name the pairs the other way round.
[[nodiscard]] std::uint32_t frame_sides(std::uint32_t keyword) {
    switch (keyword) {
    case engine::word::ABOVE: return SIDE_BIT_TOP;
    case engine::word::BELOW: return SIDE_BIT_BOTTOM;
    case engine::word::BORDER:
    case engine::word::BOX: return SIDE_BIT_TOP | SIDE_BIT_RIGHT | SIDE_BIT_BOTTOM | SIDE_BIT_LEFT;
    case engine::word::LHS: return SIDE_BIT_LEFT;
    case engine::word::RHS: return SIDE_BIT_RIGHT;
    case engine::word::HSIDES: return SIDE_BIT_RIGHT | SIDE_BIT_LEFT;
    case engine::word::VSIDES: return SIDE_BIT_TOP | SIDE_BIT_BOTTOM;
    // A keyword not listed here draws no side. A value that is no keyword at all does not get this
    // far, because table_start puts BORDER in its place.
    default: return 0;
    }
}

// The code goes into the table record, while the walk state keeps the keyword itself. An unlisted
// keyword becomes RULES_NONE here but stays distinct in rules_kind.
[[nodiscard]] std::uint8_t rules_code(std::uint32_t keyword) {
    switch (keyword) {
    case engine::word::ALL: return RULES_ALL;
    case engine::word::GROUPS: return RULES_GROUPS;
    case engine::word::ROWS: return RULES_ROWS;
    case engine::word::COLS: return RULES_COLS;
    default: return RULES_NONE;
    }
}

// The border of width `width` and style RULE_STYLE on each side of `sides`; with `flagged`
// the side's border-style flag is set too.
void draw_sides(CellBox& box, std::uint32_t sides, std::uint8_t width, bool flagged) {
    for (unsigned side = 0; side < 4; ++side) {
        if ((sides & (1u << side)) == 0) continue;
        box.border_widths[side] = width;
        box.border_styles[side] = RULE_STYLE;
        // The flag makes later BORDER_SIDES tests treat this box as having borders of its own.
        // Group rules leave it unset, so they change widths and styles without making that claim.
        if (flagged) box.box_flags |= b::BOX_BORDER_STYLE << side;
    }
}

// The result is a view and not a copy, so it must not be kept longer than the page bytes behind
// it.
[[nodiscard]] std::string_view value_of(const TagCall& call, const dom::Attribute& attribute) {
    return qf::as_chars(call.page.bytes(attribute.value));
}

// The attributes of a table start tag; for each name the last one counts.
struct TableAttributes {
    // An absent border and an explicit 0 look the same here; both mean no frame and no default
    // rules.
    std::uint32_t border = 0;
    // Optional because a given 0 differs from no attribute: a padding of 0 still replaces the one
    // in force, while an absent one leaves it alone.
    std::optional<std::uint32_t> padding;
    std::optional<std::uint32_t> spacing;
    std::optional<std::uint32_t> frame;  // none: absent, or not a keyword
    std::optional<std::uint32_t> rules;
};

[[nodiscard]] qf::ConvResult<TableAttributes> table_attributes(const TagCall& call) {
    TableAttributes a;
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        const std::string_view value = value_of(call, attribute);
        switch (attribute.code) {
        case dom::ATTRIBUTE_BORDER: {
            const auto n = attr_number(value);
            // A value that is not a number still asks for a border, of width 1; a number is only
            // capped, so 300 becomes 255.
            a.border = n ? std::min(*n, MAX_BORDER) : 1;
            break;
        }
        case dom::ATTRIBUTE_CELLPADDING:
        case dom::ATTRIBUTE_CELLSPACING: {
            // A parse error ends the whole table start. A value that parses to no length is merely
            // passed over, so a number from an earlier attribute of the same name stays.
            auto length = engine::parse_length(value, true);
            if (!length) return tl::unexpected(std::move(length.error()));
            if (!*length) break;
            const std::uint32_t n = std::min((*length)->number, MAX_SPACING);
            (attribute.code == dom::ATTRIBUTE_CELLPADDING ? a.padding : a.spacing) = n;
            break;
        }
        // A later value that is no keyword clears an earlier one here and for rules, unlike the
        // two lengths above.
        case dom::ATTRIBUTE_FRAME: a.frame = engine::attribute_keyword(value); break;
        case dom::ATTRIBUTE_RULES: a.rules = engine::attribute_keyword(value); break;
        default: break;
        }
    }
    return a;
}


// Row groups and columns of a box without borders of its own: the table must have started,
// and a table ruled by groups draws their rules of width 1 on `sides`.
[[nodiscard]] qf::ConvResult<void> group_rules(PageWalkState& state, std::uint32_t sides) {
    // A box with its own borders leaves before the state check, so an unwritten table state
    // refuses the page only when the rules would have to be consulted.
    if ((state.cell.box_flags & BORDER_SIDES) != 0) return {};
    if (state.table.started != 1) return qf::refuse(FUN_TABLE_STATE, UNWRITTEN_TABLE_STATE);
    // This compares the keyword kept in the walk state and not the record's rules code. Callers
    // must run it before interning the box, or the format would lack the rules.
    if (state.table.rules_kind == engine::word::GROUPS) draw_sides(state.cell, sides, 1, false);
    return {};
}

// Opens a table in two places: the walk state, whose outer values are saved first, and the
// builder, where a new record is reserved, linked behind the previous table, filled in the pending
// slot and written. The order matters because the builder has one pending slot per kind of record,
// so what a slot holds must be written before it is reused.
[[nodiscard]] qf::ConvResult<void> table_start(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;

    // Saved before anything below overwrites it, and for outermost tables too, so that each
    // table_end that runs through finds one entry to pop.
    state.table_saves.push_back(TableSave{state.table, state.table_offset, state.cell_offset, state.padding_flag,
                                          state.padding});
    auto attributes = table_attributes(call);
    if (!attributes) return tl::unexpected(std::move(attributes.error()));
    const TableAttributes& a = *attributes;

    const auto spacing = static_cast<std::uint8_t>(a.spacing.value_or(0));
    // Three quarters of the border, rounded to the nearest whole with halves going up: 1 gives 5 /
    // 4 = 1, 2 gives 8 / 4 = 2, 3 gives 11 / 4 = 2 and 4 gives 14 / 4 = 3. A border above 0
    // therefore never shrinks to 0.
    const auto width = static_cast<std::uint8_t>((3 * a.border + 2) / 4);
    std::uint8_t rules = RULES_NONE;
    std::uint32_t rules_kind = 0;
    // A rules keyword wins whatever the border is. Without one, a border above 0 implies rules on
    // all cells, and a border of 0 leaves the table unruled.
    if (a.rules) {
        rules_kind = *a.rules;
        rules = rules_code(rules_kind);
    } else if (a.border > 0) {
        rules_kind = engine::word::ALL;
        rules = RULES_ALL;
    }
    // The frame is drawn into the cell box, so this must come before the box is interned as the
    // table's format. Borders the box already has take precedence, yet the record still receives
    // the computed width.
    if (a.border > 0 && (state.cell.box_flags & BORDER_SIDES) == 0) {
        draw_sides(state.cell, frame_sides(a.frame.value_or(engine::word::BORDER)), width, true);
    }

    // From here on in_table holds, which is what lets the handlers of captions, columns and row
    // groups act.
    ++state.table_depth;
    state.cell_offset = b::NONE;
    state.table = TableBlock{1, 0, 1, b::NONE, 1, rules_kind};
    // Without cellpadding the flag and value stay as they were, so a nested table starts with the
    // padding in force around it.
    if (a.padding) {
        state.table.padding_word = TABLE_PADDING_GIVEN;
        state.padding_flag = 1;
        state.padding = static_cast<std::uint8_t>(*a.padding);
    }

    // NONE is accepted as no paragraph format; any other number must name a format that is already
    // recorded.
    const std::uint32_t paragraph = builder.style.paragraph;
    if (paragraph != b::NONE && paragraph >= builder.paragraph_formats.records.size())
        return qf::refuse(FUN_PARAGRAPH, b::UNESTABLISHED);
    // The counter holds the tables already open, so a start with 32000 of them passes and one with
    // 32001 fails.
    if (t.table_counter > MAX_TABLE_COUNTER) return qf::fail_code(E_TABLES_TOO_DEEP);

    const std::uint32_t offset = allocate_record(builder, b::TABLE_RECORD_SIZE);
    ++t.table_total;
    // Tables are chained through NEXT in the order they start, whatever their nesting. The
    // previous one may no longer be pending, so it is loaded before its link is set.
    if (t.last_table != b::NONE) {
        if (auto loaded = b::check_answer(builder.load_table(t.last_table), FUN_TABLE_START); !loaded) return loaded;
        qf::set_u32le(t.table, tf::NEXT, offset);
        t.dirty |= b::DIRTY_TABLE;
    }
    // Writes out the link just set; the assignments below reuse the slot and would otherwise lose
    // it.
    if (auto flushed = written(builder.flush_table()); !flushed) return flushed;

    // Bytes 58-59 keep what the pending slot held.
    b::TableRecord& r = t.table;
    // Taken before the anchor is appended, so the table's range includes its own starting line
    // feed.
    const std::uint32_t position = builder.position();
    qf::set_u32le(r, tf::NEXT, b::NONE);
    // current_table still names the enclosing table here; it moves to the new one only after the
    // record is filled.
    qf::set_u32le(r, tf::PARENT, t.current_table);
    qf::set_u32le(r, tf::FORMAT, intern_table_format(builder, state.cell));
    r[tf::SPACING] = spacing;
    r[tf::RULES] = rules;
    r[tf::BORDER] = width;
    r[tf::CAPTION_ALIGN] = 0;
    qf::set_u32le(r, tf::START, position);
    qf::set_u32le(r, tf::END, position);
    qf::set_u32le(r, tf::CAPTION_START, 0);
    qf::set_u32le(r, tf::CAPTION_END, 0);
    // The number is the count of tables open around this one, so it is a nesting depth: 0 for an
    // outermost table, 1 for a table directly inside it. Siblings share a number.
    qf::set_u16le(r, tf::NUMBER, t.table_counter);
    qf::set_u16le(r, tf::COLUMN_COUNT, 0);
    qf::set_u32le(r, tf::ROW_COUNT, 0);
    qf::set_u32le(r, tf::FIRST_ROW, b::NONE);
    qf::set_u32le(r, tf::LAST_ROW, b::NONE);
    qf::set_u32le(r, tf::ROWS_AHEAD, 0);
    qf::set_u32le(r, tf::LAST_ROW_AHEAD, b::NONE);
    qf::set_u16le(r, tf::DECLARED_COLUMNS, 0);
    qf::set_u32le(r, tf::FIRST_ITEM, b::NONE);
    qf::set_u32le(r, tf::FIRST_ROW_GROUP, b::NONE);
    qf::set_u32le(r, tf::LAST_ROW_GROUP, b::NONE);
    // Both bounds start at the table's own number, which table_end later reads as the sign that no
    // nested table has been merged yet.
    qf::set_u16le(r, tf::LOWEST_NESTED, t.table_counter);
    qf::set_u16le(r, tf::HIGHEST_NESTED, t.table_counter);
    t.table_offset = offset;
    t.dirty |= b::DIRTY_TABLE;
    ++t.table_counter;

    // The pending cell head and row date from before this table. They are written while their
    // offsets are still known, since the next lines reset those offsets.
    if (auto flushed = written(builder.flush_cell_head()); !flushed) return flushed;
    if (auto flushed = written(builder.flush_pending_row()); !flushed) return flushed;
    t.cell_head_offset = b::NONE;
    t.row_offset = b::NONE;
    // Despite its name, column_start uses this as the number of columns that can still be
    // declared.
    t.remaining_height = MAX_SPAN;
    // A column group left open around this table must not adopt the new table's columns.
    t.dirty = static_cast<std::uint8_t>(t.dirty & ~b::ITEM_OPEN);
    t.current_table = offset;
    t.last_table = offset;
    if (auto flushed = written(builder.flush_table()); !flushed) return flushed;

    if (auto anchored = append_anchor(builder, FUN_TABLE_START); !anchored) return anchored;
    builder.page.flags |= b::PAGE_CLASS;
    // The other table-part handlers load the record by this offset, so it has to name the
    // innermost open table.
    state.table_offset = offset;
    return {};
}

// Closes the innermost table: its record gets its end and is written, its range of nested numbers
// is merged into the parent's record, and the walk state saved by table_start comes back.
[[nodiscard]] qf::ConvResult<void> table_end(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;

    // Cannot wrap below 0, because handle_table calls this only while the depth is not 0.
    --state.table_depth;
    if (t.table_counter == 0) return qf::fail_code(E_NO_TABLE_OPEN);
    if (auto loaded = b::check_answer(builder.load_table(t.current_table), FUN_TABLE_END); !loaded) return loaded;
    // Copied out now because loading the parent further down replaces the pending record.
    const std::uint16_t lowest = qf::get_u16le(t.table, tf::LOWEST_NESTED);
    const std::uint16_t highest = qf::get_u16le(t.table, tf::HIGHEST_NESTED);
    // Appended before END is taken, so the closing line feed also falls inside the table's range.
    if (auto anchored = append_anchor(builder, FUN_TABLE_END); !anchored) return anchored;
    --t.table_counter;
    qf::set_u32le(t.table, tf::END, builder.position());
    t.dirty |= b::DIRTY_TABLE;
    if (auto flushed = written(builder.flush_pending_row()); !flushed) return flushed;
    if (auto flushed = written(builder.flush_cell_head()); !flushed) return flushed;
    if (auto flushed = written(builder.flush_table()); !flushed) return flushed;

    // The flush leaves the closed record readable in the slot, so its parent can still be taken
    // from it.
    const std::uint32_t parent = qf::get_u32le(t.table, tf::PARENT);
    t.current_table = parent;
    if (parent != b::NONE) {
        if (auto loaded = b::check_answer(builder.load_table(parent), FUN_TABLE_END); !loaded) return loaded;
        const std::uint16_t own = qf::get_u16le(t.table, tf::NUMBER);
        const std::uint16_t parent_lowest = qf::get_u16le(t.table, tf::LOWEST_NESTED);
        // A parent's own number is only a placeholder and gives way to the first nested range,
        // even a higher one. An outer table 0 with bounds 0 and 0 that closes over an inner 1 and
        // 1 ends with 1 and 1. After that, only a lower value replaces the lowest bound and only a
        // higher one the highest.
        if (lowest < parent_lowest || parent_lowest == own) qf::set_u16le(t.table, tf::LOWEST_NESTED, lowest);
        if (highest > qf::get_u16le(t.table, tf::HIGHEST_NESTED)) qf::set_u16le(t.table, tf::HIGHEST_NESTED, highest);
        t.dirty |= b::DIRTY_TABLE;
        if (auto flushed = written(builder.flush_table()); !flushed) return flushed;
    }

    if (state.table_saves.empty()) return qf::refuse(FUN_TABLE_STATE, NO_SAVED_TABLE);
    const TableSave saved = state.table_saves.back();
    state.table_saves.pop_back();
    state.table = saved.block;
    state.table_offset = saved.table_offset;
    state.cell_offset = saved.row_offset;
    state.padding_flag = saved.padding_flag;
    state.padding = saved.padding;
    // Inside another table the restored offset stays and the flag records that a nested table has
    // closed. At the outermost level the offset is cleared, whatever the save held.
    if (state.table_depth != 0)
        state.table_flags |= TABLE_CLOSED_INSIDE;
    else
        state.table_offset = b::NONE;
    return {};
}

// The caption alignment the `align` attributes give: the last of top, bottom, left and right.
[[nodiscard]] std::uint8_t caption_alignment(const TagCall& call) {
    // Top is the default, so a caption without a usable align is stored just like one aligned to
    // the top.
    std::uint8_t alignment = 0;
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        if (attribute.code != dom::ATTRIBUTE_ALIGN) continue;
        switch (engine::attribute_keyword(value_of(call, attribute)).value_or(0)) {
        case engine::word::TOP: alignment = 0; break;
        case engine::word::BOTTOM: alignment = 1; break;
        case engine::word::LEFT: alignment = 2; break;
        case engine::word::RIGHT: alignment = 3; break;
        default: break;
        }
    }
    return alignment;
}

// The span of a `col` or `colgroup`: the last `span` that is a number above 0, at most 0xFFFE;
// 1 without one.
[[nodiscard]] std::uint16_t column_span(const TagCall& call) {
    std::uint16_t span = 1;
    for (const dom::Attribute& attribute : dom::attributes_of(call.page, call.node)) {
        if (attribute.code != dom::ATTRIBUTE_SPAN) continue;
        if (const auto n = attr_number(value_of(call, attribute)); n && *n > 0)
            span = static_cast<std::uint16_t>(std::min<std::uint32_t>(*n, MAX_SPAN));
    }
    return span;
}

[[nodiscard]] b::ItemRecord item_record(std::uint32_t format, std::uint16_t count, std::uint16_t span) {
    // Zeroed first, so bytes that no field below covers have a fixed value in the stream.
    b::ItemRecord item{};
    qf::set_u32le(item, b::item_field::NEXT, b::NONE);
    qf::set_u32le(item, b::item_field::FORMAT, format);
    qf::set_u16le(item, b::item_field::COUNT, count);
    qf::set_u16le(item, b::item_field::SPAN, span);
    return item;
}

// Handles three cases: a colgroup opens a group item, a col inside an open group becomes a record
// counted by that group, and a col on its own is a top-level item that uses up the table's columns
// directly.
[[nodiscard]] qf::ConvResult<void> column_start(const TagCall& call) {
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;
    const std::uint16_t span = column_span(call);
    // Must precede the interning below, so that the left and right group rules become part of the
    // column's format.
    if (auto ruled = group_rules(state, SIDE_BIT_RIGHT | SIDE_BIT_LEFT); !ruled) return ruled;
    if (auto loaded = b::check_answer(builder.load_table(state.table_offset), FUN_COLUMN); !loaded) return loaded;
    const std::uint32_t offset = allocate_record(builder, b::ITEM_RECORD_SIZE);
    const std::uint32_t format = intern_table_format(builder, state.cell);

    const bool in_group = (t.dirty & b::ITEM_OPEN) != 0;
    // Only items outside an open group join the table's item chain. The first is named by the
    // table record; a later one is linked from the pending item, which is written back at once
    // because the slot is about to be reused.
    if (!in_group) {
        if (qf::get_u32le(t.table, tf::FIRST_ITEM) == b::NONE) {
            qf::set_u32le(t.table, tf::FIRST_ITEM, offset);
            t.dirty |= b::DIRTY_TABLE;
        } else {
            qf::set_u32le(t.item, b::item_field::NEXT, offset);
            if (auto chained = written(builder.write_item(t.item_offset, t.item)); !chained) return chained;
        }
    }

    if (call.kind == dom::TAG_COLGROUP) {
        // The group's span is cut to the columns left, but none are deducted here. running_height
        // restarts at 0 to add up what the group's own cols take.
        t.item = item_record(format, 0, std::min(span, t.remaining_height));
        t.item_offset = offset;
        t.dirty |= b::ITEM_OPEN;
        t.running_height = 0;
        state.column_group = 1;
        state.column_group_offset = offset;
        return written(builder.write_item(offset, t.item));
    }
    if (in_group) {
        // What the group can still take. With remaining_height 65534 and running_height 3 that is
        // 65531; a col of span 2 then raises running_height to 5. Taking the smaller value keeps
        // the running sum from passing the remaining columns.
        const auto free = static_cast<std::uint16_t>(t.remaining_height - t.running_height);
        const std::uint16_t d = std::min(free, span);
        t.running_height = static_cast<std::uint16_t>(t.running_height + d);
        // The count grows only in the pending group item; this call writes just the col's own
        // record, so the pending item must not be dropped.
        qf::set_u16le(t.item, b::item_field::COUNT,
                      static_cast<std::uint16_t>(qf::get_u16le(t.item, b::item_field::COUNT) + 1));
        return written(builder.write_item(offset, item_record(format, 0, d)));
    }
    // The columns granted are added to the declared total and taken from the remainder by the same
    // amount: spans 3 and 2 on a fresh table give 5 declared and 65529 left. With nothing left the
    // span is 0, but the record is still written.
    const std::uint16_t d = std::min(t.remaining_height, span);
    qf::set_u16le(t.table, tf::DECLARED_COLUMNS,
                  static_cast<std::uint16_t>(qf::get_u16le(t.table, tf::DECLARED_COLUMNS) + d));
    t.dirty |= b::DIRTY_TABLE;
    t.remaining_height = static_cast<std::uint16_t>(t.remaining_height - d);
    t.item = item_record(format, 0, d);
    t.item_offset = offset;
    return written(builder.write_item(offset, t.item));
}

}  // namespace

b::CellFormat cell_format_of(const CellBox& box) {
    namespace c = b::cell;
    // Bytes without a source in the box stay 0, so equal boxes yield identical formats and
    // interning can recognise them.
    b::CellFormat f{};
    qf::set_u32le(f, c::FLAGS, box.box_flags);
    for (std::size_t i = 0; i < box.paddings.size(); ++i) f[c::PADDINGS + i] = static_cast<std::uint8_t>(box.paddings[i]);
    std::copy(box.border_widths.begin(), box.border_widths.end(), f.begin() + c::BORDER_WIDTHS);
    std::copy(box.border_colours.begin(), box.border_colours.end(), f.begin() + c::BORDER_COLOURS);
    std::copy(box.border_styles.begin(), box.border_styles.end(), f.begin() + c::BORDER_STYLES);
    std::copy(box.background.begin(), box.background.end(), f.begin() + c::BACKGROUND);
    f[c::ALIGNMENT] = box.alignment;
    f[c::NOWRAP] = box.nowrap;
    qf::set_u16le(f, c::WIDTH_POINTS, box.width_points);
    f[c::WIDTH_PERCENT] = box.width_percent;
    f[c::BARE_WIDTH] = box.bare_width;
    return f;
}

std::uint32_t intern_table_format(b::DocumentBuilder& builder, const CellBox& box) {
    const b::CellFormat format = cell_format_of(box);
    const auto interned = builder.tables.cell_formats.intern(format);
    // Appending only new formats keeps one record per format number, in the same order as the
    // numbers.
    if (interned.added) (void)builder.records.append(format);
    return interned.index;
}

// Only reserves room, so the caller must still write the record. Tables, columns and row groups
// draw on the same counter; with rows_end at 100, a size of 44 returns 100 and leaves 144.
std::uint32_t allocate_record(b::DocumentBuilder& builder, std::uint32_t size) {
    const std::uint32_t offset = builder.tables.rows_end;
    builder.tables.rows_end += size;
    return offset;
}

qf::ConvResult<b::CellRecord> read_cell(const b::DocumentBuilder& builder, std::uint32_t offset,
                                       std::string_view function) {
    // An offset of 0x80000000 or more is negative as a signed number and is rejected before the
    // stream is sliced.
    const auto bytes = static_cast<std::int32_t>(offset) < 0
                           ? std::nullopt
                           : qf::slice(builder.tables.stream, offset, std::size_t{b::CELL_RECORD_SIZE});
    if (!bytes) return qf::refuse(function, b::UNESTABLISHED);
    b::CellRecord cell{};
    std::copy(bytes->begin(), bytes->end(), cell.begin());
    return cell;
}

// Follows the chain from one cell until a gap or the end. Starting at column 2 with span 1, the
// end is 3; a cell at 3 with span 2 is passed and moves it to 5; a cell at 8 then stops the walk
// with 3 free columns, and the passed cell becomes the insertion point. Without that last cell,
// 65534 - 5 = 65529 columns would be free.
qf::ConvResult<void> find_free_columns(b::DocumentBuilder& builder, std::uint32_t from, std::string_view function) {
    namespace cf = b::cell_field;
    auto cell = read_cell(builder, from, function);
    if (!cell) return tl::unexpected(std::move(cell.error()));
    std::uint32_t last = from;
    auto end = static_cast<std::uint16_t>(qf::get_u16le(*cell, cf::COLUMN) + qf::get_u16le(*cell, cf::COLSPAN));
    std::uint16_t free = 0;
    ChainBudget budget(builder);
    for (std::uint32_t next = qf::get_u32le(*cell, cf::NEXT);; next = qf::get_u32le(*cell, cf::NEXT)) {
        if (next == b::NONE) {
            free = static_cast<std::uint16_t>(b::UNBOUNDED_COLUMNS - end);
            break;
        }
        // Without the budget, a chain that loops back on itself would keep this walk going
        // forever.
        if (!budget.step()) return qf::refuse(function, b::UNESTABLISHED);
        cell = read_cell(builder, next, function);
        if (!cell) return tl::unexpected(std::move(cell.error()));
        const std::uint16_t column = qf::get_u16le(*cell, cf::COLUMN);
        // Strictly greater, because a cell starting exactly at the end leaves no gap to insert
        // into.
        if (column > end) {
            free = static_cast<std::uint16_t>(column - end);
            break;
        }
        end = static_cast<std::uint16_t>(column + qf::get_u16le(*cell, cf::COLSPAN));
        last = next;
    }
    // The row is touched only once the walk has succeeded; a refusal above leaves it as it was.
    qf::set_u32le(builder.tables.row, b::row_field::INSERTION, last);
    qf::set_u16le(builder.tables.row, b::row_field::FREE, free);
    builder.tables.dirty |= b::DIRTY_ROW;
    return {};
}

qf::ConvResult<void> written(std::uint32_t answer) {
    if (answer != 0) return qf::fail_code(b::E_PAST_END);
    return {};
}

qf::ConvResult<void> append_anchor(b::DocumentBuilder& builder, std::string_view function, std::string_view reason) {
    static constexpr std::uint8_t LINE_FEED[] = {0x0A};
    const bool appended = b::append_bytes(builder.text, builder.document_charset, LINE_FEED);
    return b::check_answer(appended ? 0 : b::E_INCONSISTENT, function, reason);
}

qf::ConvResult<void> handle_table(const TagCall& call) {
    if (!call.end) return table_start(call);
    // A stray end tag outside a table is ignored, which also protects the depth counter in
    // table_end.
    if (!in_table(call.state)) return {};
    return table_end(call);
}

qf::ConvResult<void> handle_caption(const TagCall& call) {
    if (!in_table(call.state)) return {};
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;
    const std::string_view function = call.end ? FUN_CAPTION_END : FUN_CAPTION_START;
    const std::uint8_t alignment = call.end ? 0 : caption_alignment(call);
    // A nested table inside or before the caption may have left another record pending, so the
    // table is loaded by its own offset.
    if (auto loaded = b::check_answer(builder.load_table(call.state.table_offset), function); !loaded) return loaded;
    if (!call.end) {
        qf::set_u32le(t.table, tf::CAPTION_START, builder.position());
        t.table[tf::CAPTION_ALIGN] = alignment;
    }
    // Set at the start as well, so a caption whose end tag never comes has an empty range; the end
    // tag then moves only this bound.
    qf::set_u32le(t.table, tf::CAPTION_END, builder.position());
    t.dirty |= b::DIRTY_TABLE;
    return {};
}

qf::ConvResult<void> handle_row_group(const TagCall& call) {
    // End tags need no work: a group's record is complete once written at its start, and the next
    // group links itself behind it.
    if (call.end || !in_table(call.state)) return {};
    PageWalkState& state = call.state;
    b::DocumentBuilder& builder = call.builder;
    b::TableState& t = builder.tables;
    namespace gf = b::row_group_field;

    // Head is 1, foot is 2, and a body, as the remaining case, is 0.
    const std::uint8_t kind = call.kind == dom::TAG_THEAD ? 1 : call.kind == dom::TAG_TFOOT ? 2 : 0;
    // Puts the top and bottom rules into the box before it is interned as the group's format
    // below.
    if (auto ruled = group_rules(state, SIDE_BIT_TOP | SIDE_BIT_BOTTOM); !ruled) return ruled;
    if (auto loaded = b::check_answer(builder.load_table(state.table_offset), FUN_ROW_GROUP); !loaded) return loaded;
    const std::uint32_t offset = allocate_record(builder, b::ROW_GROUP_RECORD_SIZE);
    if (qf::get_u32le(t.table, tf::FIRST_ROW_GROUP) == b::NONE) {
        qf::set_u32le(t.table, tf::FIRST_ROW_GROUP, offset);
    } else {
        // Row groups use the same pending slot as cell heads, so the last group has to be loaded
        // back before its link to the new one can be set.
        const std::uint32_t last = qf::get_u32le(t.table, tf::LAST_ROW_GROUP);
        if (auto loaded = b::check_answer(builder.load_cell_head(last), FUN_ROW_GROUP); !loaded) return loaded;
        qf::set_u32le(t.cell_head, gf::NEXT, offset);
        t.dirty |= b::DIRTY_CELL_HEAD;
    }
    // Runs for a first group too, because the slot may still hold an unwritten record that the new
    // group would overwrite.
    if (auto flushed = written(builder.flush_cell_head()); !flushed) return flushed;

    // Bytes 11, 14 and 15 keep what the pending slot held.
    qf::set_u32le(t.cell_head, gf::NEXT, b::NONE);
    qf::set_u32le(t.cell_head, gf::FORMAT, intern_table_format(builder, state.cell));
    qf::set_u16le(t.cell_head, gf::ZERO, 0);
    t.cell_head[gf::KIND] = kind;
    qf::set_u16le(t.cell_head, gf::ROW_COUNT, 0);
    t.cell_head_offset = offset;
    t.dirty |= b::DIRTY_CELL_HEAD;
    qf::set_u32le(t.table, tf::LAST_ROW_GROUP, offset);
    t.dirty |= b::DIRTY_TABLE;
    // The group is written right away, while the table record with its new first or last group is
    // only marked dirty and goes out with a later flush.
    return written(builder.flush_cell_head());
}

qf::ConvResult<void> handle_columns(const TagCall& call) {
    if (!in_table(call.state)) return {};
    if (!call.end) return column_start(call);
    // A col has nothing to close; only a colgroup end finishes the item that column_start left
    // open.
    if (call.kind != dom::TAG_COLGROUP) return {};
    PageWalkState& state = call.state;
    // column_start sets this at a colgroup start, so an end that comes before any such start
    // refuses the page.
    if (state.column_group == 0) return qf::refuse(FUN_TABLE_STATE, UNWRITTEN_TABLE_STATE);
    if (const std::uint32_t failed = call.builder.close_table_item(state.column_group_offset); failed != 0)
        return qf::fail_code(failed);
    // The group is closed, so its offset is dropped once the builder has finished with it.
    state.column_group_offset = b::NONE;
    return {};
}

}  // namespace quorbel::conv::image
