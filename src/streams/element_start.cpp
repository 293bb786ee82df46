/*
 * Turns a computed style into paragraph and character formats and pushes them on the builder as
 * one style level per element. The plain and inline starts add no line break and open no group;
 * the block start builds a whole paragraph format step by step, ends the current line, pushes the
 * level and opens a group. The start of a table part first fills the walk's cell box, which the
 * block start then reads for a cell. The steps share state through the walk: the tag, which must
 * be set beforehand, the text-transform code, the pending indent, the list bits and the started
 * flags of tables and rows. A failure is returned at once, before any level is pushed, and changes
 * already made to the walk stay.
 */
#include "streams/element_start.hpp"

#include <algorithm>
#include <optional>

#include "css/builder/formats.hpp"
#include "css/syntax/tokens.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams.hpp"
#include "streams/cells.hpp"
#include "streams/records.hpp"
#include "streams/values.hpp"

namespace quorbel::streams {

namespace {

namespace b = css::builder;
namespace k = css::kind;
namespace p = css::builder::paragraph;
namespace qf = quorbel_format;
namespace sl = css::slot;

constexpr std::uint32_t TAG_A = 1;
constexpr std::uint32_t TAG_BODY = 15;
constexpr std::uint32_t TAG_CAPTION = 18;
constexpr std::uint32_t TAG_DIV = 29;
constexpr std::uint32_t TAG_HR = 46;
constexpr std::uint32_t TAG_P = 78;

constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t SPACE = 0x20;
constexpr std::uint32_t WHITE_SPACE_PRE = 1;
constexpr std::uint32_t LIST_POSITION_OUTSIDE = 6;
constexpr std::uint16_t GROUP_PLAIN = 0;

// A ruled table's top rules: style 4, width 3 below the table's top, 2 below a row's, else 1.
constexpr std::uint8_t RULE_STYLE = 4;
// The width and style bits lie one per side, so shifting the pair by a side number gives that
// side's bits; cumulative_margins tests the style bit the same way.
constexpr std::uint32_t TOP_RULE_BOX = (b::BOX_BORDER_WIDTH | b::BOX_BORDER_STYLE) << b::SIDE_TOP;
// An `hr`'s least top and bottom margins and line height.
constexpr std::int8_t RULE_MARGIN = 3;
constexpr std::uint8_t RULE_LINE_HEIGHT = 1;

// Codes 9 to 15, both ends included. A table (7) and a caption (16) fall outside, so block_start
// gives them margins and paddings of their own.
[[nodiscard]] bool table_part(std::uint32_t display) { return display >= DISPLAY_ROW_GROUP && display <= DISPLAY_CELL; }

// The character format of the style over the current one, refused when it needs the parent
// size and the current format is missing.
[[nodiscard]] qf::ConvResult<b::CharacterFormat> style_character(const conv::PageWalkState& walk,
                                                                 const b::DocumentBuilder& builder,
                                                                 const css::ComputedStyle& style,
                                                                 std::span<const FamilyItem> families) {
    // A failed read of the current format is not reported here; it only leaves the parent size
    // empty, and a style that can do without it still goes through.
    std::optional<std::uint8_t> parent;
    if (const auto current = character_at(builder, builder.style.character)) parent = (*current)[b::character::SIZE];
    auto character = character_format_of(style, walk, parent, families);
    if (!character) return unestablished();
    return *character;
}

// The walk's text-transform code from the style, and the level flag it gives (0 for none).
[[nodiscard]] std::uint32_t transform_level(conv::PageWalkState& walk, const css::ComputedStyle& style) {
    // Cleared first, so an element without a transform doesn't keep the code of the one before it.
    // A word other than 1, 2 or 3 is still stored in the walk but gives no level flag.
    walk.text_transform = 0;
    if (style.kinds[sl::TEXT_TRANSFORM] != k::TRANSFORM) return 0;
    walk.text_transform = slot_word(style, sl::TEXT_TRANSFORM);
    switch (walk.text_transform) {
    case 1: return b::LEVEL_CAPITALIZE;
    case 2: return b::LEVEL_UPPERCASE;
    case 3: return b::LEVEL_LOWERCASE;
    default: return 0;
    }
}

// Whether margin or padding suppression flags clear the right and left sides for the tag.
[[nodiscard]] bool sides_suppressed(std::uint32_t options, std::uint32_t tag) {
    // The options widen by tag: the first holds for every tag, the block option for `div`, `p` and
    // `body`, the body option for `body` alone. A `td`, for example, is touched by the first only.
    if ((options & conv::SUPPRESS_ALWAYS) != 0) return true;
    if ((tag == TAG_DIV || tag == TAG_P) && (options & conv::SUPPRESS_BLOCKS) != 0) return true;
    return tag == TAG_BODY && (options & (conv::SUPPRESS_BODY | conv::SUPPRESS_BLOCKS)) != 0;
}

// Per-side fields of a paragraph format: a signed value and a signed percentage.
[[nodiscard]] std::int8_t signed_at(const b::ParagraphFormat& format, std::size_t at) {
    // The formats hold plain bytes, so the cast brings back the sign: 0xFD reads as -3.
    return static_cast<std::int8_t>(format[at]);
}
// Only the low eight bits are kept, so a sum that can leave the signed byte range has to be
// clamped before the call, as cumulative_margins does.
void put_signed(b::ParagraphFormat& format, std::size_t at, std::int32_t value) {
    format[at] = static_cast<std::uint8_t>(static_cast<std::int8_t>(value));
}
// Each side takes two bytes, the value and then its percentage, hence the step of 2. Top and
// bottom stay as they are.
void clear_sides(b::ParagraphFormat& format, std::size_t field) {
    for (const unsigned side : {b::SIDE_RIGHT, b::SIDE_LEFT}) {
        format[field + 2 * side] = 0;
        format[field + 2 * side + 1] = 0;
    }
}

// There is no length check: the offset plus the length of the span must stay within the format.
void put_bytes(b::ParagraphFormat& format, std::size_t at, std::span<const std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), format.begin() + static_cast<std::ptrdiff_t>(at));
}

// Margins (the top one only where the walk allows it), paddings and, but for a table, borders.
[[nodiscard]] std::uint32_t fill_box(b::ParagraphFormat& format, const conv::PageWalkState& walk,
                                     const css::ComputedStyle& style, std::uint8_t size, std::uint32_t display) {
    // The four margin slots follow each other in the order of the side numbers. A side whose kind
    // is not a number keeps the zeros of the fresh format, and of points and percentage the one
    // that is absent is written as 0.
    for (unsigned side = 0; side < 4; ++side) {
        if (style.kinds[sl::MARGIN_TOP + side] != k::NUMBER) continue;
        const RelativeLength r = relative_length(slot_number(style, sl::MARGIN_TOP + side), size);
        put_signed(format, p::MARGINS + 2 * side, r.points.value_or(0));
        put_signed(format, p::MARGINS + 2 * side + 1, r.percent.value_or(0));
    }
    // The selector decides which of two walk flags must be set for a top margin to count. Without
    // it only the value byte is cleared, not the percentage beside it.
    const std::uint32_t allowing = walk.top_margin_selector != 0 ? conv::WALK_TOP_MARGIN_4 : conv::WALK_TOP_MARGIN_1;
    if ((walk.walk_flags & allowing) == 0) format[p::MARGINS + 2 * b::SIDE_TOP] = 0;
    // This clears the element's own sides only. The parent's share is added later by
    // cumulative_margins, so a suppressed `div` in an indented block still lines up with that
    // block.
    if (sides_suppressed(walk.margin_options, walk.tag)) clear_sides(format, p::MARGINS);

    const Paddings paddings = paddings_of(style, size);
    std::uint32_t box = paddings.flags;
    for (std::size_t i = 0; i < paddings.values.size(); ++i) put_signed(format, p::PADDINGS + i, paddings.values[i]);
    if (sides_suppressed(walk.padding_options, walk.tag)) clear_sides(format, p::PADDINGS);

    if (display != DISPLAY_TABLE) {
        const Borders borders = borders_of(style, size);
        box |= borders.flags;
        put_bytes(format, p::BORDER_WIDTHS, borders.widths);
        put_bytes(format, p::BORDER_COLOURS, borders.colours);
        put_bytes(format, p::BORDER_STYLES, borders.styles);
    }
    return box;
}

// The right and left margins made cumulative: the parent's margin and padding values are added
// to the own value (and the own border width where a border style is given), and the own
// percentage shares what the parent's percentages leave.
void cumulative_margins(b::ParagraphFormat& format, const b::ParagraphFormat& parent, std::uint32_t box) {
    // What the parent takes of one side in percent, its margin and padding together.
    const auto percents = [&](unsigned side) {
        return std::int32_t{signed_at(parent, p::MARGINS + 2 * side + 1)} +
               signed_at(parent, p::PADDINGS + 2 * side + 1);
    };
    // Both sides are summed before the loop, since the percentage of either side depends on what
    // the two leave together.
    const std::int32_t left = percents(b::SIDE_LEFT);
    const std::int32_t right = percents(b::SIDE_RIGHT);
    for (const unsigned side : {b::SIDE_RIGHT, b::SIDE_LEFT}) {
        const std::int32_t own_share = side == b::SIDE_LEFT ? left : right;
        // The parent's margin normally holds the shares of its own ancestors already, so adding
        // one level is enough: parent margin 20, parent padding 5 and own margin 10 give 35. The
        // element's own padding is left out here and counts only for its children.
        std::int32_t value = std::int32_t{signed_at(parent, p::MARGINS + 2 * side)} +
                             signed_at(parent, p::PADDINGS + 2 * side) + signed_at(format, p::MARGINS + 2 * side);
        if ((box & (b::BOX_BORDER_STYLE << side)) != 0) value += format[p::BORDER_WIDTHS + side];
        // With 10 percent taken on the left and 5 on the right, an own left margin of 25 percent
        // becomes 25 * 85 / 100 = 21, the fraction dropped, plus 10, so 31.
        const std::int32_t percent =
            signed_at(format, p::MARGINS + 2 * side + 1) * (100 - left - right) / 100 + own_share;
        // The clamps keep the sums within a signed byte: 100 + 40 is stored as 127 instead of
        // wrapping to a negative margin.
        put_signed(format, p::MARGINS + 2 * side, std::clamp(value, -127, 127));
        put_signed(format, p::MARGINS + 2 * side + 1, std::clamp(percent, -100, 100));
    }
}

// Width (slot 32) or height (slot 35): a percentage sets its flag and at most 100, another
// number its integer part; nothing for a zero integer part.
void put_extent(b::ParagraphFormat& format, std::uint32_t& flags, const css::ComputedStyle& style, std::uint32_t slot,
                std::size_t field, std::uint32_t percent_flag) {
    if (style.kinds[slot] != k::NUMBER) return;
    const css::Number n = slot_number(style, slot);
    // Only the integer part is looked at, so 0.5 counts as nothing and leaves both the field and
    // the flag as they were.
    if (n.integer == 0) return;
    std::uint32_t value = n.integer;
    if (n.unit == css::UNIT_PERCENT) {
        flags |= percent_flag;
        value = std::min(value, 100U);
    } else {
        flags &= ~percent_flag;
    }
    qf::set_u16le(format, field, static_cast<std::uint16_t>(value));
}

// The paragraph flag of a horizontal alignment nibble of a cell format.
[[nodiscard]] std::uint32_t alignment_flag(std::uint8_t nibble) {
    // The nibble is tested in its high position. The cases are the text-align words 2, 3 and 4 of
    // block_start moved up four bits, and any other value gives no flag.
    switch (nibble) {
    case 0x30: return b::PARAGRAPH_CENTRED;
    case 0x20: return b::PARAGRAPH_RIGHT;
    case 0x40: return b::PARAGRAPH_JUSTIFIED;
    default: return 0;
    }
}

// The word for outside alone is not enough: the style must also give a marker, by a list style
// type or by an image address.
[[nodiscard]] bool outside_markers(const css::ComputedStyle& style) {
    return style.kinds[sl::LIST_STYLE_POSITION] == k::POSITION_WORD &&
           slot_word(style, sl::LIST_STYLE_POSITION) == LIST_POSITION_OUTSIDE &&
           (style.kinds[sl::LIST_STYLE_TYPE] == k::LIST_STYLE || style.kinds[sl::LIST_STYLE_IMAGE] == k::ADDRESS);
}

// A cell of a ruled table: its top rule, 3 below the table's top, 2 below a row's, else 1.
void top_rule(b::ParagraphFormat& format, std::uint32_t& box, conv::PageWalkState& walk) {
    // The started flags are set by block_start at a table and at a row, and work once: the cell
    // that takes one clears it. The table's flag is tested first, so it wins when both are set.
    std::uint8_t width = 1;
    if ((walk.walk_flags & conv::WALK_TABLE_STARTED) != 0) {
        width = 3;
        walk.walk_flags &= ~conv::WALK_TABLE_STARTED;
    } else if ((walk.walk_flags & conv::WALK_ROW_STARTED) != 0) {
        width = 2;
        walk.walk_flags &= ~(conv::WALK_TABLE_STARTED | conv::WALK_ROW_STARTED);
    }
    // A cell never passes through fill_box, so this rule is the only border its paragraph format
    // gets.
    box |= TOP_RULE_BOX;
    format[p::BORDER_WIDTHS + b::SIDE_TOP] = width;
    format[p::BORDER_STYLES + b::SIDE_TOP] = RULE_STYLE;
}

}  // namespace

// Both formats are read before the push, so a failed read leaves the style levels untouched. The
// walk isn't passed in, and its text-transform code therefore stays that of the surrounding
// element.
qf::ConvResult<void> plain_start(b::DocumentBuilder& builder) {
    auto paragraph = paragraph_at(builder, builder.style.paragraph);
    if (!paragraph) return tl::unexpected(paragraph.error());
    auto character = character_at(builder, builder.style.character);
    if (!character) return tl::unexpected(character.error());
    builder.push_style(0, *paragraph, *character);
    return {};
}

qf::ConvResult<void> inline_start(conv::PageWalkState& walk, b::DocumentBuilder& builder,
                                  const css::ComputedStyle& style, std::span<const FamilyItem> families,
                                  bool has_href) {
    auto character = style_character(walk, builder, style, families);
    if (!character) return tl::unexpected(character.error());

    // The flag outlasts this call, so a `span` started inside the link gets the link style as
    // well, though it has no `href` itself.
    if (has_href && walk.tag == TAG_A) walk.walk_flags |= conv::WALK_IN_LINK;
    if ((walk.walk_flags & conv::WALK_IN_LINK) != 0)
        qf::set_u32le(*character, b::character::FLAGS, qf::get_u32le(*character, b::character::FLAGS) | b::STYLE_LINK);

    const std::uint32_t level = transform_level(walk, style);

    // Once block_start has set the pushed flag, this branch is skipped and the level carries a
    // character format alone.
    if ((walk.walk_flags & conv::WALK_INDENT_PENDING) != 0 && (walk.walk_flags & conv::WALK_BLOCK_PUSHED) == 0) {
        auto paragraph = paragraph_at(builder, builder.style.paragraph);
        if (!paragraph) return tl::unexpected(paragraph.error());
        (*paragraph)[p::INDENT] = 0;
        (*paragraph)[p::INDENT_PERCENT] = 0;
        builder.push_style(level, *paragraph, *character);
    } else {
        builder.push_style(level, std::nullopt, *character);
    }
    return {};
}

qf::ConvResult<void> block_start(conv::PageWalkState& walk, b::DocumentBuilder& builder,
                                 const css::ComputedStyle& style, std::span<const FamilyItem> families,
                                 std::uint32_t display) {
    const bool pre =
        style.kinds[sl::WHITE_SPACE] == k::WHITE_SPACE && slot_word(style, sl::WHITE_SPACE) == WHITE_SPACE_PRE;
    if (pre) {
        // Only the outermost preformatted block drops a pending line feed; one nested in it finds
        // the depth above 0 and leaves the line feed alone.
        if (walk.pre_depth == 0) walk.pending_line_feed = 0;
        ++walk.pre_depth;
    }

    auto character = style_character(walk, builder, style, families);
    if (!character) return tl::unexpected(character.error());
    // Relative lengths below are measured against the element's own font size, not its parent's.
    const std::uint8_t size = (*character)[b::character::SIZE];
    // Read before the push, while the builder's current paragraph is still that of the enclosing
    // level.
    auto parent = paragraph_at(builder, builder.style.paragraph);
    if (!parent) return tl::unexpected(parent.error());
    const std::uint32_t parent_box = qf::get_u32le(*parent, p::BOX);

    // Starts with all bytes zero, so a field that no step below writes means none. Table parts
    // skip the box altogether and keep zero margins and paddings.
    b::ParagraphFormat format{};
    std::uint32_t box = table_part(display) ? 0 : fill_box(format, walk, style, size, display);
    std::uint32_t flags = 0;

    if (style.kinds[sl::LINE_HEIGHT] == k::NUMBER)
        format[p::LINE_HEIGHT] = line_height_number(slot_number(style, sl::LINE_HEIGHT), size);

    if (style.kinds[sl::COLOR] == k::COLOUR && colour_shown(walk)) {
        box |= b::BOX_COLOUR;
        put_bytes(format, p::COLOUR, slot_colour(style, sl::COLOR));
    }
    if (style.kinds[sl::BACKGROUND_COLOR] == k::COLOUR && background_shown(walk)) {
        box |= b::BOX_BACKGROUND;
        put_bytes(format, p::BACKGROUND, slot_colour(style, sl::BACKGROUND_COLOR));
    }

    // Has to follow fill_box, as it reads the own margins and the border style bits from there.
    // Table parts are left out, so a block inside a cell adds up its margins from 0 and not from
    // those around the table.
    if (!table_part(display)) cumulative_margins(format, *parent, box);

    // Also reached when the element has a background that the walk doesn't show: it then takes the
    // parent's. The bit and the three colour bytes must go together.
    if ((box & b::BOX_BACKGROUND) == 0 && (parent_box & b::BOX_BACKGROUND) != 0 && display != DISPLAY_CAPTION) {
        box |= b::BOX_BACKGROUND;
        std::copy_n(parent->begin() + p::BACKGROUND, 3, format.begin() + p::BACKGROUND);
    }

    put_extent(format, flags, style, sl::WIDTH, p::WIDTH, b::PARAGRAPH_WIDTH_PERCENT);
    put_extent(format, flags, style, sl::HEIGHT, p::HEIGHT, b::PARAGRAPH_HEIGHT_PERCENT);

    // The pending state belongs to the block started last: an indent left by an earlier block is
    // dropped, and only a nonzero indent of this one sets the flag again.
    walk.walk_flags &= ~conv::WALK_INDENT_PENDING;
    if (style.kinds[sl::TEXT_INDENT] == k::NUMBER) {
        const RelativeLength r = relative_length(slot_number(style, sl::TEXT_INDENT), size);
        put_signed(format, p::INDENT, r.points.value_or(0));
        put_signed(format, p::INDENT_PERCENT, r.percent.value_or(0));
        if (format[p::INDENT] != 0 || format[p::INDENT_PERCENT] != 0) walk.walk_flags |= conv::WALK_INDENT_PENDING;
    }

    if (style.kinds[sl::TEXT_ALIGN] == k::TEXT_ALIGN) {
        switch (slot_word(style, sl::TEXT_ALIGN)) {
        case 2: flags |= b::PARAGRAPH_RIGHT; break;
        case 3: flags |= b::PARAGRAPH_CENTRED; break;
        case 4: flags |= b::PARAGRAPH_JUSTIFIED; break;
        default: break;
        }
    }

    // A high nibble of 0 means the cell box has no horizontal alignment of its own.
    // table_part_start must have filled the box for this cell before, or the test would read that
    // of an earlier part.
    if (display == DISPLAY_CELL && (walk.cell.alignment & 0xF0) == 0) {
        auto nibble = inherited_alignment(walk, builder);
        if (!nibble) return tl::unexpected(nibble.error());
        flags |= alignment_flag(*nibble);
    }

    if (pre) flags |= b::PARAGRAPH_PREFORMATTED;

    if (display == DISPLAY_LIST_ITEM) {
        const bool outside = outside_markers(style);
        if (outside) flags |= b::PARAGRAPH_OUTSIDE_MARKER;
        // The walk remembers the choice of the item started last, so an item without outside
        // markers also switches the bit off for the blocks that follow it.
        walk.list_flags = outside ? walk.list_flags | conv::LIST_OUTSIDE_MARKERS
                                  : walk.list_flags & ~conv::LIST_OUTSIDE_MARKERS;
    } else if (display == DISPLAY_TABLE) {
        walk.walk_flags |= conv::WALK_TABLE_STARTED;
    } else if (display == DISPLAY_ROW) {
        walk.walk_flags |= conv::WALK_ROW_STARTED;
    } else if (display == DISPLAY_CELL && (walk.table_rules & conv::TABLE_RULES_RULED) == conv::TABLE_RULES_RULED) {
        // Needs every bit of the ruled mask, not just one of them, because the masked value is
        // compared with the whole mask.
        top_rule(format, box, walk);
    }

    if (walk.tag == TAG_HR) {
        flags |= b::PARAGRAPH_RULE;
        // Comes after fill_box, so a rule keeps 3 above it even where the top margin was cleared
        // there. A margin of -5 becomes 3, one of 8 stays.
        for (const unsigned side : {b::SIDE_TOP, b::SIDE_BOTTOM}) {
            const std::size_t at = p::MARGINS + 2 * side;
            put_signed(format, at, std::max(signed_at(format, at), RULE_MARGIN));
        }
        format[p::LINE_HEIGHT] = std::max(format[p::LINE_HEIGHT], RULE_LINE_HEIGHT);
        (*character)[b::character::SIZE] = 0;
    } else {
        // Only an `hr` keeps the width and height put above; for other tags the fields and their
        // percent flags are taken back.
        flags &= ~(b::PARAGRAPH_WIDTH_PERCENT | b::PARAGRAPH_HEIGHT_PERCENT);
        qf::set_u16le(format, p::WIDTH, 0);
        qf::set_u16le(format, p::HEIGHT, 0);
    }

    // A list item carries its own marker flag; other blocks started while the walk's bit is set
    // get this one instead.
    if (display != DISPLAY_LIST_ITEM && walk.list_flags != 0 && (walk.list_flags & conv::LIST_OUTSIDE_MARKERS) != 0)
        flags |= b::PARAGRAPH_IN_OUTSIDE_LIST;

    std::uint32_t level = b::LEVEL_BLOCK;
    // Where the walk keeps preformatting off, the paragraph flag set earlier is withdrawn too, so
    // that flag and level agree. The depth counted above still stands.
    if (pre) {
        if ((walk.pre_allowance & conv::PRE_KEEP_OFF) == 0)
            level |= b::LEVEL_PREFORMATTED;
        else
            flags &= ~b::PARAGRAPH_PREFORMATTED;
    }

    // The break is written before the push, while the enclosing level is current. Recording the
    // line feed means a block opening directly inside another finds itself on a new line and adds
    // no second break.
    if (walk.last_byte != LF) {
        if (walk.last_byte == SPACE) builder.trim_trailing_space();
        walk.last_byte = LF;
        if (const std::uint32_t code = line_break(builder, 0); code != 0) return qf::fail_code(code);
    }

    level |= transform_level(walk, style);
    walk.walk_flags |= conv::WALK_BLOCK_PUSHED;

    // Flags and box bits are gathered in locals and stored only here, so a step that changes them
    // must come before this point.
    qf::set_u32le(format, p::FLAGS, flags);
    qf::set_u32le(format, p::BOX, box);
    builder.push_style(level, format, *character);
    (void)builder.open_group(walk.tag == TAG_CAPTION ? b::GROUP_KEEP_ALWAYS : GROUP_PLAIN);
    return {};
}

qf::ConvResult<void> table_part_start(conv::PageWalkState& walk, b::DocumentBuilder& builder,
                                      const css::ComputedStyle& style, std::span<const FamilyItem> families,
                                      std::uint32_t display) {
    // The walk holds a single cell box, so each part replaces that of the part before it, and it
    // stays in place after this start returns.
    walk.cell = cell_box_of(style, walk);
    // Runs before block_start, so that the cell box is complete when the level is pushed.
    if (display == DISPLAY_CELL && (walk.cell.box_flags & b::BOX_BACKGROUND) == 0) {
        if (auto background = cell_background(walk, builder); !background) return background;
    }
    return block_start(walk, builder, style, families, display);
}

}  // namespace quorbel::streams
