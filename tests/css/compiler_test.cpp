// The rule compiler: selectors into rules chained by their subject's element name, declaration
// blocks packed into records, media and imports, and the built-in html40.css.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "css/compiler.hpp"
#include "css/engine.hpp"
#include "css/html40.hpp"
#include "css/syntax/parser.hpp"
#include "support/bytes.hpp"
#include "support/rules.hpp"

namespace {

namespace css = quorbel::css;
namespace qf = quorbel_format;
using quorbel::test::sheet_rules;

// An engine with one sheet "t.css" parsed from `text`.
struct Compiled {
    css::RuleEngine engine;
    std::uint32_t sheet = 0;
    // The zero from parse_sheet does not mean that the whole text was read: the cases below whose
    // rule fails pass through here too and still expect 0. What was kept shows only in the rules.
    explicit Compiled(std::string_view text) {
        sheet = engine.add_sheet("t.css", false);
        EXPECT_EQ(engine.parse_sheet(sheet, qf::as_bytes(text)), 0u);
    }
    // Writes one line for each block, with the selectors that share it in front and its entries as
    // slot=kind. Thus "color: red" shows as 51=34, slot 51 holding a value of kind 34; the value's
    // bytes are not shown and need checks of their own.
    [[nodiscard]] std::string rules() const { return sheet_rules(engine, sheet); }
};

TEST(RuleCompiler, Html40CompilesToItsRulesInOrder) {
    const Compiled c(css::HTML40_CSS);
    // The lines follow the order of the sheet, while the entries within a block follow their slot
    // numbers. A pseudo-class appears as a number after one colon and a pseudo-element as a number
    // after two.
    const std::string expected =
        "ADDRESS, BLOCKQUOTE, BODY, DD, DIV, DL, DT, FIELDSET, FORM, FRAME, FRAMESET, H1, H2, H3, H4, H5, H6, "
        "IFRAME, NOFRAMES, OBJECT, OL, P, UL, APPLET, CENTER, DIR, HR, MENU, PRE { 21=14 }\n"
        "LI { 21=14 }\n"
        "HEAD { 21=23 }\n"
        "TABLE { 21=14 }\n"
        "TR { 21=14 }\n"
        "THEAD { 21=14 }\n"
        "TBODY { 21=14 }\n"
        "TFOOT { 21=14 }\n"
        "COL { 21=14 }\n"
        "COLGROUP { 21=14 }\n"
        "TD, TH { 21=14 }\n"
        "CAPTION { 21=14 }\n"
        "TH { 60=19 65=36 }\n"
        "CAPTION { 65=36 }\n"
        "BODY { 38=26 }\n"
        "H1 { 1=26 2=26 3=26 4=26 62=26 }\n"
        "H2 { 1=26 2=26 3=26 4=26 62=26 }\n"
        "H3 { 1=26 2=26 3=26 4=26 62=26 }\n"
        "PRE { 1=26 2=26 3=26 4=26 }\n"
        "H4, P, BLOCKQUOTE, UL, FIELDSET, FORM, OL, DL, DIR, MENU { 1=26 2=26 3=26 4=26 }\n"
        "H5 { 1=26 2=26 3=26 4=26 38=26 62=26 }\n"
        "H6 { 1=26 2=26 3=26 4=26 62=26 }\n"
        "H1, H2, H3, H4, H5, H6, B, STRONG { 60=19 }\n"
        "BLOCKQUOTE { 2=26 4=26 }\n"
        "I, CITE, EM, VAR, ADDRESS { 58=19 }\n"
        "PRE, TT, CODE, KBD, SAMP, LISTING, XMP { 57=1 }\n"
        "PRE, XMP, LISTING { 71=45 }\n"
        "BIG { 62=26 }\n"
        "SMALL, SUB, SUP { 62=26 }\n"
        "SUB { 39=43 }\n"
        "SUP { 39=43 }\n"
        "S, STRIKE, DEL { 66=37 }\n"
        "HR { 65=36 }\n"
        "OL, UL, DIR, MENU, DD { 4=26 }\n"
        "DL DL { 1=26 2=26 3=26 4=26 }\n"
        "OL { 48=22 }\n"
        "UL, DIR, MENU { 48=22 }\n"
        "OL UL, UL OL, UL UL, OL OL { 1=26 3=26 }\n"
        "U, INS { 66=37 }\n"
        "CENTER { 65=36 }\n"
        "BR::103 { 43=1 }\n"
        "ABBR, ACRONYM { 59=19 68=26 }\n"
        "A[href] { 51=34 66=37 }\n"
        "*:6 { 77=21 78=4 79=5 }\n"
        "BDO[DIR=ltr] { 30=19 31=41 }\n"
        "BDO[DIR=rtl] { 30=13 31=41 }\n"
        "*[DIR=ltr] { 30=19 31=41 }\n"
        "*[DIR=rtl] { 30=13 31=41 }\n"
        "ADDRESS, BLOCKQUOTE, BODY, DD, DIV, DL, DT, FIELDSET, FORM, FRAME, FRAMESET, H1, H2, H3, H4, H5, H6, "
        "IFRAME, NOSCRIPT, NOFRAMES, OBJECT, OL, P, UL, APPLET, CENTER, DIR, HR, MENU, PRE, LI, TABLE, TR, THEAD, "
        "TBODY, TFOOT, COL, COLGROUP, TD, TH, CAPTION { 31=41 }\n";
    EXPECT_EQ(c.rules(), expected);
    // The two @media blocks make no name either: the last new name is NOSCRIPT.
    const css::NameTable& elements = c.engine.store.elements;
    // Names are numbered as they first appear. In the last rule only NOSCRIPT is new, so a name
    // taken from a skipped @media block would either follow it here or raise the count.
    EXPECT_EQ(elements.name(elements.size() - 1), "NOSCRIPT");
    EXPECT_EQ(c.engine.sheets()[c.sheet].name_count, elements.size());

    // A[href]: one attribute condition, and the colour 32, 64, 160 after text-decoration.
    const css::RuleStore& store = c.engine.store;
    // The sheet's rule is on A, so finding it as "a" also shows that element names match in either
    // case. The result must be checked first, since it is added to chain_base as an offset.
    const std::uint32_t a = store.elements.find("a");
    ASSERT_NE(a, css::NO_INDEX);
    // A chain head is the latest rule whose subject has that element name. A[href] is the sheet's
    // only rule for A, so the head is the rule wanted here.
    const css::Rule& rule = store.rules[store.chain_heads[c.engine.sheets()[c.sheet].chain_base + a]];
    // The subject is the last simple selector, the one that an element itself must match; in "ul
    // li" that is li.
    const css::SimpleSelector& subject = store.simples[rule.last_simple];
    ASSERT_EQ(subject.condition_count, 1u);
    const css::Condition& href = store.conditions[subject.first_condition];
    EXPECT_EQ(href.kind, css::CONDITION_ATTRIBUTE);
    EXPECT_EQ(href.code, css::ATTRIBUTE_PRESENT);
    EXPECT_EQ(store.attributes.name(href.name), "href");
    EXPECT_EQ(href.value, css::NO_INDEX);
    const css::DeclarationRecord& block = store.declarations[rule.declarations];
    ASSERT_EQ(block.entry_count, 2u);
    // Entries are stored by slot, so the colour in slot 51 comes first although the sheet sets
    // text-decoration, slot 66, before it.
    const css::DeclarationEntry& colour = store.entries[block.first_entry];
    EXPECT_EQ(colour.mark & css::MARK_SPECIFIED, css::MARK_SPECIFIED);
    EXPECT_EQ(quorbel::test::to_hex(store.value_of(colour).data(), colour.length), "20 40 A0");
}

// The expected text shows how selectors are stored. A class becomes the attribute condition
// class~=x, quotes around an attribute value are dropped, and a selector without an element name
// is written with *.
TEST(RuleCompiler, SelectorsAndMedia) {
    struct Case {
        std::string_view name;
        std::string_view sheet;
        std::string_view rules;
    };
    const Case cases[] = {
        {"a selector list shares one block", "h1, h2 { color: red }", "h1, h2 { 51=34 }\n"},
        {"an empty block is a record too", "p {} em {}", "p { }\nem { }\n"},
        {"combinators", "ul li > a + b {}", "ul li > a + b { }\n"},
        {"classes, ids and attributes", "p.x#y[a][b=c][d~=e][f|=\"g\"] {}", "p[class~=x]#y[a][b=c][d~=e][f|=g] { }\n"},
        {"* and a condition first are both no element", "* {} .c {}", "* { }\n*[class~=c] { }\n"},
        {"first-child and unknown pseudo names add nothing", "p:first-child, p:foo {}", "p, p { }\n"},
        {"a pseudo-class", "a:hover {}", "a:4 { }\n"},
        {"a pseudo-element", "p:first-line {}", "p::101 { }\n"},
        {"lang keeps its argument", "q:lang(fr) {}", "q:7(fr) { }\n"},
        {"@media for other media adds nothing", "@media print { p { color: red } } p { color: blue }",
         "p { 51=34 }\n"},
        {"@media with a medium read keeps its rules", "@media print, screen { p { color: red } }", "p { 51=34 }\n"},
        {"@media all and handheld are read", "@media all { a {} } @media handheld { b {} } @media tv { c {} }",
         "a { }\nb { }\n"},
        {"@page and @font-face blocks have no rule", "@page { margin: 0 } @font-face { color: red } p {}",
         "p { }\n"},
        {"a failed rule ends the sheet, keeping what came before", "a {} b ! {} c {}", "a { }\n"},
        {"a selector before a failure points past the records", "a {} b, c ! {}", "a { }\nb { ? }\n"},
    };
    // The two failure cases differ in when a rule is made. In "b ! {}" the selector is never
    // completed, so b leaves nothing. In "b, c ! {}" the comma completes b, whose rule already
    // names the next block, number 1; only block 0 exists, hence the question mark.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compiled(c.sheet).rules(), c.rules);
    }
}

TEST(RuleCompiler, ChainsByElementNameLatestFirst) {
    // Five selectors make rules 0 to 4 in reading order, but only one element name: H1 and h1 are
    // the same, kept in the first spelling, and * and .x have none.
    const Compiled c("H1, h1 {} * {} h1 {} .x {}");
    const css::RuleStore& store = c.engine.store;
    const css::Sheet& sheet = c.engine.sheets()[c.sheet];
    ASSERT_EQ(store.elements.size(), 1u);
    EXPECT_EQ(store.elements.name(0), "H1");
    EXPECT_EQ(sheet.name_count, 1u);
    EXPECT_EQ(sheet.first_rule, 0u);
    EXPECT_EQ(sheet.rule_count, 5u);
    // Rules 0, 1 and 3 are on the H1 chain, 2 and 4 on the universal one, latest first.
    EXPECT_EQ(store.chain_heads[sheet.chain_base], 3u);
    // Each new rule goes to the front of its chain and links to the former head, so following next
    // walks from the latest rule back to the earliest, and NO_INDEX ends the walk.
    EXPECT_EQ(store.rules[3].next, 1u);
    EXPECT_EQ(store.rules[1].next, 0u);
    EXPECT_EQ(store.rules[0].next, css::NO_INDEX);
    EXPECT_EQ(sheet.universal, 4u);
    EXPECT_EQ(store.rules[4].next, 2u);
    EXPECT_EQ(store.rules[2].next, css::NO_INDEX);
    // h1 and H1 share their block; the other three rules have one each.
    EXPECT_EQ(store.rules[0].declarations, 0u);
    EXPECT_EQ(store.rules[1].declarations, 0u);
    // Blocks are numbered by their closing, not by rule: block 0 serves rules 0 and 1, so rule 4
    // has block 3.
    EXPECT_EQ(store.rules[4].declarations, 3u);
}

TEST(RuleCompiler, EntriesCarryTheSlotsFirstBytesByKind) {
    // Four declarations give three entries, because a slot holds one value and the later navy
    // replaces aliceblue. The entries come out as slots 1, 21 and 51, not in the order written,
    // and only the colour carries the important mark. For display: none the kind says everything,
    // so its entry has no bytes.
    const Compiled c("p { color: aliceblue; margin-top: 1.5px; color: navy !important; display: none }");
    const css::RuleStore& store = c.engine.store;
    ASSERT_EQ(store.declarations.size(), 1u);
    const css::DeclarationRecord& block = store.declarations[0];
    ASSERT_EQ(block.entry_count, 3u);
    struct Expected {
        std::uint32_t slot, kind, mark;
        std::string_view bytes;
    };
    const Expected expected[] = {
        {1, 26, css::MARK_SPECIFIED, "06 00 00 00 05 00 00 00 00 00 00 00 01 00 00 00 05 00 00 00 01 00 00 00"},
        {21, 23, css::MARK_SPECIFIED, ""},
        {51, 34, css::MARK_SPECIFIED | css::MARK_IMPORTANT, "00 00 80"},
    };
    for (std::uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const css::DeclarationEntry& e = store.entries[block.first_entry + i];
        EXPECT_EQ(e.slot, expected[i].slot);
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.mark, expected[i].mark);
        EXPECT_EQ(quorbel::test::to_hex(store.value_of(e).data(), e.length), expected[i].bytes);
    }
    // A colour name that is not a value keyword reaches the analyser as its colour.
    const Compiled named("p { color: aliceblue }");
    // This needs a sheet of its own, since navy has already replaced aliceblue in the one above.
    const css::DeclarationEntry& e = named.engine.store.entries[0];
    EXPECT_EQ(quorbel::test::to_hex(named.engine.store.value_of(e).data(), e.length), "F0 F8 FF");
}

TEST(RuleCompiler, AnUnpackableKindFailsTheBlockAndStoresNothing) {
    for (const std::uint32_t kind : {9u, 10u, 11u, 46u}) {
        SCOPED_TRACE(kind);
        css::RuleEngine engine;
        engine.begin_sheet(engine.add_sheet("t.css", false));
        css::RuleCompiler compiler(engine);
        // The block is driven by hand, with no text parsed: the slots are filled between begin and
        // end, so that a chosen kind can be put in place. The colour is a packable entry, there to
        // show that a failing block does not leave even its good entries behind.
        ASSERT_EQ(compiler.begin(css::CONSTRUCT_BLOCK), 0);
        engine.context.marks[css::slot::COLOR] = css::MARK_SPECIFIED;
        engine.context.kinds[css::slot::COLOR] = css::kind::COLOUR;
        engine.context.marks[css::slot::CONTENT] = css::MARK_SPECIFIED;
        engine.context.kinds[css::slot::CONTENT] = kind;
        // end reports the failure by its return value, and both lists must still be empty, or
        // later blocks would be numbered past a half-written one.
        EXPECT_EQ(compiler.end(css::CONSTRUCT_BLOCK), css::UNPACKABLE_BLOCK);
        EXPECT_TRUE(engine.store.declarations.empty());
        EXPECT_TRUE(engine.store.entries.empty());
        // The same slot marked but not specified, or of kind 0, is passed over.
        engine.context.marks[css::slot::CONTENT] = css::MARK_IMPORTANT;
        // end can be called again without a new begin because the failed call left the context as
        // it was. The colour is still marked as specified and makes the one entry; the content
        // slot now has only the important mark.
        EXPECT_EQ(compiler.end(css::CONSTRUCT_BLOCK), 0);
        ASSERT_EQ(engine.store.declarations.size(), 1u);
        EXPECT_EQ(engine.store.declarations[0].entry_count, 1u);
    }
}

TEST(RuleCompiler, StyleAttributesFeedTheAnalysersWithoutARecord) {
    css::RuleEngine engine;
    // Set before any declaration is read. With it the results stay in the context's slots, where
    // the checks below find them, and no block is stored.
    engine.context.inline_style = true;
    css::RuleCompiler compiler(engine);
    // A style attribute has no selector or braces, so the parser is entered at its declaration
    // list rather than at a whole sheet.
    css::Parser parser(qf::as_bytes("color: red; margin-left: 2px"), compiler);
    EXPECT_EQ(parser.declarations(), 0);
    EXPECT_TRUE(engine.store.declarations.empty());
    EXPECT_EQ(engine.context.kinds[css::slot::COLOR], css::kind::COLOUR);
    // The four margins are consecutive slots in the order top, right, bottom, left, so left is the
    // top slot plus 3.
    EXPECT_EQ(engine.context.marks[css::slot::MARGIN_TOP + 3] & css::MARK_SPECIFIED, css::MARK_SPECIFIED);
    EXPECT_EQ(engine.context.origins[css::slot::MARGIN_TOP + 3], -1);
}

}  // namespace
