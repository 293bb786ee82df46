// The cascade of the style engine: selector matching on read pages, the weighing of rules,
// inheritance, presentational attributes and the style table's handles.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "dom/names.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"

namespace {

namespace css = quorbel::css;
namespace dom = quorbel::dom;
namespace qf = quorbel_format;

struct Styled {
    css::RuleEngine engine;
    dom::Builder page;
    std::vector<css::NodeStyle> records;
    std::string result;  // "ok" or the error's text
};

// Registers the sheets of one page as the conversion does (html40.css when asked, the linked
// sheets in order, then a <style> text), reads the page with the page reader and styles it.
void style_page(Styled& s, std::string_view html, const std::vector<std::string_view>& linked,
                std::string_view style_text, bool with_html40) {
    s.engine.start_page();
    if (with_html40) {
        const auto i = s.engine.add_sheet(css::HTML40_CSS_NAME, false);
        if ((s.engine.sheets()[i].flags & css::SHEET_PARSED) == 0) {
            EXPECT_EQ(s.engine.parse_sheet(i, qf::as_bytes(css::HTML40_CSS)), 0u);
        }
    }
    for (std::size_t n = 0; n < linked.size(); ++n) {
        const auto i = s.engine.add_sheet("file:///" + std::to_string(n) + ".css", false);
        EXPECT_EQ(s.engine.parse_sheet(i, qf::as_bytes(linked[n])), 0u);
    }
    if (!style_text.empty()) {
        const auto i = s.engine.add_sheet(style_text, true);
        EXPECT_EQ(s.engine.parse_sheet(i, qf::as_bytes(style_text)), 0u);
    }
    auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
    ASSERT_TRUE(read);
    s.page = std::move(*read);
    s.records.assign(s.page.nodes.size(), {});
    const auto r = s.engine.style_page(s.page, s.records);
    s.result = r ? "ok" : qf::to_text(r.error());
}

std::unique_ptr<Styled> styled(std::string_view html, const std::vector<std::string_view>& linked = {},
                               std::string_view style_text = {}, bool with_html40 = false) {
    auto s = std::make_unique<Styled>();
    s->engine.install_initial_style();
    style_page(*s, html, linked, style_text, with_html40);
    return s;
}

// The first element with the attribute `x` (or else the first `tag` element), from the body.
std::uint32_t target(const Styled& s, std::string_view tag = {}) {
    for (std::uint32_t n = dom::HEAD_BODY; n < s.page.nodes.size(); ++n) {
        if (!s.page.nodes[n].payload.is_element()) continue;
        if (tag.empty() ? dom::find_attribute(s.page, n, "x").has_value() : s.page.nodes[n].payload.tag == dom::tag_code(tag))
            return n;
    }
    ADD_FAILURE() << "no target";
    return 0;
}

// A slot of a node's style: "kind" alone, or "kind:value" with a number as
// type/unit/integer, a colour as #rrggbb, anything else as its first word.
std::string slot_text(const Styled& s, std::uint32_t node, std::uint32_t slot) {
    if (s.result != "ok") return s.result;
    if (s.records[node].styled != 1) return "unstyled";
    const css::StyleEntry* e = s.engine.styles.find(s.records[node].handle);
    if (e == nullptr) return "bad handle";
    const std::uint32_t k = e->style.kinds[slot];
    const qf::ByteView v = qf::ByteView(e->style.values).subspan(css::SLOT_PLACES[slot]);
    std::string out = std::to_string(k);
    if (k == css::kind::NUMBER) {
        out += ":" + std::to_string(qf::get_u32le(v, 0)) + "/" + std::to_string(qf::get_u32le(v, 4)) + "/" +
               std::to_string(qf::get_u32le(v, 12));
    } else if (k == css::kind::COLOUR) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", v[0], v[1], v[2]);
        out += std::string(":") + hex;
    } else if (k != 0) {
        out += ":" + std::to_string(qf::get_u32le(v, 0));
    }
    return out;
}

constexpr std::uint32_t COLOR = css::slot::COLOR;
constexpr std::string_view RED = "34:#ff0000";
constexpr std::string_view BLUE = "34:#0000ff";

TEST(SelectorMatching, CombinatorsConditionsAndIds) {
    struct Case {
        std::string_view selector;
        std::string_view page;
        std::string_view colour;  // RED when the rule matched the element marked x
    };
    const Case cases[] = {
        {"div p", "<div><span><p x>t</p></span></div>", RED},
        {"div p", "<p x>t</p>", "0"},
        {"div > p", "<div><p x>t</p></div>", "0"},
        {"h1 + p", "<h1>a</h1> text <p x>t</p>", RED},
        {"h1 + p", "<h2>a</h2><p x>t</p>", "0"},
        {"* + p", "<h1>a</h1><p x>t</p>", "0"},
        {".note", "<p x class=\"big note\">t</p>", RED},
        {".note", "<p x class=\"NOTE\">t</p>", RED},
        {".note", "\xEF\xBB\xBF<p x class=\"NOTE\">t</p>", RED},  // a UTF-8 page, read wide
        {"#top", "<p x id=top>t</p>", RED},
        {"#top", "<p x name=top>t</p>", RED},
        {"#top", "<p x id=TOP>t</p>", "0"},
        {"#top", "<p x id=TOP name=top>t</p>", RED},
        {"[title=x]", "<p x title=\"\">t</p>", RED},
        {"[title=x]", "<p x title=xy>t</p>", "0"},
        {"[title=\"\"]", "<p x title=abc>t</p>", RED},
        {"[lang|=en]", "<p x lang=EN-gb>t</p>", RED},
        {"[lang|=en]", "<p x lang=en>t</p>", "0"},
        {"a:hover", "<a x href=h>t</a>", "0"},
        {"a:link", "<a x href=h>t</a>", "0"},
        {"p:first-line", "<p x>t</p>", "0"},
        {"[class~=\"\"]", "<p x class=\"a\">t</p>", "0"},
        {"[class~=\"\"]", "<p x class=\"\">t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        {"[class~=\"\"]", "<p x class=\" a\">t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        // The first ancestor that passes is kept: the outer div is not tried.
        {"div.a span p", "<div class=a><div><span><p x>t</p></span></div></div>", RED},
        {"div.a > p", "<div class=a><p x>t</p></div>", "0"},
        {"div.b div p", "<div class=b><div class=c><div><p x>t</p></div></div></div>", RED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.selector) + " on " + std::string(c.page));
        const auto s = styled(c.page, {std::string(c.selector) + " { color: red }"});
        EXPECT_EQ(slot_text(*s, target(*s), COLOR), c.colour);
    }
}

// 300 nested divs, a span in each: the nearest ancestors that descendant selectors land on
// lie up to 300 levels above, past the checkpoints where long walks are remembered, and every
// span gets what a walk to the root gives. Levels 100 and 250 have class y, and one level
// class x: "div.x span" matches from the x level, the weightier "div.x div.y span" from level
// 100, and "section span" nowhere. Two pages in a row under the sheet parsed once, x at level
// 40, then none: nothing is remembered from one page to the next, nor outside styling (the
// rules tested alone on the deepest span of the second page, read but not yet styled, after
// the first page was styled, match nothing).
TEST(SelectorMatching, DeepNestingMatchesAsAWalkToTheRoot) {
    constexpr int LEVELS = 300;
    const std::string_view sheet =
        "div.x span { color: red } div.x div.y span { color: blue } section span { color: green }";
    Styled s;
    s.engine.install_initial_style();
    for (const int x_level : {40, LEVELS}) {
        SCOPED_TRACE(x_level);
        std::string html;
        for (int level = 0; level < LEVELS; ++level) {
            const char* cls = level == x_level ? " class=\"x\"" : level == 100 || level == 250 ? " class=\"y\"" : "";
            html += "<div" + std::string(cls) + "><span>" + std::to_string(level) + "</span>";
        }
        s.engine.start_page();
        const auto own = s.engine.add_sheet("file:///deep.css", false);
        if ((s.engine.sheets()[own].flags & css::SHEET_PARSED) == 0) {
            ASSERT_EQ(s.engine.parse_sheet(own, qf::as_bytes(sheet)), 0u);
        }
        auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
        ASSERT_TRUE(read);
        if (x_level == LEVELS) {
            std::uint32_t deepest = 0;
            for (std::uint32_t n = 0; n < read->nodes.size(); ++n)
                if (read->nodes[n].payload.tag == dom::tag_code("span")) deepest = n;
            for (std::uint32_t r = 0; r < s.engine.store.rules.size(); ++r) {
                EXPECT_NE(s.engine.apply_rule(r, *read, deepest), 0u) << r;
            }
        }
        s.page = std::move(*read);
        s.records.assign(s.page.nodes.size(), {});
        ASSERT_TRUE(s.engine.style_page(s.page, s.records));
        s.result = "ok";
        int level = 0;
        for (std::uint32_t n = dom::HEAD_BODY; n < s.page.nodes.size(); ++n) {
            if (s.page.nodes[n].payload.tag != dom::tag_code("span")) continue;
            SCOPED_TRACE(level);
            EXPECT_EQ(slot_text(s, n, COLOR), level < x_level ? std::string_view("0") : level < 100 ? RED : BLUE);
            ++level;
        }
        EXPECT_EQ(level, LEVELS);
    }
}

TEST(Cascade, WeightsAttributesAndInheritance) {
    struct Case {
        std::string_view name;
        std::string_view linked;  // one linked sheet
        std::string_view inline_sheet;
        std::string_view page;
        std::uint32_t slot;
        std::string_view value;
    };
    using namespace css::slot;
    const Case cases[] = {
        {"inline over linked", "p { color: blue }", "p { color: red }", "<p x>t</p>", COLOR, RED},
        {"later rule", "p { color: red } p { color: blue }", "", "<p x>t</p>", COLOR, BLUE},
        {"name chain over *", "* { color: red } p { color: blue }", "", "<p x>t</p>", COLOR, BLUE},
        {"name chain over * reversed", "p { color: blue } * { color: red }", "", "<p x>t</p>", COLOR, BLUE},
        {"class over name", ".x { color: red } p { color: blue }", "", "<p x class=x>t</p>", COLOR, RED},
        {"important in the earlier sheet", "p { color: blue !important }", "p { color: red !important }",
         "<p x>t</p>", COLOR, BLUE},
        {"font color over weight 1", "font { color: blue }", "", "<font x color=red>t</font>", COLOR, RED},
        {"font color under weight 2", "body font { color: blue }", "", "<font x color=red>t</font>", COLOR, BLUE},
        {"style over important", "p { color: blue !important }", "", "<p x style=\"color: red\">t</p>", COLOR, RED},
        {"ol type", "ol { list-style-type: decimal }", "", "<ol x type=A><li>i</ol>", LIST_STYLE_TYPE, "22:11"},
        {"ul type square", "", "", "<ul x type=square><li>i</ul>", LIST_STYLE_TYPE, "22:3"},
        {"ul type round", "", "", "<ul x type=round><li>i</ul>", LIST_STYLE_TYPE,
         "FUN_10068a50: the return of an unknown word (10068c16)"},
        {"ul type left", "", "", "<ul x type=left><li>i</ul>", LIST_STYLE_TYPE,
         "FUN_10068a50: a known word other than circle, disc or square leaves [ESP+0x74] unwritten"},
        {"font size +2", "", "", "<font x size=+2>t</font>", FONT_SIZE, "26:3/2/144"},
        {"font size -9", "", "", "<font x size=-9>t</font>", FONT_SIZE, "26:3/2/33"},
        {"font size 3", "", "", "<font x size=3>t</font>", FONT_SIZE, "18:13"},
        {"font size 9", "", "", "<font x size=9>t</font>", FONT_SIZE, "18:17"},
        {"font size 3px", "", "", "<font x size=3px>t</font>", FONT_SIZE, "0"},
        {"font face", "", "", "<font x face=Arial>t</font>", FONT_SIZE,
         "FUN_1006e9a0: face: the data stream +0x44 and the grid +0x3c of the engine"},
        {"table border hsides top", "", "", "<table x border frame=hsides><tr><td>c</table>", BORDER_TOP_WIDTH + 0,
         "26:6/5/1"},
        {"table border hsides right", "", "", "<table x border frame=hsides><tr><td>c</table>",
         BORDER_TOP_WIDTH + 1, "0"},
        {"table border hsides bottom style", "", "", "<table x border frame=hsides><tr><td>c</table>",
         BORDER_TOP_STYLE + 2, "4:4"},
        {"table border 0", "", "", "<table x border=0><tr><td>c</table>", BORDER_TOP_WIDTH, "0"},
        {"child of 2em", "div { font-size: 2em }", "", "<div><p x>t</p></div>", FONT_SIZE, "26:3/2/100"},
        {"child of 12pt", "div { font-size: 12pt }", "", "<div><p x>t</p></div>", FONT_SIZE, "26:6/9/12"},
        {"colour inherits", "div { color: red }", "", "<div><p x>t</p></div>", COLOR, RED},
        {"block background does not", "div { background-color: red; display: block }", "",
         "<div><p x>t</p></div>", BACKGROUND_COLOR, "0"},
        {"inline background does", "span { background-color: red }", "", "<span><b x>t</b></span>",
         BACKGROUND_COLOR, RED},
        {"own colour over the inherited", "div { color: red } p { color: blue }", "", "<div><p x>t</p></div>",
         COLOR, BLUE},
        {"letter spacing inherits", "div { letter-spacing: 2px }", "", "<div><p x>t</p></div>", LETTER_SPACING,
         "26:6/5/2"},
        {"text align inherits", "div { text-align: right }", "", "<div><p x>t</p></div>", TEXT_ALIGN, "36:2"},
        {"text align stops at a cell", "div { text-align: right } b { display: table-cell }", "",
         "<div><b x>t</b></div>", TEXT_ALIGN, "0"},
        {"child of larger", "div { font-size: larger }", "", "<div><p x>t</p></div>", FONT_SIZE, "26:3/2/100"},
        {"child of small", "div { font-size: small }", "", "<div><p x>t</p></div>", FONT_SIZE, "18:13"},
        {"width percent", "", "", "<table x width=50%><tr><td>c</table>", WIDTH, "26:3/2/50"},
        {"col relative width", "", "", "<table><col x width=2*><tr><td>c</table>", WIDTH, "26:1/0/2"},
        {"td width with unit", "", "", "<table><tr><td x width=10px>c</table>", WIDTH,
         "FUN_10075c30: a length with a unit, read by the string service slot +0x48"},
        {"hspace", "", "", "<img x hspace=7>", MARGIN_TOP + 3, "26:6/5/7"},
        {"hspace right", "", "", "<img x hspace=7>", MARGIN_TOP + 1, "26:6/5/7"},
        {"valign marks only", "", "", "<table><tr x valign=top><td>c</table>", VERTICAL_ALIGN, "43:0"},
        {"align center", "p { text-align: left }", "", "<p x align=center>t</p>", TEXT_ALIGN, "36:3"},
        {"align under class", "p.c { text-align: left }", "", "<p x class=c align=center>t</p>", TEXT_ALIGN,
         "36:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> linked;
        if (!c.linked.empty()) linked.push_back(c.linked);
        const auto s = styled(c.page, linked, c.inline_sheet);
        EXPECT_EQ(slot_text(*s, target(*s), c.slot), c.value);
    }
}

// An element of no presentational attribute takes the style of an earlier one of the same parent
// style and the same matching rules without computing it again; the others are computed.
TEST(Cascade, ElementsOfTheSameRulesAndParentStyle) {
    struct Case {
        std::string_view name;
        std::string_view sheet;
        std::string_view page;
        std::string_view colours;  // of the elements marked x, in document order
    };
    const Case cases[] = {
        {"same rules", ".a { color: red }", "<p x class=a>1</p><p x>2</p><p x class=a>3</p>", "34:#ff0000 0 34:#ff0000"},
        {"parent style differs", ".a { color: red } .b { color: blue }",
         "<div class=a><p x>1</p></div><div class=b><p x>2</p></div><div class=a><p x>3</p></div>",
         "34:#ff0000 34:#0000ff 34:#ff0000"},
        {"presentational attribute between", "",
         "<font x color=red>1</font><font x>2</font><font x color=blue>3</font><font x>4</font>",
         "34:#ff0000 0 34:#0000ff 0"},
        {"style attribute between", "p { color: red }",
         "<p x>1</p><p x style=\"color: blue\">2</p><p x>3</p>", "34:#ff0000 34:#0000ff 34:#ff0000"},
        {"classes in another order", "p.a { color: red } p.b { color: blue } p.a.b { color: green }",
         "<p x class=\"a b\">1</p><p x class=a>2</p><p x class=\"b a\">3</p>", "34:#008000 34:#ff0000 34:#008000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = styled(c.page, {c.sheet});
        ASSERT_EQ(s->result, "ok");
        std::string colours;
        for (std::uint32_t n = dom::HEAD_BODY; n < s->page.nodes.size(); ++n) {
            if (!s->page.nodes[n].payload.is_element() || !dom::find_attribute(s->page, n, "x")) continue;
            colours += (colours.empty() ? "" : " ") + slot_text(*s, n, COLOR);
        }
        EXPECT_EQ(colours, c.colours);
    }
}

// The engine's context after a page is that of its last element, as computed, also when that
// element took the style of an earlier one: a sheet read later finds the same bytes in it.
TEST(Cascade, ContextAfterThePageIsThatOfItsLastElement) {
    const std::string_view sheet = "p { color: red; margin-left: 3px } div { color: blue; text-indent: 2em }";
    const auto repeated = styled("<p>1</p><div>2</div><p>3</p>", {sheet});
    const auto alone = styled("<div>2</div><p>3</p>", {sheet});
    ASSERT_EQ(repeated->result, "ok");
    ASSERT_EQ(alone->result, "ok");
    const std::uint32_t last = static_cast<std::uint32_t>(repeated->page.nodes.size()) - 2;  // the last <p>
    ASSERT_EQ(repeated->page.nodes[last].payload.tag, dom::tag_code("p"));
    EXPECT_EQ(repeated->records[last].handle, repeated->records[target(*repeated, "p")].handle);
    EXPECT_TRUE(repeated->engine.context == alone->engine.context);
    EXPECT_EQ(slot_text(*repeated, last, COLOR), RED);
}

// An element refused partway through its rules leaves the engine's context as the rules that
// passed before the refusal made it, after an element of other rules.
TEST(Cascade, ContextAfterARefusalHoldsTheRulesBeforeIt) {
    const auto s = styled("<div>1</div><div>2</div><p class=\"\">t</p>",
                          {"div { color: blue } body p { color: red } [class~=\"\"] { margin-left: 3px }"});
    ASSERT_EQ(s->result, "FUN_10075270: the candidate flag [ESP+0x24] read before it is written");
    const auto& c = s->engine.context;
    EXPECT_EQ(c.kinds[COLOR], css::kind::COLOUR);
    const std::size_t at = css::SLOT_PLACES[COLOR];
    EXPECT_EQ((std::array<std::uint8_t, 3>{c.values[at], c.values[at + 1], c.values[at + 2]}),
              (std::array<std::uint8_t, 3>{0xFF, 0, 0}));
}

TEST(Cascade, Html40GivesBoldAndNoTextSize) {
    const auto s = styled("<p>a <b>bold</b></p>", {}, "", true);
    ASSERT_EQ(s->result, "ok");
    EXPECT_EQ(slot_text(*s, target(*s, "b"), css::slot::FONT_WEIGHT).substr(0, 3), "19:");
    EXPECT_EQ(slot_text(*s, target(*s, "p"), css::slot::FONT_SIZE), "0");
    EXPECT_EQ(slot_text(*s, target(*s, "b"), css::slot::DISPLAY), "14:1");
}

// The page's own <style> element, read by the page reader, with html40.css before it.
TEST(Cascade, PageStyleElementUnderHtml40) {
    const std::string_view html =
        "<html><head><style>p b { color: red } h1 { font-size: 12px }</style></head>"
        "<body><h1>T</h1><p>a <b>b</b></p></body></html>";
    Styled s;
    s.engine.install_initial_style();
    s.engine.start_page();
    ASSERT_EQ(s.engine.parse_sheet(s.engine.add_sheet(css::HTML40_CSS_NAME, false), qf::as_bytes(css::HTML40_CSS)), 0u);
    auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
    ASSERT_TRUE(read);
    s.page = std::move(*read);
    std::string sheet;
    for (std::uint32_t n : dom::children(s.page.nodes, dom::HEAD_STYLE))
        for (std::uint32_t t : dom::children(s.page.nodes, n))
            for (const std::uint8_t c : s.page.chars_8bit(t)) sheet += static_cast<char>(c);
    ASSERT_EQ(sheet, "p b { color: red } h1 { font-size: 12px }");
    ASSERT_EQ(s.engine.parse_sheet(s.engine.add_sheet(sheet, true), qf::as_bytes(sheet)), 0u);
    s.records.assign(s.page.nodes.size(), {});
    const auto r = s.engine.style_page(s.page, s.records);
    s.result = r ? "ok" : qf::to_text(r.error());
    EXPECT_EQ(slot_text(s, target(s, "b"), COLOR), RED);
    EXPECT_EQ(slot_text(s, target(s, "b"), css::slot::FONT_WEIGHT).substr(0, 3), "19:");
    EXPECT_EQ(slot_text(s, target(s, "h1"), css::slot::FONT_SIZE), "26:6/5/12");  // the sheet's 12px over 2em
    EXPECT_EQ(slot_text(s, target(s, "p"), COLOR), "0");
}

TEST(StyleTable, HandlesSharedPerPageAndRenewedAfterPageStart) {
    auto s = styled("<p>a</p><p>b</p><div>c</div>");
    ASSERT_EQ(s->result, "ok");
    // The body head, then p, p and div: the body head and the p share the initial style.
    std::vector<std::uint32_t> handles;
    for (std::uint32_t n = dom::HEAD_BODY; n < s->page.nodes.size(); ++n)
        if (s->records[n].styled == 1) handles.push_back(s->records[n].handle);
    EXPECT_EQ(handles, (std::vector<std::uint32_t>{8, 8, 8, 8}));

    style_page(*s, "<p>a</p>", {"p { color: red }"}, "", false);
    ASSERT_EQ(s->result, "ok");
    EXPECT_EQ(s->records[target(*s, "p")].handle, 8u + 1520u * 2);  // the page's body got entry 1
    EXPECT_EQ(s->records[dom::HEAD_BODY].handle, 1528u);
    EXPECT_EQ(s->engine.styles.handle_end(), 1520u * 3);
    // Only handles of the form 8 + 1520 k below the end name an entry.
    for (const std::uint32_t bad : {0u, 7u, 9u, 1527u, 1520u * 3 + 8, 0xFFFFFFFFu}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(s->engine.styles.find(bad), nullptr);
    }
    // The second page holds its own entries alone: the first page's went with it.
    EXPECT_EQ(s->engine.styles.first_index(), 1u);
    EXPECT_EQ(s->engine.styles.entries().size(), 2u);
    EXPECT_EQ(s->engine.styles.find(3048), &s->engine.styles.entries()[1]);
    EXPECT_EQ(s->engine.styles.find(8), nullptr);
}

TEST(StyleTable, KeyIsTheUncomplementedRegister) {
    // The key runs over the 80 kinds as little-endian words, then the value block.
    css::ComputedStyle zero;
    const std::uint32_t key = css::style_key(zero.kinds, zero.values);
    std::vector<std::uint8_t> bytes(1512, 0);
    EXPECT_EQ(key, qf::crc_register(bytes));
    zero.kinds[1] = 0x01020304;
    bytes[4] = 4;
    bytes[5] = 3;
    bytes[6] = 2;
    bytes[7] = 1;
    EXPECT_EQ(css::style_key(zero.kinds, zero.values), qf::crc_register(bytes));
}

TEST(StyleTable, EqualBytesShareAnEntryUntilTheBucketsAreEmptied) {
    css::StyleTable table;
    const auto handle = [&](const css::ComputedStyle& style) {
        const auto h = table.store(style.kinds, style.values);
        EXPECT_TRUE(h.has_value());
        return h.value_or(0);
    };
    css::ComputedStyle zero;
    css::ComputedStyle other_kinds = zero;  // the same value block under other kinds
    other_kinds.kinds[5] = 1;
    css::ComputedStyle other_values = zero;  // the same kinds over another value block
    other_values.values[20] = 1;
    struct Case {
        const char* name;
        const css::ComputedStyle* style;
        std::uint32_t handle;
    };
    const Case cases[] = {
        {"a first style", &zero, 8},
        {"its value block under other kinds", &other_kinds, 1528},
        {"its kinds over another value block", &other_values, 3048},
        {"the first again", &zero, 8},
        {"the second again", &other_kinds, 1528},
        {"the third again", &other_values, 3048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(handle(*c.style), c.handle);
    }
    // More styles than the look-up keeps at hand, then each again from the last: every one is
    // answered its own entry.
    const auto numbered = [](std::uint32_t n) {
        css::ComputedStyle style;
        qf::set_u32le(style.values, 600, n + 1);
        return style;
    };
    for (std::uint32_t n = 0; n < 700; ++n) ASSERT_EQ(handle(numbered(n)), 8 + 1520 * (3 + n));
    for (std::uint32_t n = 700; n-- > 0;) ASSERT_EQ(handle(numbered(n)), 8 + 1520 * (3 + n));
    EXPECT_EQ(table.entries().size(), 703u);
    // A new page finds nothing stored before and drops it: an equal style becomes a new entry
    // numbered after the last one, which is then found again; the old handles name nothing.
    table.start_page();
    EXPECT_TRUE(table.entries().empty());
    EXPECT_LE(table.entries().capacity(), css::StyleTable::KEPT_ENTRIES);
    EXPECT_EQ(handle(other_kinds), 8u + 1520u * 703);
    EXPECT_EQ(handle(other_kinds), 8u + 1520u * 703);
    EXPECT_EQ(handle(numbered(0)), 8u + 1520u * 704);
    EXPECT_EQ(table.find(8u + 1520u * 703), &table.entries()[0]);
    for (const std::uint32_t gone : {8u, 1528u, 8u + 1520u * 702}) EXPECT_EQ(table.find(gone), nullptr);
}

TEST(StyleTable, LikelyHandleGivesTheAnswerOfTheBuckets) {
    // A style stored with a handle it may equal gets the handle the buckets give: the hinted
    // entry when equal, else the equal entry elsewhere, else a new one; a hint that names no
    // entry of this page is passed over.
    css::StyleTable table;
    css::ComputedStyle zero;
    css::ComputedStyle red = zero;
    red.kinds[css::slot::COLOR] = css::kind::COLOUR;
    red.values[css::SLOT_PLACES[css::slot::COLOR]] = 0xFF;
    css::ComputedStyle wide = zero;
    wide.values[600] = 1;
    ASSERT_EQ(table.store(zero.kinds, zero.values).value_or(0), 8u);
    ASSERT_EQ(table.store(red.kinds, red.values).value_or(0), 1528u);
    struct Case {
        const char* name;
        const css::ComputedStyle* style;
        std::uint32_t likely;
        std::uint32_t handle;
    };
    const Case cases[] = {
        {"equal to the hint", &red, 1528, 1528},
        {"equal to another entry than the hint", &zero, 1528, 8},
        {"a hint of no entry", &red, 9, 1528},
        {"a hint past the last entry", &zero, 3048, 8},
        {"a new style with a hint", &wide, 8, 3048},
        {"the new style again, hinted at itself", &wide, 3048, 3048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.store(c.style->kinds, c.style->values, c.likely).value_or(0), c.handle);
    }
    EXPECT_EQ(table.entries().size(), 3u);
    // After a page start the old handles name nothing: an equal style is a new entry.
    table.start_page();
    EXPECT_EQ(table.store(red.kinds, red.values, 1528).value_or(0), 8u + 1520u * 3);
    EXPECT_EQ(table.entries().size(), 1u);
}

TEST(StyleTable, ParentHandleChecks) {
    auto s = std::make_unique<Styled>();
    style_page(*s, "<p>a</p>", {}, "", false);  // no initial style installed: no slot count
    EXPECT_EQ(s->result, "0x83030002");
}

}  // namespace
