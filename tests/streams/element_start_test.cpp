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
    EXPECT_EQ(builder.style, (b::StyleFrame{0, before.paragraph, before.character}));
    PageWalkState walk;
    ASSERT_TRUE(s::element_end(walk, builder, 0));
    EXPECT_EQ(builder.style, before);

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
    EXPECT_EQ(builder.paragraph_formats.records[builder.style.paragraph], b::ParagraphFormat{});
    EXPECT_EQ(builder.style.tag, 0U);
    EXPECT_EQ(walk.text_transform, 0U);
}

}  // namespace
