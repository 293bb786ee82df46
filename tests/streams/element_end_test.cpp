#include "streams/element_end.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "css/builder/formats.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace s = quorbel::streams;
using quorbel::conv::PageWalkState;
using quorbel_format::ConversionError;
using quorbel_format::DllCode;

constexpr std::uint32_t BODY_TAG = 15, DIV_TAG = 29, LI_TAG = 61, P_TAG = 78, TABLE_TAG = 98, TD_TAG = 100;

// A block level pushed with the paragraph format given and its group opened at the text's end.
void start_block(b::DocumentBuilder& builder, const b::ParagraphFormat& format = {}) {
    builder.push_style(b::LEVEL_BLOCK, format, std::nullopt);
    (void)builder.open_group(0);
}

void write(b::DocumentBuilder& builder, PageWalkState& walk, const std::string& text) {
    builder.text.insert(builder.text.end(), text.begin(), text.end());
    walk.last_byte = static_cast<std::uint8_t>(text.back());
    walk.last_character = walk.last_byte;
}

std::string text_of(const b::DocumentBuilder& builder) { return {builder.text.begin(), builder.text.end()}; }

TEST(ElementEnd, BlockLines) {
    struct Case {
        const char* name;
        std::uint32_t tag;
        const char* written;
        const char* text;
    };
    const Case cases[] = {
        {"a trailing space goes, one line feed", P_TAG, "ab ", "ab\n"},
        {"a cell keeps its space", TD_TAG, "ab ", "ab \n"},
        {"body writes no line feed", BODY_TAG, "ab ", "ab"},
        {"after a line feed nothing more", DIV_TAG, "ab\n", "ab\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        PageWalkState walk;
        start_block(builder);
        write(builder, walk, c.written);
        ASSERT_TRUE(s::element_end(walk, builder, c.tag));
        EXPECT_EQ(text_of(builder), c.text);
        EXPECT_EQ(builder.groups.depth, 0U);
        EXPECT_EQ(builder.groups.records[0].end, builder.text.size());
    }
}

TEST(ElementEnd, GroupDepthZeroAndInlineLevels) {
    b::DocumentBuilder builder;
    PageWalkState walk;
    builder.push_style(b::LEVEL_BLOCK, b::ParagraphFormat{}, std::nullopt);
    EXPECT_EQ(s::element_end(walk, builder, P_TAG).error(), ConversionError{DllCode{0x8501000F}});

    // An inline level only pops; an `a` clears the link flag; uppercase comes back.
    b::DocumentBuilder inline_builder;
    PageWalkState inline_walk;
    inline_builder.push_style(b::LEVEL_UPPERCASE, std::nullopt, std::nullopt);
    inline_builder.push_style(0, std::nullopt, std::nullopt);
    inline_walk.walk_flags = quorbel::conv::WALK_IN_LINK;
    write(inline_builder, inline_walk, "x ");
    ASSERT_TRUE(s::element_end(inline_walk, inline_builder, 1));
    EXPECT_EQ(text_of(inline_builder), "x ");
    EXPECT_EQ(inline_walk.walk_flags, 0U);
    EXPECT_EQ(inline_walk.text_transform, 2U);
}

b::ParagraphFormat bottom_margin(std::int8_t points) {
    b::ParagraphFormat format{};
    format[b::paragraph::MARGINS + 4] = static_cast<std::uint8_t>(points);
    return format;
}

// An `li` whose last block is a `div` with a bottom margin: the margin is taken back.
// With text after the `div`, it stays.
TEST(ElementEnd, BottomMarginOfTheLastBlockOfAListItem) {
    for (const bool text_after : {false, true}) {
        SCOPED_TRACE(text_after ? "text after the div" : "div last");
        b::DocumentBuilder builder;
        PageWalkState walk;
        start_block(builder);  // li
        start_block(builder, bottom_margin(12));
        write(builder, walk, "x");
        ASSERT_TRUE(s::element_end(walk, builder, DIV_TAG));
        EXPECT_EQ(walk.saved_group.offset, 20U);
        const std::uint32_t with_margin = builder.groups.records[1].paragraph;
        if (text_after) write(builder, walk, "y\n");
        ASSERT_TRUE(s::element_end(walk, builder, LI_TAG));
        EXPECT_EQ(walk.saved_group.offset, b::NONE);
        const std::uint32_t now = builder.groups.records[1].paragraph;
        if (text_after) {
            EXPECT_EQ(now, with_margin);
        } else {
            EXPECT_NE(now, with_margin);
            EXPECT_EQ(builder.paragraph_formats.records[now], b::ParagraphFormat{});
        }
    }
}

// An `li` with a `p` that has a bottom margin and then an empty `div` without one: the `p`'s
// group stays saved through the `div`'s end and the `li` takes its margin back, the `p`'s
// group still followed by the `div`'s.
TEST(ElementEnd, EmptyBlockKeepsTheSavedGroup) {
    b::DocumentBuilder builder;
    PageWalkState walk;
    start_block(builder);  // li
    start_block(builder, bottom_margin(6));
    write(builder, walk, "p");
    ASSERT_TRUE(s::element_end(walk, builder, P_TAG));
    start_block(builder);  // the empty div
    ASSERT_TRUE(s::element_end(walk, builder, DIV_TAG));
    EXPECT_EQ(walk.saved_group.offset, 20U);
    ASSERT_TRUE(s::element_end(walk, builder, LI_TAG));
    EXPECT_EQ(builder.paragraph_formats.records[builder.groups.records[1].paragraph], b::ParagraphFormat{});
    EXPECT_EQ(builder.groups.records[1].next, 40U);
}

// The end of a ruled table puts a bottom rule of 3 on its last cell's group.
TEST(ElementEnd, BottomRuleOfARuledTable) {
    b::DocumentBuilder builder;
    PageWalkState walk;
    walk.table_rules = 0x21;
    start_block(builder);  // table
    start_block(builder);  // td
    write(builder, walk, "c");
    ASSERT_TRUE(s::element_end(walk, builder, TD_TAG));
    EXPECT_EQ(walk.last_cell_group, 20U);
    ASSERT_TRUE(s::element_end(walk, builder, TABLE_TAG));
    EXPECT_EQ(walk.last_cell_group, b::NONE);
    b::ParagraphFormat ruled{};
    ruled[b::paragraph::BOX + 1] = 0x04;  // 0x400
    ruled[b::paragraph::BOX + 2] = 0x04;  // 0x40000
    ruled[b::paragraph::BORDER_WIDTHS + 2] = 3;
    ruled[b::paragraph::BORDER_STYLES + 2] = 4;
    EXPECT_EQ(builder.paragraph_formats.records[builder.groups.records[1].paragraph], ruled);
}

// The end of an inline element while a first-line indent is pending outside a pushed block:
// the block's level is pushed again without the indent.
TEST(ElementEnd, PendingIndentPushedAgainWithoutIt) {
    b::DocumentBuilder builder;
    PageWalkState walk;
    b::ParagraphFormat indented = bottom_margin(6);
    indented[b::paragraph::INDENT] = 12;
    indented[b::paragraph::INDENT_PERCENT] = 5;
    builder.push_style(b::LEVEL_BLOCK | b::LEVEL_UPPERCASE, indented, std::nullopt);
    const b::StyleFrame block = builder.style;
    builder.push_style(0, std::nullopt, std::nullopt);
    walk.walk_flags = quorbel::conv::WALK_INDENT_PENDING | quorbel::conv::WALK_IN_LINK;
    ASSERT_TRUE(s::element_end(walk, builder, 92));  // span
    EXPECT_EQ(builder.style_stack.size(), 1U);
    EXPECT_EQ(builder.style.tag, block.tag);
    EXPECT_EQ(builder.style.character, block.character);
    EXPECT_EQ(builder.paragraph_formats.records[builder.style.paragraph], bottom_margin(6));
    EXPECT_EQ(walk.walk_flags, quorbel::conv::WALK_IN_LINK);
    EXPECT_EQ(walk.text_transform, 2U);

    // With a block format pushed since, nothing is pushed again.
    builder.push_style(0, std::nullopt, std::nullopt);
    walk.walk_flags = quorbel::conv::WALK_INDENT_PENDING | quorbel::conv::WALK_BLOCK_PUSHED;
    const b::StyleFrame now = builder.style_stack.back();
    ASSERT_TRUE(s::element_end(walk, builder, 92));
    EXPECT_EQ(builder.style, now);
    EXPECT_EQ(walk.walk_flags, quorbel::conv::WALK_INDENT_PENDING | quorbel::conv::WALK_BLOCK_PUSHED);
}

}  // namespace
