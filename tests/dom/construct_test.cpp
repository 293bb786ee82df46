#include "dom/construct.hpp"

#include <gtest/gtest.h>

#include <array>

#include "dom/names.hpp"
#include "support/page_tree.hpp"

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using dom::NONE;
using quorbel::test::page_of;

namespace {

struct Case {
    std::string_view name;
    std::string_view markup;
    std::string_view tree;  // page_string of the result
};

void expect_pages(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(page_of(c.markup), c.tree);
    }
}

std::span<const std::uint8_t> text(std::string_view s) { return qf::as_bytes(s); }

}  // namespace

TEST(Construct, BlocksAndInlineElements) {
    const Case cases[] = {
        {"text only", "a b", R"(body("a b"))"},
        {"p closes p", "<p>a<p>b", R"(body(p("a") p("b")))"},
        {"li closes li", "<li>x<li>y", R"(body(li("x") li("y")))"},
        {"dd closes dt", "<dt>x<dd>y", R"(body(dt("x") dd("y")))"},
        {"dt closes dd inside dl", "<dl><dt>a<dd>b<dt>c</dl>d", R"(body(dl(dt("a") dd("b") dt("c")) "d"))"},
        {"li closes a p inside li", "<li>a<p>b<li>c", R"(body(li("a" p("b")) li("c")))"},
        {"p stays in a heading", "<h1>a<p>b", R"(body(h1("a" p("b"))))"},
        {"heading closes heading", "<h1>a<h2>b", R"(body(h1("a") h2("b")))"},
        {"p stays in address", "<address>a<p>b", R"(body(address("a" p("b"))))"},
        {"div closes address", "<address>a<div>b", R"(body(address("a") div("b")))"},
        {"div nests in div", "<div>a<div>b", R"(body(div("a" div("b"))))"},
        {"p end tag", "<p>a</p>b", R"(body(p("a") "b"))"},
        {"p inside b closes nothing inline", "<b>1<p>2</p>3</b>", R"(body(b("1" p("2") "3")))"},
        {"div re-opens b", "<p><b>1<div>2", R"(body(p(b("1")) b(div("2"))))"},
        {"copies nest in order", "<p><b><i>1<div>2", R"(body(p(b(i("1"))) b(i(div("2")))))"},
        {"copies keep attributes", "<p><a href=x>1<div>2",
         R"(body(p(a[href="x"]("1")) a[href="x"](div("2"))))"},
        {"select is not re-opened", "<p><select>1<div>2", R"(body(p(select("1")) div("2")))"},
        {"misnested inline end", "<b>1<i>2</b>3</i>", R"(body(b("1") i(b("2") "3")))"},
        {"misnested end skips tables", "<b><i>1<table></table>2</b>",
         R"(body(b i(b("1") table b("2"))))"},
        {"end tag with nothing open", "<b>a</i>b", R"(body(b("a" "b")))"},
        {"a closes a", "<a href=x>1<a href=y>2", R"(body(a[href="x"]("1") a[href="y"]("2")))"},
        {"option closes option", "<select><option>a<option>b</select>c",
         R"(body(select(option("a") option("b")) "c"))"},
        {"no node for form", "<form action=x><input></form>", "body(input)"},
        {"no node for unknown tags", "<html><foo x=1>a</foo></html>", R"(body("a"))"},
        {"void elements stay out", "<br>a<img src=i>b", R"(body(br "a" img[src="i"] "b"))"},
        {"hr is closed at once", "<p>a<hr>b", R"(body(p("a") hr "b"))"},
        {"hr written with a slash", "<hr/>b", R"(body(hr "b"))"},
    };
    expect_pages(cases);
}

TEST(Construct, Tables) {
    const Case cases[] = {
        {"cell outside a table", "<td>x", R"(body("x"))"},
        {"implicit body and row", "<table><td>x", R"(body(table(tbody(tr(td("x"))))))"},
        {"text after a cell goes where the table is", "<table><tr><td>a</td>b<td>c</table>d",
         R"(body(table(tbody(tr(td("a") td("c")))) "b" "d"))"},
        {"table inside a cell", "<table><td>a<table><td>b</table>c<td>d</table>e",
         R"(body(table(tbody(tr(td("a" table(tbody(tr(td("b")))) "c") td("d")))) "e"))"},
        {"caption", "<table><caption>c</caption>x<tr><td>y</table>z",
         R"(body(table(caption("c") tbody(tr(td("y")))) "x" "z"))"},
        {"column groups", "<table><colgroup><col><col></colgroup><col><tbody><tr><td>a</td></tbody></table>",
         R"(body(table(colgroup(col col) col tbody(tr(td("a"))))))"},
        {"row groups", "<table><thead><tr><th>h<tbody><tr><td>d</table>",
         R"(body(table(thead(tr(th("h"))) tbody(tr(td("d"))))))"},
        {"a new table abandons the open one", "<table><tr><table><td>x",
         R"(body(table(tbody(tr)) table(tbody(tr(td("x"))))))"},
        {"table in a p closes it", "<p>a<table><td>b</table>c", R"(body(p("a") table(tbody(tr(td("b")))) "c"))"},
    };
    expect_pages(cases);

    dom::Builder b;
    ASSERT_TRUE(quorbel::test::build(b, "<table><td>x"));
    EXPECT_EQ(b.list_counts, (std::array<std::uint32_t, 8>{0, 0, 0, 0, 0, 0, 0, 4}));
    EXPECT_EQ(b.table_state.state, 6u);
    EXPECT_EQ(b.table_state.cell, b.current);
}

TEST(Construct, HeadsAndRawElements) {
    const Case cases[] = {
        {"title in a cell", "<table><tr><td><title>t</title>x", R"(title(title("t")) body(table(tbody(tr(td("x"))))))"},
        {"title inside noframes", "<noframes><title>t</title>x</noframes>y", R"(body("y") ~"t" ~"x")"},
        {"script text is detached", "<p>a<script>x</script>b", R"(body(p("a" "b")) ~"x")"},
        {"style and meta anywhere", "<p><style>s</style><meta content=x>a",
         R"(meta(meta[content="x"]) style(style("s")) body(p("a")))"},
        {"two body tags", "<body bgcolor=red>a<body text=blue>b",
         R"(body[bgcolor="red" text="blue"]("a" "b"))"},
        {"map and areas", "<map name=m><area href=a></map><area>", R"(map(map[name="m"](area[href="a"])) body)"},
        {"framesets", "<frameset><frame><frameset><frame></frameset></frameset><frame>",
         "frameset(frameset(frame frameset(frame))) body"},
        {"base and link", "<base href=b><link rel=x>", R"(base(base[href="b"]) link(link[rel="x"]) body)"},
    };
    expect_pages(cases);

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
