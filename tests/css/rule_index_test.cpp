// The rule index of the cascade: styling a page with it gives the same styles, handles and
// refusals as trying every rule of every chain. Pinned cases of what the index keys on (ids,
// `name` as an id, empty and long ids, class words in any letter case, a result code before the
// key), then generated sheets and pages styled both ways by two engines side by side.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/build_paths.hpp"

namespace {

namespace css = quorbel::css;
namespace dom = quorbel::dom;
namespace qf = quorbel_format;

// One engine styling a run of pages, with or without the rule index; an index keys every
// chain unless `few_keyed_whole`, where a chain of few keyed rules has them all tried, as the
// program's engines do.
struct IndexedStyler {
    css::RuleEngine engine;
    std::uint32_t page_number = 0;

    explicit IndexedStyler(bool indexed, bool few_keyed_whole = false) {
        engine.install_initial_style();
        engine.set_rule_index(indexed);
        engine.set_index_every_chain(!few_keyed_whole);
    }

    // Styles `html` under html40.css, the linked sheets in order and a <style> text, as the
    // conversion registers them; answers the outcome and every node's record and style.
    std::string style(std::string_view html, const std::vector<std::string>& linked, std::string_view style_text) {
        engine.start_page();
        const auto html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
        if ((engine.sheets()[html40].flags & css::SHEET_PARSED) == 0)
            (void)engine.parse_sheet(html40, qf::as_bytes(css::HTML40_CSS));
        for (std::size_t n = 0; n < linked.size(); ++n) {
            // Sheet names repeat from page to page: a sheet met again is chained, not parsed.
            const auto i = engine.add_sheet("file:///" + std::to_string(n) + ".css", false);
            if ((engine.sheets()[i].flags & css::SHEET_PARSED) == 0) (void)engine.parse_sheet(i, qf::as_bytes(linked[n]));
        }
        if (!style_text.empty()) (void)engine.parse_sheet(engine.add_sheet(style_text, true), qf::as_bytes(style_text));
        auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
        if (!read) return "unread";
        std::vector<css::NodeStyle> records(read->nodes.size());
        const auto styled = engine.style_page(*read, records);
        std::string out = styled ? "ok" : qf::to_text(styled.error());
        for (std::size_t n = 0; n < records.size(); ++n) {
            out += "\n" + std::to_string(n) + ":" + std::to_string(records[n].styled) + "/" +
                   std::to_string(records[n].handle);
            if (const css::StyleEntry* e = engine.styles.find(records[n].handle)) {
                // The style itself, so that equal handles of different styles cannot pass.
                std::uint32_t sum = 0;
                for (const std::uint32_t k : e->style.kinds) sum = sum * 31 + k;
                for (const std::uint8_t b : e->style.values) sum = sum * 31 + b;
                out += "=" + std::to_string(sum);
            }
        }
        ++page_number;
        return out;
    }
};

// The colour of the element marked `x`, under one linked sheet, styled with the index.
std::string marked_colour(std::string_view sheet, std::string_view html) {
    css::RuleEngine engine;
    engine.install_initial_style();
    engine.start_page();
    (void)engine.parse_sheet(engine.add_sheet("file:///a.css", false), qf::as_bytes(sheet));
    auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
    if (!read) return "unread";
    std::vector<css::NodeStyle> records(read->nodes.size());
    const auto styled = engine.style_page(*read, records);
    if (!styled) return qf::to_text(styled.error());
    for (std::uint32_t n = dom::HEAD_BODY; n < read->nodes.size(); ++n) {
        if (!read->nodes[n].payload.is_element() || !dom::find_attribute(*read, n, "x")) continue;
        const css::StyleEntry* e = engine.styles.find(records[n].handle);
        if (e == nullptr) return "bad handle";
        if (e->style.kinds[css::slot::COLOR] == 0) return "none";
        const std::uint8_t* rgb = e->style.values.data() + css::SLOT_PLACES[css::slot::COLOR];
        return rgb[0] == 0xFF ? "red" : rgb[2] == 0xFF ? "blue" : rgb[1] != 0 ? "green" : "black";
    }
    return "no x";
}

// A sheet over a page, with the colour of the element marked `x` typed by hand: the page styled
// with the index gives that colour, and every node as without the index, the sheet linked and as
// the page's own <style> sheet (there also as the program keys it).
struct MarkedCase {
    std::string name;
    std::string sheet;
    std::string html;
    std::string colour;
};

void expect_marked_cases(const std::vector<MarkedCase>& cases) {
    for (const MarkedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked_colour(c.sheet, c.html), c.colour);
        IndexedStyler plain(false);
        IndexedStyler indexed(true);
        EXPECT_EQ(indexed.style(c.html, {c.sheet}, ""), plain.style(c.html, {c.sheet}, ""));
        IndexedStyler plain_inline(false);
        IndexedStyler indexed_inline(true);
        IndexedStyler usual_inline(true, true);
        const std::string expected = plain_inline.style(c.html, {}, c.sheet);
        EXPECT_EQ(indexed_inline.style(c.html, {}, c.sheet), expected);
        EXPECT_EQ(usual_inline.style(c.html, {}, c.sheet), expected);
    }
}

TEST(RuleIndex, KeyedRulesMatchAsEveryRuleTried) {
    const std::string long_id(600, 'q');
    const std::string long_class = std::string(300, 'w') + " Big " + std::string(200, 'v');
    struct Case {
        std::string name;
        std::string sheet;
        std::string html;
        std::string colour;
    };
    const Case cases[] = {
        {"id", "#a { color: red } #b { color: blue }", "<p x id=b>t</p>", "blue"},
        {"name is an id", "p#a { color: red }", "<p x name=a>t</p>", "red"},
        {"id and name both", "#a { color: red } #b { color: blue }", "<p x id=a name=b>t</p>", "blue"},
        {"the last id counts", "#a { color: red }", "<p x id=a id=b>t</p>", "none"},
        {"an empty id passes every id", "#a { color: red } #b { color: blue }", "<p x id=\"\">t</p>", "blue"},
        {"an empty name too", "#a { color: red }", "<p x id=z name=\"\">t</p>", "red"},
        {"ids keep their case", "#A { color: red }", "<p x id=a>t</p>", "none"},
        {"an id of 512 bytes or more", "#" + long_id + " { color: red }", "<p x id=" + long_id + ">t</p>", "red"},
        {"a long id over a prefix rule", "#" + long_id.substr(0, 512) + " { color: red }",
         "<p x id=" + long_id + ">t</p>", "red"},
        {"class words fold", ".Note { color: red }", "<p x class=\"big NOTE\">t</p>", "red"},
        {"the first class attribute", ".a { color: red } .b { color: blue }", "<p x class=a class=b>t</p>", "red"},
        {"[CLASS~=] is a class", "[CLASS~=a] { color: red }", "<p x class=a>t</p>", "red"},
        {"a word with a blank never matches", "[class~=\"a b\"] { color: red }", "<p x class=\"a b\">t</p>", "none"},
        {"a long class value", ".big { color: red } .v { color: blue }", "<p x class=\"" + long_class + "\">t</p>",
         "red"},
        {"the rarest key", "p.a.k1 { color: red } p.a.k2 { color: blue } p.a.k3 { color: green }",
         "<p x class=\"a k2\">t</p>", "blue"},
        {"keyed and open in chain order", "p.a { color: red } p { color: blue } p.a { color: green }",
         "<p x class=a>t</p>", "green"},
        {"the latest of equal weight wins", "#i { color: red } *#i { color: blue }", "<p x id=i>t</p>", "blue"},
        {"a descendant rule keyed on its subject", "div.c1 p#x1 { color: red } div.c2 p#x2 { color: blue }",
         "<div class=c1><p x id=x2>t</p></div>", "none"},
        {"a result code before the key still refuses", "[class~=\"\"]#k { color: red }", "<p x class=\"\">t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        {"a result code after the key", "#k[class~=\"\"] { color: red }", "<p x class=\"\">t</p>", "none"},
        {"a result code after the key, keyed", "#k[class~=\"\"] { color: red }", "<p x id=k class=\"\">t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        // Keys of other attributes: an attribute test needs the attribute, a `~=` test its word.
        {"a word of another attribute", "p[title~=W2] { color: red } p[title~=w3] { color: blue }",
         "<p x title=\"w1 w2\">t</p>", "red"},
        {"the first attribute of a name gives the words", "p[title~=b] { color: red }", "<p x title=a title=b>t</p>",
         "none"},
        {"an attribute without code", "p[data-k] { color: red } p[data-j] { color: blue }", "<p x data-j>t</p>", "blue"},
        {"an unknown name keeps its case", "p[Data-K] { color: red }", "<p x data-k>t</p>", "none"},
        {"a known name folds", "p[TITLE=t] { color: red }", "<p x title=t>t</p>", "red"},
        {"a result code on an attribute the element has", "p[title~=\"\"] { color: red }", "<p x title=\"\">t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        {"and none without it", "p[title~=\"\"] { color: red }", "<p x>t</p>", "none"},
        // Keys of ancestors: what a compound joined by a descendant combinator requires.
        {"an ancestor's class", "div.c1 p { color: red } div.c2 p { color: blue }",
         "<div class=c2><div class=c3><p x>t</p></div></div>", "blue"},
        {"an ancestor's element name", "span p { color: red } div p { color: blue }", "<div><p x>t</p></div>", "blue"},
        {"an ancestor's id and name", "#a p { color: red } #b p { color: blue }", "<div name=b><p x>t</p></div>",
         "blue"},
        {"an ancestor with an empty id passes every id", "#a p { color: red }", "<div id=\"\"><p x>t</p></div>", "red"},
        {"an ancestor's attribute word", "[lang~=en] p { color: red }", "<div lang=\"fr en\"><p x>t</p></div>", "red"},
        {"keys of every ancestor compound", "div.a div.b p { color: red }", "<div class=b><div class=a><p x>t</p></div></div>",
         "none"},
        {"the body is an ancestor", "body.k p { color: red }", "<body class=k><p x>t</p></body>", "red"},
        {"a sibling is no ancestor", "div.a + p span { color: red } div.a span { color: blue }",
         "<div class=a></div><p><span x>t</span></p>", "red"},
        {"an ancestor of the sibling is one", "div.z p + p { color: red }",
         "<div class=z><p>a</p><p x>t</p></div>", "red"},
        {"a subject's result code comes first", "div.z p[class~=\"\"] { color: red }", "<p x class=\"\">t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        {"an ancestor's result code before its key", "div[class~=\"\"].z p { color: red }",
         "<div class=\"\"><p x>t</p></div>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        {"a sibling's result code before an ancestor's key", "div.z h1[class~=\"\"] + p { color: red }",
         "<h1 class=\"\"></h1><p x>t</p>",
         "FUN_10075270: the candidate flag [ESP+0x24] read before it is written"},
        {"many ancestors, one keyed", "div.c7 p { color: red }",
         "<div class=c1><div class=c7><div class=c3><div class=c4><p x>t</p></div></div></div></div>", "red"},
        {"siblings share the walk of their parent", "div.c1 p { color: red } div.c2 p { color: blue }",
         "<div class=c1><p>a</p></div><div class=c2><p>b</p><p x>t</p></div>", "blue"},
        // An element of many attributes: its attributes are found through a table.
        {"the first of many attributes of a name", "p[a7=one] { color: red } p[a7=two] { color: blue }",
         "<p x a1 a2 a3 a4 a5 a6 a7=two a8 a9 a10 a11 a12 a13 a14 a15 a16 a7=one a17>t</p>", "blue"},
        {"many attributes, known and unknown", "p[title][data-q] { color: red } p[lang|=en] { color: blue }",
         "<p x a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 data-q title lang=en-GB>t</p>", "red"},
        {"many attributes, an unknown one missing", "p[data-q] { color: red }",
         "<p x a1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12 a13 a14 a15 a16 a17 a18>t</p>", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marked_colour(c.sheet, c.html), c.colour);
        IndexedStyler plain(false);
        IndexedStyler indexed(true);
        EXPECT_EQ(indexed.style(c.html, {c.sheet}, ""), plain.style(c.html, {c.sheet}, ""));
    }
}

// The keys of `=` values, of `|=` value parts, of a previous sibling, and the rules that never
// apply: each case styled with the index (the colour typed here) and without (every node alike).
TEST(RuleIndex, ValueSiblingAndNeverMatchingRulesMatchAsEveryRuleTried) {
    const std::string long_value(600, 'q');
    const std::string refused = "FUN_10075270: the candidate flag [ESP+0x24] read before it is written";
    std::string forty_rule = "p";
    std::string forty_words;
    std::string thirty_nine_words;
    for (int i = 39; i >= 0; --i) {
        forty_rule += ".k" + std::to_string(39 - i);
        forty_words += " k" + std::to_string(i);
        if (i != 7) thirty_nine_words += " k" + std::to_string(i);
    }
    forty_rule += " { color: red }";
    expect_marked_cases({
        // `=`: the whole value, letters folded; an empty value passes every `=` test.
        {"an equals value", "p[title=v1] { color: red } p[title=v2] { color: blue }", "<p x title=v2>t</p>", "blue"},
        {"equals folds letters", "p[title=AbC] { color: red }", "<p x title=aBc>t</p>", "red"},
        {"equals wants the whole value", "p[title=v1] { color: red }", "<p x title=v12>t</p>", "none"},
        {"equals over blanks", "p[title=\"a b\"] { color: red }", "<p x title=\"a b\">t</p>", "red"},
        {"an empty value passes every equals", "p[title=v1] { color: red }", "<p x title=\"\">t</p>", "red"},
        {"an empty equals passes every value", "p[title=\"\"] { color: red }", "<p x title=zz>t</p>", "red"},
        {"equals without the attribute", "p[title=v1] { color: red }", "<p x lang=v1>t</p>", "none"},
        {"equals on a class", "p[class=a] { color: red } p[class=b] { color: blue }", "<p x class=\"a b\">t</p>",
         "none"},
        {"the first attribute of a name gives the value", "p[title=b] { color: red }", "<p x title=a title=b>t</p>",
         "none"},
        {"equals of 512 bytes or more", "p[title=" + long_value + "] { color: red }",
         "<p x title=" + long_value + ">t</p>", "red"},
        {"a long value passes no short equals", "p[title=v1] { color: red }", "<p x title=v1" + long_value + ">t</p>",
         "none"},
        {"equals in the universal chain", "[title=v1] { color: red } [title=v2] { color: blue }",
         "<span x title=V1>t</span>", "red"},
        {"a known attribute name folds", "p[TITLE=v] { color: red }", "<p x title=V>t</p>", "red"},
        {"an unknown attribute name keeps its case", "p[Data-V=x] { color: red } p[data-v=x] { color: blue }",
         "<p x data-v=X>t</p>", "blue"},
        // `|=`: the value and a hyphen start the attribute's value, letters folded.
        {"dash wants the hyphen", "p[lang|=en] { color: red }", "<p x lang=en>t</p>", "none"},
        {"dash with its hyphen", "p[lang|=en] { color: red } p[lang|=fr] { color: blue }", "<p x lang=en-US>t</p>",
         "red"},
        {"dash folds letters", "p[lang|=En] { color: red }", "<p x lang=eN-us>t</p>", "red"},
        {"dash on a longer word", "p[lang|=en] { color: red }", "<p x lang=english-x>t</p>", "none"},
        {"a dash value ending the attribute's", "p[lang|=en] { color: red }", "<p x lang=en->t</p>", "red"},
        {"a dash value with a hyphen", "p[lang|=en-us] { color: red }", "<p x lang=en-US-x>t</p>", "red"},
        {"a dash value with a hyphen, another part", "p[lang|=en-us] { color: red }", "<p x lang=en-gb-x>t</p>",
         "none"},
        {"a dash value with a hyphen wants one more", "p[lang|=en-us] { color: red }", "<p x lang=en-us>t</p>", "none"},
        {"an empty dash value", "p[lang|=\"\"] { color: red }", "<p x lang=-a>t</p>", "red"},
        {"an empty dash value wants a hyphen first", "p[lang|=\"\"] { color: red }", "<p x lang=a-b>t</p>", "none"},
        {"a dash value starting with a hyphen", "p[lang|=\"-x\"] { color: red }", "<p x lang=-x-y>t</p>", "red"},
        {"a dash value of 512 bytes or more", "p[lang|=" + long_value + "] { color: red }",
         "<p x lang=" + long_value + ">t</p>", "red"},
        // `~=` and classes: every word of the rule on the element, in any order.
        {"a word among several", "p[title~=b] { color: red }", "<p x title=\"a b c\">t</p>", "red"},
        {"a word is whole", "p[title~=b] { color: red }", "<p x title=\"a bc\">t</p>", "none"},
        {"forty classes, all there", forty_rule, "<p x class=\"" + forty_words + "\">t</p>", "red"},
        {"forty classes, one missing", forty_rule, "<p x class=\"" + thirty_nine_words + "\">t</p>", "none"},
        // The keys a rule is not filed under are still asked of the element.
        {"a class and an attribute", "p.a[data-z] { color: red }", "<p x class=a data-z>t</p>", "red"},
        {"a class without the attribute", "p.a[data-z] { color: red }", "<p x class=a>t</p>", "none"},
        {"a class and a dash part", "p.a[lang|=en] { color: red }", "<p x class=a lang=EN-gb>t</p>", "red"},
        {"a class and another dash part", "p.a[lang|=en] { color: red }", "<p x class=a lang=fr-en>t</p>", "none"},
        {"a class and a word of another attribute", "p.a[title~=b] { color: red }", "<p x class=a title=\"c B\">t</p>",
         "red"},
        // `+`: the nearest element before it, past text.
        {"a sibling's class", "h2.c1 + p { color: red } h2.c2 + p { color: blue }", "<h2 class=c2>h</h2><p x>t</p>",
         "blue"},
        {"text between siblings", "h2.c1 + p { color: red }", "<h2 class=c1>h</h2>text<p x>t</p>", "red"},
        {"only the nearest element", "h2.c1 + p { color: red }", "<h2 class=c1>h</h2><span>s</span><p x>t</p>",
         "none"},
        {"a sibling's element name", "h2 + p { color: red } h3 + p { color: blue }", "<h3>h</h3><p x>t</p>", "blue"},
        {"no sibling", "h2 + p { color: red }", "<div><p x>t</p></div>", "none"},
        {"a sibling's id", "h2#a + p { color: red } h2#b + p { color: blue }", "<h2 id=a>h</h2><p x>t</p>", "red"},
        {"a sibling with an empty id", "h2#a + p { color: red }", "<h2 id=\"\">h</h2><p x>t</p>", "red"},
        {"a sibling's equals value", "h2[title=v] + p { color: red }", "<h2 title=V>h</h2><p x>t</p>", "red"},
        {"a sibling with an empty value", "h2[title=v] + p { color: red }", "<h2 title=\"\">h</h2><p x>t</p>", "red"},
        {"a sibling's dash part", "h2[lang|=en] + p { color: red }", "<h2 lang=en-GB>h</h2><p x>t</p>", "red"},
        {"a sibling's keys are not the element's", "h2.c1 + p { color: red }", "<h2>h</h2><p x class=c1>t</p>",
         "none"},
        {"two adjacent steps", "h1.a + h2.b + p { color: red }", "<h1 class=a>h</h1><h2 class=b>h</h2><p x>t</p>",
         "red"},
        {"two adjacent steps, the first one missing", "h1.a + h2.b + p { color: red }",
         "<h1 class=z>h</h1><h2 class=b>h</h2><p x>t</p>", "none"},
        {"a sibling without element name never matches", ".c1 + p { color: red }", "<h2 class=c1>h</h2><p x>t</p>",
         "none"},
        {"a sibling's result code", "h2[class~=\"\"] + p { color: red }", "<h2 class=\"\">h</h2><p x>t</p>", refused},
        {"a sibling of another name answers no code", "h2[class~=\"\"] + p { color: red }",
         "<h3 class=\"\">h</h3><p x>t</p>", "none"},
        // `>` is never matched, but the tests before it still answer their result codes.
        {"a child rule never applies", "div.c1 > p { color: red } div p { color: blue }",
         "<div class=c1><p x>t</p></div>", "blue"},
        {"a child step after the subject's result code", "div > p[class~=\"\"] { color: red }",
         "<div><p x class=\"\">t</p></div>", refused},
        {"a child step after a sibling's result code", "div > h2[class~=\"\"] + p { color: red }",
         "<div><h2 class=\"\">h</h2><p x>t</p></div>", refused},
        {"a child step after an ancestor's result code", "div > div[class~=\"\"] p { color: red }",
         "<div><div class=\"\"><p x>t</p></div></div>", refused},
        // Other rules that never apply, beside one that does.
        {"a pseudo-class", "p:hover { color: red } p { color: blue } p:link { color: green }", "<p x>t</p>", "blue"},
        {"a pseudo-element left of the subject", "div:first-line p { color: red }", "<div><p x>t</p></div>", "none"},
        {"first-child applies", "p:first-child { color: red }", "<div><p x>t</p></div>", "red"},
        // What ancestors offer.
        {"an ancestor's equals value", "div[title=v1] p { color: red } div[title=v2] p { color: blue }",
         "<div title=v2><p x>t</p></div>", "blue"},
        {"an ancestor with an empty value", "div[title=v1] p { color: red }", "<div title=\"\"><p x>t</p></div>", "red"},
        {"an ancestor's dash part", "div[lang|=en] p { color: red }", "<div lang=en-GB><div><p x>t</p></div></div>",
         "red"},
        {"a descendant step past a sibling", "div[title=v] h2 + p { color: red }",
         "<div title=v><h2>h</h2><p x>t</p></div>", "red"},
        {"a sibling of an ancestor gives no key", "h1.a + div p { color: red }",
         "<h1 class=a>h</h1><div><p x>t</p></div>", "red"},
    });
}

// Rules of several classes over elements of many, rules of one selector in a row (tried once,
// applied as each one would be), and elements of the same keys after many others (whose rules
// the styler takes from the first of them): each case with the colour typed here, styled with
// the index and without.
TEST(RuleIndex, ManyClassesAndRulesOfOneSelectorMatchAsEveryRuleTried) {
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += (i == 0 ? "c" : " c") + std::to_string(i);
    // Seventy elements of the forty classes before the one marked, so that the styler's memory
    // of elements of the same keys is in use when it comes.
    std::string before;
    for (int i = 0; i < 70; ++i) before += "<p class=\"" + forty + "\">t</p>";
    expect_marked_cases({
        {"six classes of forty", "p.c3.c9.c17.c22.c30.c38 { color: red }", "<p x class=\"" + forty + "\">t</p>", "red"},
        {"six classes, one not among the forty", "p.c3.c9.c17.c22.c30.c40 { color: red }",
         "<p x class=\"" + forty + "\">t</p>", "none"},
        {"six classes after seventy elements", "p.c3.c9.c17.c22.c30.c38 { color: red } p.c1.c40 { color: blue }",
         before + "<p x class=\"" + forty + "\">t</p>", "red"},
        {"one more class after seventy elements",
         "p.c3.c9.c17.c22.c30.c38 { color: red } p.c1.c2.c4.c5.c6.c7.c40 { color: blue }",
         before + "<p x class=\"" + forty + " c40\">t</p>", "blue"},
        {"one class fewer after seventy elements", "p.c3.c9.c17.c22.c30.c38 { color: red } p.c1 { color: blue }",
         before + "<p x class=\"c1 c3\">t</p>", "blue"},
        {"classes fold", "p.C3.c9 { color: red }", "<p x class=\"c3 C9\">t</p>", "red"},
        {"a class and attributes", "p.c1[title] { color: red } p.c1[lang] { color: blue }",
         "<p x class=c1 lang=en>t</p>", "blue"},
        {"a word of another attribute is no class", "p[title~=a].c1 { color: red }", "<p x class=a title=c1>t</p>",
         "none"},
        {"attributes only", "[title][lang] { color: red } p[title] { color: blue }", "<span x title lang>t</span>",
         "red"},
        // Rules of one selector in a row: the later rule of a sheet wins, and among important
        // values the earlier one.
        {"one selector twice", "p.a { color: red } p.a { color: blue }", "<p x class=a>t</p>", "blue"},
        {"one selector twice, important", "p.a { color: red !important } p.a { color: blue !important }",
         "<p x class=a>t</p>", "red"},
        {"one selector, important first", "p.a { color: red !important } p.a { color: blue }", "<p x class=a>t</p>",
         "red"},
        {"one selector, a slot of an earlier rule only", "p.a { color: red } p.a { font-weight: bold }",
         "<p x class=a>t</p>", "red"},
        {"one selector, a slot twice in one rule", "p.a { color: green } p.a { color: red; color: blue }",
         "<p x class=a>t</p>", "blue"},
        {"one selector around a heavier rule",
         "p.a { color: red } p.a.b { color: green } p.a { color: blue } p.a { color: red }",
         "<p x class=\"a b\">t</p>", "green"},
        {"one attribute-only selector many times", "p[title] { color: red } p[title] { color: blue } p[title] { }",
         "<p x title>t</p>", "blue"},
        // A selector of weight 0 leaves the origin words at 0: every rule of its run writes, and
        // what is inherited writes over them, unless they are important.
        {"four unnamed compounds twice", "* * * * { color: red } * * * * { color: blue }",
         "<div><div><div><p x>t</p></div></div></div>", "none"},
        {"two unnamed compounds, a slot nothing inherits", "* * { margin-left: 3px } * * { margin-left: 5px }",
         "<div><p x>t</p></div>", "none"},
        {"four unnamed compounds over a named rule", "p { color: green } * * * * { color: blue }",
         "<div><div><div><p x>t</p></div></div></div>", "green"},
        {"two unnamed compounds, important", "* * { color: red !important } * * { color: blue }",
         "<div><p x>t</p></div>", "red"},
    });
}

// How many keyed rules a chain needs to be keyed, switched between pages of one engine: the
// sheets are indexed again at the next page, and style as every rule tried.
TEST(RuleIndex, KeyingSwitchedBetweenPagesIndexesAgain) {
    const std::string sheet = "p.a { color: red } p.b { color: blue } p#c { color: green } .d { color: gray }";
    const std::string html = "<div><p class=a>t</p></div><p class=b id=c>u</p><p class=\"d a\">v</p>";
    IndexedStyler plain(false);
    IndexedStyler switched(true);
    for (const bool every : {true, false, true, false}) {
        SCOPED_TRACE(every);
        switched.engine.set_index_every_chain(every);
        const std::string own = "p.b { color: black }";
        EXPECT_EQ(switched.style(html, {sheet}, own), plain.style(html, {sheet}, own));
    }
}

// A sheet parsed again gets a new rule range: the index follows it.
TEST(RuleIndex, SheetParsedAgainIsIndexedAgain) {
    IndexedStyler plain(false);
    IndexedStyler indexed(true);
    const std::string html = "<p id=a class=b>t</p><p id=c>u</p>";
    for (const std::string_view sheet : {"#a { color: red } .b { color: blue }", "#c { color: green } .z { color: red }"}) {
        SCOPED_TRACE(sheet);
        for (IndexedStyler* s : {&plain, &indexed}) {
            s->engine.start_page();
            const auto i = s->engine.add_sheet("file:///again.css", false);
            ASSERT_EQ(s->engine.parse_sheet(i, qf::as_bytes(sheet)), 0u);
        }
        // Both were parsed into the same sheet; style_page reads its last parse.
        auto read = dom::parse_observed(qf::as_bytes(html), nullptr);
        ASSERT_TRUE(read);
        std::vector<css::NodeStyle> a(read->nodes.size());
        std::vector<css::NodeStyle> b(read->nodes.size());
        ASSERT_TRUE(plain.engine.style_page(*read, a));
        ASSERT_TRUE(indexed.engine.style_page(*read, b));
        for (std::size_t n = 0; n < a.size(); ++n) {
            EXPECT_EQ(a[n].handle, b[n].handle) << n;
            EXPECT_EQ(a[n].styled, b[n].styled) << n;
        }
    }
}

// A page's <style> sheet goes with its page, and so do the words its index added: after each
// page the index's word table holds what the linked sheet put there, however many pages of new
// words come; also when an @import in the <style> sheet keeps the sheet's records.
TEST(RuleIndex, PageSheetsLeaveNoWordsBehind) {
    for (const std::string_view import : {"", "@import \"more.css\";\n"}) {
        SCOPED_TRACE(import);
        IndexedStyler indexed(true);
        const std::vector<std::string> linked{".a { color: red } p[title=b] { color: blue } h2[lang|=c] + p { color: red }"};
        std::uint32_t kept = 0;
        for (int page = 0; page < 20; ++page) {
            SCOPED_TRACE(page);
            std::string sheet(import);
            for (int i = 0; i < 40; ++i) {
                const std::string n = std::to_string(page * 40 + i);
                sheet += ".w" + n + ", p[title=v" + n + "], [lang|=d" + n + "-x] p, h2[title~=u" + n +
                         "] + p { color: green }\n";
            }
            const std::string n = std::to_string(page * 40);
            EXPECT_EQ(indexed.style("<h2 title=u" + n + ">h</h2><p class=w" + n + " title=v" + n + ">t</p>", linked, sheet)
                          .substr(0, 2),
                      "ok");
            const std::uint32_t during = indexed.engine.rule_index().word_count();
            indexed.engine.start_page();
            const std::uint32_t after = indexed.engine.rule_index().word_count();
            EXPECT_GE(during, after + 160);
            if (page == 0) kept = after;
            EXPECT_EQ(after, kept);
        }
        EXPECT_GE(kept, 3u);  // a, b and c of the linked sheet
    }
}

// Generated sheets and pages: words drawn from small sets so that rules and elements meet
// often, with the cases that make the tests answer result codes.
class SheetMaker {
public:
    // With `shapes`, also the tests of `=` and `|=`, and more adjacent and child steps, over
    // elements whose values meet them in every letter case.
    explicit SheetMaker(std::uint32_t seed, bool shapes = false) : random_(seed), shapes_(shapes) {}

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }
    const std::string& pick(const std::vector<std::string>& words) {
        return words[below(static_cast<std::uint32_t>(words.size()))];
    }

    std::string compound() {
        static const std::vector<std::string> ELEMENTS = {"p", "div", "span", "b", "*", "", "P", "em"};
        static const std::vector<std::string> CONDITIONS = {
            ".a", ".b", ".A", ".c", ".k1", ".k2", "#x", "#y", "#X", "[title]", "[title=t]", "[lang|=en]",
            "[class~=\"\"]", "[CLASS~=b]", "[class~=\"a b\"]", ":first-child", ":hover", ":first-line", "#" + LONG_ID,
            "[title~=t]", "[title~=U]", "[data-q]", "[data-q~=a]", "[DATA-Q]", "[title~=\"\"]",
        };
        static const std::vector<std::string> SHAPE_ELEMENTS = {"p", "div", "span", "h2", "*", "", "P", "H2"};
        static const std::vector<std::string> SHAPE_CONDITIONS = {
            ".a", ".A", ".k1", "#x", "#X", "[title]", "[title=t]", "[title=T]", "[title=\"u t\"]", "[title=\"\"]",
            "[title=" + LONG_ID + "]", "[lang|=en]", "[lang|=EN]", "[lang|=\"en-us\"]", "[lang|=\"\"]",
            "[lang|=\"-x\"]", "[lang|=" + LONG_ID + "]", "[data-q=B]", "[DATA-Q=b]", "[data-q|=b]", "[class=a]",
            "[class~=\"\"]", "[title~=t]", ":first-child", ":hover", "[title~=\"\"]",
        };
        std::string out = pick(shapes_ ? SHAPE_ELEMENTS : ELEMENTS);
        std::uint32_t conditions = below(4);
        if (out.empty() && conditions == 0) conditions = 1;
        for (std::uint32_t i = 0; i < conditions; ++i) out += pick(shapes_ ? SHAPE_CONDITIONS : CONDITIONS);
        if (out.empty()) out = "*";
        return out;
    }

    std::string sheet() {
        static const std::vector<std::string> COMBINATORS = {" ", " ", " + ", " > "};
        static const std::vector<std::string> SHAPE_COMBINATORS = {" ", " + ", " + ", " > "};
        static const std::vector<std::string> DECLARATIONS = {
            "color: red", "color: blue", "color: green !important", "font-weight: bold", "text-align: center",
            "color: black; font-style: italic", "margin-left: 3px",
        };
        std::string out;
        const std::uint32_t rules = 1 + below(14);
        for (std::uint32_t r = 0; r < rules; ++r) {
            const std::uint32_t selectors = 1 + below(3);
            for (std::uint32_t s = 0; s < selectors; ++s) {
                if (s != 0) out += ", ";
                out += compound();
                const std::uint32_t more = below(3);
                for (std::uint32_t m = 0; m < more; ++m) out += pick(shapes_ ? SHAPE_COMBINATORS : COMBINATORS) + compound();
            }
            out += " { " + pick(DECLARATIONS) + " }\n";
        }
        return out;
    }

    std::string element(int depth) {
        static const std::vector<std::string> TAGS = {"p", "div", "span", "b", "em"};
        static const std::vector<std::string> ATTRIBUTES = {
            " class=a", " class=\"b A\"", " class=\"\"", " class=\" a\"", " class=\"c\tk1\"", " class=k2",
            " class=\"" + LONG_CLASS + "\"", " id=x", " id=y", " id=X", " id=\"\"", " id=" + LONG_ID, " name=x",
            " name=\"\"", " title=t", " title=\"\"", " lang=en-US", " lang=en", "", " title=\"u t\"", " data-q",
            " data-q=\"b a\"", " DATA-Q=a",
        };
        static const std::vector<std::string> SHAPE_TAGS = {"p", "div", "span", "h2", "em"};
        static const std::vector<std::string> SHAPE_ATTRIBUTES = {
            " class=a", " class=\"b A\"", " class=\"\"", " class=A", " id=x", " id=X", " id=\"\"", " name=x",
            " title=t", " title=T", " title=\"\"", " title=\"u t\"", " title=\"U T\"", " title=" + LONG_ID,
            " title=" + LONG_ID + "x", " lang=en", " lang=en-US", " lang=EN-us-x", " lang=english", " lang=-x-y",
            " lang=-", " lang=\"\"", " lang=" + LONG_ID + "-a", " data-q=b", " data-q=B-c", " DATA-Q=\"\"", "",
        };
        const std::string& tag = pick(shapes_ ? SHAPE_TAGS : TAGS);
        std::string out = "<" + tag;
        // Now and then an element of many attributes, which the cascade looks up in a table.
        const std::uint32_t attributes = below(12) == 0 ? 16 + below(8) : below(4);
        for (std::uint32_t i = 0; i < attributes; ++i) out += pick(shapes_ ? SHAPE_ATTRIBUTES : ATTRIBUTES);
        out += ">";
        if (depth < 5) {
            const std::uint32_t children = below(4);
            for (std::uint32_t i = 0; i < children; ++i) out += below(4) == 0 ? std::string("text ") : element(depth + 1);
        }
        out += "t</" + tag + ">";
        return out;
    }

    std::string page() {
        std::string out;
        const std::uint32_t blocks = 1 + below(6);
        for (std::uint32_t i = 0; i < blocks; ++i) out += element(0);
        return out;
    }

private:
    static inline const std::string LONG_ID = std::string(520, 'i');
    static inline const std::string LONG_CLASS = std::string(280, 'w') + " a k1 " + std::string(40, 'v');
    std::mt19937 random_;
    bool shapes_ = false;
};

TEST(RuleIndex, GeneratedSheetsStyleAsEveryRuleTried) {
    SheetMaker maker(20240611);
    int refused = 0;
    for (int run = 0; run < 60; ++run) {
        IndexedStyler plain(false);
        IndexedStyler indexed(true);
        IndexedStyler usual(true, true);
        std::vector<std::string> linked{maker.sheet(), maker.sheet()};
        for (int page = 0; page < 5; ++page) {
            const std::string style_text = maker.below(2) == 0 ? maker.sheet() : std::string();
            const std::string html = maker.page();
            SCOPED_TRACE(linked[0] + "\n--\n" + linked[1] + "\n--\n" + style_text + "\n--\n" + html);
            const std::string expected = plain.style(html, linked, style_text);
            ASSERT_EQ(indexed.style(html, linked, style_text), expected);
            ASSERT_EQ(usual.style(html, linked, style_text), expected);
            if (expected.rfind("ok", 0) != 0) ++refused;
            // A later page of the document may bring another sheet.
            if (maker.below(3) == 0) linked.push_back(maker.sheet());
        }
    }
    // The run meets refusals as well as styled pages.
    EXPECT_GT(refused, 0);
}

TEST(RuleIndex, GeneratedShapesStyleAsEveryRuleTried) {
    SheetMaker maker(20261216, true);
    int refused = 0;
    int styled = 0;
    for (int run = 0; run < 60; ++run) {
        IndexedStyler plain(false);
        IndexedStyler indexed(true);
        IndexedStyler usual(true, true);
        std::vector<std::string> linked{maker.sheet()};
        for (int page = 0; page < 5; ++page) {
            const std::string style_text = maker.below(3) != 0 ? maker.sheet() : std::string();
            const std::string html = maker.page();
            SCOPED_TRACE(linked[0] + "\n--\n" + style_text + "\n--\n" + html);
            const std::string expected = plain.style(html, linked, style_text);
            ASSERT_EQ(indexed.style(html, linked, style_text), expected);
            ASSERT_EQ(usual.style(html, linked, style_text), expected);
            ++(expected.rfind("ok", 0) == 0 ? styled : refused);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(styled, 0);
}

// Generated sheets of rules of many classes, attribute-only rules and rules of unnamed
// compounds (`* * * *`), many of them repeated in a row with other declarations, over pages whose
// blocks of elements of many classes come again and again.
class ClassSheetMaker {
public:
    explicit ClassSheetMaker(std::uint32_t seed) : random_(seed) {}

    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

    std::string classes(std::uint32_t most, std::string_view before, std::string_view between) {
        static const std::vector<std::string> CLASSES = {"a", "b", "c", "d", "e", "f", "g", "h", "A", "k"};
        std::string out;
        const std::uint32_t n = below(most + 1);
        for (std::uint32_t i = 0; i < n; ++i) {
            out += i == 0 ? before : between;
            out += CLASSES[below(static_cast<std::uint32_t>(CLASSES.size()))];
        }
        return out;
    }

    std::string selector() {
        static const std::vector<std::string> FIXED = {
            "* * * *", "* *", "* * p", "div *", "[title]", "p[title]", "*[title] *", "[title][lang]", "p", "*",
            "p[title~=t]", "[lang]", "p:first-child", "[class~=\"\"]",
        };
        static const std::vector<std::string> ELEMENTS = {"p", "div", "span", "", "*"};
        if (below(3) == 0) return FIXED[below(static_cast<std::uint32_t>(FIXED.size()))];
        std::string out = ELEMENTS[below(static_cast<std::uint32_t>(ELEMENTS.size()))] + classes(6, ".", ".");
        if (below(4) == 0) out += below(2) == 0 ? "[title]" : "[lang]";
        if (out.empty()) out = ".a";
        if (below(5) == 0) out = "div" + classes(2, ".", ".") + " " + out;
        return out;
    }

    std::string sheet() {
        static const std::vector<std::string> DECLARATIONS = {
            "color: red", "color: blue", "color: green !important", "font-weight: bold", "text-align: center",
            "color: black; font-style: italic", "margin-left: 3px", "color: red; color: blue", "",
            "margin-left: 5px", "margin-left: 1px !important",
        };
        std::string out;
        const std::uint32_t rules = 1 + below(20);
        for (std::uint32_t r = 0; r < rules; ++r) {
            const std::string s = selector();
            // Many selectors come in a row.
            const std::uint32_t times = below(2) == 0 ? 1 : 2 + below(4);
            for (std::uint32_t t = 0; t < times; ++t)
                out += s + " { " + DECLARATIONS[below(static_cast<std::uint32_t>(DECLARATIONS.size()))] + " }\n";
        }
        return out;
    }

    std::string element(int depth) {
        static const std::vector<std::string> TAGS = {"p", "div", "span"};
        const std::string& tag = TAGS[below(static_cast<std::uint32_t>(TAGS.size()))];
        std::string out = "<" + tag;
        const std::string words = classes(12, "", " ");
        if (!words.empty() || below(4) == 0) out += " class=\"" + words + "\"";
        if (below(3) == 0) out += below(2) == 0 ? " title" : " title=\"u t\"";
        if (below(4) == 0) out += " lang=en";
        out += ">";
        if (depth < 5) {
            const std::uint32_t children = below(3);
            for (std::uint32_t i = 0; i < children; ++i) out += element(depth + 1);
        }
        return out + "t</" + tag + ">";
    }

    // Blocks drawn again and again, so that many elements have the keys of one before them.
    std::string page() {
        std::vector<std::string> blocks;
        const std::uint32_t kinds = 1 + below(4);
        for (std::uint32_t i = 0; i < kinds; ++i) blocks.push_back(element(0));
        std::string out;
        const std::uint32_t count = below(2) == 0 ? 1 + below(4) : 60 + below(80);
        for (std::uint32_t i = 0; i < count; ++i) out += blocks[below(kinds)];
        return out;
    }

private:
    std::mt19937 random_;
};

TEST(RuleIndex, GeneratedClassesAndRunsStyleAsEveryRuleTried) {
    ClassSheetMaker maker(20261218);
    int refused = 0;
    int styled = 0;
    for (int run = 0; run < 50; ++run) {
        IndexedStyler plain(false);
        IndexedStyler indexed(true);
        IndexedStyler usual(true, true);
        std::vector<std::string> linked{maker.sheet()};
        for (int page = 0; page < 4; ++page) {
            const std::string style_text = maker.below(3) != 0 ? maker.sheet() : std::string();
            const std::string html = maker.page();
            SCOPED_TRACE(linked[0] + "\n--\n" + style_text + "\n--\n" + html);
            const std::string expected = plain.style(html, linked, style_text);
            ASSERT_EQ(indexed.style(html, linked, style_text), expected);
            ASSERT_EQ(usual.style(html, linked, style_text), expected);
            ++(expected.rfind("ok", 0) == 0 ? styled : refused);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(styled, 0);
}

// The files of a folder of the project whose names end in one of `endings` (every file for
// none), sorted.
std::vector<std::string> files_of(const std::filesystem::path& folder, const std::vector<std::string>& endings) {
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::directory_iterator(quorbel::test::source_dir() / folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (endings.empty() || std::any_of(endings.begin(), endings.end(), [&](const std::string& e) {
                return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
            }))
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> out;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
}

// Every sheet and page the tests and fuzz seeds hold, styled with the index and without: the
// sheets of the seeds of the style targets and of the examples over the pages of the page
// seeds and of the examples, each as a linked sheet and as a <style> text; a seed of the
// styling target as its own sheet and page (split at its first NUL byte).
TEST(RuleIndex, SheetsAndPagesOfTheTestsStyleAsEveryRuleTried) {
    std::vector<std::string> sheets;
    std::vector<std::string> pages;
    for (const char* target : {"css_parse", "css_sheet", "judge_css", "props_analyze"})
        for (std::string& sheet : files_of(std::filesystem::path("tests/data/fuzz") / target, {}))
            sheets.push_back(std::move(sheet));
    for (std::string& sheet : files_of("examples", {".css"})) sheets.push_back(std::move(sheet));
    for (const char* target : {"html_lexer", "page_tree", "page_convert", "page_checkers", "markup_check", "page_encoding"})
        for (std::string& page : files_of(std::filesystem::path("tests/data/fuzz") / target, {}))
            pages.push_back(std::move(page));
    for (std::string& page : files_of("examples", {".html", ".htm"})) pages.push_back(std::move(page));
    for (const std::string& seed : files_of("tests/data/fuzz/page_style", {})) {
        const std::size_t nul = seed.find('\0');
        sheets.push_back(seed.substr(0, nul));
        pages.push_back(nul == std::string::npos ? seed : seed.substr(nul + 1));
    }
    ASSERT_GT(sheets.size(), 10u);
    ASSERT_GT(pages.size(), 20u);

    int styled = 0;
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        IndexedStyler plain(false);
        IndexedStyler indexed(true);
        IndexedStyler usual(true, true);
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE("sheet " + std::to_string(s) + ", page " + std::to_string(p));
            for (const bool linked : {true, false}) {
                const std::vector<std::string> links = linked ? std::vector<std::string>{sheets[s]} : std::vector<std::string>{};
                const std::string style_text = linked ? std::string() : sheets[s];
                const std::string expected = plain.style(pages[p], links, style_text);
                ASSERT_EQ(indexed.style(pages[p], links, style_text), expected);
                ASSERT_EQ(usual.style(pages[p], links, style_text), expected);
                if (expected.rfind("ok", 0) == 0) ++styled;
            }
        }
    }
    EXPECT_GT(styled, 0);
}

}  // namespace
