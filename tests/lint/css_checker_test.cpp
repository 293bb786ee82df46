// The CSS checker: the findings of CSS texts with their exact texts and places.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/syntax/sink.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/bytes.hpp"

namespace lint = quorbel::lint;
namespace css = quorbel::css;
namespace qf = quorbel_format;
using lint::CssFinding;
using quorbel::test::bytes_of;

namespace {

// One finding as a line: code, offset, message, fields, cause and fix.
std::string line_of(const CssFinding& f) {
    std::string out = std::string(f.code) + " @" + std::to_string(f.offset) + " " + f.message;
    for (const auto& [name, text] : f.fields) out += " [" + std::string(name) + "=" + text + "]";
    if (f.cause) out += " cause: " + *f.cause;
    if (f.fix) out += " fix: " + *f.fix;
    return out;
}

std::vector<std::string> lines_of(const std::vector<CssFinding>& list) {
    std::vector<std::string> out;
    for (const CssFinding& f : list) out.push_back(line_of(f));
    return out;
}

std::vector<std::string> judge(const std::string& text, bool declarations) {
    return lines_of(lint::judge_css(qf::as_bytes(text), declarations));
}

const std::string C0041_TAIL =
    " cause: the parser skips it to the next ';' or '}' (FUN_100716b0) without reporting an error fix: write property: "
    "value;";
const std::string PSEUDO_FIX =
    " fix: use a class for what the document must show; :first-child is the only pseudo vErazO matches";

TEST(LintCss, FindingsOfTexts) {
    struct Case {
        const char* name;
        std::string text;
        bool declarations;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a declaration without ':' is dropped in silence, the next one judged", "color red; margin: 0", true,
         {"C0041 @0 the declaration of 'color' does not read: it is dropped [property=color]" + C0041_TAIL}},
        {"an unknown property", "colour: red", true,
         {"C0101 @0 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct the "
          "name of the property, or remove the declaration"}},
        {"a property without analyser", "font-weight: bold; cursor: pointer", true,
         {"X0001 @19 vErazO ignores the property 'cursor': it has no analyser for it [property=cursor] "
          "[function=FUN_1007ffc0] fix: remove the declaration if the document relies on it"}},
        {"a value the analyser refuses, !important or not", "text-align: sideways !important;", true,
         {"C0102 @0 the value 'sideways !important' of 'text-align' is ignored: vErazO does not read it "
          "[property=text-align] [value=sideways !important] [analyser=0x1007eda0] cause: the analyser 0x1007eda0 of "
          "the property accepts no part of it (FUN_1007a470 is never reached) fix: write a value of CSS 2 the property "
          "accepts"}},
        {"the CSS 3 sibling combinator", "h2 ~ p { }", false,
         {"C0023 @3 the selector starts with a character no CSS 2 selector starts with (~ is CSS 3) "
          "[function=FUN_1006fba0] fix: correct the selector",
          "C0006 @3 the rule does not read: it is dropped with its declarations [function=FUN_1006fba0] fix: correct "
          "the selector or the block of the rule"}},
        {"an @media block not read: its declarations are not judged", "p{} @media print, tv { p { colour: red } }", false,
         {"X0002 @4 vErazO ignores the rules of @media print, tv: it reads only all, handheld and screen [rule=@media] "
          "[media=print, tv] [function=FUN_10078f00]"}},
        {"an @media block read", "@media screen, print { p { colour: red } }", false,
         {"C0101 @27 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct the "
          "name of the property, or remove the declaration"}},
        {"@page and its declarations", "@page { colour: 1cm; color red }", false,
         {"X0002 @0 vErazO ignores the @page rule and its declarations [rule=@page] [function=FUN_100428f0]"}},
        {"@font-face, and an @charset after it", "@font-face { font-family: x } @charset \"x\";", false,
         {"X0002 @0 vErazO ignores the @font-face rule and its declarations [rule=@font-face] [function=FUN_10078c00]",
          "X0002 @30 vErazO ignores @charset: the sheet is read as the page is [rule=@charset] [function=FUN_100428f0]"}},
        {"pseudo-classes: known, unknown, first-child", "a:hover, p:foo, p:first-child { }", false,
         {"X0003 @1 vErazO never applies a rule with ':hover': only :first-child matches [pseudo=hover] "
          "[function=FUN_10079790]" + PSEUDO_FIX,
          "X0003 @10 ':foo' is not a pseudo-class of vErazO: the selector applies as if it were absent [pseudo=foo] "
          "[function=FUN_10079120]" + PSEUDO_FIX}},
        {"a token in a comment is not the place of a later one", "/* colour */ p { colour: blue }", false,
         {"C0101 @17 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct "
          "the name of the property, or remove the declaration"}},
        {"a string hides the start of a comment", "p { font-family: \"/*\"; colour: blue }", false,
         {"C0101 @23 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct "
          "the name of the property, or remove the declaration"}},
        {"an escaped string and property are found nowhere: the cursor stays",
         "p { font-family: \"\\41\"; \\63olour: red }", false,
         {"C0101 @15 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct "
          "the name of the property, or remove the declaration"}},
        {"a name is not found inside a longer name", "p { xcolour: 1; colour: 2 }", false,
         {"C0101 @4 'xcolour' is not a property of CSS 2: the declaration is ignored [property=xcolour] fix: correct "
          "the name of the property, or remove the declaration",
          "C0101 @16 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct "
          "the name of the property, or remove the declaration"}},
        {"a stray token", "12px p { color: red }", false,
         {"C0040 @0 a token that starts no rule: it is skipped [token=0x13] [function=FUN_1006fba0] fix: remove it; a "
          "rule starts with a selector, an at-rule with @"}},
        {"a declaration dropped after a parse error gives no C0041", "p { color: #12; }", false,
         {"C0014 @11 a part of the value that CSS 2 cannot read (a colour needs 3 or 6 hexadecimal digits) "
          "[function=FUN_1006fba0] fix: correct the value"}},
    };
    for (const Case& c : cases) EXPECT_EQ(judge(c.text, c.declarations), c.expected) << c.name;
}

// A text starting with FF FE is read in 16-bit units; findings carry byte offsets of that text.
TEST(LintCss, WideTextOffsetsAndValues) {
    std::vector<std::uint8_t> text = {0xFF, 0xFE};
    const std::vector<std::uint8_t> units = bytes_of(u"a:hover { text-align: \u00E9t\u00E9 }");
    text.insert(text.end(), units.begin(), units.end());
    const auto found = lint::judge_css(text, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].code, "X0003");
    EXPECT_EQ(found[0].offset, 2 + 2 * 1u);
    EXPECT_EQ(found[1].code, "C0102");
    EXPECT_EQ(found[1].offset, 2 + 2 * 10u);
    EXPECT_EQ(found[1].fields[1].second, "\u00E9t\u00E9");
}

// Field texts are valid UTF-8 whatever the bytes.
TEST(LintCss, FieldTextsAreUtf8) {
    const auto found = lint::judge_css(qf::as_bytes("p:h\xE9 { c\xF6lour: x }"), false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].fields[0].second, "h\xEF\xBF\xBD");
    EXPECT_EQ(found[1].fields[0].second, "c\xEF\xBF\xBDlour");
}

// The place of a parse error's line and column: LF, CR LF and a lone CR end lines; a column
// past the end of its line gives the start of the next; a line past the last, the end.
TEST(LintCss, ErrorLineAndColumn) {
    struct Case {
        std::string text;
        std::uint32_t line;
        std::uint32_t column;
        std::uint64_t offset;
    };
    const std::vector<Case> cases = {
        {"ab\ncd", 2, 2, 4},       {"ab\r\ncd", 2, 1, 4},    {"ab\rcd\r\nef", 3, 2, 8},
        {"ab\ncd", 1, 3, 2},       {"ab\ncd", 1, 9, 3},      {"ab\r\ncd", 1, 4, 3},
        {"ab\r\ncd", 1, 5, 4},     {"ab\ncd", 7, 1, 5},      {"ab", 1, 40, 2},
    };
    for (const Case& c : cases) {
        lint::CssChecker checker(qf::as_bytes(c.text), false);
        (void)checker.error(css::ERROR_DECLARATION_COLON, c.line, c.column);
        const auto found = std::move(checker).finish();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].offset, c.offset) << c.text << " " << c.line << ":" << c.column;
    }
    // In a wide text columns count units after the mark.
    std::vector<std::uint8_t> wide = {0xFF, 0xFE};
    const auto units = bytes_of(u"ab\ncd");
    wide.insert(wide.end(), units.begin(), units.end());
    lint::CssChecker checker(wide, false);
    (void)checker.error(0x6B, 2, 2);
    const auto found = std::move(checker).finish();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 2 + 2 * 4u);
    EXPECT_EQ(found[0].code, "C0040");  // a value without a row of its own
    EXPECT_EQ(found[0].fields[0].second, "0x6b");
}

}  // namespace
