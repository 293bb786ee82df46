// Line breaks written into the page text.

#include <gtest/gtest.h>

#include <vector>

#include "css/builder.hpp"
#include "streams.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::streams::line_break;

TEST(LineBreak, WritesTheLineFeedAndRecordsOnlyKindsOtherThanZero) {
    b::DocumentBuilder builder;
    builder.text = {'a', 'b'};
    EXPECT_EQ(line_break(builder, 0), 0u);
    EXPECT_EQ(builder.text, (quorbel_format::Bytes{'a', 'b', '\n'}));
    EXPECT_TRUE(builder.breaks.empty());
    EXPECT_EQ(line_break(builder, 2), 0u);
    EXPECT_EQ(builder.text.size(), 4u);
    // The break of kind 2 begins at byte 3, after "ab" and the first line feed; that first break
    // had kind 0 and left neither an entry nor a count.
    EXPECT_EQ(builder.breaks, (std::vector<b::BreakEntry>{{3, 0, 2}}));
    EXPECT_EQ(builder.page.break_count, 1u);

    // UTF-8: the line feed is one byte; UTF-16LE two.
    builder.document_charset = b::MIB_UTF16LE;
    EXPECT_EQ(line_break(builder, 1), 0u);
    EXPECT_EQ(builder.text.size(), 6u);
    EXPECT_EQ(builder.breaks.back(), (b::BreakEntry{4, 0, 1}));
}

TEST(LineBreak, MovesRunsThatStartAtTheBreak) {
    b::DocumentBuilder builder;
    builder.text = {'x', 'y', 'z'};
    builder.character_runs.open.start = 3;
    builder.paragraph_runs.open.start = 1;
    EXPECT_EQ(line_break(builder, 0), 0u);
    // The character run began at 3, the end of the text, so it moves past the one-byte line feed
    // to 4. The paragraph run began at 1, inside the text, and stays.
    EXPECT_EQ(builder.character_runs.open.start, 4u);
    EXPECT_EQ(builder.paragraph_runs.open.start, 1u);

    // A run at 0 stays where it is.
    b::DocumentBuilder empty;
    EXPECT_EQ(line_break(empty, 1), 0u);
    EXPECT_EQ(empty.character_runs.open.start, 0u);
    EXPECT_EQ(empty.breaks, (std::vector<b::BreakEntry>{{0, 0, 1}}));
}

TEST(LineBreak, AnEncoderWithoutResultWritesNothing) {
    b::DocumentBuilder builder;
    builder.document_charset = 2253;
    builder.text = {'a'};
    builder.character_runs.open.start = 1;
    // With a working encoder, kind 3 would add an entry and the run at 1 would move, so the
    // unchanged values show that a failed encoding leaves none of these changes behind.
    EXPECT_EQ(line_break(builder, 3), 0xFFFFFFFFu);
    EXPECT_EQ(builder.text.size(), 1u);
    EXPECT_TRUE(builder.breaks.empty());
    EXPECT_EQ(builder.character_runs.open.start, 1u);
}

}  // namespace
