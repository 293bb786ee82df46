// The rule compiler: selectors into rules chained by their subject's element name, declaration
// blocks packed into records, media and imports, and the built-in html40.css.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "css/compiler.hpp"
#include "css/engine.hpp"
#include "css/html40.hpp"
#include "css/parser.hpp"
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
    explicit Compiled(std::string_view text) {
        sheet = engine.add_sheet("t.css", false);
        EXPECT_EQ(engine.parse_sheet(sheet, qf::as_bytes(text)), 0u);
    }
    [[nodiscard]] std::string rules() const { return sheet_rules(engine, sheet); }
};

TEST(RuleCompiler, Html40CompilesToItsRulesInOrder) {
    const Compiled c(css::HTML40_CSS);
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
    EXPECT_EQ(elements.name(elements.size() - 1), "NOSCRIPT");
    EXPECT_EQ(c.engine.sheets()[c.sheet].name_count, elements.size());

    // A[href]: one attribute condition, and the colour 32, 64, 160 after text-decoration.
    const css::RuleStore& store = c.engine.store;
    const std::uint32_t a = store.elements.find("a");
    ASSERT_NE(a, css::NO_INDEX);
    const css::Rule& rule = store.rules[store.chain_heads[c.engine.sheets()[c.sheet].chain_base + a]];
    const css::SimpleSelector& subject = store.simples[rule.last_simple];
    ASSERT_EQ(subject.condition_count, 1u);
    const css::Condition& href = store.conditions[subject.first_condition];
    EXPECT_EQ(href.kind, css::CONDITION_ATTRIBUTE);
    EXPECT_EQ(href.code, css::ATTRIBUTE_PRESENT);
    EXPECT_EQ(store.attributes.name(href.name), "href");
    EXPECT_EQ(href.value, css::NO_INDEX);
    const css::DeclarationRecord& block = store.declarations[rule.declarations];
    ASSERT_EQ(block.entry_count, 2u);
    const css::DeclarationEntry& colour = store.entries[block.first_entry];
    EXPECT_EQ(colour.mark & css::MARK_SPECIFIED, css::MARK_SPECIFIED);
    EXPECT_EQ(quorbel::test::to_hex(store.value_of(colour).data(), colour.length), "20 40 A0");
}

}  // namespace
