// The CSS parser: the sink calls of whole sheets and declaration lists, recorded one line per
// call (support/css_recorder.hpp) and compared with sequences written out by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "css/syntax/parser.hpp"
#include "support/css_recorder.hpp"

namespace {

using quorbel::css::Parser;

// Runs a whole sheet and returns the recorded calls, which are all the sheet tests judge.
// `fail_on` is one recorded line without its line break: the recorder still writes that line, then
// answers the call with a negative number, so the line stays in the expected text and the parser's
// reaction follows it.
std::string sheet(const std::vector<std::uint8_t>& bytes, const std::string& fail_on = "") {
    quorbel::test::CssRecorder sink;
    sink.fail_on = fail_on;
    Parser parser(bytes, sink);
    parser.open();
    return sink.lines;
}

// For plain literals. Wide texts need the byte overload, as they contain zero bytes and may end in
// half a unit.
std::string sheet(std::string_view text, const std::string& fail_on = "") {
    return sheet(std::vector<std::uint8_t>(text.begin(), text.end()), fail_on);
}

// The calls of Parser::declarations, then "answer N".
std::string declarations(std::string_view text, const std::string& fail_on = "") {
    quorbel::test::CssRecorder sink;
    sink.fail_on = fail_on;
    Parser parser(quorbel_format::as_bytes(text), sink);
    // Reads a bare list, as in a style attribute, so the calls start at begin 8 with no rule or
    // selector around them. The answer joins the same string, which lets one comparison also tell
    // a finished block (0) from a failed one (-1).
    const std::int32_t answer = parser.declarations();
    return sink.lines + "answer " + std::to_string(answer) + "\n";
}

// A rule `NAME {}` with one simple selector and an empty block.
std::string empty_rule(std::string_view name) {
    // The numbers nest: 6 holds the rule, 7 the whole selector list, 9 one selector between
    // commas, 10 one simple selector of it, and 8 the block. An accepted rule ends them in reverse
    // order; a failed one is recognised by its missing end lines.
    return "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"" + std::string(name) +
           "\"\nend 10\nend 9\nend 7\nbegin 8\nend 8\nend 6\n";
}

// The calls up to the block of a rule with one simple selector `NAME`.
std::string rule_head(std::string_view name) {
    // Stops right after end 7, so the caller has to add begin 8 and what follows, with end 8 and
    // end 6 if the rule is accepted.
    return "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"" + std::string(name) + "\"\nend 10\nend 9\nend 7\n";
}

// One row: the text to parse and the exact calls expected. `expected` owns its characters because
// many rows join it from helper results, while the views point at literals that outlive the test.
struct ParserCase {
    std::string_view name;
    std::string_view text;
    std::string expected;
    std::string fail_on = "";
};

// Stray tokens and unknown at-rules that are closed let the sheet go on. A rule or known at-rule
// that fails ends it, so the `p {}` after a broken @import, @media or @page leaves no calls.
TEST(Parser, Statements) {
    // An error line gives a code, then line and column counted from 1: the `~` of the first row is
    // character 22. Decimal codes are kinds of stray tokens, hex codes are faults inside a
    // construct. When a fault fails its construct, the enclosing ones report theirs at the same
    // position from the inside out: 0x7F for the selector, 0x6C for its rule, 0x68 for the @media
    // around it.
    const ParserCase cases[] = {
        {"a selector error ends the sheet", "h1 { color: red } h2 ~ p { } h3 { }",
         rule_head("h1") +
             "begin 8\nbegin 11\nproperty \"color\"\nident \"red\"\nend 11\nend 8\nend 6\n"
             "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"h2\"\nend 10\n"
             "error 0x7F 1 22\nerror 0x6C 1 22\n"},
        {"a rule at the end of the text", "p", "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nerror 0x6C 1 1\n"},
        {"an HTML end tag is passed over", "</style> p {}", empty_rule("p")},
        {"HTML comment markers are passed over", "<!-- p {} -->", empty_rule("p")},
        {"stray dashes are passed over", "--x {}", empty_rule("x")},
        {"a stray token is reported by its kind", "20px p {}", "error 19 1 1\n" + empty_rule("p")},
        {"stray tokens of several kinds", "} ; 5% \"s\" !important p {}",
         "error 29 1 1\nerror 29 1 3\nerror 24 1 5\nerror 7 1 8\nerror 16 1 12\n" + empty_rule("p")},
        {"a negative answer to a stray token's error ends the sheet", "} p {}", "error 29 1 1\n", "error 29 1 1"},
        {"@charset", "@charset \"utf-8\"; p {}", "charset \"utf-8\"\n" + empty_rule("p")},
        {"@charset anywhere", "p {} @charset \"x\";", empty_rule("p") + "charset \"x\"\n"},
        {"@charset without ;", "@charset \"x\" p { }", "charset \"x\"\nerror 0x87 1 14\nerror 0x66 1 14\n"},
        {"@charset without a string", "@charset x;", "error 0x86 1 10\nerror 0x66 1 10\n"},
        {"@charset at the end of the text", "@charset", "error 0x66 1 1\n"},
        {"@import with a medium", "@import \"a.css\" print;", "begin 1\nimport \"a.css\"\nimport_medium 6 \"print\"\nend 1\n"},
        {"@import with a media list", "@import url(b.css) screen, foo tv;",
         "begin 1\nimport \"b.css\"\nimport_medium 8 \"screen\"\nimport_medium 0 \"foo\"\n"
         "import_medium 10 \"tv\"\nend 1\n"},
        {"@import of a number", "@import 12; p {}", "begin 1\nerror 0x6D 1 9\nerror 0x67 1 9\n"},
        {"@import with a bad medium", "@import \"a\" 5;", "begin 1\nimport \"a\"\nerror 0x6E 1 13\nerror 0x67 1 13\n"},
        {"@import at the end of the text", "@import \"a\" print",
         "begin 1\nimport \"a\"\nimport_medium 6 \"print\"\nerror 0x67 1 13\n"},
        {"@media", "@media print, screen { p {} } q {}",
         "begin 2\nmedia_medium 6 \"print\"\nmedia_medium 8 \"screen\"\nbegin 3\n" + empty_rule("p") +
             "end 3\nend 2\n" + empty_rule("q")},
        {"@media skips a token that starts no rule", "@media all { 5 p {} }",
         "begin 2\nmedia_medium 1 \"all\"\nbegin 3\nerror 0x71 1 14\n" + empty_rule("p") + "end 3\nend 2\n"},
        {"@media with a bad media list", "@media print; p {}",
         "begin 2\nmedia_medium 6 \"print\"\nerror 0x6E 1 13\nerror 0x68 1 13\n"},
        {"@media with a failed rule", "@media all { h2 ~ p {} }",
         "begin 2\nmedia_medium 1 \"all\"\nbegin 3\nbegin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"h2\"\nend 10\n"
         "error 0x7F 1 17\nerror 0x6C 1 17\nerror 0x68 1 17\n"},
        {"@media at the end of the text", "@media all { p {}",
         "begin 2\nmedia_medium 1 \"all\"\nbegin 3\n" + empty_rule("p") + "error 0x68 1 17\n"},
        {"@media holding @page and an unknown at-rule", "@media all { @page {} @x; }",
         "begin 2\nmedia_medium 1 \"all\"\nbegin 3\nbegin 4\nbegin 8\nend 8\nend 4\nend 3\nend 2\n"},
        {"@page with a pseudo-page", "@page :first { margin: 1in }",
         "begin 4\npage_pseudo \"\" \"first\"\nbegin 8\nbegin 11\nproperty \"margin\"\n"
         "number 1 6 8 1 0 0\nend 11\nend 8\nend 4\n"},
        {"@page with names and without", "@page wide:left {} @page x {} @page {}",
         "begin 4\npage_pseudo \"wide\" \"left\"\nbegin 8\nend 8\nend 4\n"
         "begin 4\npage_pseudo \"x\" \"\"\nbegin 8\nend 8\nend 4\n"
         "begin 4\nbegin 8\nend 8\nend 4\n"},
        {"@page : without a name", "@page : {}", "begin 4\nerror 0x6F 1 8\nerror 0x6A 1 8\n"},
        {"@page without a block", "@page x; p {}",
         "begin 4\npage_pseudo \"x\" \"\"\nerror 0x70 1 8\nerror 0x6A 1 8\n"},
        {"@font-face", "@font-face { font-family: \"A B\" }",
         "begin 5\nbegin 8\nbegin 11\nproperty \"font-family\"\nstring \"A B\"\nend 11\nend 8\nend 5\n"},
        {"@font-face without a block", "@font-face x", "begin 5\nerror 0x72 1 12\nerror 0x69 1 12\n"},
        {"unknown at-rules are passed over", "@foo bar; @baz { a { b } } p {}", empty_rule("p")},
        {"an unknown at-rule at the end of the text", "@foo { a", "error 0x85 1 8\n"},
    };
    // Where the text runs out there is no token left to point at, so the position is the start of
    // the last one read: `@import "a" print` reports column 13, where `print` begins.
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sheet(c.text, c.fail_on), c.expected);
    }
}

// Rows with a bad selector stop with four levels open (6, 7, 9 and 10) and 0x6C as the last line,
// after the selector's own code where there is one. A refused element call has no such code.
TEST(Parser, Selectors) {
    // Tail of an accepted rule. Failed rows leave it out, so a block that was read after a
    // selector error would show up as extra lines.
    const std::string block = "begin 8\nend 8\nend 6\n";
    // The first number of an attribute line is the test: 1 for a bare name, 2 for =, 3 for ~= and
    // 4 for |=. `.x` is reported like [class~=x], hence "class" 3. The second is 1 for a quoted
    // value, otherwise 0. A pseudo line has 0 for an unknown name; FIRST-LINE is recognised and
    // still passed on in capitals. `>` sends combinator 11 and `+` sends 12, while a blank between
    // simple selectors sends none.
    const ParserCase cases[] = {
        {"a pseudo function", "a:lang(fr) {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"a\"\npseudo 7 \"lang\" \"fr\"\nend 10\nend 9\nend 7\n" +
             block},
        {"a pseudo function with a string", "a:lang(\"fr\") {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"a\"\nerror 0x82 1 8\nerror 0x6C 1 8\n"},
        {"an unknown pseudo-class", "a:foo {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"a\"\npseudo 0 \"foo\" \"\"\nend 10\nend 9\nend 7\n" + block},
        {"conditions one after another", "div.x#y[title~=\"a b\"] {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"div\"\nattribute \"class\" 3 0 \"x\"\nid \"y\"\n"
         "attribute \"title\" 3 1 \"a b\"\nend 10\nend 9\nend 7\n" +
             block},
        {"simple selectors without an element", "*.x, #a, [lang|=en], : FIRST-LINE, [id], [a = b] {}",
         "begin 6\nbegin 7\n"
         "begin 9\nbegin 10\nelement \"\"\nattribute \"class\" 3 0 \"x\"\nend 10\nend 9\n"
         "begin 9\nbegin 10\nelement \"\"\nid \"a\"\nend 10\nend 9\n"
         "begin 9\nbegin 10\nelement \"\"\nattribute \"lang\" 4 0 \"en\"\nend 10\nend 9\n"
         "begin 9\nbegin 10\nelement \"\"\npseudo 101 \"FIRST-LINE\" \"\"\nend 10\nend 9\n"
         "begin 9\nbegin 10\nelement \"\"\nattribute \"id\" 1 0 \"\"\nend 10\nend 9\n"
         "begin 9\nbegin 10\nelement \"\"\nattribute \"a\" 2 0 \"b\"\nend 10\nend 9\n"
         "end 7\n" +
             block},
        {"combinators", "a>b + c d {}",
         "begin 6\nbegin 7\nbegin 9\n"
         "begin 10\nelement \"a\"\nend 10\ncombinator 11\n"
         "begin 10\nelement \"b\"\nend 10\ncombinator 12\n"
         "begin 10\nelement \"c\"\nend 10\n"
         "begin 10\nelement \"d\"\nend 10\n"
         "end 9\nend 7\n" +
             block},
        {"a class of digits after an element", "p.5 {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nattribute \"class\" 3 0 \"5\"\nend 10\nend 9\nend 7\n" +
             block},
        {"a ; after an element is passed over", "p;{}", empty_rule("p")},
        {"a selector list ending in ,", "p, {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nend 10\nend 9\nend 7\n" + block},
        {"an unexpected token after an element", "p#{}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nerror 0x80 1 2\nerror 0x6C 1 2\n"},
        {"[ not followed directly by a name", "p[ title] {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nerror 0x81 1 3\nerror 0x6C 1 3\n"},
        {"an attribute value that is a number", "p[title=5] {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nerror 0x83 1 9\nerror 0x6C 1 9\n"},
        {": followed by a number", "p:5 {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nerror 0x81 1 3\nerror 0x6C 1 3\n"},
        {"an unclosed pseudo function", "a:lang(fr x {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"a\"\npseudo 7 \"lang\" \"fr\"\nerror 0x79 1 11\n"
         "error 0x6C 1 11\n"},
        {"a negative answer to element fails the rule", "h1 {} p {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"h1\"\nerror 0x6C 1 1\n", "element \"h1\""},
    };
    // Blanks are allowed after the `:` of a pseudo-class, as in `: FIRST-LINE`, but not after `[`:
    // in `p[ title]` the blank itself, column 3, is the fault.
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sheet(c.text, c.fail_on), c.expected);
    }
    // An attribute name keeps 255 bytes.
    EXPECT_EQ(sheet("[" + std::string(300, 'n') + "] {}"), "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"\"\nattribute \"" +
                                    std::string(255, 'n') + "\" 1 0 \"\"\nend 10\nend 9\nend 7\n" + block);
}

TEST(Parser, DeclarationBlocks) {
    // A dropped declaration shows as begin 11 without end 11, so end 11 is what marks one as
    // complete. The parser then goes on after the next `;`. A missing name, a missing colon or a
    // bad tail is reported just when the text ends before that: `x y` gives 0x73 at column 3,
    // while `y red;` gives no error.
    const ParserCase cases[] = {
        {"a style attribute", "color: red; font-weight: bold",
         "begin 8\nbegin 11\nproperty \"color\"\nident \"red\"\nend 11\n"
         "begin 11\nproperty \"font-weight\"\nident \"bold\"\nend 11\nend 8\nanswer 0\n"},
        {"an empty list", " ;; ", "begin 8\nend 8\nanswer 0\n"},
        {"} ends the list", "a: b } c: d", "begin 8\nbegin 11\nproperty \"a\"\nident \"b\"\nend 11\nend 8\nanswer 0\n"},
        {"a bad declaration is dropped silently", "x: 1; 5px; y red; z: a !important b; w: 2",
         "begin 8\nbegin 11\nproperty \"x\"\nnumber 1 1 0 1 0 0\nend 11\n"
         "begin 11\nproperty \"y\"\n"
         "begin 11\nproperty \"z\"\nident \"a\"\n"
         "begin 11\nproperty \"w\"\nnumber 1 1 0 2 0 0\nend 11\nend 8\nanswer 0\n"},
        {"no name, at the end of the text", "5px", "begin 8\nerror 0x7D 1 1\nend 8\nanswer 0\n"},
        {"no colon, at the end of the text", "x y", "begin 8\nbegin 11\nproperty \"x\"\nerror 0x73 1 3\nend 8\nanswer 0\n"},
        {"a bad tail, at the end of the text", "x: a !important b",
         "begin 8\nbegin 11\nproperty \"x\"\nident \"a\"\nerror 0x77 1 17\nend 8\nanswer 0\n"},
        {"!important at the end of the text", "x: a ! important",
         "begin 8\nbegin 11\nproperty \"x\"\nident \"a\"\nimportant\nend 11\nend 8\nanswer 0\n"},
        {"a separator other than ; or }", "x: a) y: b",
         "begin 8\nbegin 11\nproperty \"x\"\nident \"a\"\nend 11\nerror 0x84 1 5\nanswer -1\n"},
        {"a negative property answer drops the declaration", "x: 1; y: 2",
         "begin 8\nbegin 11\nproperty \"x\"\nbegin 11\nproperty \"y\"\nnumber 1 1 0 2 0 0\nend 11\nend 8\nanswer 0\n",
         "property \"x\""},
        {"a negative begin(8) fails the block", "x: 1", "begin 8\nanswer -1\n", "begin 8"},
    };
    // Two rows answer -1: a `)` where `;` or `}` belongs, and a refused begin 8. Neither sends end
    // 8. A refused property merely drops its declaration, and the answer stays 0.
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(declarations(c.text, c.fail_on), c.expected);
    }
}

// The fault that makes a bare list answer -1 reaches the sheet as 0x6C for the rule, and no
// further rule is read.
TEST(Parser, BlockFailuresEndTheSheet) {
    // p { color red } in the sheet: the declaration is dropped, the rule stands.
    EXPECT_EQ(sheet("p { color red; margin: 0 }"),
              rule_head("p") +
                  "begin 8\nbegin 11\nproperty \"color\"\nbegin 11\nproperty \"margin\"\n"
                  "number 1 1 0 0 0 0\nend 11\nend 8\nend 6\n");
    // A text that ends without `}` still closes the block and the rule: the missing colon is
    // reported at `red`, column 11, then end 8 and end 6 follow without 0x6C.
    EXPECT_EQ(sheet("p { color red"),
              rule_head("p") + "begin 8\nbegin 11\nproperty \"color\"\nerror 0x73 1 11\nend 8\nend 6\n");
    // The `)` at column 9 is reported twice, by the block and then by the rule. There is no end 8,
    // and `q {}` leaves no calls.
    EXPECT_EQ(sheet("p { x: a) y: b } q {}"),
              rule_head("p") +
                  "begin 8\nbegin 11\nproperty \"x\"\nident \"a\"\nend 11\nerror 0x84 1 9\nerror 0x6C 1 9\n");
    // A receiver that refuses the block at end(8) fails the rule and ends the sheet.
    EXPECT_EQ(sheet("p { color: red } h1 {}", "end 8"),
              rule_head("p") +
                  "begin 8\nbegin 11\nproperty \"color\"\nident \"red\"\nend 11\nend 8\nerror 0x6C 1 16\n");
}

TEST(Parser, Values) {
    // A number line starts with the sign, 1 for none, 22 for plus and 23 for minus, and its last
    // three numbers hold the value: `-5px` ends in 5 0 0 and `+.5em` in 0 5 1. Names lose their
    // sign, so `-x` gives ident "x". A function line has the nesting depth and then the sign: `g`
    // inside `f` is at depth 1, and `+attr(` gives 0 22. As operators, `/` is 31 and `,` is 32.
    const ParserCase cases[] = {
        {"rgb with percentages", "color: rgb(100%, 50%, 0)", "color 255 128 0\n"},
        {"a minus sign", "margin: -5px", "number 23 6 5 5 0 0\n"},
        {"a sign holds for the token right after it only", "margin: - 5px +.5em -x",
         "number 1 6 5 5 0 0\nnumber 22 4 3 0 5 1\nident \"x\"\n"},
        // `/` continues a name: 12px/1.5 is 12 with the unknown unit "px/1", then .5.
        {"terms and operators", "font: italic 12px/1.5 \"A B\", serif 2 /3 !important",
         "ident \"italic\"\nnumber 1 2 1 12 0 0\nnumber 1 1 0 0 5 1\nstring \"A B\"\noperator 32\n"
         "ident \"serif\"\nnumber 1 1 0 2 0 0\noperator 31\nnumber 1 1 0 3 0 0\nimportant\n"},
        {"functions, addresses and ranges",
         "content: counter(x, -disc) +attr(y) url(i.png) U+0-7F, u+4?? 2ex 3deg 4s 5hz 6q 7%",
         "function 0 1 \"counter\"\nident \"x\"\noperator 32\nident \"disc\"\nend 12\n"
         "function 0 22 \"attr\"\nident \"y\"\nend 12\nurl \"i.png\"\n"
         "unicode_range 0x0 0x7F\noperator 32\nunicode_range 0x40 0x4F\n"
         "number 1 5 4 2 0 0\nnumber 1 7 11 3 0 0\nnumber 1 8 15 4 0 0\nnumber 1 9 16 5 0 0\n"
         "number 1 2 1 6 0 0\nnumber 1 3 2 7 0 0\n"},
        {"nested functions", "x: f(1, g(-2))",
         "function 0 1 \"f\"\nnumber 1 1 0 1 0 0\noperator 32\nfunction 1 1 \"g\"\nnumber 23 1 0 2 0 0\nend 12\n"
         "end 12\n"},
    };
    // In the first row 50% of 255 is 127.5, which is rounded up to 128.
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string_view text = c.text;
        // Cutting the name from the text at its first colon lets a row spell out just the calls of
        // its value. Each text must therefore be one accepted declaration with no blank before the
        // colon, or the blank would end up in the expected name.
        const std::string property(text.substr(0, text.find(':')));
        EXPECT_EQ(declarations(c.text),
                  "begin 8\nbegin 11\nproperty \"" + property + "\"\n" + c.expected + "end 11\nend 8\nanswer 0\n");
    }
}

TEST(Parser, ValueErrors) {
    // Three hex digits are doubled: #abc is AA BB CC, or 170 187 204, while four digits give 0x75.
    // A plain rgb component is capped and cut to a whole number, so 300 gives 255 and 1.9 gives 1.
    // A minus sign or a missing third component gives 0x7C at the token found instead, and a
    // missing `)` gives 0x7B.
    const ParserCase cases[] = {
        {"hash colours", "a: #abc; b: #A0B1C2; c: #abcd; d: e",
         "begin 8\nbegin 11\nproperty \"a\"\ncolor 170 187 204\nend 11\n"
         "begin 11\nproperty \"b\"\ncolor 160 177 194\nend 11\n"
         "begin 11\nproperty \"c\"\nerror 0x75 1 25\n"
         "begin 11\nproperty \"d\"\nident \"e\"\nend 11\nend 8\nanswer 0\n"},
        {"a delimiter in a value", "x: a * b; y: c",
         "begin 8\nbegin 11\nproperty \"x\"\nident \"a\"\nerror 0x76 1 6\n"
         "begin 11\nproperty \"y\"\nident \"c\"\nend 11\nend 8\nanswer 0\n"},
        {"an error inside a function is passed over to its )", "x: f(a * b) c",
         "begin 8\nbegin 11\nproperty \"x\"\nfunction 0 1 \"f\"\nident \"a\"\nerror 0x76 1 8\nerror 0x7A 1 8\n"
         "end 12\nident \"c\"\nend 11\nend 8\nanswer 0\n"},
        {"an unclosed function", "x: f(a; y: b",
         "begin 8\nbegin 11\nproperty \"x\"\nfunction 0 1 \"f\"\nident \"a\"\nerror 0x79 1 7\nend 12\nend 11\n"
         "end 8\nanswer 0\n"},
        {"rgb components", "a: rgb(300, 1.9, 100%); b: rgb(1, 2); c: RGB(-1, 0, 0); d: rgb(1,2,3",
         "begin 8\nbegin 11\nproperty \"a\"\ncolor 255 1 255\nend 11\n"
         "begin 11\nproperty \"b\"\nerror 0x7C 1 36\n"
         "begin 11\nproperty \"c\"\nerror 0x7C 1 46\n"
         "begin 11\nproperty \"d\"\nerror 0x7B 1 68\nend 8\nanswer 0\n"},
    };
    // A fault inside a function does not cost the declaration: after 0x7A the parser passes on to
    // the `)`, then reads `c` and sends end 11. With no `)`, as in `f(a; y: b`, the function and
    // the declaration are still ended, but `y: b` yields no calls.
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(declarations(c.text), c.expected);
    }
}

TEST(Parser, FunctionsNest16Deep) {
    // The 16th function's arguments would be at depth 16: 0x78 there, 0x7A for the function,
    // whose arguments are passed over to the first `)`; every function is still ended.
    std::string text = "x: ";
    std::string expected = "begin 8\nbegin 11\nproperty \"x\"\n";
    // Depths run from 0 to 15. A function is reported before its arguments are read, so the 16th
    // still gets its line although its arguments are refused.
    for (int depth = 0; depth < 16; ++depth) {
        text += "a(";
        expected += "function " + std::to_string(depth) + " 1 \"a\"\n";
    }
    // The skip after the error uses up the first `)`, and the other 15 close the functions around
    // it. None is left over, which matters because a stray `)` would fail the block with 0x84.
    text += std::string(16, ')');
    // Column 34 is where the 16th `a(` starts: `x: ` and the 15 pairs before it take 33
    // characters. Both errors keep that position, since no argument has been read.
    expected += "error 0x78 1 34\nerror 0x7A 1 34\n";
    for (int depth = 0; depth < 16; ++depth) expected += "end 12\n";
    expected += "end 11\nend 8\nanswer 0\n";
    EXPECT_EQ(declarations(text), expected);
}

TEST(Parser, WideTexts) {
    // FF FE marks 16-bit little-endian units. Positions still count characters: the `.` of `p.5`
    // is reported at column 2, although four bytes stand before it.
    const auto wide = [](std::string_view text) {
        std::vector<std::uint8_t> out = {0xFF, 0xFE};
        // The cast is needed because braces do not allow the narrowing from char to a byte. A zero
        // high byte turns each char into one unit, which suits ASCII texts.
        for (const char c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
        return out;
    };
    // `.5` after an element is a class only in a text of one byte per character.
    EXPECT_EQ(sheet(wide("p.5 {}")), "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nerror 0x80 1 2\n"
                                     "error 0x6C 1 2\n");
    // A last lone byte ends the text at the last whole unit: the block ends there.
    std::vector<std::uint8_t> odd = wide("p { color: red");
    // One byte and not a whole unit, so this `}` is not seen as a character. The block closes as
    // for a text that simply lacks it, without an error.
    odd.push_back('}');
    EXPECT_EQ(sheet(odd), rule_head("p") + "begin 8\nbegin 11\nproperty \"color\"\nident \"red\"\nend 11\nend 8\nend 6\n");
}

}  // namespace

namespace {

// The same bytes as 16-bit little-endian units after FF FE.
std::vector<std::uint8_t> wide_units(std::string_view text) {
    std::vector<std::uint8_t> out = {0xFF, 0xFE};
    // Works char by char, so a case run through here has to be ASCII to mean the same in both
    // forms.
    for (const char c : text) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
    return out;
}

}  // namespace

// Runs of blanks are passed over at once where the parser skips blanks; a text that ends in
// one reports its error at the last blank, as when each blank was read as a token.
TEST(Parser, BlankRuns) {
    const ParserCase cases[] = {
        {"a media list that ends in blanks", "@media screen   \r\n  \n   ",
         "begin 2\nmedia_medium 8 \"screen\"\nerror 0x6E 3 3\nerror 0x68 3 3\n"},
        {"blanks around selectors, colons and values", "h1  \t ,\n\n  h2   {  color  :   red   ;  }",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"h1\"\nend 10\nend 9\nbegin 9\nbegin 10\nelement \"h2\"\n"
         "end 10\nend 9\nend 7\nbegin 8\nbegin 11\nproperty \"color\"\nident \"red\"\nend 11\nend 8\nend 6\n"},
        {"a selector error after blank lines", "\n\n\n      p ~ q {}",
         "begin 6\nbegin 7\nbegin 9\nbegin 10\nelement \"p\"\nend 10\nerror 0x7F 4 9\nerror 0x6C 4 9\n"},
    };
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sheet(c.text), c.expected);
        // The wide form shares the expected text because lines and columns count characters. A
        // skip over blanks that counted bytes would show up in the error positions.
        EXPECT_EQ(sheet(wide_units(c.text)), c.expected);
    }
}
