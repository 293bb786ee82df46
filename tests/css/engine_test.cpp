// Style sheets of the style engine: registering, chaining per page, parsing and imports,
// driven as the conversion driver calls them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "support/bytes.hpp"
#include "support/rules.hpp"

namespace {

namespace css = quorbel::css;
namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using quorbel::test::sheet_rules;
using Chain = std::vector<std::uint32_t>;

std::uint32_t parse(css::RuleEngine& engine, std::uint32_t sheet, std::string_view text) {
    return engine.parse_sheet(sheet, qf::as_bytes(text));
}

// The driver's parse loop, with the sheets' texts by index (html40.css built in).
void parse_new_sheets(css::RuleEngine& engine, const std::vector<std::string_view>& texts) {
    for (std::uint32_t i = engine.next_to_parse(); i < engine.sheets_in_use(); ++i) {
        if ((engine.sheets()[i].flags & css::SHEET_INLINE) != 0) continue;
        const std::string_view text = engine.sheet_name(i) == css::HTML40_CSS_NAME ? css::HTML40_CSS : texts.at(i);
        ASSERT_EQ(parse(engine, i, text), 0u);
    }
    engine.set_next_to_parse(engine.sheets_in_use());
}

TEST(RuleEngine, PageSheetsChainInlineThenLinkedLatestFirstThenHtml40) {
    css::RuleEngine engine;
    engine.start_page();
    EXPECT_EQ(engine.add_sheet(css::HTML40_CSS_NAME, false), 0u);
    EXPECT_EQ(engine.add_sheet("file:///a.css", false), 1u);
    EXPECT_EQ(engine.add_sheet("file:///b.css", false), 2u);
    EXPECT_EQ(engine.sheets_in_use(), 3u);
    parse_new_sheets(engine, {"", "p { color: red }", "em { color: blue }"});
    EXPECT_FALSE(engine.linked_after_inline());
    const std::uint32_t style = engine.add_sheet("h1 { color: green }", true);
    EXPECT_EQ(style, 3u);
    engine.set_inline_open();
    EXPECT_EQ(parse(engine, style, "h1 { color: green }"), 0u);

    EXPECT_EQ(engine.chain(), (Chain{3, 2, 1, 0}));
    EXPECT_EQ(engine.current_sheet(), 3u);
    EXPECT_EQ(engine.sheets_in_use(), 4u);
    EXPECT_EQ(engine.inline_counter(), 1u);
    EXPECT_EQ(engine.sheet_name(3), "       0h1 { color: green }");
    EXPECT_EQ(engine.sheets()[3].flags, css::SHEET_ACTIVE | css::SHEET_PARSED | css::SHEET_INLINE);
    EXPECT_EQ(sheet_rules(engine, 1), "P { 51=34 }\n");  // spelled as html40.css first did
    EXPECT_EQ(sheet_rules(engine, 3), "H1 { 51=34 }\n");

    // A linked sheet after the <style> one is noted; a sheet already in the chain is answered
    // as it is.
    EXPECT_EQ(engine.add_sheet("file:///a.css", false), 1u);
    EXPECT_TRUE(engine.linked_after_inline());
    EXPECT_EQ(engine.chain(), (Chain{3, 2, 1, 0}));
}

TEST(RuleEngine, ASheetUsedByTwoPagesIsParsedOnceAndChainedAgain) {
    css::RuleEngine engine;
    engine.start_page();
    engine.add_sheet(css::HTML40_CSS_NAME, false);
    const std::uint32_t a = engine.add_sheet("a.css", false);
    engine.add_sheet("b.css", false);
    parse_new_sheets(engine, {"", "p {}", "em {}"});
    const std::uint32_t style = engine.add_sheet("i {}", true);
    engine.set_inline_open();
    const std::size_t rules = engine.store.rules.size();

    engine.start_page();
    EXPECT_EQ(engine.current_sheet(), css::NO_INDEX);
    EXPECT_FALSE(engine.inline_open());
    for (const css::Sheet& s : engine.sheets()) {
        EXPECT_EQ(s.flags & css::SHEET_ACTIVE, 0u);
        EXPECT_EQ(s.link, css::NO_INDEX);
    }
    EXPECT_EQ(engine.add_sheet(css::HTML40_CSS_NAME, false), 0u);
    EXPECT_EQ(engine.add_sheet("a.css", false), a);
    EXPECT_EQ(engine.sheets_in_use(), 3u);  // the number of sheets, not a's index + 1
    parse_new_sheets(engine, {});           // nothing new to parse
    EXPECT_EQ(engine.store.rules.size(), rules);
    EXPECT_EQ(engine.chain(), (Chain{a, 0}));
    EXPECT_EQ(engine.sheets()[a].flags, css::SHEET_ACTIVE | css::SHEET_PARSED);
    EXPECT_EQ(sheet_rules(engine, a), "P { }\n");
    // The inline sheet of the last page is gone; a new <style> text makes a new one in its place,
    // its name numbered on.
    EXPECT_EQ(engine.sheets().size(), 3u);
    EXPECT_EQ(engine.add_sheet("i {}", true), style);
    EXPECT_EQ(engine.sheet_name(style), "       1i {}");
}

// A page's own <style> sheet serves that page alone: the next page start lets it go with the
// names and records its parses added, and the next one takes its number, its records' places
// and the next name. It stays when a later number depends on it: a sheet its @import
// registered after it, or a rule of an earlier sheet that names its first record.
TEST(RuleEngine, APageStyleSheetGoesAtTheNextPage) {
    css::RuleEngine engine;
    // A page of linked sheets (name and text) and a <style> text (none when empty).
    const auto page = [&](std::vector<std::pair<std::string_view, std::string_view>> linked,
                          std::string_view style) {
        engine.start_page();
        engine.add_sheet(css::HTML40_CSS_NAME, false);
        for (const auto& sheet : linked) engine.add_sheet(sheet.first, false);
        for (std::uint32_t i = engine.next_to_parse(); i < engine.sheets_in_use(); ++i) {
            if ((engine.sheets()[i].flags & css::SHEET_INLINE) != 0) continue;
            std::string_view text = css::HTML40_CSS;
            if (engine.sheet_name(i) != css::HTML40_CSS_NAME) text = "";
            for (const auto& sheet : linked)
                if (engine.sheet_name(i) == sheet.first) text = sheet.second;
            EXPECT_EQ(parse(engine, i, text), 0u);
        }
        engine.set_next_to_parse(engine.sheets_in_use());
        if (style.empty()) return css::NO_INDEX;
        const std::uint32_t sheet = engine.add_sheet(style, true);
        engine.set_inline_open();
        EXPECT_EQ(parse(engine, sheet, style), 0u);
        return sheet;
    };
    const auto sizes = [](const css::StoreMark& m) {
        return std::vector<std::size_t>{m.elements, m.attributes, m.values, m.simples, m.conditions,
                                        m.rules, m.declarations, m.entries, m.value_bytes, m.chain_heads};
    };
    page({{"a.css", "p { color: red }"}}, "");
    const css::StoreMark before = engine.store.mark();
    const std::size_t sheets = engine.sheets().size();
    const std::uint32_t b_number = engine.store.elements.find("b");

    // New element, attribute and value names, and rules.
    const std::uint32_t first = page({}, "i { color: red } q.x { color: blue } q[lang|=en] { color: green }");
    EXPECT_EQ(first, sheets);
    EXPECT_NE(sizes(engine.store.mark()), sizes(before));

    const std::uint32_t second = page({}, "b { color: red }");
    EXPECT_EQ(second, first);
    EXPECT_EQ(engine.sheet_name(second), "       1b { color: red }");
    EXPECT_EQ(sheet_rules(engine, second), "B { 51=34 }\n");
    EXPECT_EQ(engine.sheets()[second].first_rule, before.rules);
    EXPECT_EQ(engine.chain(), (Chain{second, 0}));
    page({}, "");
    EXPECT_EQ(engine.sheets().size(), sheets);
    EXPECT_EQ(sizes(engine.store.mark()), sizes(before));
    EXPECT_EQ(engine.store.elements.find("q"), css::NO_INDEX);
    EXPECT_EQ(engine.store.attributes.find("lang"), css::NO_INDEX);
    EXPECT_EQ(engine.store.elements.find("b"), b_number);

    // An @import in the <style> text registers a sheet after it: both stay.
    const std::uint32_t importing = page({}, "@import url(c.css); p { color: red }");
    page({}, "");
    EXPECT_EQ(engine.sheets().size(), sheets + 2);
    EXPECT_EQ(engine.sheet_name(importing + 1), "c.css");

    // A linked sheet whose last selector list fails after a selector: that rule, without its
    // block, names the record the next block appends, the <style> sheet's first; the sheet
    // stays for it.
    const std::uint32_t named = page({{"d.css", "em { color: red } strong, c ! {}"}}, "b { color: blue }");
    const std::uint32_t d = named - 1;
    EXPECT_EQ(engine.sheet_name(d), "d.css");
    EXPECT_EQ(sheet_rules(engine, d), "EM { 51=34 }\nSTRONG { 51=34 }\n");
    page({}, "");
    EXPECT_EQ(engine.sheets().size(), named + 1);
    EXPECT_EQ(sheet_rules(engine, d), "EM { 51=34 }\nSTRONG { 51=34 }\n");
    // The <style> sheets after it go again.
    const std::uint32_t later = page({}, "u { color: red }");
    EXPECT_EQ(later, named + 1);
    page({}, "");
    EXPECT_EQ(engine.sheets().size(), named + 1);
}

TEST(RuleEngine, ImportsAreRegisteredAfterTheirSheetWithoutParsing) {
    css::RuleEngine engine;
    engine.add_sheet(css::HTML40_CSS_NAME, false);
    const std::uint32_t a = engine.add_sheet("a.css", false);
    EXPECT_EQ(parse(engine, a,
                    "@import url(b.css);\r\n"
                    "@import url(c.css) print;\r\n"
                    "@import url(d.css) print, screen;\r\n"
                    "@import \"e.css\" tv, handheld;\r\n"
                    "@import url(a.css);\r\n"
                    "p {}"),
              0u);
    ASSERT_EQ(engine.sheets().size(), 5u);
    EXPECT_EQ(engine.sheet_name(2), "b.css");
    EXPECT_EQ(engine.sheet_name(3), "d.css");
    EXPECT_EQ(engine.sheet_name(4), "e.css");
    EXPECT_EQ(engine.chain(), (Chain{a, 4, 3, 2, 0}));
    EXPECT_EQ(engine.sheets_in_use(), 2u);
    EXPECT_EQ(engine.current_sheet(), a);
    EXPECT_EQ(engine.sheets()[2].flags, css::SHEET_ACTIVE);
    EXPECT_EQ(sheet_rules(engine, a), "p { }\n");

    // Registering by name without import puts the sheet at the head of the chain.
    EXPECT_EQ(engine.sheet_index("lint", false, css::NO_INDEX), 5u);
    EXPECT_EQ(engine.chain(), (Chain{5, a, 4, 3, 2, 0}));
    EXPECT_EQ(engine.sheet_index("d.css", false, css::NO_INDEX), 3u);  // active: unchanged
    EXPECT_EQ(engine.sheets_in_use(), 2u);
}

TEST(RuleEngine, ParseSheetReadsWideTextsAndReplacesEarlierRules) {
    css::RuleEngine engine;
    const std::uint32_t s = engine.add_sheet("s.css", false);
    EXPECT_EQ(engine.parse_sheet(s, std::nullopt), css::PARSE_NO_TEXT);
    EXPECT_EQ(engine.sheets()[s].flags & css::SHEET_PARSED, 0u);
    EXPECT_EQ(engine.parse_sheet(s, qf::ByteView{}), 0u);  // an empty text parses to no rules
    EXPECT_EQ(engine.sheets()[s].flags & css::SHEET_PARSED, css::SHEET_PARSED);

    const std::vector<std::uint8_t> wide = quorbel::test::hex("FF FE 70 00 7B 00 7D 00");
    EXPECT_EQ(engine.parse_sheet(s, qf::ByteView(wide)), 0u);
    EXPECT_EQ(sheet_rules(engine, s), "p { }\n");

    // A second parse starts a new rule range and block of chain heads; new names join the
    // block, also the name of a rule that fails (and ends the sheet).
    const std::uint32_t block = engine.sheets()[s].chain_base;
    EXPECT_EQ(parse(engine, s, "em {} p {} q ! {} r {}"), 0u);
    const css::Sheet& sheet = engine.sheets()[s];
    EXPECT_EQ(sheet_rules(engine, s), "em { }\np { }\n");
    EXPECT_EQ(sheet.first_rule, 1u);
    EXPECT_EQ(sheet.rule_count, 2u);
    EXPECT_EQ(sheet.chain_base, block + 1);
    EXPECT_EQ(sheet.name_count, 3u);
    EXPECT_EQ(engine.store.chain_heads.size(), sheet.chain_base + 3u);
    EXPECT_EQ(engine.parsing_sheet(), s);
    EXPECT_EQ(engine.context.sheet, s);
}


// Everything a parse leaves behind in two engines: the names (numbered and found alike), the
// records, the chain heads, the declaration context and the sheet's record.
void expect_same_parse(const css::RuleEngine& a, const css::RuleEngine& b, std::uint32_t sheet) {
    const auto names = [](const css::NameTable& table) {
        std::vector<std::string> out;
        for (std::uint32_t n = 0; n < table.size(); ++n) {
            out.emplace_back(table.name(n));
            EXPECT_EQ(table.find(out.back()), n);
        }
        return out;
    };
    EXPECT_EQ(names(a.store.elements), names(b.store.elements));
    EXPECT_EQ(names(a.store.attributes), names(b.store.attributes));
    EXPECT_EQ(names(a.store.values), names(b.store.values));
    EXPECT_TRUE(a.store.simples == b.store.simples);
    EXPECT_TRUE(a.store.conditions == b.store.conditions);
    EXPECT_TRUE(a.store.rules == b.store.rules);
    EXPECT_TRUE(a.store.declarations == b.store.declarations);
    EXPECT_TRUE(a.store.entries == b.store.entries);
    EXPECT_EQ(a.store.value_bytes, b.store.value_bytes);
    EXPECT_EQ(a.store.chain_heads, b.store.chain_heads);
    EXPECT_EQ(a.store.named_end, b.store.named_end);
    EXPECT_TRUE(a.context == b.context);
    EXPECT_TRUE(a.sheets().at(sheet) == b.sheets().at(sheet));
    EXPECT_EQ(a.parsing_sheet(), b.parsing_sheet());
    EXPECT_EQ(sheet_rules(a, sheet), sheet_rules(b, sheet));
}

// The built-in sheet leaves the same records, names and declaration context whether it is read
// or copied from the form made once per process, whatever the engine held before: the copy is
// taken only where nothing was written yet. The other engine reads the same text with a blank
// line after it, which adds nothing.
TEST(RuleEngine, TheBuiltInSheetLeavesWhatReadingItLeaves) {
    const std::string read_text = std::string(css::HTML40_CSS) + "\r\n";
    struct Case {
        const char* name;
        std::string_view before;                    // a sheet parsed first, none when empty
        void (*touch)(css::RuleEngine&);            // what else was written first
    };
    const Case cases[] = {
        {"an untouched engine", "", [](css::RuleEngine&) {}},
        {"after a sheet of comments", "/* nothing */", [](css::RuleEngine&) {}},
        {"after a sheet of rules", "p { color: red } q[lang|=en] { content: \"x\" }", [](css::RuleEngine&) {}},
        {"after a text was written", "", [](css::RuleEngine& e) { (void)e.context.b.append(qf::as_bytes(std::string_view("x"))); }},
        {"after an item was begun", "", [](css::RuleEngine& e) { e.context.pending[0] = 1; }},
        {"after a slot was written", "", [](css::RuleEngine& e) { e.context.kinds[3] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        css::RuleEngine copied;
        css::RuleEngine read;
        std::uint32_t sheet = 0;
        for (css::RuleEngine* e : {&copied, &read}) {
            e->start_page();
            if (!c.before.empty()) {
                ASSERT_EQ(parse(*e, e->add_sheet("file:///first.css", false), c.before), 0u);
            }
            c.touch(*e);
            sheet = e->add_sheet(css::HTML40_CSS_NAME, false);
        }
        ASSERT_EQ(parse(copied, sheet, css::HTML40_CSS), 0u);
        ASSERT_EQ(parse(read, sheet, read_text), 0u);
        expect_same_parse(copied, read, sheet);
        EXPECT_EQ(copied.sheets()[sheet].flags, css::SHEET_ACTIVE | css::SHEET_PARSED);
        // A page's sheet after it finds its names and rules as after a reading.
        const std::string_view page = "P.x { color: blue } DIV P { margin: 0 }";
        for (css::RuleEngine* e : {&copied, &read}) ASSERT_EQ(parse(*e, e->add_sheet(page, true), page), 0u);
        expect_same_parse(copied, read, sheet + 1);
        // And styles a page alike, through its rule index.
        const auto tree = dom::parse_observed(
            qf::as_bytes(std::string_view("<p class=x dir=rtl>a<div><p>b <a href=x>c</a></div><ul><li><ol><li>d</ol></ul>"
                                          "<bdo dir=ltr>e</bdo><h1>f</h1>")),
            nullptr);
        ASSERT_TRUE(tree);
        std::vector<css::NodeStyle> copied_styles(tree->nodes.size());
        std::vector<css::NodeStyle> read_styles(tree->nodes.size());
        for (css::RuleEngine* e : {&copied, &read}) e->install_initial_style();
        ASSERT_TRUE(copied.style_page(*tree, copied_styles));
        ASSERT_TRUE(read.style_page(*tree, read_styles));
        for (std::size_t n = 0; n < tree->nodes.size(); ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(copied_styles[n].styled, read_styles[n].styled);
            EXPECT_EQ(copied_styles[n].handle, read_styles[n].handle);
        }
        EXPECT_TRUE(copied.styles.entries().size() == read.styles.entries().size());
        for (std::size_t i = 0; i < copied.styles.entries().size() && i < read.styles.entries().size(); ++i)
            EXPECT_TRUE(copied.styles.entries()[i].style == read.styles.entries()[i].style);
        EXPECT_EQ(copied.rule_index().word_count(), read.rule_index().word_count());
    }
}

}  // namespace
