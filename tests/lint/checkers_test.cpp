#include "lint/checkers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lint/css_checker.hpp"
#include "lint/links.hpp"
#include "support/bytes.hpp"
#include "support/page_checkers.hpp"

namespace lint = quorbel::lint;
using quorbel::lint_pos::LineIndex;
using quorbel::test::bytes_of;
using quorbel::test::CheckedPage;
using quorbel::test::read_checked;

namespace {

std::unique_ptr<CheckedPage> read(const std::vector<std::uint8_t>& page) { return read_checked(page); }
std::unique_ptr<CheckedPage> read(std::string_view page) { return read(bytes_of(page)); }

// The links, anchors, linked sheets and CSS texts recorded, one per line.
std::string records(const CheckedPage& r) {
    std::string out;
    for (const lint::RecordedLink& l : r.links.links) {
        out += "link" + std::to_string(l.kind) + " " + std::string(l.element_name()) + " " +
               std::string(l.attribute_name()) + " @" + std::to_string(l.offset) + " " + std::string(r.links.value(l)) +
               "\n";
    }
    for (std::size_t at = 0; at < r.links.anchor_count(); ++at) out += "anchor " + std::string(r.links.anchor(at)) + "\n";
    for (const lint::LinkedSheet& s : r.style.sheets) out += "sheet @" + std::to_string(s.offset) + " " + s.href + "\n";
    for (const lint::StyleText& t : r.style.texts) out += "style" + std::to_string(t.kind) + " " + t.css + "\n";
    return out;
}

// The markup tokens recorded, one per line, each tag with its attributes.
std::string tokens_text(const lint::HtmlChecker& html) {
    std::string out;
    const auto span = [](std::uint64_t start, std::uint64_t end) {
        return std::to_string(start) + "-" + std::to_string(end);
    };
    for (const lint::HtmlToken& t : html.tokens) {
        switch (t.kind) {
            case lint::TokenKind::StartTag:
            case lint::TokenKind::EndTag:
                out += std::string(t.is_start() ? "start " : "end ") + std::string(html.name(t)) + " " +
                       span(t.start, t.end);
                if (t.unterminated()) out += " unterminated";
                if (t.slash()) out += " slash";
                for (const lint::TokenAttribute& a : html.attributes_of(t)) {
                    out += " (" + std::string(html.name(a)) + " @" + std::to_string(a.position) + " value " +
                           span(a.value_start, a.value_end) + " quote " + std::to_string(a.quote) + " closed " +
                           std::to_string(a.closed) + ")";
                }
                break;
            case lint::TokenKind::Declaration:
                out += "declaration " + span(t.start, t.end) + " closed " + std::to_string(t.end_kind());
                break;
            case lint::TokenKind::Comment:
                out += "comment " + span(t.start, t.end) + " closed " + std::to_string(t.end_kind());
                break;
            case lint::TokenKind::RawTextEnd:
                out += "raw " + std::string(html.name(t)) + " " + span(t.start, t.end);
                if (t.rcdata()) out += " rcdata";
                if (t.end_tag_found()) out += " end tag " + span(t.end_tag_start(), t.end_tag_end());
                break;
        }
        out += "\n";
    }
    return out;
}

// A style recorder over a page text, for inline_css alone.
lint::StyleRecorder recorder_over(std::vector<std::uint8_t> text, bool wide) {
    lint::StyleRecorder r("p.htm");
    r.begin_page(std::make_shared<const LineIndex>(std::move(text), wide));
    return r;
}

}  // namespace

TEST(PageCheckers, RecordsLinksAnchorsSheetsAndStyles) {
    struct Case {
        const char* page;
        const char* expected;
    };
    const Case cases[] = {
        // <style>: judged only when type and media are absent or read (whole value, ASCII case).
        {"<style type=TEXT/CSS media=Screen>p{}</style>", "style0 p{}\n"},
        {"<style>p{}</style>", "style0 p{}\n"},
        {"<style media=\"screen, print\">p{}</style>", ""},
        {"<style type=\"\">p{}</style>", ""},
        {"<style media>p{}</style>", ""},
        {"<style></style>", ""},
        // A style sheet link is a sheet, not a link; any other rel makes a link of kind 1.
        {"<link rel=stylesheet href=a.css>", "sheet @26 a.css\n"},
        {"<link rel=\"stylesheet alternate\" href=a.css>", "link1 link href @38 a.css\n"},
        {"<link rel=stylesheet type=text/plain href=a.css>", ""},
        {"<link rel=stylesheet href>", ""},
        // img and image inputs take their last src; the other elements their first attribute.
        {"<img src=a.png src=b.png>", "link2 img src @19 b.png\n"},
        {"<IMG SRC=a.png>", "link2 img src @9 a.png\n"},
        {"<input type=IMAGE src=a.png src=b.png>", "link2 input src @32 b.png\n"},
        {"<input type=text src=a.png>", ""},
        {"<a href=a.htm href=b.htm>", "link0 a href @8 a.htm\n"},
        {"<area href=m.htm><frame src=f.htm src=g.htm><iframe src=i.htm>",
         "link1 area href @11 m.htm\nlink1 frame src @28 f.htm\nlink1 iframe src @56 i.htm\n"},
        {"<a href>", ""},
        {"<a href=\"\">", "link0 a href @9 \n"},
        // Anchors: one leading '#' goes, nothing left records nothing, the rest is cleaned.
        {"<a name=\"#top\" id=t2>", "anchor top\nanchor t2\n"},
        {"<p id=\"\"><p id=\"#\"><p id=\"##\">", "anchor #\n"},
        {"<a name=\" x y \">", "anchor x y \n"},
        // Only the first style attribute, and only a non-empty one.
        {"<p style=\"color:red\" style=\"margin:0\"><p style=\"\">", "style1 color:red\n"},
        // References inside a value are decoded; those before the tag play no part.
        {"&lt;<a href=\"a.htm?x=1&amp;y=2\">", "link0 a href @13 a.htm?x=1&y=2\n"},
        {"<link rel=stylesheet href=\"a&amp;b.css\">", "sheet @27 a&b.css\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(records(*read(c.page)), c.expected);
    }
}

TEST(PageCheckers, RecordsTheMarkupTokens) {
    const auto r = read("<!DOCTYPE x><title>T&amp;</title><!-- c --><P class=a>x&lt;</p>");
    // The references make no token; the end of the title's text has the name of its start tag.
    EXPECT_EQ(tokens_text(r->html),
              "declaration 0-12 closed 1\n"
              "start title 12-19\n"
              "raw title 19-25 rcdata end tag 25-33\n"
              "comment 33-43 closed 0\n"
              "start P 43-54 (class @46 value 52-53 quote 0 closed 1)\n"
              "end p 59-63\n");
    EXPECT_FALSE(r->html.stopped);
    ASSERT_NE(r->html.index, nullptr);
    // One line table serves the recorders that read the page.
    EXPECT_EQ(r->links.index, r->html.index);
    EXPECT_EQ(r->verazo.index, r->html.index);
    EXPECT_EQ(r->style.index, r->html.index);
    ASSERT_TRUE(r->encoding.index() != nullptr);
    EXPECT_EQ(r->encoding.index()->text().size(), r->html.index->text().size());
    EXPECT_EQ(r->encoding.index(), r->html.index);
}

// The names as the reader keeps them: at most 128 bytes, and of a page read in 16-bit units the
// low byte of each character. The end of a raw text has the name its start tag was written with.
TEST(PageCheckers, RecordsTheNamesAsTheReaderKeepsThem) {
    const auto names = [](const lint::HtmlChecker& html) {
        std::string out;
        for (const lint::HtmlToken& t : html.tokens) {
            out += html.name(t);
            if (t.is_tag()) {
                for (const lint::TokenAttribute& a : html.attributes_of(t)) out += "|" + std::string(html.name(a));
            }
            out += "\n";
        }
        return out;
    };
    const std::string x130(130, 'x');
    const std::string y130(130, 'y');
    const std::string page = "<" + x130 + " " + y130 + "=1></B c><sCript>a</script><!x>";
    const std::string same = std::string(128, 'x') + "|" + std::string(128, 'y') + "\nB|c\nsCript\nsCript\n\n";
    // Bytes that are not UTF-8 keep the page in 8 bits.
    const auto eight = read(page + "<p\xE9q r\xFF>");
    ASSERT_FALSE(eight->html.index->wide());
    EXPECT_EQ(names(eight->html), same + "p\xE9q|r\xFF\n");
    const auto wide = read("\xEF\xBB\xBF" + page + "<p\xE4\xB8\x80q r\xC3\xA9>");
    ASSERT_TRUE(wide->html.index->wide());
    EXPECT_EQ(names(wide->html), same + std::string("p\0q|r\xE9\n", 7));
}

// A link's value is read where it stands in the page text when the text holds it as read; only
// the others (references decoded, a page read in 16-bit units) are kept apart, one after another.
TEST(PageCheckers, KeepsApartOnlyTheLinkValuesTheTextDoesNotHold) {
    const auto kept = [](const CheckedPage& r) {
        std::string out;
        for (const lint::RecordedLink& l : r.links.links) {
            out += std::string(r.links.value(l)) + (l.value_kept != 0 ? " kept\n" : "\n");
        }
        return out;
    };
    const std::string links = "<a href=a.htm><img src=\"b&amp;c.png\"><a href=\"\"><area href='#x'>";
    const auto eight = read(links);
    ASSERT_FALSE(eight->html.index->wide());
    EXPECT_EQ(kept(*eight), "a.htm\nb&c.png kept\n\n#x\n");
    EXPECT_EQ(eight->links.kept_values, "b&c.png");
    const auto wide = read("\xEF\xBB\xBF" + links + "\xC3\xA9");
    ASSERT_TRUE(wide->html.index->wide());
    EXPECT_EQ(kept(*wide), "a.htm kept\nb&c.png kept\n\n#x kept\n");
    EXPECT_EQ(wide->links.kept_values, "a.htmb&c.png#x");
}

TEST(PageCheckers, KeepsOnlyTheLastRead) {
    // The <meta> makes the reader read the page again from its <body> on as UTF-8, in 16-bit
    // units: every offset is the second read's.
    const auto r = read(
        "<a href=one.htm><style>p{}</style>"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><body><a href=two.htm>");
    ASSERT_TRUE(r->html.index->wide());
    EXPECT_EQ(records(*r), "link0 a href @16 one.htm\nlink0 a href @230 two.htm\nstyle0 p{}\n");
    EXPECT_EQ(r->style.texts[0].offsets, (std::vector<std::uint64_t>{46, 48, 50}));
    EXPECT_EQ(r->html.tokens.size(), 6u);  // a, style, its raw text, meta, body, a
}

// The room the tokens are given from the '<' of the text: pages that end on a '<', text that
// only looks like markup, and pages of short tags read in 8 bits and in 16-bit units record the
// same tokens, however many the room was made for.
TEST(PageCheckers, RecordsEveryTokenWhateverTheRoom) {
    struct Case {
        const char* page;
        std::size_t tokens;
    };
    const Case cases[] = {
        {"<", 0},
        {"x<", 0},
        {"<a", 1},
        {"a<b", 1},
        {"<b><i><u><b><i><u>", 6},
        {"<p>1 < 2 <> <3 </p>", 2},
        {"<script>a<b<c<d<e<f<g<h</script>", 2},
        {"<!-- <a><a><a><a> --><?x?><!x>", 3},
        {"<title>t</title><textarea></textarea><style></style><b>", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const auto eight = read(c.page);
        EXPECT_EQ(eight->html.tokens.size(), c.tokens);
        const auto wide = read("\xEF\xBB\xBF" + std::string(c.page));
        ASSERT_TRUE(wide->html.index->wide());
        EXPECT_EQ(wide->html.tokens.size(), c.tokens);
    }
}

TEST(EngineValue, ReadsAValueAsTheEngineKeepsIt) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> text;
        bool wide;
        std::vector<lint::ReferenceSpan> references;
        std::string expected;
        std::uint64_t start = 0;
    };
    const std::vector<Case> cases = {
        {"a line feed first is kept", bytes_of("\nab"), false, {}, "\nab"},
        {"CR, LF and NUL inside are dropped", bytes_of(std::string_view("a\nb\rc\0d", 7)), false, {}, "abcd"},
        {"bytes are Latin-1", bytes_of("\xE9\x80"), false, {}, "\xC3\xA9\xC2\x80"},
        {"LF after a character above U+00FF", bytes_of(u"\u263A\nx\n"), true, {}, "\u263A\nx"},
        {"a reference decoded above U+00FF keeps the LF after it", bytes_of("&x;\n\n"), false, {{0, 3, 0x263A}},
         "\u263A\n"},
        {"a lone surrogate half is written by its value", bytes_of(u"\xD800x"), true, {}, "\xED\xA0\x80x"},
        {"references", bytes_of("a&amp;b&#0;c"), false, {{1, 6, '&'}, {7, 11, 0}}, "a&bc"},
        {"a span shorter than a unit steps one unit", bytes_of("xy"), false, {{0, 0, 'Z'}}, "Zy"},
        {"spans before the value are passed over", bytes_of("&a;bc"), false, {{0, 3, 'Q'}}, "bc", 3},
        {"a value past 0x1FFFFF", bytes_of("&x;"), false, {{0, 3, 0x200000}}, "\uFFFD"},
        {"plain ASCII stands as it is", bytes_of("../p1.htm#top?a=b\x7F"), false, {}, "../p1.htm#top?a=b\x7F"},
        {"a carriage return first is kept", bytes_of("\rab\r"), false, {}, "\rab"},
        {"one byte above ASCII at the end", bytes_of("ab\xFF"), false, {}, "ab\xC3\xBF"},
        {"a reference at the last byte", bytes_of("abc"), false, {{2, 3, 'Z'}}, "abZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lint::links::engine_value(c.text, c.wide, c.start, c.text.size(), c.references), c.expected);
    }
    // The end is clamped to the text; an empty or reversed span gives nothing.
    EXPECT_EQ(lint::links::engine_value(bytes_of("abc"), false, 1, 99, {}), "bc");
    EXPECT_EQ(lint::links::engine_value(bytes_of("abc"), false, 2, 1, {}), "");
    // A reference after the value's end leaves the value as it stands.
    const std::vector<lint::ReferenceSpan> after = {{2, 5, 'Q'}};
    EXPECT_EQ(lint::links::engine_value(bytes_of("ab&x;"), false, 0, 2, after), "ab");
}

TEST(InlineCss, StyleAttributeReferencesAndOffsets) {
    // The value of the style attribute starts at 10: a : &amp; b &#233;
    const std::string page = "<p style=\"a:&amp;b&#233;\">";
    const auto eight = read(page);
    ASSERT_EQ(eight->style.texts.size(), 1u);
    EXPECT_EQ(eight->style.texts[0],
              (lint::StyleText{"a:&b\xC3\xA9", {10, 11, 12, 17, 18, 18}, lint::STYLE_ATTRIBUTE}));
    // The same page behind a UTF-8 mark is read in 16-bit units.
    const auto wide = read("\xEF\xBB\xBF" + page);
    ASSERT_EQ(wide->style.texts.size(), 1u);
    EXPECT_EQ(wide->style.texts[0],
              (lint::StyleText{"a:&b\xC3\xA9", {20, 22, 24, 34, 36, 36}, lint::STYLE_ATTRIBUTE}));
}

TEST(InlineCss, Cases) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> text;
        bool wide;
        std::uint8_t kind;
        std::string css;
        std::vector<std::uint64_t> offsets;
    };
    const std::uint8_t attr = lint::STYLE_ATTRIBUTE;
    const std::vector<Case> cases = {
        {"a plus before the digits", bytes_of("&#+65;&#X+41;"), false, attr, "AA", {0, 6}},
        {"no digits, no ';', a name of another case", bytes_of("&#x;&lt&LT;"), false, attr, "&#x;&lt&LT;",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"the ';' within ten units", bytes_of("&#12345678;"), false, attr, "\uFFFD", {0, 0, 0}},
        {"the ';' past ten units", bytes_of("&#123456789;"), false, attr, "&#123456789;",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"a surrogate reference", bytes_of("&#xD800;"), false, attr, "\uFFFD", {0, 0, 0}},
        {"8-bit bytes are copied", bytes_of("\xE9&#233;&#65;"), false, attr, "\xE9\xC3\xA9" "A", {0, 1, 1, 7}},
        {"a <style> element decodes nothing", bytes_of("&amp;"), false, lint::STYLE_ELEMENT, "&amp;",
         {0, 1, 2, 3, 4}},
        {"a wide page: a pair is one character, a lone half U+FFFD", bytes_of(u"\U0001F600\xDC00\u00E9&amp;"), true,
         attr, "\U0001F600\uFFFD\u00E9&", {0, 0, 0, 0, 4, 4, 4, 6, 6, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const lint::StyleRecorder r = recorder_over(c.text, c.wide);
        EXPECT_EQ(lint::CssChecker::inline_css(r, 0, c.text.size(), c.kind),
                  (lint::StyleText{c.css, c.offsets, c.kind}));
    }
    // A reference that would pass the span's end stays as written.
    const lint::StyleRecorder r = recorder_over(bytes_of("&amp;x"), false);
    EXPECT_EQ(lint::CssChecker::inline_css(r, 0, 3, attr).css, "&am");
}
