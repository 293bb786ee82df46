/*
 * Checks what the start of an element pushes on the builder's style stack and changes in the walk
 * state. Each test builds a computed style, calls plain_start, inline_start or block_start, and
 * reads the pushed level, whose paragraph and character fields are indexes into the builder's
 * format tables. The level in force before the call acts as the parent, so tests that need
 * inherited margins or an indent push one first. Walk flags and options set beforehand decide
 * which parts of the style take effect, and some of that state carries over from one start to the
 * next.
 */
#include "streams/element_start.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "css/builder/formats.hpp"
#include "streams/element_end.hpp"
#include "support/computed_style.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace k = quorbel::css::kind;
namespace s = quorbel::streams;
using quorbel::conv::PageWalkState;
using quorbel::test::number;

// A plain start pushes the formats in force, and the end restores them.
TEST(ElementStart, PlainStartKeepsTheFormats) {
    b::DocumentBuilder builder;
    b::ParagraphFormat centred{};
    centred[b::paragraph::FLAGS] = 1;
    builder.push_style(b::LEVEL_BLOCK, centred, std::nullopt);
    const b::StyleFrame before = builder.style;
    ASSERT_TRUE(s::plain_start(builder));
    // The new level has tag 0 and shares the parent's format indexes. Lacking the block bit, it is
    // simply popped by element_end, which brings the earlier frame back.
    EXPECT_EQ(builder.style, (b::StyleFrame{0, before.paragraph, before.character}));
    PageWalkState walk;
    ASSERT_TRUE(s::element_end(walk, builder, 0));
    EXPECT_EQ(builder.style, before);

    // The index must be in range of the paragraph formats; a start from a bad one fails instead of
    // pushing it on.
    builder.style.paragraph = 9;  // names no format
    EXPECT_FALSE(s::plain_start(builder));
}

TEST(ElementStart, InlineStart) {
    b::DocumentBuilder builder;
    PageWalkState walk;
    quorbel::test::StyleMaker m;
    m.number(62, number(2, 150));
    m.word(70, k::TRANSFORM, 2);

    // An `a` with href: the link style; 150% of the current 10; uppercase.
    walk.tag = 1;
    // The last argument marks the `a` as a link, which is what sets 0x400 in its character flags.
    ASSERT_TRUE(s::inline_start(walk, builder, m.style, {}, true));
    EXPECT_EQ(builder.style.tag, b::LEVEL_UPPERCASE);
    EXPECT_EQ(builder.style.paragraph, 0U);
    const auto& link = builder.character_formats.records[builder.style.character];
    EXPECT_EQ(link[b::character::SIZE], 15);
    EXPECT_EQ(link[1], 0x04);  // 0x400
    EXPECT_EQ(walk.text_transform, 2U);

    // A pending first-line indent outside a block: the paragraph goes with it, without it.
    b::ParagraphFormat indented{};
    indented[b::paragraph::INDENT] = 12;
    indented[b::paragraph::INDENT_PERCENT] = 5;
    builder.push_style(b::LEVEL_BLOCK, indented, std::nullopt);
    walk.walk_flags = quorbel::conv::WALK_INDENT_PENDING;
    walk.tag = 0;
    quorbel::test::StyleMaker plain;
    ASSERT_TRUE(s::inline_start(walk, builder, plain.style, {}, false));
    // The indent and its percentage were the parent's only non-zero bytes, so without them the
    // format is all zeros.
    EXPECT_EQ(builder.paragraph_formats.records[builder.style.paragraph], b::ParagraphFormat{});
    EXPECT_EQ(builder.style.tag, 0U);
    // The 2 left by the `a` above does not carry over, as neither this style nor the pushed block
    // asks for uppercase.
    EXPECT_EQ(walk.text_transform, 0U);
}

}  // namespace

namespace {

using quorbel::test::StyleMaker;

// Looks up the paragraph format in force through its index, so call it after the start being
// checked; a later push changes the answer.
const b::ParagraphFormat& pushed(const b::DocumentBuilder& builder) {
    return builder.paragraph_formats.records[builder.style.paragraph];
}

// Per side top, right, bottom, left: value and percentage.
std::array<std::int8_t, 8> sides(const b::ParagraphFormat& f, std::size_t first) {
    std::array<std::int8_t, 8> out{};
    // Bytes are reread as signed, since these values can be negative: 0xFF comes out as -1.
    for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::int8_t>(f[first + i]);
    return out;
}

using Sides = std::array<std::int8_t, 8>;

// Margins 12pt and paddings 5pt on every side, under walk flags, selector and suppression.
TEST(BlockStart, TopMarginAllowanceAndSuppression) {
    // A selector of 0 lets walk flag 1 allow the top margin, and a selector of 1 lets flag 4 do
    // it. In the options, bit 1 suppresses for whatever tag, bit 2 for body, and bit 4 for div and
    // p. Suppression takes away the left and right sides; the top margin is missing in those rows
    // because no walk flag allows it.
    struct Case {
        const char* name;
        std::uint32_t tag;
        std::uint32_t walk_flags;
        std::uint32_t selector;
        std::uint32_t margin_options;
        std::uint32_t padding_options;
        Sides margins;
        Sides paddings;
    };
    constexpr std::uint32_t SPAN = 92, DIV = 29, P = 78, BODY = 15, H1 = 39;
    const Sides all_margins{12, 0, 12, 0, 12, 0, 12, 0}, no_top{0, 0, 12, 0, 12, 0, 12, 0};
    const Sides no_sides{0, 0, 0, 0, 12, 0, 0, 0}, all_paddings{5, 0, 5, 0, 5, 0, 5, 0};
    const Case cases[] = {
        {"no top margin without walk flag 1", SPAN, 0, 0, 0, 0, no_top, all_paddings},
        {"walk flag 1 allows it", SPAN, 1, 0, 0, 0, all_margins, all_paddings},
        {"with a selector flag 1 does not", SPAN, 1, 1, 0, 0, no_top, all_paddings},
        {"with a selector flag 4 does", SPAN, 4, 1, 0, 0, all_margins, all_paddings},
        {"margins suppressed always", SPAN, 0, 0, 1, 0, {0, 0, 0, 0, 12, 0, 0, 0}, all_paddings},
        {"flag 4 for a div", DIV, 0, 0, 4, 0, no_sides, all_paddings},
        {"flag 4 for a p", P, 0, 0, 4, 0, no_sides, all_paddings},
        {"flag 4 not for an h1", H1, 0, 0, 4, 0, no_top, all_paddings},
        {"flag 2 for body", BODY, 0, 0, 2, 0, no_sides, all_paddings},
        {"flag 2 not for a p", P, 0, 0, 2, 0, no_top, all_paddings},
        {"paddings suppressed for a p", P, 0, 0, 0, 4, no_top, {5, 0, 0, 0, 5, 0, 0, 0}},
    };
    StyleMaker m;
    // Properties 1 to 4 are the margins and 5 to 8 the paddings, both in the order top, right,
    // bottom, left; unit 9 is points.
    for (std::uint32_t side = 0; side < 4; ++side) {
        m.number(1 + side, number(9, 12));
        m.number(5 + side, number(9, 5));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each case, because margins add to those of the level in force and
        // would otherwise pile up from case to case.
        b::DocumentBuilder builder;
        PageWalkState walk;
        walk.tag = c.tag;
        walk.walk_flags = c.walk_flags;
        walk.top_margin_selector = c.selector;
        walk.margin_options = c.margin_options;
        walk.padding_options = c.padding_options;
        ASSERT_TRUE(s::block_start(walk, builder, m.style, {}, s::DISPLAY_BLOCK));
        EXPECT_EQ(sides(pushed(builder), b::paragraph::MARGINS), c.margins);
        EXPECT_EQ(sides(pushed(builder), b::paragraph::PADDINGS), c.paddings);
        // The flags record that the style gives paddings, so they are set even in the case where
        // the left and right values are suppressed.
        EXPECT_EQ(pushed(builder)[b::paragraph::BOX], 0xF0);  // the four padding-given flags
    }
}

// The parent's margins and paddings add up; percentages share what the parent's leave.
TEST(BlockStart, CumulativeMargins) {
    b::ParagraphFormat parent{};
    // Odd entries are percentages: right has 20%, left has 4 points and 10%.
    const Sides parent_margins{0, 0, 0, 20, 0, 0, 4, 10};
    const Sides parent_paddings{0, 0, 0, 0, 0, 0, 1, 5};
    for (std::size_t i = 0; i < 8; ++i) {
        parent[b::paragraph::MARGINS + i] = static_cast<std::uint8_t>(parent_margins[i]);
        parent[b::paragraph::PADDINGS + i] = static_cast<std::uint8_t>(parent_paddings[i]);
    }
    b::DocumentBuilder builder;
    builder.push_style(b::LEVEL_BLOCK, parent, std::nullopt);
    StyleMaker m;
    m.number(4, number(2, 50));                    // margin-left 50%
    m.number(2, number(2, 10, 0, 0, true));        // margin-right -10%
    m.number(12, number(9, 2));                    // border-left-width 2pt
    // The style goes with the width because in CSS a border without a style has no width, and its
    // 2 points would not reach the left margin.
    m.word(20, quorbel::css::kind::BORDER_STYLE, 4);  // border-left-style
    PageWalkState walk;
    ASSERT_TRUE(s::block_start(walk, builder, m.style, {}, s::DISPLAY_BLOCK));
    // Left: 4 + 1 + 0 + the border's 2; 50 x (100 - 15 - 20) / 100 + 15 = 47.
    // Right: -10 x 65 / 100 = -6 (toward zero), + 20 = 14.
    EXPECT_EQ(sides(pushed(builder), b::paragraph::MARGINS), (Sides{0, 0, 0, 14, 0, 0, 7, 47}));

    // Values are kept to 127 and percentages to 100.
    b::DocumentBuilder wide;
    b::ParagraphFormat far{};
    // Left values add up to 120 + 20 = 140, above the 127 a signed byte holds. The parent's 90%
    // leaves 10%, and the element's own 100% takes all of it: 100 x 10 / 100 + 90 = 100.
    far[b::paragraph::MARGINS + 6] = 120;
    far[b::paragraph::MARGINS + 7] = 90;
    far[b::paragraph::PADDINGS + 6] = 20;
    wide.push_style(b::LEVEL_BLOCK, far, std::nullopt);
    StyleMaker own;
    own.number(4, number(2, 100));
    ASSERT_TRUE(s::block_start(walk, wide, own.style, {}, s::DISPLAY_BLOCK));
    EXPECT_EQ(sides(pushed(wide), b::paragraph::MARGINS), (Sides{0, 0, 0, 0, 0, 0, 127, 100}));
}

// `white-space: pre` under the preformatted allowance bits: the level flags, the paragraph's
// flag 8 and monospace.
TEST(BlockStart, Preformatted) {
    // Level 3 is the block bit plus 2 for preformatted. Allowance bit 2 removes that level bit and
    // paragraph flag 8, but does not bring monospace back; for that, bit 8 is needed.
    struct Case {
        const char* name;
        std::uint8_t allowance;
        std::uint32_t level;
        std::uint32_t flags;
        std::uint32_t style_flags;
    };
    const Case cases[] = {
        {"preformatted, without monospace", 0, 3, 8, 0},
        {"kept off by bit 2", 2, 1, 0, 0},
        {"monospace allowed by bit 8", 8, 3, 8, 0x1000},
    };
    StyleMaker m;
    m.word(71, quorbel::css::kind::WHITE_SPACE, 1);
    const std::array<s::FamilyItem, 1> monospace{{{quorbel::css::kind::GENERIC_FAMILY, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        PageWalkState walk;
        walk.pre_allowance = c.allowance;
        // Set so that the reset by the block's start can be seen.
        walk.pending_line_feed = 1;
        ASSERT_TRUE(s::block_start(walk, builder, m.style, monospace, s::DISPLAY_BLOCK));
        EXPECT_EQ(builder.style.tag, c.level);
        EXPECT_EQ(quorbel_format::get_u32le(pushed(builder), 0), c.flags);
        EXPECT_EQ(quorbel_format::get_u32le(builder.character_formats.records[builder.style.character], 0),
                  c.style_flags);
        // The depth rises in all three cases, even where bit 2 keeps the level from being marked.
        // The block's own monospace is already judged as text inside preformatted content.
        EXPECT_EQ(walk.pre_depth, 1U);
        EXPECT_EQ(walk.pending_line_feed, 0U);
    }
}

// Paragraph flags and walk state by display and tag: outside markers, the flag of a block in
// an outside-marker list, widths kept by `hr` alone, the first-line indent, text-transform,
// the new line and the group of a caption.
TEST(BlockStart, FlagsByDisplayAndTag) {
    namespace k = quorbel::css::kind;
    constexpr std::uint32_t HR = 46, CAPTION = 18;

    StyleMaker item;
    item.word(50, k::POSITION_WORD, 6);
    item.word(48, k::LIST_STYLE, 1);
    // Builder and walk are shared by the next three starts, whose order matters: the first leaves
    // list_flags at 2, the second gets 0x800 because of it, and the third clears it.
    b::DocumentBuilder builder;
    PageWalkState walk;
    ASSERT_TRUE(s::block_start(walk, builder, item.style, {}, s::DISPLAY_LIST_ITEM));
    EXPECT_EQ(quorbel_format::get_u32le(pushed(builder), 0), 0x10U);
    EXPECT_EQ(walk.list_flags, 2U);
    StyleMaker plain;
    ASSERT_TRUE(s::block_start(walk, builder, plain.style, {}, s::DISPLAY_BLOCK));
    EXPECT_EQ(quorbel_format::get_u32le(pushed(builder), 0), 0x800U);
    // An outside position without a list style type gives no marker flag, unlike the first item.
    StyleMaker no_type;
    no_type.word(50, k::POSITION_WORD, 6);
    ASSERT_TRUE(s::block_start(walk, builder, no_type.style, {}, s::DISPLAY_LIST_ITEM));
    EXPECT_EQ(quorbel_format::get_u32le(pushed(builder), 0), 0U);
    EXPECT_EQ(walk.list_flags, 0U);

    // Width and height: an `hr` keeps them, another element not.
    StyleMaker sized;
    // The 150% is kept to 100 for the `hr`, and the 30 pixels are stored as 30.
    sized.number(32, number(2, 150));
    sized.number(35, number(5, 30));
    // At the current size of 10, 2em gives the indent of 20 expected for both tags.
    sized.number(64, number(3, 2));  // text-indent 2em
    sized.word(70, k::TRANSFORM, 1);
    for (const std::uint32_t tag : {HR, CAPTION}) {
        SCOPED_TRACE(tag);
        b::DocumentBuilder one;
        // The text ends in a space, and last_byte is set to agree with it. The block's start drops
        // that space and writes a line feed, updating last_byte too.
        one.text = {'a', ' '};
        PageWalkState w;
        w.tag = tag;
        w.last_byte = ' ';
        ASSERT_TRUE(s::block_start(w, one, sized.style, {}, s::DISPLAY_BLOCK));
        const b::ParagraphFormat& f = pushed(one);
        EXPECT_EQ(quorbel_format::get_u32le(f, 0), tag == HR ? 0x500U : 0U);
        EXPECT_EQ(quorbel_format::get_u16le(f, b::paragraph::WIDTH), tag == HR ? 100 : 0);
        EXPECT_EQ(quorbel_format::get_u16le(f, b::paragraph::HEIGHT), tag == HR ? 30 : 0);
        EXPECT_EQ(f[b::paragraph::INDENT], 20);
        EXPECT_EQ(w.walk_flags, 0x60U);  // indent pending, block pushed
        EXPECT_EQ(w.text_transform, 1U);
        // The block bit, plus 4 for the text-transform of 1.
        EXPECT_EQ(one.style.tag, 1U | 4U);
        EXPECT_EQ(one.text, (quorbel_format::Bytes{'a', '\n'}));
        EXPECT_EQ(w.last_byte, '\n');
        // The start also opens a group, and a caption's is told apart by kind 2.
        EXPECT_EQ(one.groups.records.back().kind, tag == CAPTION ? 2 : 0);
    }
}

}  // namespace
