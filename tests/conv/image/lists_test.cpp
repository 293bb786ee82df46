// List markers: their texts and bullet kinds, the item counters of nested lists, and what an
// item writes into the page text.

#include "conv/image/lists.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/syntax/properties.hpp"
#include "support/bytes.hpp"
#include "support/computed_style.hpp"
#include "support/style_walk.hpp"
#include "support/tag_page.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace css = quorbel::css;
namespace image = quorbel::conv::image;
namespace ls = quorbel::conv::image::list_style;
using quorbel::test::StyleMaker;
using quorbel::test::TagPage;

// Folds both forms of a marker, a bullet kind or a text, into one string, so that a single table
// can hold the expected results of each.
std::string marker_text(std::uint32_t type, std::int32_t counter) {
    const image::Marker m = image::marker_for(type, counter);
    if (const auto* bullet = std::get_if<image::Bullet>(&m)) return "bullet " + std::to_string(bullet->kind);
    return std::get<std::string>(m);
}

TEST(ListMarkers, TextsAndBulletKinds) {
    struct Case {
        std::uint32_t type;
        std::int32_t counter;
        const char* marker;
    };
    // Roman numbers above 3999 stay at "MMMM", and 0 falls back to the decimal "0.". Letters count
    // without a zero digit: 28 is 1 * 26 + 2, so "ab"; 702 is 26 * 26 + 26, so "zz"; 703 starts
    // "aaa"; 0 gives "a." like 1. A leading-zero type writes no zero, and types without a text of
    // their own, known or not, become the disc, kind 3.
    const std::vector<Case> cases = {
        {ls::UPPER_ROMAN, 3999, "MMMCMXCIX."},
        {ls::UPPER_ROMAN, 4000, "MMMM."},
        {ls::UPPER_ROMAN, 123456, "MMMM."},
        {ls::UPPER_ROMAN, 49, "XLIX."},
        {ls::UPPER_ROMAN, 1994, "MCMXCIV."},
        {ls::UPPER_ROMAN, 888, "DCCCLXXXVIII."},
        {ls::UPPER_ROMAN, 1, "I."},
        {ls::UPPER_ROMAN, 0, "0."},
        {ls::LOWER_ROMAN, 49, "xlix."},
        {ls::LOWER_ROMAN, 4000, "mmmm."},
        {ls::LOWER_ROMAN, 0, "0."},
        {ls::LOWER_ALPHA, 1, "a."},
        {ls::LOWER_ALPHA, 26, "z."},
        {ls::LOWER_ALPHA, 27, "aa."},
        {ls::LOWER_ALPHA, 28, "ab."},
        {ls::LOWER_ALPHA, 52, "az."},
        {ls::LOWER_ALPHA, 53, "ba."},
        {ls::LOWER_ALPHA, 702, "zz."},
        {ls::LOWER_ALPHA, 703, "aaa."},
        {ls::LOWER_ALPHA, 0, "a."},
        {ls::UPPER_ALPHA, 28, "AB."},
        {ls::UPPER_ALPHA, 703, "AAA."},
        {ls::DECIMAL, 0, "0."},
        {ls::DECIMAL, 1234567, "1234567."},
        {ls::DECIMAL_LEADING_ZERO, 7, "7."},
        {ls::DISC, 1, "bullet 3"},
        {ls::CIRCLE, 1, "bullet 4"},
        {ls::SQUARE, 1, "bullet 5"},
        {ls::LOWER_GREEK, 1, "bullet 3"},
        {ls::LOWER_LATIN, 1, "bullet 3"},
        {12, 1, "bullet 3"},  // upper-latin
        {20, 1, "bullet 3"},  // katakana-iroha
        {0, 1, "bullet 3"},   // none given
        {99, 1, "bullet 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.counter));
        EXPECT_EQ(marker_text(c.type, c.counter), c.marker);
    }
}

// A style with a list marker of the type, inside (own_line false) or outside.
css::ComputedStyle list_style(std::uint32_t type, bool own_line = false) {
    StyleMaker s;
    s.word(css::slot::LIST_STYLE_TYPE, css::kind::LIST_STYLE, type);
    // For an inside marker the position slot is left untouched, so these styles also show that a
    // style without a position puts the marker in the line.
    if (own_line) s.word(css::slot::LIST_STYLE_POSITION, css::kind::POSITION_WORD, css::POSITION_OUTSIDE);
    return s.style;
}

TEST(ListCounters, NumberTheItemsOfEachList) {
    struct Case {
        const char* label;
        const char* markup;
        const char* text;
    };
    // A start or value of 0 acts as if none were given, so the first item is 1. Among repeated
    // start attributes "x" and the empty one are passed over and 9 replaces 3. In the nested case
    // the outer counter stands at 2 when the inner list opens, the inner one counts 1 and 2, and
    // the outer goes on with 3.
    const std::vector<Case> cases = {
        {"start 5", "<ol start=5><li>a</li><li>b</li><li>c</li></ol>", "5. a6. b7. c"},
        {"start 0", "<ol start=0><li>a</li><li>b</li></ol>", "1. a2. b"},
        {"value 0", "<ol><li value=0>a</li><li>b</li></ol>", "1. a2. b"},
        {"value 7", "<ol><li>a</li><li value=7>b</li><li>c</li></ol>", "1. a7. b8. c"},
        {"the last number counts", "<ol start=3 start=x start=9 start=\"\"><li>a</li></ol>", "9. a"},
        {"a word after the number", "<ol start=\" 4 x\"><li>a</li></ol>", "4. a"},
        {"a length is no number", "<ol start=3px><li>a</li></ol>", "1. a"},
        {"nested lists resume the outer counter",
         "<ol><li>a</li><li>b<ol><li>c</li><li>d</li></ol></li><li>e</li></ol>", "1. a2. b1. c2. d3. e"},
        {"items outside a list count on the page", "<li>a</li><ol><li>b</li></ol><li>c</li>", "1. a1. b2. c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TagPage p(c.markup);
        // One style serves the whole page, with the marker in the line and nothing that breaks
        // lines, which is why the items run together in the expected texts.
        p.style = list_style(ls::DECIMAL);
        EXPECT_EQ(p.walk(), "ok");
        EXPECT_EQ(p.text(), c.text);
        // Each list end must undo its start: a depth or a saved state left over would give later
        // items the wrong counter.
        EXPECT_EQ(p.state.list_depth, 0U);
        EXPECT_TRUE(p.state.list_saves.empty());
    }
}

// A page read, styled under html40.css and walked with its style and tag handlers: the
// converter's text and breaks.
std::string walked(std::string_view html, std::vector<b::BreakEntry>* breaks = nullptr) {
    // A failure in either stage comes back as a string starting with "error: ", so the caller's
    // comparison fails and shows the reason.
    quorbel::test::StyledPage styled;
    if (auto r = quorbel::test::style_page(styled, html); !r) return "error: " + quorbel_format::to_text(r.error());
    quorbel::conv::Converter converter(quorbel::ListOptions::defaults());
    if (auto r = quorbel::test::walk_page(styled, converter); !r) return "error: " + quorbel_format::to_text(r.error());
    // Copied out because the converter and its builder end with this function.
    if (breaks != nullptr) *breaks = converter.builder.breaks;
    return {converter.builder.text.begin(), converter.builder.text.end()};
}

TEST(ListCounters, AReadAndStyledPageNumbersItsItemsFromTheStart) {
    // The li elements have no end tags, so this also relies on the reader closing them. Unlike the
    // pages above, each item ends in a line feed, as the style sheet is now applied.
    EXPECT_EQ(walked("<ol start=\"5\"><li>a<li>b<li>c</ol>"), "5. a\n6. b\n7. c\n");

    // html40.css gives the items of an unordered list discs.
    std::vector<b::BreakEntry> breaks;
    // The first bullet is the line feed at 0, followed by a space, "a" and the line feed that ends
    // the item at 3; the second bullet is therefore at 4. Those two positions are what the break
    // records hold, each with kind 3. The line feeds that end the items have no record.
    EXPECT_EQ(walked("<ul><li>a<li>b</ul>", &breaks), "\n a\n\n b\n");
    EXPECT_EQ(breaks, (std::vector<b::BreakEntry>{{0, 0, 3}, {4, 0, 3}}));
}

TEST(ListCounters, AListSavesAndRestoresTheMarkerBitsAndTheCounter) {
    TagPage p("<ul></ul>");
    // Values that differ from the zeros a new list starts with, so that saving, clearing and
    // restoring can be told apart.
    p.state.list_flags = 3;
    p.state.item_counter = 41;
    // An end at depth 0 changes nothing.
    EXPECT_EQ(p.run(p.element(0), true), "ok");
    EXPECT_EQ(p.state.list_flags, 3U);
    EXPECT_EQ(p.state.item_counter, 41);
    EXPECT_EQ(p.run(p.element(0)), "ok");
    // Opening a list clears the flags and the counter, so its first item is number 1 whatever came
    // before.
    EXPECT_EQ(p.state.list_flags, 0U);
    EXPECT_EQ(p.state.item_counter, 0);
    EXPECT_EQ(p.state.list_depth, 1U);
    // The saved pair is the flags and then the counter, as they stood before the list was opened.
    EXPECT_EQ(p.state.list_saves, (std::vector<quorbel::conv::ListSave>{{3, 41}}));
    EXPECT_EQ(p.run(p.element(0), true), "ok");
    EXPECT_EQ(p.state.list_flags, 3U);
    EXPECT_EQ(p.state.item_counter, 41);
    EXPECT_EQ(p.state.list_depth, 0U);

    // A depth without saved state.
    p.state.list_depth = 1;
    // The depth was raised by hand with nothing saved. The end refuses, yet the depth has already
    // been lowered, so a refusal here does change the state.
    EXPECT_EQ(p.run(p.element(0), true), "FUN_1001ff50: a list closing with no saved state at conv+0x50");
    EXPECT_EQ(p.state.list_depth, 0U);
}

TEST(ListItems, WithoutMarkerOnlyCount) {
    TagPage p("<li></li><li></li><li></li>");
    StyleMaker none;
    // Two ways to have no marker are tried: a list style whose kind is NONE, and below it a style
    // with no list words at all.
    none.word(css::slot::LIST_STYLE_TYPE, css::kind::NONE, 0);
    p.style = none.style;
    EXPECT_EQ(p.run(p.element(0)), "ok");
    p.style = StyleMaker{}.style;
    EXPECT_EQ(p.run(p.element(1)), "ok");
    EXPECT_EQ(p.text(), "");
    EXPECT_TRUE(p.builder.breaks.empty());
    p.style = list_style(ls::DECIMAL);
    EXPECT_EQ(p.run(p.element(2)), "ok");
    // The first two items wrote nothing but moved the counter on, so the first visible marker is
    // 3.
    EXPECT_EQ(p.text(), "3. ");
}

TEST(ListItems, BulletsAreALineFeedWithABreakRecordAndLeaveTheRuns) {
    struct Case {
        const char* label;
        std::uint32_t type;
        std::uint32_t kind;
    };
    for (const Case& c : {Case{"disc", ls::DISC, 3}, Case{"circle", ls::CIRCLE, 4}, Case{"square", ls::SQUARE, 5},
                          Case{"lower-greek", ls::LOWER_GREEK, 3}, Case{"none given", 0, 3}}) {
        SCOPED_TRACE(c.label);
        TagPage p("<li></li>");
        // Two bytes of earlier text put the bullet at position 2, so a break position that was
        // merely left at zero would be noticed.
        p.builder.text = quorbel::test::bytes_of("ab");
        // The open character run starts exactly where the bullet will go. Its start must still be
        // 2 afterwards: the bullet does not push the run along.
        p.builder.character_runs.open.start = 2;
        p.style = list_style(c.type);
        EXPECT_EQ(p.run(p.element(0)), "ok");
        EXPECT_EQ(p.text(), "ab\n ");
        // The line feed in the text only holds the place of the bullet; the break record at the
        // same position says by its kind which bullet it is.
        EXPECT_EQ(p.builder.breaks, (std::vector<b::BreakEntry>{{2, 0, c.kind}}));
        EXPECT_EQ(p.builder.page.break_count, 1U);
        EXPECT_EQ(p.builder.character_runs.open.start, 2U);
        EXPECT_EQ(p.state.last_byte, 32);  // after the space
        // For a marker in the line the item's end adds nothing; text and bullet were complete at
        // its start.
        EXPECT_EQ(p.run(p.element(0), true), "ok");
        EXPECT_EQ(p.text(), "ab\n ");
    }
}

TEST(ListItems, AMarkerOnALineOfItsOwn) {
    TagPage p("<li></li><li></li>");
    p.builder.text = quorbel::test::bytes_of("ab");
    p.builder.character_runs.open.start = 2;
    p.style = list_style(ls::UPPER_ROMAN, true);
    EXPECT_EQ(p.run(p.element(0)), "ok");
    EXPECT_EQ(p.text(), "ab\nI.\n");
    // The marker stands between two line feeds with records of their own: kind 1 at 2 opens its
    // line and kind 2 at 5 closes it.
    EXPECT_EQ(p.builder.breaks, (std::vector<b::BreakEntry>{{2, 0, 1}, {5, 0, 2}}));
    EXPECT_EQ(p.builder.page.break_count, 2U);
    EXPECT_EQ(p.state.last_byte, 10);
    EXPECT_EQ(p.builder.character_runs.open.start, 2U);
    // The bullets leave a run that starts where they are written.
    p.builder.character_runs.open.start = 6;

    p.style = list_style(ls::SQUARE, true);
    EXPECT_EQ(p.run(p.element(1)), "ok");
    // The text was 6 bytes long, and three line feeds follow at 6, 7 and 8: the opening break, the
    // bullet of kind 5 and the closing break. No space is written after a bullet on its own line.
    EXPECT_EQ(p.text(), "ab\nI.\n\n\n\n");
    EXPECT_EQ(p.builder.breaks, (std::vector<b::BreakEntry>{{2, 0, 1}, {5, 0, 2}, {6, 0, 1}, {7, 0, 5}, {8, 0, 2}}));
    EXPECT_EQ(p.builder.character_runs.open.start, 6U);

    // Outside markers need both words: the position kind and the value outside.
    StyleMaker inside;
    inside.word(css::slot::LIST_STYLE_TYPE, css::kind::LIST_STYLE, ls::DECIMAL);
    inside.word(css::slot::LIST_STYLE_POSITION, css::kind::POSITION_WORD, css::POSITION_INSIDE);
    TagPage q("<li></li>");
    q.style = inside.style;
    EXPECT_EQ(q.run(q.element(0)), "ok");
    EXPECT_EQ(q.text(), "1. ");
}

TEST(ListItems, RefusalsAndEncoding) {
    const std::string builder_text =
        "FUN_1001fa70: a builder slot met a case whose code is not established (css/builder)";
    // A marker image refuses before anything is written; the item has counted.
    TagPage image("<li></li>");
    StyleMaker s;
    s.word(css::slot::LIST_STYLE_TYPE, css::kind::LIST_STYLE, ls::DECIMAL);
    // Only the kind of the slot is set, which is enough to select the image branch; the decimal
    // type beside it is not used as a fallback.
    s.style.kinds[css::slot::LIST_STYLE_IMAGE] = css::kind::ADDRESS;
    image.style = s.style;
    EXPECT_EQ(image.run(image.element(0)),
              "FUN_1001fa70: list-style-image: the image branch (conv+0x58, builder slot +0x3c), B16");
    EXPECT_EQ(image.text(), "");
    // Counting comes before the marker is chosen, so the number is used up even when the item is
    // refused.
    EXPECT_EQ(image.state.item_counter, 1);

    // A charset without encoder: nothing of the marker is appended.
    for (const bool own_line : {false, true}) {
        // Text and bullet, in the line and on a line of its own, are written by different steps,
        // so each pairing has to show that it fails before its first byte or break record.
        for (const std::uint32_t type : {ls::DECIMAL, ls::DISC}) {
            SCOPED_TRACE(std::to_string(type) + (own_line ? " own line" : ""));
            TagPage p("<li></li>");
            p.builder.document_charset = 2253;
            p.style = list_style(type, own_line);
            EXPECT_EQ(p.run(p.element(0)), builder_text);
            EXPECT_EQ(p.text(), "");
            EXPECT_TRUE(p.builder.breaks.empty());
        }
    }

    // The marker in the document charset.
    TagPage wide("<li></li>");
    wide.builder.document_charset = b::MIB_UTF16LE;
    wide.style = list_style(ls::LOWER_ALPHA);
    EXPECT_EQ(wide.run(wide.element(0)), "ok");
    // The marker "a. " is three characters of two bytes each, low byte first. The explicit length
    // 6 is needed because the string would otherwise end at its first zero byte.
    EXPECT_EQ(wide.text(), std::string("a\0.\0 \0", 6));
}

}  // namespace
