/*
 * Feeds small pages to the page reader and compares what comes out with strings written by hand.
 * Two views of a page are used: the finished tree, or the error that replaced it, and the log of
 * the pass, where tags, references, comments and raw text appear with their byte offsets. Most
 * tests are tables of name, page and expected string, which helper loops run case by case. Where a
 * test needs a wide page, preset flags or a look at single nodes, it calls the pass itself on its
 * own builder, so no test depends on another having run.
 */
#include "dom/lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "dom/entities.hpp"
#include "support/bytes.hpp"
#include "support/page_cases.hpp"
#include "support/page_recorder.hpp"
#include "support/page_tree.hpp"

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using quorbel::test::lex_lines;
using quorbel::test::read_page_of;

namespace {

// The views point at string literals. A page that holds a NUL needs its length given, as
// std::string_view("a\0b", 3) does, because a view made from the bare literal would end at the
// first zero byte.
struct TreeCase {
    std::string_view name;
    std::string_view page;
    std::string_view tree;  // page_string, or "error: " and the error
};

// The check is an EXPECT, so a mismatch is reported under the name of its case and the loop goes
// on to the rest.
void expect_trees(std::span<const TreeCase> cases) {
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_page_of(c.page), c.tree);
    }
}

// Offsets in the lines are half-open and count bytes of the page: "<br/>" gives a tag at 0-5 with
// its name at 1-3. The number after "begin" is the byte length of the page that is read.
struct LinesCase {
    std::string_view name;
    std::string_view page;
    std::string_view lines;  // lex_lines
};

void expect_lines(std::span<const LinesCase> cases) {
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lex_lines(c.page), c.lines);
    }
}

// The reference lines of a pass over an 8-bit page.
std::string reference_lines(std::string_view page) {
    const std::string all = lex_lines(page);
    std::string out;
    for (std::size_t at = 0; at < all.size();) {
        // Steps past the line break, so `at` lands on the next line's start. This relies on each
        // line, the last one too, ending in '\n': without one, npos + 1 would wrap to 0 and the
        // loop would start over.
        const std::size_t end = all.find('\n', at) + 1;
        // The 10 is the length of "reference " with its blank. On a shorter remainder compare()
        // takes what there is, so it yields a mismatch and not an exception.
        if (all.compare(at, 10, "reference ") == 0) out += all.substr(at, end - at);
        at = end;
    }
    return out;
}

}  // namespace

// The tree construction's own cases come out the same through the reader.
TEST(Lexer, PageTreeCases) {
    // A braced list in a range-for needs one element type, and arrays of different lengths are
    // different types, so each table is first turned into a span.
    for (const auto cases : {std::span<const quorbel::test::PageCase>(quorbel::test::BLOCK_CASES),
                             std::span<const quorbel::test::PageCase>(quorbel::test::TABLE_CASES),
                             std::span<const quorbel::test::PageCase>(quorbel::test::HEAD_CASES),
                             std::span<const quorbel::test::PageCase>(quorbel::test::REOPEN_CASES)}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(read_page_of(c.markup), c.tree);
        }
    }
}

TEST(Lexer, LineBreaksAndText) {
    // The expected trees are raw literals, so the \n in them is a backslash and an n, the way the
    // tree printer spells a line break. A break is dropped right after a start tag and right
    // before an end tag, unless a pre is counted as open. "<p>\r\nA\r\rB\r\n</p>" loses its first
    // and last CR LF and keeps the two CRs as two breaks: A\n\nB. A stray </pre> takes the count
    // below 0, which still is not 0, so the break after the next <p> stays.
    const TreeCase cases[] = {
        {"LF after a start tag dropped", "<p>\nText", R"(body(p("Text")))"},
        {"LF kept after a start tag inside pre", "<pre><b>\nx", R"(body(pre(b("\nx"))))"},
        {"the LF after <pre> itself dropped", "<pre>\nx", R"(body(pre("x")))"},
        {"LF dropped before an end tag", "a\n</b>", R"(body("a"))"},
        {"LF kept before a start tag", "a\n<b>", R"(body("a\n" b))"},
        {"CR and CR LF read as LF", "<p>\r\nA\r\rB\r\n</p>", R"(body(p("A\n\nB")))"},
        {"an end tag of pre below 0 keeps LFs", "</pre><p>\nx", R"(body(p("\nx")))"},
        {"pre written with / counts nothing", "<pre/><p>\nx", R"(body(pre p("x")))"},
        {"a lone < at the end", "a<", R"(body("a" "<"))"},
        {"< before a blank is text", "a < b", R"(body("a " "< b"))"},
        {"a referenced < is text", "&lt;b>", R"(body("<b>"))"},
        {"NUL dropped", std::string_view("a\0b", 3), R"(body("ab"))"},
        {"a tag that made no node drops its attributes", "<form action=x><p>a", R"(body(p("a")))"},
        {"line breaks leave a value", "<a href=\"x\ny\">", R"(body(a[href="xy"]))"},
        {"also those of references", "<img alt=\"a&#10;b&#13;c\">", R"(body(img[alt="abc"]))"},
        {"closed comment", "<!-- a --> b", R"(body(" b"))"},
        {"comment that ends at its first >", "<!-- a > b", R"(body(" b"))"},
        {"comment to the end", "<!-- a", "body"},
    };
    expect_trees(cases);
}

TEST(Lexer, RawAndReplaceableText) {
    // Script and style lose one leading "<!--" and keep the matching "-->", while xmp keeps both.
    // Raw text ends only at its own end tag, in either case of letters and with blanks allowed
    // before the '>', so "</b>" in a script stays text. In the trees, ~ stands before script text.
    // Textarea makes no element here: its characters join the text of the surrounding p.
    const TreeCase cases[] = {
        {"the first <!-- of a script dropped", "<script><!-- x = 1 < 2; --></script>", R"(body ~" x = 1 < 2; -->")"},
        {"only the first", "<style><!--a--><!--b--></style>", R"(style(style("a--><!--b-->")) body)"},
        {"<! without -- kept", "<script><!x</script>", R"(body ~"<!x")"},
        {"xmp keeps its <!--", "<xmp><!--a--></xmp>", R"(body(xmp("<!--a-->")))"},
        {"other end tags are text", "<script>a</b>c</SCRIPT >d", R"(body("d") ~"a</b>c")"},
        {"an empty script makes an empty text", "<script></script>", R"(body ~"")"},
        {"an end tag cut by the end closes", "<script>a</script", R"(body ~"a")"},
        {"no references in raw text", "<xmp>&amp;</xmp>", R"(body(xmp("&amp;")))"},
        {"references in a title", "<title>a &amp; b</title>", R"(title(title("a & b")) body)"},
        {"textarea text goes where text goes", "<p><textarea>x<b>y</textarea>", R"(body(p("x<b>y")))"},
        {"a slash starts no raw text", "<script/>a", R"(body("a"))"},
        {"a slash starts no title text", "<title/><b>a", R"(title(title) body(b("a")))"},
    };
    expect_trees(cases);
}

TEST(Lexer, Refusals) {
    // A refusal has to match to the last character, since the error text takes the place of the
    // tree. The mark is found in either case of letters and only inside the comment's body. In the
    // closed comment with an earlier '>', the body ends before that '>', so a mark behind it is
    // outside and the page reads normally.
    const TreeCase cases[] = {
        {"< at the end of a title", "<title>a<",
         "error: FUN_1006ce40: a '<' at the end of title or textarea (FUN_1006bbd0 steps back after the end: "
         "the DLL loops)"},
        {"< at the end of a textarea", "<textarea><",
         "error: FUN_1006ce40: a '<' at the end of title or textarea (FUN_1006bbd0 steps back after the end: "
         "the DLL loops)"},
        {"< at the end of a script", "<script>a<",
         "error: FUN_1006cbc0: a '<' at the end of raw text (FUN_1006bbd0 steps back after the end: the DLL "
         "loops)"},
        {"a saved copy", "<!-- Saved From URL=(0022)http://example.com/ -->",
         "error: FUN_10078110: \"saved from url=\" (+0x44 not read)"},
        {"the mark in a body of exactly 15 bytes", "<!--saved from url=-->x",
         "error: FUN_10078110: \"saved from url=\" (+0x44 not read)"},
        {"the mark before the first > of an open comment", "<!-- saved from url= > b",
         "error: FUN_10078110: \"saved from url=\" (+0x44 not read)"},
        {"the mark after the first > of a closed comment", "<!-- a > saved from url= -->x", R"(body("x"))"},
        {"a value character beyond the forms", "<img alt=\"&#x200000;\">",
         "error: FUN_10077cc0: a character >= 0x200000 (forms not read)"},
    };
    expect_trees(cases);

    // The mark further than 512 bytes into the body is not seen.
    const std::string late = "<!--" + std::string(498, ' ') + "saved from url=-->x";
    EXPECT_EQ(read_page_of(late), R"(body("x"))");
    // 497 blanks and the 15 bytes of the mark come to exactly 512, the last position at which the
    // whole mark still lies in the searched part. With the 498 blanks above it would end at 513.
    const std::string last = "<!--" + std::string(497, ' ') + "saved from url=-->x";
    EXPECT_EQ(read_page_of(last), "error: FUN_10078110: \"saved from url=\" (+0x44 not read)");

    // A <body> after a recorded <meta> charset asks for the second pass.
    dom::Builder b;
    // Setting the bits by hand puts the builder in the state the <body> check looks for, so the
    // page needs no <meta> of its own.
    b.flags = 2 | 4;
    const auto r = dom::parse_pass(qf::as_bytes("a<body>b"), false, b, nullptr);
    // Stops the test here if the pass succeeded, as there would be no error to read below.
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), qf::ConversionError{qf::DllCode{0x83050003u}});
}

TEST(Lexer, TagEvents) {
    // "closed" means something different on each kind of line. For an attribute here, 1 is one
    // with a value, even the empty one of "x=>", 2 is one without, and 0 is a quoted value cut by
    // the end of the page. For raw_end, 1 means an end tag was found and 0 that the page ran out.
    // A reference in a value is logged before its tag, whose line can only be written once the tag
    // is complete. The text range of a script still covers the "<!--" that the tree leaves out:
    // 8-27, not 12-27.
    const LinesCase cases[] = {
        {"slash", "<br/>", "begin 5 8-bit\nstart 0-5 \"br\" 1-3 #16 slash\n"},
        {"processing instruction",
         "<?xml version=\"1.0\"?>",
         "begin 21 8-bit\n"
         "start 0-21 \"?xml\" 1-5 #0 | \"version\" 6-13 #116 value 15-18 quote \" closed 1 | \"?\" 19-20 #0 closed 2\n"},
        {"attribute forms",
         "<img src=a.png alt='b' ismap id = \"c\" x=>",
         "begin 41 8-bit\n"
         "start 0-41 \"img\" 1-4 #52 | \"src\" 5-8 #102 value 9-14 quote - closed 1 | \"alt\" 15-18 #8 value 20-21 "
         "quote ' closed 1 | \"ismap\" 23-28 #51 closed 2 | \"id\" 29-31 #50 value 35-36 quote \" closed 1 | \"x\" "
         "38-39 #0 value 40-40 quote - closed 1\n"},
        {"a quoted value cut by the end",
         "<img alt=\"abc",
         "begin 13 8-bit\nstart 0-13 \"img\" 1-4 #52 unterminated | \"alt\" 5-8 #8 value 10-13 quote \" closed 0\n"},
        {"end tags keep their attributes",
         "</p class=x>",
         "begin 12 8-bit\nend 0-12 \"p\" 2-3 #78 | \"class\" 4-9 #21 value 10-11 quote - closed 1\n"},
        {"an empty end tag", "</>", "begin 3 8-bit\nend 0-3 \"\" 2-2 #0\n"},
        {"names in capitals, ended by CR LF",
         "<TD\r\nALIGN\r\n=x>",
         "begin 15 8-bit\nstart 0-15 \"TD\" 1-3 #100 | \"ALIGN\" 5-10 #6 value 13-14 quote - closed 1\n"},
        {"a value reference before its tag",
         "<p title=\"&amp;\">",
         "begin 17 8-bit\nreference 10-15 U+0026 decoded=1 semicolon=1\n"
         "start 0-17 \"p\" 1-2 #78 | \"title\" 3-8 #110 value 10-15 quote \" closed 1\n"},
        {"no references shown in the end tag of raw text",
         "<script></script a=\"&amp;\">",
         "begin 27 8-bit\nstart 0-8 \"script\" 1-7 #87\nraw_end #87 text 8-8 closed 1 end_tag 8-27\n"},
        {"raw text to its end tag", "<style>p{}</style>",
         "begin 18 8-bit\nstart 0-7 \"style\" 1-6 #95\nraw_end #95 text 7-10 closed 1 end_tag 10-18\n"},
        {"raw text to the end of the page", "<title>ab",
         "begin 9 8-bit\nstart 0-7 \"title\" 1-6 #105\nraw_end #105 text 7-9 closed 0 end_tag 0-0\n"},
        {"script without its first <!--",
         "<script><!-- x = 1 < 2; --></script>",
         "begin 36 8-bit\nstart 0-8 \"script\" 1-7 #87\nraw_end #87 text 8-27 closed 1 end_tag 27-36\n"},
    };
    expect_lines(cases);

    // The same page as in the attribute case above, now seen as a tree: the empty value of "x="
    // prints like the missing value of ismap.
    dom::Builder b;
    ASSERT_TRUE(dom::parse_pass(qf::as_bytes("<img src=a.png alt='b' ismap id = \"c\" x=>"), false, b, nullptr));
    EXPECT_EQ(quorbel::test::page_string(b), R"(body(img[src="a.png" alt="b" ismap id="c" x]))");
    EXPECT_EQ(b.flags & 8, 8u);

    // Quoted values longer than sixteen bytes, with what ends their runs.
    dom::Builder runs;
    // The first value has sixteen bytes before the reference, sixteen before the CR LF and sixteen
    // before a ' that does not end it, since it was opened with \". The second is stopped by a CR,
    // a LF and a byte above 127. Breaks vanish from values, and the byte E9 is stored as UTF-8, C3
    // A9.
    ASSERT_TRUE(dom::parse_pass(
        qf::as_bytes("<p title=\"0123456789abcdef&amp;0123456789abcdef\r\n0123456789abcdef'x\" "
                     "class='0123456789abcdef\rab\ncd\xE9'>"),
        false, runs, nullptr));
    EXPECT_EQ(quorbel::test::page_string(runs),
              R"(body(p[title="0123456789abcdef&0123456789abcdef0123456789abcdef'x" )"
              R"(class="0123456789abcdefabcd\xC3\xA9"]))");

    // A long name keeps its first 128 bytes and is not known.
    const std::string long_name(200, 'x');
    // Only the kept name is cut: the offsets 1-201 still cover all 200 bytes, so the reader has
    // gone on to the real end of the name.
    EXPECT_EQ(lex_lines("<" + long_name + ">"),
              "begin 202 8-bit\nstart 0-202 \"" + std::string(128, 'x') + "\" 1-201 #0\n");
}

TEST(Lexer, DeclarationsAndComments) {
    // For a comment, closed 0 means it ended at "-->", 1 at a bare '>', and 2 at the end of the
    // page; for a declaration, 1 is a '>' and 0 the end of the page. The body of a comment closed
    // by "-->" ends two bytes before its first '>', wherever that is: in "<!-- a -->" it is at 9,
    // giving 4-7, and in "<!-- a > b -->" at 7, giving 4-5. In "<!-->" the two dashes belong to
    // the opening, so only the '>' counts.
    const LinesCase cases[] = {
        {"closed", "<!-- a --> b", "begin 12 8-bit\ncomment 0-10 body 4-7 closed 0\n"},
        {"ends at its first >", "<!-- a > b", "begin 10 8-bit\ncomment 0-8 body 4-7 closed 1\n"},
        {"runs to the end", "<!-- a", "begin 6 8-bit\ncomment 0-6 body 4-6 closed 2\n"},
        {"an earlier > shortens the body", "<!-- a > b -->", "begin 14 8-bit\ncomment 0-14 body 4-5 closed 0\n"},
        {"empty", "<!---->", "begin 7 8-bit\ncomment 0-7 body 4-4 closed 0\n"},
        {"the opening dashes do not close", "<!-->", "begin 5 8-bit\ncomment 0-5 body 4-4 closed 1\n"},
        {"declaration", "<!DOCTYPE html>", "begin 15 8-bit\ndeclaration 0-15 closed 1\n"},
        {"one dash is a declaration", "<!->", "begin 4 8-bit\ndeclaration 0-4 closed 1\n"},
        {"declaration to the end", "<!x", "begin 3 8-bit\ndeclaration 0-3 closed 0\n"},
    };
    expect_lines(cases);
}

TEST(Lexer, References) {
    // Both views are needed, because "&amp;" and a lone "&" give the same tree and only the
    // reference line tells them apart, by its range and by decoded=1 or 0.
    struct Case {
        std::string_view name;
        std::string_view page;
        std::string_view tree;
        std::string_view references;  // the reference lines
    };
    // A reference that fails is logged as the & alone, decoded=0, and the characters after it are
    // read as ordinary text. In text, in titles and in attributes that are not known, the longest
    // matching name wins and the ; may be missing: "&sup1x" takes sup1, "&supx" takes sup. Known
    // attributes insist on the ;. Numbers must be above 0 and fit 32 bits. Leading zeros do not
    // count as digits, so "&#00000000065;" is A while the eleven digits of "&#12345678901;" are
    // refused. 150 goes through windows-1252 to U+2013; 0x81 has no character there and stays
    // U+0081.
    const Case cases[] = {
        {"with ;", "&amp;", R"(body("&"))", "reference 0-5 U+0026 decoded=1 semicolon=1\n"},
        {"at the end", "&amp", R"(body("&"))", "reference 0-4 U+0026 decoded=1 semicolon=0\n"},
        {"before a blank", "&amp x", R"(body("& x"))", "reference 0-4 U+0026 decoded=1 semicolon=0\n"},
        {"the longest name met", "&ampx", R"(body("&x"))", "reference 0-4 U+0026 decoded=1 semicolon=0\n"},
        {"and again", "&copyx", R"(body("\xA9x"))", "reference 0-5 U+00A9 decoded=1 semicolon=0\n"},
        {"case counts", "&AMP;", R"(body("&AMP;"))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"upper-case row", "&Auml;", R"(body("\xC4"))", "reference 0-6 U+00C4 decoded=1 semicolon=1\n"},
        {"apos", "&apos;", R"(body("'"))", "reference 0-6 U+0027 decoded=1 semicolon=1\n"},
        {"sup1", "&sup1;", R"(body("\xB9"))", "reference 0-6 U+00B9 decoded=1 semicolon=1\n"},
        {"sup", "&sup;", R"(body(w"\u{2283}"))", "reference 0-5 U+2283 decoded=1 semicolon=1\n"},
        {"sup1 then a letter", "&sup1x", R"(body("\xB9x"))", "reference 0-5 U+00B9 decoded=1 semicolon=0\n"},
        {"sup then a letter", "&supx", R"(body(w"\u{2283}" "x"))", "reference 0-4 U+2283 decoded=1 semicolon=0\n"},
        {"a blank after &", "& ", R"(body("& "))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"& at the end", "&", R"(body("&"))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"a letter starting no name", "&Fo;", R"(body("&Fo;"))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"windows-1252 byte", "&#150;", R"(body(w"\u{2013}"))", "reference 0-6 U+2013 decoded=1 semicolon=1\n"},
        {"undefined windows-1252 byte", "&#x81;", R"(body("\x81"))", "reference 0-6 U+0081 decoded=1 semicolon=1\n"},
        {"surrogate", "&#xD800;", R"(body(w"\u{D800}"))", "reference 0-8 U+D800 decoded=1 semicolon=1\n"},
        {"before a blank", "&#65 ", R"(body("A "))", "reference 0-4 U+0041 decoded=1 semicolon=0\n"},
        {"leading zeros", "&#00000000065;", R"(body("A"))", "reference 0-14 U+0041 decoded=1 semicolon=1\n"},
        {"hexadecimal upper X", "&#X4a;", R"(body("J"))", "reference 0-6 U+004A decoded=1 semicolon=1\n"},
        {"largest decimal", "&#4294967295;", R"(body(w"\u{FFFFFFFF}"))",
         "reference 0-13 U+FFFFFFFF decoded=1 semicolon=1\n"},
        {"decimal too large", "&#4294967296;", R"(body("&#4294967296;"))",
         "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"11 decimal digits", "&#12345678901;", R"(body("&#12345678901;"))",
         "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"largest hexadecimal", "&#xFFFFFFFF;", R"(body(w"\u{FFFFFFFF}"))",
         "reference 0-12 U+FFFFFFFF decoded=1 semicolon=1\n"},
        {"9 hexadecimal digits", "&#x100000000;", R"(body("&#x100000000;"))",
         "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"decimal 0", "&#0;", R"(body("&#0;"))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"hexadecimal 0", "&#x0;", R"(body("&#x0;"))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"no digits", "&#x;", R"(body("&#x;"))", "reference 0-1 U+0026 decoded=0 semicolon=0\n"},
        {"known attribute needs ;", "<img alt=\"&amp\">", R"(body(img[alt="&amp"]))",
         "reference 10-11 U+0026 decoded=0 semicolon=0\n"},
        {"known attribute with ;", "<img alt=\"&amp;\">", R"(body(img[alt="&"]))",
         "reference 10-15 U+0026 decoded=1 semicolon=1\n"},
        {"known attribute, numeric without ;", "<img alt=&#65>", R"(body(img[alt="&#65"]))",
         "reference 9-10 U+0026 decoded=0 semicolon=0\n"},
        {"known attribute, no longest match", "<img alt=\"&copyx;\">", R"(body(img[alt="&copyx;"]))",
         "reference 10-11 U+0026 decoded=0 semicolon=0\n"},
        {"unknown attribute reads leniently", "<img data-x=\"&amp\">", R"(body(img[data-x="&"]))",
         "reference 13-17 U+0026 decoded=1 semicolon=0\n"},
        {"wide character in a value", "<img alt=\"&#x263A;\">", R"(body(img[alt="\xE2\x98\xBA"]))",
         "reference 10-18 U+263A decoded=1 semicolon=1\n"},
        {"title reads leniently", "<title>&copyx</title>", R"(title(title("\xA9x")) body)",
         "reference 7-12 U+00A9 decoded=1 semicolon=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_page_of(c.page), c.tree);
        // Compares all the reference lines of the page at once, so a missing or an additional one
        // fails as well.
        EXPECT_EQ(reference_lines(c.page), c.references);
    }
}

TEST(Lexer, EntityTable) {
    // An ASSERT, since entries 0 and 252 are read next and must exist.
    ASSERT_EQ(dom::ENTITIES.size(), 253u);
    EXPECT_EQ(dom::ENTITIES[0].name, "AElig");
    EXPECT_EQ(dom::ENTITIES[0].code_point, 0xC6u);
    EXPECT_EQ(dom::ENTITIES[252].name, "zwnj");
    EXPECT_EQ(dom::ENTITIES[252].code_point, 0x200Cu);

    // Half-open, first to last - 1, like the ranges being tested.
    struct Range {
        char letter;
        std::uint16_t first;
        std::uint16_t last;
    };
    // The names lie grouped by first letter, so the eight of 'A' fill 0 to 7 and 'B' starts at 8.
    // The range of 'z' ends at 253, the size of the table. The letters with 0, 0 start no name.
    const Range ranges[] = {
        {'A', 0, 8},   {'B', 8, 9},   {'a', 59, 74}, {'z', 250, 253}, {'F', 0, 0}, {'H', 0, 0},
        {'J', 0, 0},   {'Q', 0, 0},   {'V', 0, 0},   {'W', 0, 0},     {'j', 0, 0}, {'v', 0, 0},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.letter);
        const dom::EntityRange got = dom::entity_range(static_cast<std::uint32_t>(r.letter));
        // For a letter without names only the emptiness is checked, as an empty range may sit at
        // any position; the exact bounds are compared below for the others.
        EXPECT_EQ(got.last - got.first, r.last - r.first);
        if (r.first != r.last) {
            EXPECT_EQ(got, (dom::EntityRange{r.first, r.last}));
        }
    }
    // A character that is no letter must give exactly the default range.
    EXPECT_EQ(dom::entity_range('#'), dom::EntityRange{});
}

TEST(Lexer, WidePages) {
    // An odd final byte is not read; offsets count bytes.
    std::vector<std::uint8_t> page = quorbel::test::bytes_of(u"<p a=\u263A>\u263Ax&amp;</p>");
    // The 18 units make 36 bytes and this one makes 37, yet the pass must still report 36.
    page.push_back('x');
    EXPECT_EQ(lex_lines(page, true),
              "begin 36 wide\n"
              "start 0-14 \"p\" 2-4 #78 | \"a\" 6-8 #0 value 10-12 quote - closed 1\n"
              "reference 18-28 U+0026 decoded=1 semicolon=1\n"
              "end 28-36 \"p\" 32-34 #78\n");
    // The same bytes as a tree, odd byte included. Text is printed in pieces by width: the
    // character above 255 as w\"...\", then \"x&\" as 8-bit text. The attribute value holds it as
    // UTF-8.
    dom::Builder b;
    ASSERT_TRUE(dom::parse_pass(page, true, b, nullptr));
    EXPECT_EQ(quorbel::test::page_string(b), R"(body(p[a="\xE2\x98\xBA"](w"\u{263A}" "x&")))");

    // In the text trees a change between wide and 8-bit characters starts a new piece. Attribute
    // names keep only the low byte of a unit, so U+013E, which does not end the name, still prints
    // as '>' in it.
    const struct {
        std::string_view name;
        std::u16string_view page;
        std::string_view tree;
    } cases[] = {
        // Raw text does not look at a `<` right after a character above 255.
        {"raw text runs on", u"<xmp>\u263A</xmp>x", R"(body(xmp(w"\u{263A}" "</xmp>x")))"},
        {"raw text ends after 8-bit text", u"<xmp>\u263Aa</xmp>x", R"(body(xmp(w"\u{263A}" "a") "x"))"},
        {"title text ends", u"<title>\u263A</title>x", R"(title(title(w"\u{263A}")) body("x"))"},
        {"text runs end", u"\u263A</b>x", R"(body(w"\u{263A}" "x"))"},
        // The line break dropped before the end tag leaves an empty 8-bit text to flush.
        {"CR LF", u"<p>\r\n\u263A\r\n</p>", R"(body(p(w"\u{263A}" "")))"},
        // Runs of text and of quoted values longer than eight units, with what ends them.
        {"long runs",
         u"<p a=\"0123456789&amp;abcdefgh\r\nijklmnop\u263Aqrstuvwxyz0123'\">"
         u"0123456789abcdef&lt;ghijklmnopqr\u263Astuvwxyz\n</p>",
         R"(body(p[a="0123456789&abcdefghijklmnop\xE2\x98\xBAqrstuvwxyz0123'"]()"
         R"("0123456789abcdef<ghijklmnopqr" w"\u{263A}" "stuvwxyz")))"},
        // A unit above 255 whose low byte is `>`, `/` or `=` ends no name.
        {"names go on past units whose low byte ends names", u"<p a\u013Eb\u012Fc\u013Dd=1>x",
         R"(body(p[a>b/c=d="1"]("x")))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dom::Builder tree;
        // Leaves the whole test if a pass fails, so a half-built tree is not printed and the cases
        // after it do not run.
        ASSERT_TRUE(dom::parse_pass(quorbel::test::bytes_of(c.page), true, tree, nullptr));
        EXPECT_EQ(quorbel::test::page_string(tree), c.tree);
    }
}

// Text and values longer than the reader's buffers arrive whole, the text in one growing chunk.
TEST(Lexer, LongTextAndValues) {
    const std::string text(5000, 'a');
    // The reference sits deep in the value, so its decoded bytes must land between two long runs.
    const std::string value = std::string(3000, 'v') + "&#x263A;" + std::string(600, 'w');
    const std::string page = "<img alt=\"" + value + "\">" + text;
    dom::Builder b;
    ASSERT_TRUE(dom::parse_pass(qf::as_bytes(page), false, b, nullptr));
    // Node 8 is the img and node 9 the text; the lines below index both, so a different count must
    // stop the test.
    ASSERT_EQ(b.nodes.size(), 10u);  // the heads, the img, the text
    const dom::Node& t = b.nodes[9];
    EXPECT_EQ(b.chars_8bit(9).size(), 5000u);
    EXPECT_EQ(t.text_bytes(), 5000u);
    // The same chunk as first and last shows that the text was not spread over several, and the
    // next check that it holds all 5000 bytes.
    EXPECT_EQ(t.chunks().first_chunk, t.chunks().last_chunk);
    EXPECT_EQ(t.chunks().last_chunk_bytes, 5000u);

    const auto stored = dom::attribute_value(b, 8, "alt");
    ASSERT_TRUE(stored);
    // 3000 + 3 + 600 = 3603 bytes, as U+263A takes three in UTF-8.
    const std::string expected = std::string(3000, 'v') + "\xE2\x98\xBA" + std::string(600, 'w');
    EXPECT_EQ(std::string(stored->begin(), stored->end()), expected);
}

// Text is taken in runs up to the next character that needs a look ('<', '&', CR, NUL), many
// bytes at a time: each such character is found wherever it falls in a run, near the start,
// across the sixteen-byte steps and around the 2048-character chunks.
TEST(Lexer, EveryStopWhereverItFalls) {
    // `read` is how the stop shows up in the printed tree, so a CR is a backslash and an n, and a
    // NUL is nothing. The tag case does not use it, because a tag splits the text.
    struct Stop {
        std::string_view name;
        std::string_view written;
        std::string_view read;  // in the tree's text
    };
    const Stop stops[] = {{"reference", "&amp;", "&"}, {"CR", "\r", "\\n"}, {"NUL", std::string_view("\0", 1), ""},
                          {"tag", "<i>c</i>", ""}};
    // 0 to 40 passes two sixteen-byte steps at every offset, and 2030 to 2066 goes 18 to either
    // side of 2048. With the colon in front, n = 2047 makes the first character after 2048 the
    // stop.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n = 2030; n <= 2066; ++n) lengths.push_back(n);
    for (const Stop& stop : stops) {
        for (const std::size_t n : lengths) {
            SCOPED_TRACE(std::string(stop.name) + " after " + std::to_string(n));
            const std::string before = ":" + std::string(n, 'a');  // not just after the tag, whose LF drops
            // Seventeen is one more than a sixteen-byte step, so the run after the stop is a long
            // one too.
            const std::string after(17, 'b');
            const std::string page = "<p>" + before + std::string(stop.written) + after;
            std::string tree;
            // The i element breaks the text into two, while the other stops leave one unbroken
            // text.
            if (stop.name == "tag") {
                tree = "body(p(\"" + before + "\" i(\"c\") \"" + after + "\"))";
            } else {
                tree = "body(p(\"" + before + std::string(stop.read) + after + "\"))";
            }
            EXPECT_EQ(read_page_of(page), tree);
        }
    }
}

TEST(Lexer, EveryNameEndWhereverItFalls) {
    // Names of every length up to 40 bytes, ended by each character that ends a name, with and
    // without more page after them: tag names by their offsets, attribute names in the tree.
    const std::string_view ends[] = {"\t", "\n", "\f", "\r", " ", "/", ">", "="};
    for (const std::string_view end : ends) {
        for (std::size_t n = 1; n <= 40; ++n) {
            // Without a tail the name ends close to the end of the page, with no sixteen bytes
            // left to take at once; the twenty letters put more than that behind it.
            for (const std::string_view tail : {std::string_view(), std::string_view("zzzzzzzzzzzzzzzzzzzz")}) {
                // end[0] is printed as its number, which keeps a tab or CR readable in the trace:
                // 9 or 13.
                SCOPED_TRACE("end " + std::to_string(end[0]) + " after " + std::to_string(n) + " with " +
                             std::to_string(tail.size()));
                const std::string name(n, 'x');
                const std::string tag_page = "<" + name + std::string(end) + ">" + std::string(tail);
                // `=` goes on in a tag name.
                const std::string tag_name = end == "=" ? name + "=" : name;
                // Searches for a part of the log only, as the rest varies with the ending and the
                // tail. The quotes and the \" #0\" pin both ends of the name: for n = 1 and '='
                // the page is \"<x=>\" and the part is \"x=\" 1-3 #0.
                EXPECT_NE(lex_lines(tag_page).find("\"" + tag_name + "\" 1-" + std::to_string(1 + tag_name.size()) +
                                                   " #0"),
                          std::string::npos);

                // The ending now stands between an attribute name and \"y=1\", so what becomes of
                // y shows how the name was ended.
                const std::string page = "<p " + name + std::string(end) + "y=1>" + std::string(tail);
                const std::string text = tail.empty() ? "" : "\"" + std::string(tail) + "\"";
                std::string tree;
                if (end == "/") {
                    // The slash ends the attributes and leaves p without content: y=1 does not
                    // appear, and the tail stands next to p and not inside it.
                    tree = "body(p[" + name + "]" + (text.empty() ? "" : " " + text) + ")";
                } else if (end == ">") {
                    // The tag is over at the first '>', so \"y=1>\" is text in p and runs on into
                    // the tail.
                    tree = "body(p[" + name + "](\"y=1>" + std::string(tail) + "\"))";
                } else {
                    // After '=' the rest up to the '>' is one unquoted value, its second '='
                    // included. A blank or line break separates two attributes instead.
                    const std::string attributes = end == "=" ? name + "=\"y=1\"" : name + " y=\"1\"";
                    tree = "body(p[" + attributes + "]" + (text.empty() ? "" : "(" + text + ")") + ")";
                }
                EXPECT_EQ(read_page_of(page), tree);
            }
        }
    }
}
