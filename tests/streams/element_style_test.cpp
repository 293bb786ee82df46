#include "streams/element_style.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "css/builder/formats.hpp"
#include "css/engine.hpp"
#include "dom/names.hpp"
#include "quorbel_format/error.hpp"
#include "support/style_walk.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace css = quorbel::css;
namespace qf = quorbel_format;
namespace s = quorbel::streams;
using quorbel::conv::PageWalkState;
using quorbel::test::StyledPage;
using quorbel::test::walk_of;

const qf::ConversionError UNESTABLISHED =
    qf::PortRefusal{"FUN_10022e30", "a builder slot met a case whose code is not established (css/builder)"};

TEST(ElementStyle, HandledTags) {
    EXPECT_FALSE(s::has_style_handler(0));
    EXPECT_TRUE(s::has_style_handler(1));     // a
    EXPECT_TRUE(s::has_style_handler(16));    // br
    EXPECT_FALSE(s::has_style_handler(24));   // comment
    EXPECT_TRUE(s::has_style_handler(110));   // var
    EXPECT_FALSE(s::has_style_handler(113));  // _saved_from_url
    EXPECT_FALSE(s::has_style_handler(114));
    int handled = 0;
    for (std::uint32_t tag = 0; tag < 200; ++tag) handled += s::has_style_handler(tag) ? 1 : 0;
    EXPECT_EQ(handled, 63);
}

// Pages walked with the style handler at every start and end, printed whole.
TEST(ElementStyle, Pages) {
    struct Case {
        const char* name;
        const char* html;
        const char* sheet;
        const char* printed;
    };
    const Case cases[] = {
        {"display none runs the plain start: the text is still there",
         "<span style='display:none'>x</span>", "",
         "text \"x\"\nP0\nC0 size=10\nG0 0-1 P0 depth=0 kind=0\n"},
        {"a br styled inline does nothing", "a<br>b", "",
         "text \"ab\"\nP0\nC0 size=10\nG0 0-2 P0 depth=0 kind=0\n"},
        {"a br styled as a block is a block", "a<br>b", "br { display: block }",
         "text \"a\\x0Ab\"\nP0\nC0 size=10\nG0 0-3 P0 depth=0 kind=1\nG20 2-2 P0 depth=1 kind=0\n"},
        // The top margin is not allowed (walk flag 1 clear); 1.33em at 10 is 13. The last `p`'s
        // bottom margin goes at the end of body; its left margin is 10 + 5 + 3.
        {"cumulative margins",
         "<p>a <b>b</b></p><div style='margin-left:10pt;padding-left:5pt'><p style='margin-left:3pt'>c</p></div>",
         "",
         "text \"a b\\x0Ac\\x0A\"\n"
         "P0\n"
         "P1 margins=0/0,0/0,13/0,0/0\n"
         "P2 box=0x80 margins=0/0,0/0,0/0,10/0 paddings=0/0,0/0,0/0,5/0\n"
         "P3 margins=0/0,0/0,13/0,18/0\n"
         "P4 margins=0/0,0/0,0/0,18/0\n"
         "C0 size=10\n"
         "C1 flags=0x200 size=10\n"
         "G0 0-6 P0 depth=0 kind=1\n"
         "G20 0-4 P1 depth=1 kind=0 next=40\n"
         "G40 4-6 P2 depth=1 kind=1\n"
         "G60 4-6 P4 depth=2 kind=0\n"},
        // html40.css centres `hr`; its margins become 3 and its line height 1, its size 0.
        {"hr", "<hr>", "",
         "text \"\"\n"
         "P0\n"
         "P1 flags=0x401 margins=3/0,0/0,3/0,0/0 line=1\n"
         "P2 flags=0x401 margins=3/0,0/0,0/0,0/0 line=1\n"
         "C0 size=10\n"
         "C1 size=0\n"
         "G0 0-0 P0 depth=0 kind=1\n"
         "G20 0-0 P2 depth=1 kind=0\n"},
        // `pre`: preformatted, its trailing space removed at its end; monospace is left out
        // inside preformatted text.
        {"pre", "<pre>a </pre>", "",
         "text \"a\\x0A\"\n"
         "P0\n"
         "P1 flags=0x8 margins=0/0,0/0,10/0,0/0\n"
         "P2 flags=0x8\n"
         "C0 size=10\n"
         "G0 0-2 P0 depth=0 kind=1\n"
         "G20 0-2 P2 depth=1 kind=0\n"},
        // The table and its parts take the div's background; the caption does not, and its
        // group keeps always.
        {"backgrounds inherited by table parts, not by a caption",
         "<div style='background-color:#102030'><table><caption>c</caption><tr><td>x</td></tr></table></div>", "",
         "text \"c\\x0Ax\\x0A\"\n"
         "P0\n"
         "P1 box=0x2 background=102030\n"
         "P2 flags=0x1\n"
         "C0 size=10\n"
         "C1 size=10 box=0x2 background=102030\n"
         "G0 0-4 P0 depth=0 kind=1\n"
         "G20 0-4 P1 depth=1 kind=1\n"
         "G40 0-4 P1 depth=2 kind=1\n"
         "G60 0-2 P2 depth=3 kind=2 next=80\n"
         "G80 2-4 P1 depth=3 kind=1\n"
         "G100 2-4 P1 depth=4 kind=1\n"
         "G120 2-4 P1 depth=5 kind=0\n"},
        {"font sizes: 150% of 12, then 1.5em of 12",
         "<div style='font-size:12pt'><p style='font-size:150%;margin:0'>a</p>"
         "<p style='font-size:1.5em;margin:0'>b</p></div>",
         "",
         "text \"a\\x0Ab\\x0A\"\n"
         "P0\n"
         "C0 size=10\n"
         "C1 size=12\n"
         "C2 size=18\n"
         "G0 0-4 P0 depth=0 kind=1\n"
         "G20 0-4 P0 depth=1 kind=1\n"
         "G40 0-2 P0 depth=2 kind=0 next=60\n"
         "G60 2-4 P0 depth=2 kind=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk_of(c.html, c.sheet), c.printed);
    }
}

// A ruled table of two rows of two cells: top rules 3, 2, 2 and 1, and a bottom rule of 3 on
// the last cell.
TEST(ElementStyle, RuledTable) {
    StyledPage styled;
    ASSERT_TRUE(quorbel::test::style_page(
        styled, "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>"));
    PageWalkState walk;
    walk.table_rules = quorbel::conv::TABLE_RULES_RULED;
    b::DocumentBuilder builder;
    ASSERT_TRUE(quorbel::test::walk_page(styled, walk, builder));
    EXPECT_EQ(quorbel::test::formats_of(builder),
              "text \"a\\x0Ab\\x0Ac\\x0Ad\\x0A\"\n"
              "P0\n"
              "P1 box=0x10100 borders=3,0,0,0 styles=4,0,0,0\n"
              "P2 box=0x10100 borders=2,0,0,0 styles=4,0,0,0\n"
              "P3 box=0x10100 borders=1,0,0,0 styles=4,0,0,0\n"
              "P4 box=0x50500 borders=1,0,3,0 styles=4,0,4,0\n"
              "C0 size=10\n"
              "G0 0-8 P0 depth=0 kind=1\n"
              "G20 0-8 P0 depth=1 kind=1\n"
              "G40 0-8 P0 depth=2 kind=1\n"
              "G60 0-4 P0 depth=3 kind=1 next=120\n"
              "G80 0-2 P1 depth=4 kind=0 next=100\n"
              "G100 2-4 P2 depth=4 kind=0\n"
              "G120 4-8 P0 depth=3 kind=1\n"
              "G140 4-6 P2 depth=4 kind=0 next=160\n"
              "G160 6-8 P4 depth=4 kind=0\n");
    EXPECT_EQ(walk.last_cell_group, b::NONE);
}

// The first element of the tag code from the body.
std::uint32_t first(const StyledPage& styled, std::uint32_t tag) {
    for (std::uint32_t n = quorbel::dom::HEAD_BODY; n < styled.page.nodes.size(); ++n)
        if (styled.page.nodes[n].payload.tag == tag) return n;
    ADD_FAILURE() << "no element " << tag;
    return 0;
}

TEST(ElementStyle, WithoutAValidStyle) {
    constexpr std::uint32_t P = 78, BR = 16;
    StyledPage styled;
    ASSERT_TRUE(quorbel::test::style_page(styled, "<p>a<br>b</p>"));
    const std::uint32_t p = first(styled, P), br = first(styled, BR);
    struct Case {
        const char* name;
        std::uint32_t handle;
        std::uint32_t slot_count;
    };
    const std::uint32_t handle = styled.styles[p].handle;
    const Case cases[] = {
        {"a handle between entries", handle + 1, 80},
        {"a handle past the table", styled.engine.styles.handle_end(), 80},
        {"a parent area without its slot count", handle, 79},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        styled.styles[p].handle = c.handle;
        styled.styles[br].handle = c.handle;
        styled.engine.parent_area.slot_count = c.slot_count;
        PageWalkState walk;
        b::DocumentBuilder builder;
        EXPECT_EQ(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, p, P, false).error(),
                  UNESTABLISHED);
        EXPECT_TRUE(builder.style_stack.empty());
        // The end of a `br` looks its style up; the end of another element does not.
        EXPECT_EQ(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, br, BR, true).error(),
                  UNESTABLISHED);
        EXPECT_TRUE(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, p, P, true));
    }
    // Not styled, and outside the element styles.
    styled.engine.parent_area.slot_count = 80;
    styled.styles[p] = {0, handle};
    PageWalkState walk;
    b::DocumentBuilder builder;
    EXPECT_EQ(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, p, P, false).error(),
              UNESTABLISHED);
    EXPECT_EQ(s::element_style(walk, builder, styled.engine, styled.page, styled.styles,
                               static_cast<std::uint32_t>(styled.styles.size()), P, false)
                  .error(),
              UNESTABLISHED);
}

// The tag handlers read the style the last styled element took into the parent area: an
// element without a valid style leaves it as it was.
TEST(ElementStyle, ParentStyleIsTheLastElementsStyle) {
    constexpr std::uint32_t P = 78, EM = quorbel::dom::tag_of("em");
    StyledPage styled;
    ASSERT_TRUE(quorbel::test::style_page(styled, "<p style='margin-left: 3pt'>a <em>b</em></p>"));
    const std::uint32_t p = first(styled, P), em = first(styled, EM);
    const auto stored = [&](std::uint32_t element) { return styled.engine.styles.find(styled.styles[element].handle)->style; };
    ASSERT_NE(stored(p), stored(em));
    EXPECT_EQ(styled.engine.parent_style(), css::ComputedStyle{});  // nothing taken yet
    PageWalkState walk;
    b::DocumentBuilder builder;
    ASSERT_TRUE(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, p, P, false));
    EXPECT_EQ(styled.engine.parent_style(), stored(p));
    ASSERT_TRUE(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, em, EM, false));
    EXPECT_EQ(styled.engine.parent_style(), stored(em));
    styled.styles[p].handle += 1;
    EXPECT_FALSE(s::element_style(walk, builder, styled.engine, styled.page, styled.styles, p, P, false));
    EXPECT_EQ(styled.engine.parent_style(), stored(em));
    // A new page drops the stored styles, but what the element streams took last stays the
    // parent area's style until the new page's elements take their own.
    const css::ComputedStyle taken = stored(em);
    const std::uint32_t em_handle = styled.styles[em].handle;
    styled.engine.start_page();
    EXPECT_EQ(styled.engine.styles.find(em_handle), nullptr);
    EXPECT_EQ(styled.engine.parent_style(), taken);
}

TEST(ElementStyle, FontFamilyListOutsideStreamA) {
    StyledPage styled;
    ASSERT_TRUE(quorbel::test::style_page(styled, "<p style='font-family: x, serif'>a</p>"));
    styled.engine.context.a.bytes.resize(styled.engine.context.a.bytes.size() - 1);
    PageWalkState walk;
    b::DocumentBuilder builder;
    const auto walked = quorbel::test::walk_page(styled, walk, builder);
    ASSERT_FALSE(walked);
    EXPECT_EQ(walked.error(), (qf::ConversionError{qf::PortRefusal{
                                  "FUN_10021a80", "a failed read of the font-family list, met by the original only "
                                                  "on the paths of FUN_10021d90"}}));
    EXPECT_EQ(builder.style_stack.size(), 1U);  // the body's level alone
}

TEST(ElementStyle, GenericFamiliesAndLinks) {
    // serif and fantasy from the list (a named family adds nothing); an `a` with href is a link
    // until its end; an `a` without href is not.
    EXPECT_EQ(walk_of("<span style='font-family: x, serif, fantasy'>a</span><a href=u>b</a><a>c</a>"),
              "text \"abc\"\n"
              "P0\n"
              "C0 size=10\n"
              "C1 flags=0xA000 size=10\n"
              "C2 flags=0x410 size=10 box=0x1 colour=2040A0\n"
              "G0 0-3 P0 depth=0 kind=0\n");
}

}  // namespace
