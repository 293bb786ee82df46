// The CSS checker: the findings of CSS texts with their exact texts and places.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "conv/link/files.hpp"
#include "css/syntax/sink.hpp"
#include "lint/session.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/bytes.hpp"
#include "support/temp_dir.hpp"

namespace lint = quorbel::lint;
namespace css = quorbel::css;
namespace qf = quorbel_format;
namespace conv = quorbel::conv;
namespace session = quorbel::lint::session;
using lint::Diagnostic;
using lint::CssFinding;
using quorbel::test::bytes_of;

namespace {

// One finding as a line: code, offset, message, fields, cause and fix.
std::string line_of(const CssFinding& f) {
    // Cause and fix appear only when they are set, so an expected line that lacks ' cause:' or '
    // fix:' also asserts that the finding has none. Fields keep the finding's own order.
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

// With declarations true the text is a bare list of declarations, as in a style attribute; with
// false it is a sheet of rules. The findings keep the order judge_css gives them.
std::vector<std::string> judge(const std::string& text, bool declarations) {
    return lines_of(lint::judge_css(qf::as_bytes(text), declarations));
}

const std::string C0041_TAIL =
    " cause: the parser skips it to the next ';' or '}' (FUN_100716b0) without reporting an error fix: write property: "
    "value;";
const std::string PSEUDO_FIX =
    " fix: use a class for what the document must show; :first-child is the only pseudo vErazO matches";

// Expected twice for one text: the two escaped properties are both reported at offset 1, where the
// search stopped after the selector 'p', and both with the value 1px, although the second
// declaration writes 2px.
const std::string VALUE_AT_THE_CURSOR =
    "C0102 @1 the value '1px' of 'color' is ignored: vErazO does not read it [property=color] [value=1px] "
    "[analyser=0x1007d6a0] cause: the analyser 0x1007d6a0 of the property accepts no part of it (FUN_1007a470 is "
    "never reached) fix: write a value of CSS 2 the property accepts";

TEST(LintCss, FindingsOfTexts) {
    struct Case {
        const char* name;
        std::string text;
        bool declarations;
        std::vector<std::string> expected;
    };
    // Offsets count bytes from 0 and name the place where the reported token starts: in '@media
    // screen, print { p { colour: red } }' the property is at 27. A name that cannot be found as
    // written gets the place just after the last token found. In the case with the escaped string
    // that is 15, the end of 'font-family', which runs from 4 to 14.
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
        {"escaped properties stay at the cursor: each value is the first found from there",
         "p{\\63olor:1px;\\63olor:2px}", false,
         {VALUE_AT_THE_CURSOR, VALUE_AT_THE_CURSOR}},
        {"a name is not found inside a longer name", "p { xcolour: 1; colour: 2 }", false,
         {"C0101 @4 'xcolour' is not a property of CSS 2: the declaration is ignored [property=xcolour] fix: correct "
          "the name of the property, or remove the declaration",
          "C0101 @16 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct "
          "the name of the property, or remove the declaration"}},
        {"a stray token", "12px p { color: red }", false,
         {"C0040 @0 a token that starts no rule: it is skipped [token=0x13] [function=FUN_1006fba0] fix: remove it; a "
          "rule starts with a selector, an at-rule with @"}},
        {"rules after rules of conditions are judged as the first, up to a rule dropped in its selector",
         "a[href].x#y:first-child > b + i { color: red } p.z q[lang|=en] { colour: blue } h2 ~ p { } p { colour: 1 }",
         false,
         {"C0101 @65 'colour' is not a property of CSS 2: the declaration is ignored [property=colour] fix: correct the "
          "name of the property, or remove the declaration",
          "C0023 @83 the selector starts with a character no CSS 2 selector starts with (~ is CSS 3) "
          "[function=FUN_1006fba0] fix: correct the selector",
          "C0006 @83 the rule does not read: it is dropped with its declarations [function=FUN_1006fba0] fix: correct "
          "the selector or the block of the rule"}},
        {"a declaration dropped after a parse error gives no C0041", "p { color: #12; }", false,
         {"C0014 @11 a part of the value that CSS 2 cannot read (a colour needs 3 or 6 hexadecimal digits) "
          "[function=FUN_1006fba0] fix: correct the value"}},
    };
    // Whole lists are compared, so a finding too many fails as well as one missing. Several cases
    // rest on that: nothing for 'colour' in @page or in the print and tv block, nothing for
    // ':first-child', and nothing for the last rule after 'h2 ~ p { }'.
    for (const Case& c : cases) EXPECT_EQ(judge(c.text, c.declarations), c.expected) << c.name;
}

// A text starting with FF FE is read in 16-bit units; findings carry byte offsets of that text.
TEST(LintCss, WideTextOffsetsAndValues) {
    // FF FE is the little-endian UTF-16 mark. It takes the first two bytes, so unit n of the text
    // after it starts at byte 2 + 2 * n.
    std::vector<std::uint8_t> text = {0xFF, 0xFE};
    const std::vector<std::uint8_t> units = bytes_of(u"a:hover { text-align: \u00E9t\u00E9 }");
    text.insert(text.end(), units.begin(), units.end());
    const auto found = lint::judge_css(text, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].code, "X0003");
    EXPECT_EQ(found[0].offset, 2 + 2 * 1u);
    EXPECT_EQ(found[1].code, "C0102");
    // The finding points at the property, not at its value: 'text-align' starts at unit 10, byte
    // 22.
    EXPECT_EQ(found[1].offset, 2 + 2 * 10u);
    // The second field is the value, after the property; its 16-bit units come back as UTF-8.
    EXPECT_EQ(found[1].fields[1].second, "\u00E9t\u00E9");
}

// Field texts are valid UTF-8 whatever the bytes.
TEST(LintCss, FieldTextsAreUtf8) {
    // E9 and F6 stand alone here and are not valid UTF-8. Each becomes U+FFFD, the bytes EF BF BD,
    // while the letters around it stay.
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
        // The test calls error by hand, without parsing the text, so each line and column can be
        // chosen freely, including places the text does not have.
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
    // The units are a, b, newline, c, d, so 2:2 is 'd', unit 4; with the two bytes of the mark
    // that is byte 10.
    lint::CssChecker checker(wide, false);
    (void)checker.error(0x6B, 2, 2);
    const auto found = std::move(checker).finish();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].offset, 2 + 2 * 4u);
    EXPECT_EQ(found[0].code, "C0040");  // a value without a row of its own
    EXPECT_EQ(found[0].fields[0].second, "0x6b");
}

// The style step of a page's judgement, on a site in a temporary folder.
class LintCssPage : public ::testing::Test {
protected:
    quorbel::test::TempDir dir;

    // A page is addressed by the URL of its file, while its diagnostics name the file by its path;
    // the expected lines therefore use path_of.
    [[nodiscard]] std::string url_of(std::string_view name) const {
        return *conv::link::source_url((dir / name).string());
    }
    [[nodiscard]] std::string path_of(std::string_view name) const { return (dir / name).string(); }
    // Judges the pages in turn in one session; their diagnostics as "code file:line:column".
    std::vector<std::string> judge(const std::vector<std::string>& names, std::vector<Diagnostic>* all = nullptr) {
        // All the pages of one call share the session, and the next call starts with a new one.
        // What it remembers is part of the tests: a linked sheet is reported on once, an inline
        // text on every page that has it.
        session::Session s;
        for (const std::string& name : names) {
            // The URL and the bytes are named locals so that they live until judge_page returns;
            // the page is given them through as_bytes.
            const std::string url = url_of(name);
            const std::string bytes = quorbel::test::read_file(dir / name);
            conv::ObservedPage page;
            page.outcome = conv::PageOutcome::Html;
            page.address = qf::as_bytes(url);
            page.bytes = qf::as_bytes(bytes);
            s.judge_page(page);
        }
        std::vector<Diagnostic> ready = s.take_ready();
        std::vector<std::string> out;
        for (const Diagnostic& d : ready) {
            // Keeps the style findings and the missing-sheet code only, so that whatever else the
            // session says about these bare pages does not matter here. Taking the first letter
            // needs a code that is not empty.
            if (d.code.front() != 'C' && d.code.front() != 'X' && d.code != "L0201") continue;
            std::string line = std::string(d.code) + " " + d.file.value_or("-");
            if (d.position) line += ":" + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
            out.push_back(std::move(line));
        }
        // Moved out last, since the loop above still reads the list. The caller gets every
        // diagnostic, the filtered ones included.
        if (all != nullptr) *all = std::move(ready);
        return out;
    }
};

constexpr std::string_view HEAD = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>t</title>\n";

TEST_F(LintCssPage, TextsSheetsAndMissingSheetsInOrder) {
    dir.write("a.htm", std::string(HEAD) +
                           "<link rel=\"stylesheet\" href=\"gone.css\">\n"
                           "<link rel=\"stylesheet\" href=\"Style.css?v=2\">\n"
                           "<style>p { colour: red }</style>\n"
                           "</head><body><p style=\"margin: 0; color: #12\">x</p></body></html>\n");
    // Links the same two sheets as a.htm in the same session. The expected list has nothing for
    // this page: the missing sheet and the finding of the other sheet are given once.
    dir.write("b.htm", std::string(HEAD) + "<link rel=\"stylesheet\" href=\"gone.css\">\n"
                                           "<link rel=\"stylesheet\" href=\"Style.css?v=2\">\n</head></html>\n");
    // The name differs from the href in the case of its letters, so on a case-sensitive file
    // system the sheet is found only if the lookup ignores case.
    dir.write("STYLE.CSS", "p {\n  cursor: pointer }\n");
    std::vector<Diagnostic> all;
    EXPECT_EQ(judge({"a.htm", "b.htm"}, &all),
              (std::vector<std::string>{"L0201 " + path_of("a.htm") + ":3:30", "C0101 " + path_of("a.htm") + ":5:12",
                                        "C0014 " + path_of("a.htm") + ":6:42", "C0020 " + path_of("a.htm") + ":6:42",
                                        // The sheet as the page writes it (its href without the
                                        // query), whatever the case of the file found on disk.
                                        "X0001 " + path_of("Style.css") + ":2:3"}));
    const auto missing = std::find_if(all.begin(), all.end(), [](const Diagnostic& d) { return d.code == "L0201"; });
    ASSERT_NE(missing, all.end());
    EXPECT_EQ(missing->message, "the linked style sheet 'gone.css' is not there");
    EXPECT_EQ(missing->fields, (std::vector<lint::Field>{{"link", "gone.css"}, {"target", path_of("gone.css")}}));
    EXPECT_EQ(missing->cause, "vErazO skips a sheet it cannot open: the page is converted without it");
    EXPECT_EQ(missing->fix, "restore the sheet, or correct the href");
}

// The pages of a site repeat their <style> text and style attributes: each page gets the
// findings at its own places, whether the text was judged on a page before or not.
TEST_F(LintCssPage, RepeatedTextsAtEachPagesPlaces) {
    const std::string style = "<style>p { colour: red }</style>\n";
    const std::string body = "</head><body><p style=\"margin: 0; color: #12\">x</p></body></html>\n";
    dir.write("a.htm", std::string(HEAD) + style + body);
    dir.write("b.htm", std::string(HEAD) + "\n\n" + style + "<p>\n" + body);
    dir.write("c.htm", std::string(HEAD) + "<style>p { colour: blue }</style>" + body);
    const std::string a = path_of("a.htm");
    const std::string b = path_of("b.htm");
    const std::string c = path_of("c.htm");
    // a.htm comes twice and expects its three findings both times: a text met before must not
    // swallow them.
    EXPECT_EQ(judge({"a.htm", "b.htm", "a.htm", "c.htm"}),
              (std::vector<std::string>{"C0101 " + a + ":3:12", "C0014 " + a + ":4:42", "C0020 " + a + ":4:42",
                                        "C0101 " + b + ":5:12", "C0014 " + b + ":7:42", "C0020 " + b + ":7:42",
                                        "C0101 " + a + ":3:12", "C0014 " + a + ":4:42", "C0020 " + a + ":4:42",
                                        "C0101 " + c + ":3:12", "C0014 " + c + ":3:75", "C0020 " + c + ":3:75"}));
}

// A wide sheet counts its columns in 16-bit units (its mark the first); an href too long for
// the converter ends the page's sheets.
TEST_F(LintCssPage, WideSheetsAndLongHrefs) {
    std::string wide = "\xFF\xFE";
    for (const char c : std::string_view("p {\n  cursor: pointer }")) {
        wide.push_back(c);
        wide.push_back('\0');
    }
    dir.write("wide.css", wide);
    dir.write("a.htm", std::string(HEAD) + "<link rel=\"stylesheet\" href=\"wide.css\"></head></html>\n");
    // The first href is 2049 characters long. The second sheet is missing as in the test above, so
    // it would give an L0201 if the page's sheets were still read.
    dir.write("long.htm", std::string(HEAD) + "<link rel=\"stylesheet\" href=\"" + std::string(2045, 'x') +
                              ".css\">\n<link rel=\"stylesheet\" href=\"gone.css\"></head></html>\n");
    EXPECT_EQ(judge({"a.htm"}), (std::vector<std::string>{"X0001 " + path_of("wide.css") + ":2:3"}));
    EXPECT_EQ(judge({"long.htm"}), std::vector<std::string>{});
}

// A sheet that is no regular file is unreadable at once, never waited on.
TEST_F(LintCssPage, FifoSheetIsMissing) {
    // Opening a pipe for reading waits until something opens it for writing, and nothing does
    // here: a checker that opened it in the plain way would hang the test. ASSERT matters too,
    // because without the pipe the sheet would be missing anyway and the test would pass without
    // testing this.
    ASSERT_EQ(::mkfifo((dir / "pipe.css").c_str(), 0600), 0);
    dir.write("a.htm", std::string(HEAD) + "<link rel=\"stylesheet\" href=\"pipe.css\"></head></html>\n");
    EXPECT_EQ(judge({"a.htm"}), (std::vector<std::string>{"L0201 " + path_of("a.htm") + ":3:30"}));
}

}  // namespace
