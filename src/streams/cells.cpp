/*
 * Turns a computed style into the box of a table part, and looks up what a cell takes from records
 * already in the table stream. The first path reads only the style and the walk's colour options.
 * The second starts from the walk's table and cell offsets, loads the table, row or row group into
 * the builder's shared buffers, and follows the offsets found there to a cell format. A refused
 * load or record ends a lookup with its error, while a lookup that finds nothing ends without one.
 */
#include "streams/cells.hpp"

#include <algorithm>

#include "css/builder/formats.hpp"
#include "css/syntax/tokens.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams/records.hpp"
#include "streams/values.hpp"

namespace quorbel::streams {

namespace {

namespace b = css::builder;
namespace k = css::kind;
namespace qf = quorbel_format;
namespace sl = css::slot;

constexpr std::uint8_t CELL_FONT_SIZE = 10;
// Stays below 0xFFFF, so the cast to 16 bits cannot wrap.
constexpr std::uint32_t MAX_WIDTH_POINTS = 0xFFFE;

// The low nibble of the alignment byte for a vertical-align code, 0 for the others.
[[nodiscard]] std::uint8_t vertical_nibble(std::uint32_t code) {
    switch (code) {
    case 1: return 1;  // baseline
    case 4: return 2;  // top
    case 6: return 3;  // middle
    case 7: return 4;  // bottom
    default: return 0;
    }
}



// Offsets from 0x80000000 up count as no offset, because they are negative when read as signed.
[[nodiscard]] bool known(std::uint32_t offset) { return static_cast<std::int32_t>(offset) >= 0; }

// The bytes of a record written into the table stream; the refusal when it does not lie there.
[[nodiscard]] qf::ConvResult<qf::ByteView> stream_record(const b::DocumentBuilder& builder, std::uint32_t offset,
                                                        std::size_t size) {
    if (!known(offset)) return unestablished();
    const auto bytes = qf::slice(builder.tables.stream, offset, size);
    if (!bytes) return unestablished();
    return *bytes;
}

// Keeps only the horizontal half of the alignment byte: 0x32 gives 0x30, so the vertical alignment
// of a column or row group is not handed on.
[[nodiscard]] qf::ConvResult<std::uint8_t> alignment_of(const b::DocumentBuilder& builder, std::uint32_t format) {
    return cell_format(builder, format).map([](const b::CellFormat& cell) {
        return static_cast<std::uint8_t>(cell[b::cell::ALIGNMENT] & 0xF0);
    });
}

// The nibble of the column item that covers `column`, 0 when none does or its format has none.
[[nodiscard]] qf::ConvResult<std::uint8_t> column_alignment(const b::DocumentBuilder& builder,
                                                            std::uint32_t first_item, std::uint32_t column) {
    // A chain of items cannot hold more items than the stream has room for: the bound ends a
    // chain that loops.
    const std::size_t max_steps = builder.tables.stream.size() / b::ITEM_RECORD_SIZE + 1;
    std::uint32_t offset = first_item;
    std::uint32_t covered = 0;
    for (std::size_t step = 0; step < max_steps && offset != b::NONE; ++step) {
        auto item = stream_record(builder, offset, b::ITEM_RECORD_SIZE);
        if (!item) return tl::unexpected(item.error());
        // `covered` is the first column past the items seen so far. With spans 2 and 3, column 2
        // is not below 2 after the first item but is below 5 after the second, so the second
        // item's format is used.
        covered += qf::get_u16le(*item, b::item_field::SPAN);
        if (column < covered) return alignment_of(builder, qf::get_u32le(*item, b::item_field::FORMAT));
        offset = qf::get_u32le(*item, b::item_field::NEXT);
    }
    return std::uint8_t{0};
}

}  // namespace

conv::CellBox cell_box_of(const css::ComputedStyle& style, const conv::PageWalkState& walk) {
    conv::CellBox box;
    const Paddings paddings = paddings_of(style, CELL_FONT_SIZE);
    const Borders borders = borders_of(style, CELL_FONT_SIZE);
    box.box_flags = paddings.flags | borders.flags;
    box.paddings = paddings.values;
    box.border_widths = borders.widths;
    box.border_colours = borders.colours;
    box.border_styles = borders.styles;

    if (style.kinds[sl::BACKGROUND_COLOR] == k::COLOUR && (walk.colour_options & conv::IGNORE_BACKGROUNDS) == 0) {
        box.box_flags |= css::builder::BOX_BACKGROUND;
        box.background = slot_colour(style, sl::BACKGROUND_COLOR);
    }
    if (style.kinds[sl::TEXT_ALIGN] == k::TEXT_ALIGN) {
        const std::uint32_t align = slot_word(style, sl::TEXT_ALIGN);
        // Code 3 becomes 0x30; a code outside 1 to 4 leaves the box's alignment as it was.
        if (align >= 1 && align <= 4) box.alignment = static_cast<std::uint8_t>(align << 4);
    }
    if (style.kinds[sl::VERTICAL_ALIGN] == k::VERTICAL_ALIGN) {
        // Replaces the low nibble only, so the text-align result above survives: 0x30 with code 6
        // becomes 0x33.
        if (const std::uint8_t v = vertical_nibble(slot_word(style, sl::VERTICAL_ALIGN)); v != 0)
            box.alignment = static_cast<std::uint8_t>((box.alignment & 0xF0) | v);
    }
    if (style.kinds[sl::WIDTH] == k::NUMBER) {
        const css::Number width = slot_number(style, sl::WIDTH);
        // At most one of the three width fields is written, picked by the unit: 120 percent is
        // stored as 100 and a bare 300 as 255, both caps keeping the value inside its byte. A
        // length that gives no points leaves all three untouched.
        if (width.unit == css::UNIT_PERCENT) {
            box.width_percent = static_cast<std::uint8_t>(std::min(width.integer, 100U));
        } else if (width.unit == css::UNIT_NONE) {
            box.bare_width = static_cast<std::uint8_t>(std::min(width.integer, 255U));
        } else if (const auto points = length_points(width, true)) {
            box.width_points = static_cast<std::uint16_t>(std::min(*points, MAX_WIDTH_POINTS));
        }
    }
    return box;
}

qf::ConvResult<void> cell_background(conv::PageWalkState& walk, b::DocumentBuilder& builder) {
    if (!known(walk.table_offset) || !known(walk.cell_offset)) return {};
    // Must come before the row buffer is read: `builder.tables.row` is shared and has to hold this
    // cell's row first.
    if (auto loaded = load_row(builder, walk.cell_offset); !loaded) return loaded;
    const std::uint32_t format = qf::get_u32le(builder.tables.row, b::row_field::FORMAT);
    if (format == b::NONE) return {};
    auto cell = cell_format(builder, format);
    if (!cell) return tl::unexpected(cell.error());
    if ((qf::get_u32le(*cell, b::cell::FLAGS) & b::BOX_BACKGROUND) != 0) {
        // Overwrites the colour in the walk's cell without looking at it, so call this for a cell
        // that has no background of its own.
        walk.cell.box_flags |= b::BOX_BACKGROUND;
        std::copy_n(cell->begin() + b::cell::BACKGROUND, 3, walk.cell.background.begin());
    }
    return {};
}

qf::ConvResult<std::uint8_t> inherited_alignment(const conv::PageWalkState& walk, b::DocumentBuilder& builder) {
    if (!known(walk.table_offset) || !known(walk.cell_offset)) return std::uint8_t{0};
    if (auto loaded = load_table(builder, walk.table_offset); !loaded) return tl::unexpected(loaded.error());
    if (auto loaded = load_row(builder, walk.cell_offset); !loaded) return tl::unexpected(loaded.error());

    std::uint32_t column = 0;
    // The preceding cell fixes the column: one at column 2 with colspan 3 puts this cell in column
    // 5. Without a preceding cell it is column 0.
    if (const std::uint32_t before = qf::get_u32le(builder.tables.row, b::row_field::INSERTION); before != b::NONE) {
        auto cell = stream_record(builder, before, b::CELL_RECORD_SIZE);
        if (!cell) return tl::unexpected(cell.error());
        column = std::uint32_t{qf::get_u16le(*cell, b::cell_field::COLUMN)} + qf::get_u16le(*cell, b::cell_field::COLSPAN);
    }

    const auto& table = builder.tables.table;
    const std::uint32_t first_item = qf::get_u32le(table, b::table_field::FIRST_ITEM);
    if (column < qf::get_u16le(table, b::table_field::COLUMN_COUNT) && first_item != b::NONE) {
        auto nibble = column_alignment(builder, first_item, column);
        // An error and a found alignment both end the search here; only a nibble of 0 goes on to
        // the row group.
        if (!nibble || *nibble != 0) return nibble;
    }

    if (auto loaded = load_cell_head(builder, qf::get_u32le(table, b::table_field::LAST_ROW_GROUP)); !loaded)
        return tl::unexpected(loaded.error());
    return alignment_of(builder, qf::get_u32le(builder.tables.cell_head, b::row_group_field::FORMAT));
}

}  // namespace quorbel::streams
