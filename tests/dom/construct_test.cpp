#include "dom/construct.hpp"

#include <gtest/gtest.h>

#include <array>

#include "dom/names.hpp"
#include "support/page_cases.hpp"
#include "support/page_tree.hpp"

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using dom::NONE;
using quorbel::test::BLOCK_CASES;
using quorbel::test::HEAD_CASES;
using quorbel::test::page_of;
using quorbel::test::REOPEN_CASES;
using quorbel::test::TABLE_CASES;

namespace {

void expect_pages(std::span<const quorbel::test::PageCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(page_of(c.markup), c.tree);
    }
}

std::span<const std::uint8_t> text(std::string_view s) { return qf::as_bytes(s); }

}  // namespace

TEST(Construct, BlocksAndInlineElements) {
    expect_pages(BLOCK_CASES);
}

// Inline elements left open across blocks, copies nested in copies, misnested end tags among
// the copies, cells and selects on the way: the trees pinned here were made by the plain climb
// over parents that the construction's searches upwards replace.
TEST(Construct, ReopenedInlineElements) {
    expect_pages(REOPEN_CASES);
}

TEST(Construct, Tables) {
    expect_pages(TABLE_CASES);

    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "<table><td>x"));
    EXPECT_EQ(b.list_counts, (std::array<std::uint32_t, 8>{0, 0, 0, 0, 0, 0, 0, 4}));
    EXPECT_EQ(b.table_state.state, 6u);
    EXPECT_EQ(b.table_state.cell, b.current);
}

TEST(Construct, HeadsAndRawElements) {
    expect_pages(HEAD_CASES);

    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "<title>t</title><style>s</style><meta><meta><frameset><frame><map><area><p>"));
    EXPECT_EQ(b.list_counts, (std::array<std::uint32_t, 8>{1, 2, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(b.raw_tag, 0u);
}

TEST(Construct, Flags) {
    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "<form id=f>"));  // no node, still counted as an id
    EXPECT_EQ(b.flags, 8u);

    // <body> after a recorded <meta> charset asks for the second pass; either bit alone does not.
    for (const std::uint32_t flags : {2u, 4u, 6u}) {
        SCOPED_TRACE(flags);
        dom::Builder page;
        page.flags = flags;
        const auto r = dom::start_tag(page, dom::TAG_BODY);
        if (flags == 6) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), qf::ConversionError{qf::DllCode{0x83050003u}});
        } else {
            EXPECT_TRUE(r);
            EXPECT_EQ(page.last_node, 7u);
        }
    }
}

TEST(Construct, AttributeChunks) {
    dom::Builder b;
    ASSERT_TRUE(dom::start_tag(b, dom::tag_code("img")));
    ASSERT_TRUE(dom::begin_attribute(b, "alt", dom::attribute_code("alt")));
    ASSERT_TRUE(dom::attribute_chunk_8bit(b, text("caf\xE9 ")));
    const std::uint32_t wide[] = {0x263A};
    ASSERT_TRUE(dom::attribute_chunk_wide(b, wide));
    dom::end_attribute(b);

    const qf::ConversionError outside8 = qf::PortRefusal{"FUN_10077b80", "a value outside an attribute (+0x86c = -1)"};
    const qf::ConversionError outside16 = qf::PortRefusal{"FUN_10077cc0", "a value outside an attribute (+0x86c = -1)"};
    const qf::ConversionError beyond = qf::PortRefusal{"FUN_10077cc0", "a character >= 0x200000 (forms not read)"};
    EXPECT_EQ(dom::attribute_chunk_8bit(b, text("x")).error(), outside8);
    EXPECT_EQ(dom::attribute_chunk_wide(b, wide).error(), outside16);
    ASSERT_TRUE(dom::after_start_tag(b));
    EXPECT_EQ(quorbel::test::page_string(b), R"(body(img[alt="caf\xC3\xA9 \xE2\x98\xBA"]))");

    ASSERT_TRUE(dom::start_tag(b, dom::tag_code("img")));
    ASSERT_TRUE(dom::begin_attribute(b, "alt", dom::attribute_code("alt")));
    const std::uint32_t too_high[] = {0x41, 0x200000};
    EXPECT_EQ(dom::attribute_chunk_wide(b, too_high).error(), beyond);
    const std::uint32_t highest[] = {0x1FFFFF};
    EXPECT_TRUE(dom::attribute_chunk_wide(b, highest));

    // A tag that made no node stores nothing and refuses nothing.
    ASSERT_TRUE(dom::start_tag(b, dom::tag_code("form")));
    EXPECT_TRUE(dom::attribute_chunk_8bit(b, text("x")));
    EXPECT_TRUE(dom::attribute_chunk_wide(b, too_high));
}

TEST(Construct, TextGoesWhereTheRawElementsSay) {
    dom::Builder b;
    // A flush while raw text is open without a raw element is dropped.
    b.raw_open = 1;
    ASSERT_TRUE(dom::flush_8bit(b, text("lost")));
    EXPECT_EQ(b.nodes.size(), 8u);
    b.raw_open = 0;
    // A flush of no characters with no open text makes an empty text node.
    ASSERT_TRUE(dom::flush_8bit(b, {}));
    ASSERT_TRUE(dom::flush_8bit(b, text("a")));
    EXPECT_EQ(quorbel::test::page_string(b), R"(body("a"))");
    EXPECT_EQ(b.nodes.size(), 9u);
}

// An inline end tag that finds no child to re-apply its element to ends the page. The rules
// never leave text after the branch that holds `current`; the fixture sets that state by hand.
TEST(Construct, InlineEndWithoutChildFails) {
    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "<b><i><u></u>t"));
    EXPECT_EQ(quorbel::test::tree_string(b), R"(body(b(i(u "t"))))");
    b.current = 10;  // the u, before the text
    const auto r = dom::end_tag(b, dom::tag_code("b"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), qf::ConversionError{qf::DllCode{0x80000000u}});
}
