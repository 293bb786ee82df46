// The markup checker: a page read with the page checkers observing, then its tokens judged
// against HTML 4.01 (DOCTYPE, lexical defects, elements, nesting).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "lint/checkers.hpp"
#include "lint/dtd.hpp"
#include "lint/nest.hpp"
#include "lint/output.hpp"
#include "quorbel_format/utf8.hpp"
#include "support/bytes.hpp"
#include "support/page_checkers.hpp"
#include "support/run_cli.hpp"
#include "support/temp_dir.hpp"

namespace lint = quorbel::lint;
namespace nest = quorbel::lint::nest;
using lint::Diagnostic;
using quorbel::test::bytes_of;
using quorbel::test::CheckedPage;
using quorbel::test::read_checked;

namespace {

// The text is 50 characters long, so in a page that starts with it the next character stands at
// column 51. Many expected columns below rest on this: in STRICT + "<p>a < b" the stray '<' is the
// sixth character after it, hence 1:56. A change to the text shifts them.
constexpr std::string_view STRICT = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">";
// Nine characters longer than STRICT, so what follows starts at column 60; after a ten-character
// <frameset> the next text is at column 70.
constexpr std::string_view FRAMESET = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">";

// The caller keeps the checked page through the pointer, so a test can look at its index, its
// stopped flag or its DTD as well as judge it.
std::unique_ptr<CheckedPage> read(const std::vector<std::uint8_t>& page) { return read_checked(page); }

// The list keeps the order check_page leaves, which the expected strings rely on. It goes by
// position, not by when a defect becomes known: in <p><b>x<div> the unclosed <b> at 1:4 comes
// before the misplaced <div> at 1:8, though only the end of the page shows that <b> stays open.
std::vector<Diagnostic> judge(const std::vector<std::uint8_t>& page) {
    const auto r = read(page);
    std::vector<Diagnostic> list;
    r->html.check_page(list);
    return list;
}

std::vector<Diagnostic> judge(std::string_view page) { return judge(bytes_of(page)); }

// "CODE line:column" per diagnostic, H0001 left out.
std::string codes(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const Diagnostic& d : list) {
        // Pages without a DOCTYPE carry H0001, so short cases that start at column 1 need not
        // repeat it in their expected string. H0002 and H0003 are kept.
        if (d.code == "H0001") continue;
        if (!out.empty()) out += ", ";
        // The position is read without a test, so a diagnostic that gets this far must have one.
        out += std::string(d.code) + " " + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
    }
    return out;
}

// The text form of the one diagnostic of a code.
std::string text_of(const std::vector<Diagnostic>& list, std::string_view code) {
    std::string out;
    for (const Diagnostic& d : list) {
        // write_diagnostic_text ends without a newline, so one is added here. Two diagnostics of
        // the same code would be joined, and an exact comparison with one text would then fail; a
        // code that is absent gives an empty string.
        if (d.code == code) out += lint::write_diagnostic_text(d) + "\n";
    }
    return out;
}

// One row of a table test. The page and the codes are owned strings because many are joined at run
// time from STRICT or FRAMESET; the name is only a view, so it must refer to text that outlives
// the row, such as a literal.
struct Case {
    std::string_view name;
    std::string page;
    // What codes() must return for the page, in order; an empty string means no diagnostic other
    // than H0001.
    std::string codes;
};

void check_cases(const std::vector<Case>& cases) {
    // EXPECT_EQ rather than ASSERT_EQ, so a failing row does not hide the rows after it; the name
    // and the page are printed to tell which one failed.
    for (const Case& c : cases) EXPECT_EQ(codes(judge(c.page)), c.codes) << c.name << ": " << c.page;
}

}  // namespace

TEST(Markup, Doctypes) {
    const std::vector<Diagnostic> none = judge("<p>x");
    // front() on an empty list is undefined, so the test stops here if nothing was reported.
    ASSERT_FALSE(none.empty());
    // Compared without text_of, so the expected text has no newline at its end.
    EXPECT_EQ(lint::write_diagnostic_text(none.front()),
              "p.htm:1:1: warning[H0001]: the page has no DOCTYPE: it is read as HTML 4.01 Transitional\n"
              "  excerpt: <p>x\n"
              "  fix: begin the page with <!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
              "\"http://www.w3.org/TR/html4/strict.dtd\">");
    // The leading newline puts the DOCTYPE at 2:1 and shows that white space before it is no H0003
    // matter; the excerpt is the line of the defect, not the whole page.
    EXPECT_EQ(text_of(judge("\n<!DOCTYPE html><p>x"), "H0002"),
              "p.htm:2:1: warning[H0002]: the DOCTYPE is not one of HTML 4.01: the page is read as HTML 4.01 "
              "Transitional\n"
              "  doctype: <!DOCTYPE html>\n"
              "  excerpt: <!DOCTYPE html><p>x\n"
              "  fix: declare the Strict, Transitional or Frameset DTD of HTML 4.01\n");
    EXPECT_EQ(text_of(judge("x<!DOCTYPE html>"), "H0003"),
              "p.htm:1:2: warning[H0003]: the DOCTYPE is not the first thing in the page\n"
              "  excerpt: x<!DOCTYPE html>\n"
              "  cause: markup or text comes before it\n"
              "  fix: keep one DOCTYPE, before everything but comments\n");
    // The second DOCTYPE starts at column 51 and is 63 characters long, so markup put after both
    // starts at column 114. In the last row below, <p> takes 114 to 116 and <font> is reported at
    // 117.
    const std::string twice = std::string(STRICT) + "<!DOCTYPE HTML PUBLIC '-//W3C//DTD HTML 4.01 Transitional//EN'>";
    EXPECT_NE(text_of(judge(twice), "H0003").find("cause: the page already has a DOCTYPE"), std::string::npos);

    // The DTD is recognised whatever the letter case and the run of white space in its name.
    // Several defects may share one place: an unclosed, unknown DOCTYPE after text gives H0002,
    // H0003 and H0010, all at 1:2 where it begins. An unclosed declaration of another kind gives
    // H0010 alone.
    check_cases({
        {"4.0 in other case and spacing", "<!doctype html public \"-//w3c//dtd html  4.0\ttransitional//en\"><p>x", ""},
        {"after a comment, a processing instruction and white space",
         " \n<?xml version=\"1.0\"?><!-- c -->" + std::string(STRICT) + "<p>x", ""},
        {"after a tag", "<html>" + std::string(STRICT), "H0003 1:7"},
        {"unclosed DOCTYPE", "x<!DOCTYPE html", "H0002 1:2, H0003 1:2, H0010 1:2"},
        {"unclosed declaration", "<p>x<!ELEMENT", "H0010 1:5"},
        // The first DOCTYPE decides: font is refused as under Strict.
        {"second DOCTYPE", twice + "<p><font>x</font>", "H0003 1:51, H0102 1:117"},
    });
    // The comment takes eight bytes, so the DOCTYPE that decides is at offset 8. The Transitional
    // one after it changes neither the kind nor the offset.
    const auto r = read(bytes_of("<!-- -->" + twice));
    EXPECT_EQ(r->html.declared_dtd(), (lint::DeclaredDtd{lint::DtdKind::Strict, 8, 0}));
    // An unknown DOCTYPE and a missing one both fall back to Transitional with offset 0; only the
    // last value, 5 against 255, tells the two apart.
    EXPECT_EQ(read(bytes_of("<!DOCTYPE x>"))->html.declared_dtd(),
              (lint::DeclaredDtd{lint::DtdKind::Transitional, 0, 5}));
    EXPECT_EQ(read(bytes_of("<p>"))->html.declared_dtd(), (lint::DeclaredDtd{lint::DtdKind::Transitional, 0, 255}));
}

TEST(Markup, LexicalDefects) {
    const std::string s(STRICT);
    // The column is that of the faulty part, not of its tag: for id=x/y it is the value (73), for
    // "class= >" the place after the skipped space where a value was looked for (61), for a
    // repeated attribute the second name, and for raw text the start of the content. Inside a
    // title, "<b" passes and only the '<' before a space is reported; script and style report
    // neither.
    check_cases({
        {"'<' in text", s + "<p>a < b", "H0014 1:56"},
        {"'<' in a title", s + "<title>a<b c < d</title><p>x", "H0014 1:64"},
        {"'<' in script and style", s + "<script>a < b</script><style>a<b</style><p>x", ""},
        {"unquoted values", s + "<p class=a-b.c_d:e id=x/y>z", "H0016 1:73"},
        {"an '=' without value", s + "<p class= >z", "H0016 1:61"},
        {"an unclosed quoted value", s + "<p class=\"x", "H0011 1:60"},
        {"an unclosed tag", s + "<p class=x", "H0010 1:51"},
        {"repeated attribute", s + "<table><tr><td NOWRAP nowrap>x</td></tr></table>",
         "H0015 1:73"},  // nowrap is not Strict, but that is the attribute checks' business
        {"repeated among many attributes", s + "<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 B=10>x", "H0015 1:90"},
        {"unknown element", s + "<p><blink>x</blink>", "H0101 1:54"},
        {"end tag with attributes", s + "<p>x</p class=y>", "H0017 1:59"},
        {"unclosed comment", s + "<p>x<!-- y > z", "H0012 1:55"},
        {"unclosed raw text", s + "<p>x<textarea>y", "H0013 1:65"},
        {"a tag beginning with '?'", s + "<?php x ?><p>y", ""},
    });
    const std::string t(STRICT);
    // Three defects in one tag, each at its own column: the value a/b at 60, the second x at 70,
    // whose name matches in spite of its case, and the quote that opens z at 79. The page ends
    // inside that value, and this is reported as H0011 alone, with no H0010 for the tag as well.
    const auto list = judge(t + "<p class=a/b x=\"1\" X='2' id=\"z></p>");
    EXPECT_EQ(codes(list), "H0016 1:60, H0015 1:70, H0011 1:79");
    EXPECT_EQ(text_of(list, "H0016"),
              "p.htm:1:60: warning[H0016]: the value of attribute 'class' needs quotes\n"
              "  element: p\n  attribute: class\n"
              "  excerpt: " + t + "<p class=a/b x=\"1\" X='2' id=\"z></p>\n"
              "  cause: a value without quotes holds only letters, digits, '-', '.', '_' and ':'\n"
              "  fix: write class=\"a/b\"\n");
    EXPECT_EQ(text_of(list, "H0015"),
              "p.htm:1:70: warning[H0015]: attribute 'x' is given twice\n"
              "  element: p\n  attribute: x\n"
              "  excerpt: " + t + "<p class=a/b x=\"1\" X='2' id=\"z></p>\n"
              "  cause: first given at 1:64\n"
              "  fix: keep one of them\n");
    EXPECT_EQ(text_of(list, "H0011"),
              "p.htm:1:79: warning[H0011]: the value of attribute 'id' is not closed by its \"\n"
              "  element: p\n  attribute: id\n"
              "  excerpt: " + t + "<p class=a/b x=\"1\" X='2' id=\"z></p>\n"
              "  cause: the page ends inside the value\n"
              "  fix: close the value with \"\n");
    // The tenth attribute repeats the second: b is at column 58 and B at 90. The long list checks
    // that the place of the first one is still found when a tag has many attributes, and that the
    // name is shown in lower case.
    EXPECT_NE(text_of(judge(t + "<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 B=10>x"), "H0015")
                  .find("  attribute: b\n"
                        "  excerpt: " + t + "<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 B=10>x\n"
                        "  cause: first given at 1:58\n"),
              std::string::npos);
    // With no value to quote, the text has no cause line and the fix offers two ways out.
    EXPECT_EQ(text_of(judge(t + "<p class= >z"), "H0016"),
              "p.htm:1:61: warning[H0016]: attribute 'class' has no value after '='\n"
              "  element: p\n  attribute: class\n"
              "  excerpt: " + t + "<p class= >z\n"
              "  fix: write class=\"\u2026\", or remove the '='\n");
    EXPECT_EQ(text_of(judge("<p>x</P Class=y>"), "H0017"),
              "p.htm:1:9: warning[H0017]: the end tag </p> has attributes\n"
              "  element: p\n"
              "  excerpt: <p>x</P Class=y>\n"
              "  fix: remove them: write </p>\n");
    // An unclosed comment is taken to end at the first '>', here at 1:12, so the rest of the page
    // is still read. Without any '>' it runs to the end of the page, which gives the other cause,
    // checked after this.
    EXPECT_EQ(text_of(judge("<p>x<!-- y > z"), "H0012"),
              "p.htm:1:5: warning[H0012]: the comment is not closed by '-->'\n"
              "  excerpt: <p>x<!-- y > z\n"
              "  cause: it ends at the first '>', at 1:12\n"
              "  fix: end the comment with -->\n");
    EXPECT_NE(text_of(judge("<p>x<!-- y"), "H0012").find("cause: it runs to the end of the page\n"), std::string::npos);
    EXPECT_EQ(text_of(judge("<p>x<TEXTAREA>y"), "H0013"),
              "p.htm:1:15: warning[H0013]: the content of <textarea> is not closed by </textarea>\n"
              "  element: textarea\n"
              "  excerpt: <p>x<TEXTAREA>y\n"
              "  cause: it runs to the end of the page\n"
              "  fix: add </textarea> where the content ends\n");
    EXPECT_EQ(text_of(judge("<p>a < b"), "H0014"),
              "p.htm:1:6: warning[H0014]: a '<' that opens no tag\n"
              "  excerpt: <p>a < b\n"
              "  fix: write it &lt;\n");
    // The two forms of H0010 are joined to compare them in one go. A declaration has neither an
    // element field nor a fix; a tag has both.
    EXPECT_EQ(text_of(judge("<p>x<!ELEMENT"), "H0010") + text_of(judge("<p>x<b class=y"), "H0010"),
              "p.htm:1:5: warning[H0010]: the declaration <!\u2026 is not closed by '>'\n"
              "  excerpt: <p>x<!ELEMENT\n"
              "  cause: the page ends inside it\n"
              "p.htm:1:5: warning[H0010]: the tag <b> is not closed by '>'\n"
              "  element: b\n"
              "  excerpt: <p>x<b class=y\n"
              "  cause: the page ends inside the tag\n"
              "  fix: add '>' at the end of the tag\n");
}

// An 8-bit page keeps the bytes of its names as they are: a name that is not UTF-8 is shown as
// text (U+FFFD in its place), so every diagnostic can be written as a JSON line.
TEST(Markup, NamesOutsideUtf8AreShownAsText) {
    const std::string s(STRICT);
    // The pages reach the names by different ways: a short tag that also has an unquoted and an
    // unclosed value, a tag with ten attributes, and an unknown element whose start and end tags
    // both have attributes. In each of them the byte E9 is given twice as a name, so H0015 must
    // appear.
    for (const std::string& page : {s + "<p \xE9=1 \xE9=2 \xC9=a/b \xE9=\"x",
                                    s + "<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 \xE9=1 \xE9=2>x",
                                    s + "<b\xE9 \xE9=1 \xE9=2>x</b\xE9 \xE9=1>"}) {
        const auto list = judge(page);
        // Set once an H0015 is seen. Without it, a page that reported no repeated attribute would
        // pass, as the checks on its message would never run.
        bool repeated = false;
        for (const Diagnostic& d : list) {
            SCOPED_TRACE(std::string(d.code));
            // The whole text is tested, so the excerpt, which holds the raw bytes of the page, has
            // to be valid too, not only the names.
            EXPECT_TRUE(quorbel_format::utf8::is_valid(lint::write_diagnostic_text(d)));
            for (const auto& [key, value] : d.fields) EXPECT_TRUE(quorbel_format::utf8::is_valid(value));
            if (d.code != "H0015") continue;
            repeated = true;
            EXPECT_EQ(d.message, "attribute '\uFFFD' is given twice");
            // The attribute must be the last field, after the element.
            EXPECT_EQ(d.fields.back(), (lint::Field{"attribute", "\uFFFD"}));
        }
        EXPECT_TRUE(repeated) << codes(list);
    }
}

TEST(Markup, ElementsAgainstTheDtd) {
    const std::string strict(STRICT);
    const std::string frameset(FRAMESET);
    // The same <font> is H0102 under Strict, where it is not allowed, and H0103 under
    // Transitional, where it is only deprecated. <frameset> needs the Frameset DTD, while
    // <noframes> is accepted under Transitional too.
    check_cases({
        {"font under Strict", strict + "<p><font>x</font>", "H0102 1:54"},
        {"font under Transitional", "<p><font>x</font>", "H0103 1:4"},
        {"frameset under Transitional", "<frameset></frameset>", "H0102 1:1"},
        {"noframes under Transitional", "<noframes>x</noframes>", ""},
        {"frameset under Frameset", frameset + "<frameset><frame src=a></frameset>", ""},
    });
    EXPECT_EQ(text_of(judge(strict + "<p><u>x</u>"), "H0102"),
              "p.htm:1:54: warning[H0102]: <u> is not allowed by the HTML 4.01 Strict DTD\n"
              "  element: u\n  dtd: HTML 4.01 Strict\n"
              "  excerpt: " + strict + "<p><u>x</u>\n"
              "  fix: use CSS or an element of the Strict DTD, or declare the Transitional DTD\n");
    // The fix depends on which DTD would allow the element: for <u> it names Transitional, for
    // <frameset> it names Frameset.
    EXPECT_NE(text_of(judge("<frameset>"), "H0102").find("fix: declare the Frameset DTD, or remove the element"),
              std::string::npos);
    // A deprecated element is a note, not a warning.
    EXPECT_EQ(text_of(judge("<center>x</center>"), "H0103"),
              "p.htm:1:1: note[H0103]: <center> is deprecated in HTML 4.01\n"
              "  element: center\n"
              "  excerpt: <center>x</center>\n"
              "  fix: use CSS or an element of the Strict DTD instead\n");
    EXPECT_EQ(text_of(judge("<p><blink>x"), "H0101"),
              "p.htm:1:4: warning[H0101]: <blink> is not an element of HTML 4.01\n"
              "  element: blink\n"
              "  excerpt: <p><blink>x\n"
              "  fix: use an element of HTML 4.01, or remove the tag\n");
}

TEST(Markup, Nesting) {
    const std::string strict(STRICT);
    const std::string frameset(FRAMESET);
    // One mistake should not set off a row of others. In the muted case, <div> at 1:8 is misplaced
    // in <b>, so the text y directly in <table> gives no H0211 while that <div> is open; after
    // </b> judging resumes and the <div> at 1:25 is reported. Elements whose end tag is optional,
    // such as p, li, tr and td, are closed silently by the end of the page or of their parent. An
    // exclusion looks at all ancestors: a form inside a div inside a form is still H0213.
    check_cases({
        {"block in inline", "<p><b>x<div>", "H0201 1:4, H0210 1:8, H0201 1:8"},
        {"muted until it closes", "<p><b>x<div><table>y</b><div>", "H0210 1:8, H0201 1:8, H0201 1:13, H0201 1:25"},
        {"div closes p", "<p>a<div>b</div></p>", "H0202 1:17"},
        {"overlap", "<b><i>x</b></i>", "H0203 1:12"},
        {"cut by the end of p", "<p><b>text</p>", "H0201 1:4"},
        {"cut, then opened again", "<p><b>text</p><b>", "H0201 1:4, H0201 1:15"},
        {"td in table", "<table><td>a</td><td>b</table>", "H0211 1:8"},
        {"tr in table", "<table><tr><td>a</td></tr></table>", ""},
        {"text in tr", "<table><tr><td>a</td>&nbsp;<td>b</td></table>", "H0211 1:22"},
        {"Strict body text", strict + "<body>x<p>y</p>z", "H0212 1:57, H0212 1:66"},
        {"Strict implied body", strict + "x<b>y</b>", "H0212 1:51, H0212 1:52"},
        {"title after head", "<head></head><title>t</title>", "H0211 1:14"},
        {"a second body", "<body>x<body>y", "H0211 1:8"},
        {"text after </html>", "<html><body>x</body></html>y<p>z", "H0211 1:28"},
        {"a in a", "<a href=x>1<a href=y>2</a></a>", "H0213 1:12"},
        {"img in pre", "<pre><img src=x>y</pre>", "H0213 1:6"},
        {"end tag of br", "<p>x</br>", "H0204 1:5"},
        {"'/>' elements", "<br/><div/>x<span/>", ""},
        {"optional end tags at the end", "<table><tr><td>a</table><ul><li>b</ul><p>c<div>d", "H0201 1:43"},
        {"tr in caption", "<table><caption><tr><td>x</table>", "H0201 1:8, H0211 1:17"},
        {"colgroup closed by tr", "<table><colgroup><col><tr><td>x</table>", ""},
        {"li in body", "<body><li>a<li>b", "H0211 1:7, H0211 1:12"},
        {"noframes under Frameset", frameset + "<frameset><noframes>text</noframes></frameset>", ""},
        {"text in frameset", frameset + "<frameset>text</frameset>", "H0211 1:70"},
        {"head content", "<title>t</title><meta name=a content=b><p>x", ""},
        {"unknown end tag", "<p>x</blink>", ""},
        {"end tag of nothing", "<p>x</div>", "H0202 1:5"},
        {"end tag closed twice", "<div>x</div></div>", "H0202 1:13"},
        {"end tag after text ended it", "<head>x</head>", "H0202 1:8"},
        {"form in form", "<form><div><form></form></div></form>", "H0213 1:12"},
        {"page ends inside a tag", "<div>x<div", "H0201 1:1, H0010 1:7"},
    });

    // </b> at 1:8 closes <b> while <i> is open, and the </i> at 1:12 then finds its element gone.
    // The pair is reported once, as an overlap at </i>, not as an unclosed <i> plus a stray </i>.
    const auto list = judge("<b><i>x</b></i>");
    EXPECT_EQ(text_of(list, "H0203"),
              "p.htm:1:12: warning[H0203]: the elements <b> and <i> overlap\n"
              "  element: i\n  other: b\n"
              "  excerpt: <b><i>x</b></i>\n"
              "  cause: <i> opened at 1:4 is inside <b> opened at 1:1, which </b> at 1:8 closes first\n"
              "  fix: write </i> before </b>\n");
    // Here no </b> follows, so the <b> cut off by </p> counts as unclosed and is reported where it
    // was opened.
    EXPECT_EQ(text_of(judge("<p><b>text</p>"), "H0201"),
              "p.htm:1:4: warning[H0201]: element <b> is not closed\n"
              "  element: b\n"
              "  excerpt: <p><b>text</p>\n"
              "  cause: </p> at 1:11 closes <p> opened at 1:1 while <b> opened at 1:4 is still open\n"
              "  fix: add </b> before </p>\n");
    // The end is given as the position just after the last character: x is at 2:1, so the page
    // ends at 2:2. No closing tag can be named, so the fix speaks of the content instead of a tag
    // to write before.
    EXPECT_EQ(text_of(judge("<div>\nx"), "H0201"),
              "p.htm:1:1: warning[H0201]: element <div> is not closed\n"
              "  element: div\n"
              "  excerpt: <div>\n"
              "  cause: the page ends at 2:2 while <div> opened at 1:1 is still open\n"
              "  fix: add </div> where its content ends\n");
    // From here on, the cause of H0202 tells what became of the element: ended by a start tag it
    // cannot hold, never opened, already closed by its own end tag, ended by text, or ended by the
    // end tag of its parent. Each needs the place where the element was closed, so that must be
    // kept after the element has left the stack.
    EXPECT_EQ(text_of(judge("<p>a<div>b</div></p>"), "H0202"),
              "p.htm:1:17: warning[H0202]: the end tag </p> closes no open element\n"
              "  element: p\n"
              "  excerpt: <p>a<div>b</div></p>\n"
              "  cause: the <p> opened at 1:1 is already ended by <div> at 1:5, which <p> cannot hold\n"
              "  fix: remove </p>, or add the <p> it closes\n");
    EXPECT_NE(text_of(judge("<p>x</div>"), "H0202").find("cause: no <div> is open here\n"), std::string::npos);
    EXPECT_NE(text_of(judge("<div>x</div></div>"), "H0202")
                  .find("cause: the last <div>, opened at 1:1, is already closed by </div> at 1:7\n"),
              std::string::npos);
    EXPECT_NE(text_of(judge("<head>x</head>"), "H0202")
                  .find("cause: the <head> opened at 1:1 is already ended by the text at 1:7, which <head> cannot "
                        "hold\n"),
              std::string::npos);
    EXPECT_NE(text_of(judge("<ul><li>x</ul></li>"), "H0202")
                  .find("cause: the <li> opened at 1:5 is already ended by </ul> at 1:10\n"),
              std::string::npos);
    EXPECT_EQ(text_of(judge("<p><b>x<div>"), "H0210"),
              "p.htm:1:8: warning[H0210]: the block <div> is inside the inline element <b>\n"
              "  element: div\n  parent: b\n"
              "  excerpt: <p><b>x<div>\n"
              "  cause: <b> opened at 1:4 holds only text and inline elements\n"
              "  fix: close </b> before <div>, or use an inline element\n");
    // The fix is specific to the pair: a cell directly in a table needs a row, whereas text in a
    // row, checked further down, is to be moved elsewhere.
    EXPECT_EQ(text_of(judge("<table><td>a</table>"), "H0211"),
              "p.htm:1:8: warning[H0211]: <td> is not allowed in <table>\n"
              "  element: td\n  parent: table\n"
              "  excerpt: <table><td>a</table>\n"
              "  cause: <table> opened at 1:1 holds only caption, col, colgroup, thead, tfoot, tbody and tr\n"
              "  fix: add <tr> before <td>\n");
    EXPECT_NE(text_of(judge("<body>x<body>y"), "H0211")
                  .find("cause: <body> opened at 1:1 holds only text, blocks and inline elements\n"
                        "  fix: remove the tag: a page has one html, one head and one body\n"),
              std::string::npos);
    EXPECT_NE(text_of(judge("<table><tr>x"), "H0211").find("fix: move the text into an element that may hold it\n"),
              std::string::npos);
    // The page has no <body> tag; the title after </head> is judged as a child of the body it
    // implies.
    EXPECT_NE(text_of(judge("<head></head><title>t</title>"), "H0211")
                  .find("<title> is not allowed in <body>\n  element: title\n  parent: body\n"),
              std::string::npos);
    // No open element takes this text, so there is no parent field and the cause names the </body>
    // that ended the body. In the table above, the <p> after the text brings no second report.
    EXPECT_EQ(text_of(judge("<html><body>x</body></html>y<p>z"), "H0211"),
              "p.htm:1:28: warning[H0211]: text comes after the end of the body\n"
              "  excerpt: <html><body>x</body></html>y<p>z\n"
              "  cause: </body> at 1:14 ends the body\n"
              "  fix: move it into the body, before </body>\n");
    // Text has no element name, so only the parent is listed. The same page without the DOCTYPE
    // would be judged as Transitional, where body may hold text.
    EXPECT_EQ(text_of(judge(strict + "<body>x"), "H0212"),
              "p.htm:1:57: warning[H0212]: text is directly in <body>: HTML 4.01 Strict allows only blocks there\n"
              "  parent: body\n"
              "  excerpt: " + strict + "<body>x\n"
              "  cause: <body> opened at 1:51 holds only blocks, script, ins and del in the Strict DTD\n"
              "  fix: put it in a block such as <p> or <div>\n");
    EXPECT_EQ(text_of(judge("<a href=x>1<a href=y>2</a></a>"), "H0213"),
              "p.htm:1:12: warning[H0213]: <a> is not allowed inside <a>\n"
              "  element: a\n  ancestor: a\n"
              "  excerpt: <a href=x>1<a href=y>2</a></a>\n"
              "  cause: it is inside <a> opened at 1:1, whose content excludes <a>\n"
              "  fix: move <a> out of the <a>\n");
    EXPECT_EQ(text_of(judge("<p>x</br>"), "H0204"),
              "p.htm:1:5: warning[H0204]: </br> is the end tag of an empty element\n"
              "  element: br\n"
              "  excerpt: <p>x</br>\n"
              "  cause: <br> is EMPTY in HTML 4.01: it has no end tag\n"
              "  fix: remove </br>\n");
}

TEST(Markup, WidePagesCountUnits) {
    // UTF-8 behind its mark is read as 16-bit units: offsets are bytes of those, columns units.
    const auto r = read(bytes_of("\xEF\xBB\xBF<p>a < b<b><i>\xC3\xA9</b></i>"));
    // The expected columns mean something only if the page was really read as 16-bit units, so the
    // test stops here otherwise.
    ASSERT_TRUE(r->html.index != nullptr && r->html.index->wide());
    std::vector<Diagnostic> list;
    r->html.check_page(list);
    EXPECT_EQ(codes(list), "H0014 1:6, H0203 1:20");
    EXPECT_NE(text_of(list, "H0203").find("cause: <i> opened at 1:12 is inside <b> opened at 1:9, which </b> at 1:16"),
              std::string::npos);
}

TEST(Markup, WidePagesFindOnlyWholeUnitsOfLessThan) {
    // Units that hold the byte of '<' in one half are other characters: U+013C (its low half),
    // U+3C41 (its high half) and U+3C3C (both), in text and in a title.
    const std::string mark = "\xEF\xBB\xBF";
    // In the text row the three characters take columns 4 to 6 and the space column 7, so the one
    // real '<' is at 8. In the title the '<' at 9 is followed by U+3C41, which is no letter of a
    // tag although one of its bytes is 3C; the one at 15 stands before b and is not reported.
    const std::vector<Case> cases = {
        {"text", mark + "<p>\xC4\xBC\xE3\xB1\x81\xE3\xB0\xBC < x", "H0014 1:8"},
        {"no '<'", mark + "<p>\xC4\xBC\xE3\xB1\x81\xE3\xB0\xBCx", ""},
        {"title", mark + "<title>\xC4\xBC<\xE3\xB1\x81 < \xE3\xB0\xBC<b</title><p>x", "H0014 1:9, H0014 1:12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = read(bytes_of(c.page));
        ASSERT_TRUE(r->html.index != nullptr && r->html.index->wide());
        std::vector<Diagnostic> list;
        r->html.check_page(list);
        std::vector<Diagnostic> stray;
        // Only the stray '<' matters here, so other codes the page may give are left out.
        for (const Diagnostic& d : list)
            if (d.code == "H0014") stray.push_back(d);
        EXPECT_EQ(codes(stray), c.codes);
    }
}

TEST(Markup, StoppedPageHasNoEnd) {
    // The reader refuses a '<' at the very end of a script: the tokens before it are judged,
    // the end of the page is not.
    const auto r = read(bytes_of("<div><p><font>x</font><b><script>x<"));
    // If the reader accepted this page, the comparison below would no longer test a stopped one.
    ASSERT_TRUE(r->html.stopped);
    std::vector<Diagnostic> list;
    r->html.check_page(list);
    // Only the deprecated <font> at 1:9 is left. Reporting the open <div> and <b> would be a
    // guess, as the unread rest could close them; the same page with its script closed reports
    // both, at 1:1 and 1:23.
    EXPECT_EQ(codes(list), "H0103 1:9");
    EXPECT_EQ(codes(judge("<div><p><font>x</font><b><script>x</script>")), "H0201 1:1, H0103 1:9, H0201 1:23");
}

TEST(Markup, JudgingTwiceGivesTheSame) {
    const auto r = read(bytes_of("<p><b>x<div><table><td>y</b></p><img></img>"));
    std::vector<Diagnostic> first;
    std::vector<Diagnostic> second;
    r->html.check_page(first);
    r->html.check_page(second);
    // Judging must leave the page data as it was. The page mixes an unclosed block, muted content,
    // a stray cell and an end tag of an empty element, so state left over from the first run would
    // likely show in the second list.
    EXPECT_EQ(first, second);
}

// The search for the element that takes a child, by the open elements of each kind, against
// the walk down the stack: the same stack and the same diagnostics on random pages.
TEST(Markup, SearchByKindMatchesTheWalk) {
    const std::string_view names[] = {"html", "head",  "body", "title", "p",  "div", "b",   "i",  "a",      "ul",
                                      "li",   "table", "tr",   "td",    "th", "tbody", "caption", "colgroup",
                                      "col",  "dl",    "dt",   "dd",    "pre", "img", "form", "button", "select",
                                      "option", "noframes", "frameset", "frame", "map", "area", "span", "br"};
    // The text is only there to give offsets a line and a column. Its newlines, 40 bytes apart,
    // spread the 200 steps over five lines, so a wrong offset also shows as a wrong position.
    std::vector<std::uint8_t> text(4096, ' ');
    for (std::size_t i = 40; i < text.size(); i += 40) text[i] = '\n';
    auto index = std::make_shared<const quorbel::lint_pos::LineIndex>(text, false);
    // The fixed seed makes each run draw the same pages, so a reported round and step can be
    // repeated.
    std::mt19937 random(64);
    for (int round = 0; round < 120; ++round) {
        // The kinds 0, 1 and 2 take turns, 40 rounds each, as the DTD decides which children an
        // element takes.
        const auto dtd = static_cast<lint::DtdKind>(round % 3);
        lint::PageReport by_kind_report("p.htm", index);
        lint::PageReport walk_report("p.htm", index);
        nest::Nesting by_kind(dtd, by_kind_report, *index, nest::Nesting::Search::ByKind);
        nest::Nesting walk(dtd, walk_report, *index, nest::Nesting::Search::WalkStack);
        for (std::uint64_t at = 0; at < 200; ++at) {
            const auto pick = random() % 100;
            // The result is used without a test, so a name added to the list must be one that
            // element_index knows. The element is drawn even when the step turns out to be text.
            const std::size_t element = *lint::element_index(names[random() % std::size(names)]);
            // Out of 100 draws about 15 are text, 45 start tags and 40 end tags. Start tags lead
            // slightly, so stacks get deep enough for the two searches to differ, while end tags
            // often name elements that are not open.
            if (pick < 15) {
                by_kind.text(at);
                walk.text(at);
            } else if (pick < 60) {
                by_kind.start_tag(element, at, false);
                walk.start_tag(element, at, false);
            } else {
                by_kind.end_tag(element, at);
                walk.end_tag(element, at);
            }
            // Comparing after each step stops at the first one where the searches part, instead of
            // at the end of the page where the cause is lost.
            ASSERT_EQ(by_kind.stack(), walk.stack()) << "round " << round << " step " << at;
            ASSERT_EQ(by_kind.muted_count(), walk.muted_count());
        }
        // The elements still open are judged here, so this must come before finish, which uses up
        // the report.
        by_kind.end_of_page(4096);
        walk.end_of_page(4096);
        std::vector<Diagnostic> a;
        std::vector<Diagnostic> b;
        std::move(by_kind_report).finish(a);
        std::move(walk_report).finish(b);
        ASSERT_EQ(a, b) << "round " << round;
    }
}

// The program converting a page prints its markup diagnostics while the document converts.
TEST(Markup, ConvertingAPagePrintsItsNesting) {
    const quorbel::test::TempDir dir;
    dir.write("page.htm", std::string(STRICT) + "\n<p><b><i>x</b></i></p>\n");
    // Runs the built program in the directory of the page, so the diagnostics show the bare name
    // page.htm.
    const auto r = quorbel::test::run_binary({"page.htm", "-o", "page.pdb"}, dir.path(), {});
    // Warnings about the markup do not make the conversion fail.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("page.htm:2:15: warning[H0203]: the elements <b> and <i> overlap\n"
                         "  element: i\n"
                         "  other: b\n"
                         "  excerpt: <p><b><i>x</b></i></p>\n"
                         "  cause: <i> opened at 2:7 is inside <b> opened at 2:4, which </b> at 2:11 closes first\n"
                         "  fix: write </i> before </b>\n"),
              std::string::npos)
        << r.err;
}
