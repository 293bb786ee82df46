/*
 * Closes what an element had open, guided by the level bits of the style frame still on top. A
 * block finishes its line, then closes its group, and only then are margins and table rules
 * settled, since these rewrite records of closed groups. The style is popped after that, and the
 * text transform comes from the frame then current. Between calls the walk carries `saved_group`,
 * whose bottom margin may be taken back, and `last_cell_group`, which receives a table's bottom
 * rule. An error stops the work midway, and earlier changes stay.
 */
#include "streams/element_end.hpp"

#include <array>
#include <optional>

#include "css/builder/formats.hpp"
#include "quorbel_format/bytes.hpp"
#include "streams.hpp"
#include "streams/records.hpp"

namespace quorbel::streams {

namespace {

namespace b = css::builder;
namespace qf = quorbel_format;

constexpr std::uint32_t TAG_A = 1;
constexpr std::uint32_t TAG_BODY = 15;
constexpr std::uint32_t TAG_LI = 61;
constexpr std::uint32_t TAG_TABLE = 98;
constexpr std::uint32_t TAG_TD = 100;
constexpr std::uint32_t TAG_TH = 103;

constexpr std::uint8_t LF = 0x0A;
constexpr std::uint8_t SPACE = 0x20;
constexpr std::uint32_t BOTTOM_RULE_BOX = (b::BOX_BORDER_WIDTH | b::BOX_BORDER_STYLE) << b::SIDE_BOTTOM;
constexpr std::uint8_t RULE_WIDTH = 3;
constexpr std::uint8_t RULE_STYLE = 4;

[[nodiscard]] bool has_bottom_margin(const b::ParagraphFormat& format) {
    // A margin takes two bytes and both are tested, since a value such as 256 has one zero byte.
    const std::size_t at = b::paragraph::MARGINS + 2 * b::SIDE_BOTTOM;
    return format[at] != 0 || format[at + 1] != 0;
}

// The first bit found wins, so capitalize beats uppercase when both are set.
[[nodiscard]] std::uint32_t transform_code(std::uint32_t level) {
    if ((level & b::LEVEL_CAPITALIZE) != 0) return 1;
    if ((level & b::LEVEL_UPPERCASE) != 0) return 2;
    if ((level & b::LEVEL_LOWERCASE) != 0) return 3;
    return 0;
}

// The line of a block end: a trailing space removed (not in a cell), a line feed unless body.
// A space removed without a line feed in its place (at the end of body) leaves no run, link
// or anchor past the text.
[[nodiscard]] qf::ConvResult<void> end_line(conv::PageWalkState& walk, b::DocumentBuilder& builder, std::uint32_t tag) {
    // Kept to tell whether the text got shorter. With one byte per character, length 100 trimmed
    // to 99 is 100 again after the line feed; for body it stays 99, and the text end has to be
    // settled.
    const std::uint32_t found = builder.position();
    const std::uint32_t c = walk.last_character;
    if ((c == 9 || c == LF || c == SPACE) && walk.last_byte == SPACE && tag != TAG_TD && tag != TAG_TH) {
        builder.trim_trailing_space();
        walk.last_character = 0;
    }
    // Text that already ends in a line feed gets no second one, so nested blocks that end together
    // share it. Kind 0 keeps this line feed out of the page's break list.
    if (tag != TAG_BODY && walk.last_byte != LF) {
        walk.last_byte = LF;
        if (const std::uint32_t code = line_break(builder, 0); code != 0) return qf::fail_code(code);
    }
    if (builder.position() < found) builder.settle_text_end();
    return {};
}

// Closes the block's group: the handle of the group closed, none above the recorded depths.
[[nodiscard]] qf::ConvResult<std::optional<std::uint32_t>> end_group(b::DocumentBuilder& builder) {
    const std::uint32_t depth = builder.groups.depth;
    std::optional<std::uint32_t> handle;
    if (depth == 0) return qf::fail_code(b::E_GROUP_NOT_OPEN);
    // Deeper groups have no recorded handle but are still closed. Within the limit the record is
    // read before closing, so a bad handle is refused while the group is still open.
    if (depth <= b::MAX_GROUP_DEPTH) {
        handle = builder.groups.last_at_depth[depth - 1];
        if (!read_group(builder, *handle)) return unestablished();
    }
    if (const std::uint32_t code = builder.close_group(); code != 0) return qf::fail_code(code);
    return handle;
}

// The saved group's bottom margin taken back when nothing followed it; the saved group is
// forgotten in every case. Only the group's format changes: a sibling group opened after it
// was saved (an empty block) stays linked as its next.
[[nodiscard]] qf::ConvResult<void> take_back_margin(conv::PageWalkState& walk, b::DocumentBuilder& builder,
                                                    const std::optional<std::uint32_t>& closed) {
    conv::SavedGroup& saved = walk.saved_group;
    if (saved.offset == b::NONE) return {};
    const std::uint32_t offset = saved.offset;
    // Cleared before the checks, so each return below leaves no saved group for a later block to
    // act on.
    saved.offset = b::NONE;
    if (!closed) return unestablished();
    // Text added since the group closed has moved the position past its end; the margin then has
    // something below it and stays.
    if (saved.record.end != builder.position()) return {};
    auto record = read_group(builder, offset);
    if (!record) return tl::unexpected(record.error());
    // The margin is zeroed in a copy that is interned as a format of its own, and only this
    // group's record is pointed at it.
    b::ParagraphFormat format = saved.paragraph;
    const std::size_t at = b::paragraph::MARGINS + 2 * b::SIDE_BOTTOM;
    format[at] = 0;
    format[at + 1] = 0;
    record->paragraph = builder.intern_paragraph_format(format);
    return write_group(builder, offset, *record);
}

// The bottom rule of a ruled table, on the group of its last cell.
[[nodiscard]] qf::ConvResult<void> bottom_rule(conv::PageWalkState& walk, b::DocumentBuilder& builder) {
    auto record = read_group(builder, walk.last_cell_group);
    if (!record) return tl::unexpected(record.error());
    auto format = paragraph_at(builder, record->paragraph);
    if (!format) return tl::unexpected(format.error());
    // Adds the bottom side's bits and keeps the others, so borders the cell already has on its
    // other sides remain.
    qf::set_u32le(*format, b::paragraph::BOX, qf::get_u32le(*format, b::paragraph::BOX) | BOTTOM_RULE_BOX);
    (*format)[b::paragraph::BORDER_WIDTHS + b::SIDE_BOTTOM] = RULE_WIDTH;
    (*format)[b::paragraph::BORDER_STYLES + b::SIDE_BOTTOM] = RULE_STYLE;
    record->paragraph = builder.intern_paragraph_format(*format);
    auto written = write_group(builder, walk.last_cell_group, *record);
    // Forgotten even when the write failed, so a later table end cannot rule the same group again.
    walk.last_cell_group = b::NONE;
    return written;
}

}  // namespace

qf::ConvResult<void> element_end(conv::PageWalkState& walk, b::DocumentBuilder& builder, std::uint32_t tag) {
    walk.tag = tag;
    // This and the paragraph format below belong to the ending element, so both are read before
    // pop_style replaces the frame.
    const std::uint32_t level = builder.style.tag;
    auto paragraph = paragraph_at(builder, builder.style.paragraph);
    if (!paragraph) return tl::unexpected(paragraph.error());

    if ((level & b::LEVEL_PREFORMATTED) != 0 && walk.pre_depth > 0) {
        --walk.pre_depth;
        // Only leaving the outermost preformatted element writes the pending line feed: a depth
        // falling from 2 to 1 writes nothing.
        if (walk.pre_depth == 0 && walk.pending_line_feed == 1) {
            static constexpr std::uint8_t LINE_FEED[] = {LF};
            if (!b::append_bytes(builder.text, builder.document_charset, LINE_FEED)) return qf::fail_code(E_NO_ENCODING);
        }
    }

    if ((level & b::LEVEL_BLOCK) != 0) {
        if (auto line = end_line(walk, builder, tag); !line) return line;
        auto closed = end_group(builder);
        if (!closed) return tl::unexpected(closed.error());
        if (tag == TAG_TD || tag == TAG_TH) walk.last_cell_group = closed->value_or(b::NONE);
        // These elements drop the margin at their end. When a paragraph closes right before its
        // list item does, the paragraph's end saves its group and the item's end zeroes the
        // margin. A block without a bottom margin leaves an earlier saved group in place.
        if (tag == TAG_BODY || tag == TAG_LI || tag == TAG_TD || tag == TAG_TH) {
            if (auto taken = take_back_margin(walk, builder, *closed); !taken) return taken;
        } else if (has_bottom_margin(*paragraph)) {
            if (!*closed) return unestablished();
            // Read after the close, so the saved copy holds the group's end as closed, which
            // take_back_margin compares with the text position.
            auto record = read_group(builder, **closed);
            if (!record) return tl::unexpected(record.error());
            walk.saved_group = conv::SavedGroup{**closed, *record, *paragraph};
        }
        // Every bit of TABLE_RULES_RULED must be set, and a cell must have closed since the last
        // rule was drawn.
        if (tag == TAG_TABLE && (walk.table_rules & conv::TABLE_RULES_RULED) == conv::TABLE_RULES_RULED &&
            walk.last_cell_group != b::NONE) {
            if (auto ruled = bottom_rule(walk, builder); !ruled) return ruled;
        }
    }

    builder.pop_style();

    // Uses up a pending indent: the frame now current is swapped for one with the same tag and
    // character format but no indent, so the indent is not applied from it again.
    if ((walk.walk_flags & conv::WALK_INDENT_PENDING) != 0 && (walk.walk_flags & conv::WALK_BLOCK_PUSHED) == 0) {
        // A copy, because the pop below changes `builder.style` before the push needs its tag.
        const b::StyleFrame current = builder.style;
        auto again = paragraph_at(builder, current.paragraph);
        if (!again) return tl::unexpected(again.error());
        auto character = character_at(builder, current.character);
        if (!character) return tl::unexpected(character.error());
        (*again)[b::paragraph::INDENT] = 0;
        (*again)[b::paragraph::INDENT_PERCENT] = 0;
        builder.pop_style();
        builder.push_style(current.tag, *again, *character);
        walk.walk_flags &= ~(conv::WALK_INDENT_PENDING | conv::WALK_BLOCK_PUSHED);
    }

    walk.text_transform = transform_code(builder.style.tag);
    if (walk.tag == TAG_A) walk.walk_flags &= ~conv::WALK_IN_LINK;
    return {};
}

}  // namespace quorbel::streams
