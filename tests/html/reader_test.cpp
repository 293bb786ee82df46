/*
 * Reads small pages with html::parse_page and compares the result, written out as text by
 * legacy_page_string, with the exact tree expected. Most tests are tables of cases passed to
 * run_cases, which parses each page by itself, so no case depends on another. The others look at
 * the blocks of one page directly, or call the attribute readers parse_width and integer_attribute
 * without a page. A change in how the reader splits, trims or numbers text shows up as a
 * difference in these strings.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "html/reader.hpp"
#include "support/legacy_page.hpp"

namespace {

namespace html = quorbel::html;
using quorbel::test::legacy_page_string;

// One page and what must come of it. The page is a std::string and not a literal pointer because
// one case holds a NUL byte.
struct Case {
    const char* name;
    std::string page;
    // A line at the margin is the title or a block, with its kind, alignment and in-block mark;
    // the indented lines below a text block are its items. A quoted run is followed by its styles
    // (b i u s tt) and by "-> href" when linked; #top is an anchor and br a line break. A page
    // that gives nothing is the empty string.
    std::string tree;  // legacy_page_string of the page read
};

// The trace puts the case's name into a failure message, and EXPECT rather than ASSERT lets the
// cases after a failed one still run.
void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(legacy_page_string(html::parse_page(c.page)), c.tree);
    }
}

// White space collapses across tags: in "a <b> b</b>" the first run keeps its blank, so the one
// inside the b element is dropped. U+3000 and U+2003 count as white space, but U+00A0 does not and
// is neither collapsed nor trimmed. Neighbouring texts of equal style join into one run. An end
// tag also ends the styles opened after its own, so </b> in "<b>a<i>b</b>c" leaves "c" plain,
// while one with nothing to close has no effect.
TEST(LegacyReader, TextAndStyles) {
    run_cases({
        {"empty page", "", ""},
        {"styled runs in a body", "<body>Hello <b>big</b> world",
         "loose\n"
         "  \"Hello \"\n"
         "  \"big\" b\n"
         "  \" world\"\n"},
        {"unknown elements pass, their text joins one run", "<span>a</span>b", "loose\n  \"ab\"\n"},
        {"after-blank carries across tokens", "a <b> b</b>", "loose\n  \"a \"\n  \"b\" b\n"},
        {"no-break space is not white space", "a&nbsp; b", "loose\n  \"a\\xC2\\xA0 b\"\n"},
        {"other Unicode white space collapses", "a\xE3\x80\x80\xE2\x80\x83 b\xC2\x85", "loose\n  \"a b\"\n"},
        {"leading blanks before a line break and after it", "  <br>  x", "loose\n  br\n  \"x\"\n"},
        {"a blank after an image is kept", "<img src=i.png> x", "loose\n  img \"i.png\" \"\"\n  \" x\"\n"},
        {"image attributes, the last of each", "<img alt=1 src=a alt=2>", "loose\n  img \"a\" \"2\"\n"},
        {"format entries end with those above them", "<b>a<i>b</b>c",
         "loose\n  \"a\" b\n  \"b\" b i\n  \"c\"\n"},
        {"every style flag", "<strong>1<em>2<u>3<del>4<kbd>5",
         "loose\n  \"1\" b\n  \"2\" b i\n  \"3\" b i u\n  \"4\" b i u s\n  \"5\" b i u s tt\n"},
        {"stray end tags change nothing", "</b></i></a></ul></center></table></td></tr>x", "loose\n  \"x\"\n"},
        {"style and script text is dropped", "<style>p{}</style>x<script>y</script>", "loose\n  \"x\"\n"},
        {"trailing blanks trimmed across runs, not U+00A0", "<p><i>x</i> <b>y</b> </p><p>z&nbsp;</p>",
         "paragraph in-block\n  \"x\" i\n  \" \"\n  \"y\" b\nparagraph in-block\n  \"z\\xC2\\xA0\"\n"},
        {"blank-only paragraphs make no block", "<p> </p><p><b> </b></p>", ""},
    });
}

// The in-block mark is set when a block element or a rule ends the text, or when a block is still
// open at the end; loose text that merely runs out at the end of the page has none. A list start
// must be a number from 1 to 4294967295, with a plus allowed but no blanks; others, such as
// 4294967296 or ' 3', count from 1. An inner list here adds to the depth and keeps list 1, the
// next outer list is list 2, and an li outside any list has list 0. In pre, CR LF becomes a break
// while a lone CR stays.
TEST(LegacyReader, ParagraphsAndKinds) {
    run_cases({
        {"a p closes the open p", "<p>One<p>Two", "paragraph in-block\n  \"One\"\nparagraph in-block\n  \"Two\"\n"},
        {"a block element closes an open p", "<p>a<div>b",
         "paragraph in-block\n  \"a\"\nloose in-block\n  \"b\"\n"},
        {"list items numbered", "<ul><li>a<li>b</ul>",
         "item 1 #1 list 1 in-block\n  \"a\"\nitem 1 #2 list 1 in-block\n  \"b\"\n"},
        {"ordered list start", "<ol start=5><li>x", "item 1 ordered #5 list 1 in-block\n  \"x\"\n"},
        {"start 0 counts from 1", "<ol start=0><li>x", "item 1 ordered #1 list 1 in-block\n  \"x\"\n"},
        {"start with a plus", "<ol start=+3><li>x", "item 1 ordered #3 list 1 in-block\n  \"x\"\n"},
        {"start is not trimmed", "<ol start=' 3'><li>x", "item 1 ordered #1 list 1 in-block\n  \"x\"\n"},
        {"start over 32 bits", "<ol start=4294967296><li>x", "item 1 ordered #1 list 1 in-block\n  \"x\"\n"},
        {"largest start", "<ol start=4294967295><li>x", "item 1 ordered #4294967295 list 1 in-block\n  \"x\"\n"},
        {"nested lists: depth and list ordinal", "<ul><li>a<ol><li>b</ol></ul><ul><li>c",
         "item 1 #1 list 1 in-block\n  \"a\"\n"
         "item 2 ordered #1 list 1 in-block\n  \"b\"\n"
         "item 1 #1 list 2 in-block\n  \"c\"\n"},
        {"li without a list", "<li>x", "item 1 #1 list 0 in-block\n  \"x\"\n"},
        {"a p inside a list item is the item's paragraph", "<li><p>text</p>",
         "item 1 #1 list 0 in-block\n  \"text\"\n"},
        {"a block element clears the item's kind", "<li>a<div>b</div>c",
         "item 1 #1 list 0 in-block\n  \"a\"\nloose in-block\n  \"b\"\nparagraph in-block\n  \"c\"\n"},
        {"heading, centred and bold", "<h2 align=center>T</h2>", "heading 2 align=1 in-block\n  \"T\" b\n"},
        {"alignment keeps its value for an unknown word", "<p align=RIGHT>a<p align=middle>b",
         "paragraph align=2 in-block\n  \"a\"\nparagraph in-block\n  \"b\"\n"},
        {"preformatted text", "<pre>a\r\n\tb</pre>", "pre in-block\n  \"a\" tt\n  br tt\n  \"    b\" tt\n"},
        {"pre keeps blanks and a lone CR", "<pre> a  b\r</pre>x",
         "pre in-block\n  \" a  b\\x0D\" tt\nloose\n  \"x\"\n"},
        {"blockquote", "<blockquote>q</blockquote>", "quote in-block\n  \"q\"\n"},
        {"center", "<center>a</center>b", "loose align=1 in-block\n  \"a\"\nloose\n  \"b\"\n"},
        {"rule", "a<hr>b", "loose in-block\n  \"a\"\nrule\nloose\n  \"b\"\n"},
        {"body end: in-block only with a block open", "<body>a</body><div>b</body>",
         "loose\n  \"a\"\nloose in-block\n  \"b\"\n"},
        {"td and th without a table", "x<td>a<th>b", "loose in-block\n  \"x | a | \"\n  \"b\" b\n"},
    });
}

// A heading, a table or a nested list cannot carry the marker, so the item first gets a block of
// its own that holds just a line break, after any anchor of the item. Numbers follow the items and
// not their paragraphs: with start=3, the div, pre and blockquote items are 3, 4 and 5. A marker
// that has found no text when its item ends is dropped, so the paragraph after an empty item stays
// a plain paragraph.
TEST(LegacyReader, ListItemMarkers) {
    // The first paragraph of an item takes its marker whatever block holds it; what follows in
    // the item keeps its own kind.
    run_cases({
        {"a p opening each item", "<ol><li><p>first step</p></li><li><p>second step</p></li><li>third</li></ol>",
         "item 1 ordered #1 list 1 in-block\n  \"first step\"\n"
         "item 1 ordered #2 list 1 in-block\n  \"second step\"\n"
         "item 1 ordered #3 list 1 in-block\n  \"third\"\n"},
        {"only the first paragraph of an item", "<ul><li><p>a</p><p>b</p>c</li><li>d</ul>",
         "item 1 #1 list 1 in-block\n  \"a\"\nparagraph in-block\n  \"b\"\nparagraph in-block\n  \"c\"\n"
         "item 1 #2 list 1 in-block\n  \"d\"\n"},
        {"div, pre and blockquote opening items, from a start",
         "<ol start=3><li><div>d</div><li><pre>p</pre><li><blockquote>q</blockquote></ol>",
         "item 1 ordered #3 list 1 in-block\n  \"d\"\nitem 1 ordered #4 list 1 in-block\n  \"p\" tt\n"
         "item 1 ordered #5 list 1 in-block\n  \"q\"\n"},
        {"a heading opening an item stays a heading after the marker's line",
         "<ol><li><div class=warning><h3 align=center>h</h3><p>p</div></ol>",
         "item 1 ordered #1 list 1 in-block\n  br\nheading 3 align=1 in-block\n  \"h\" b\n"
         "paragraph in-block\n  \"p\"\n"},
        {"a table opening an item: the marker on a line of its own before it",
         "<ol><li><table><tr><td>c</table>after</li><li>b</ol>",
         "item 1 ordered #1 list 1 in-block\n  br\ntable\n  row\n    cell\n      \"c\"\n"
         "loose in-block\n  \"after\"\nitem 1 ordered #2 list 1 in-block\n  \"b\"\n"},
        {"a nested list opening an item: the marker and the item's anchor on a line of their own",
         "<ul><li id=x><ol><li>in</ol></li><li>b</ul>",
         "item 1 #1 list 1 in-block\n  #x\n  br\nitem 2 ordered #1 list 1 in-block\n  \"in\"\n"
         "item 1 #2 list 1 in-block\n  \"b\"\n"},
        {"anchors before the first paragraph go with it", "<ol><li><a name=a></a><p>x</ol>",
         "item 1 ordered #1 list 1 in-block\n  #a\n  \"x\"\n"},
        {"items and paragraphs left open at the end of their list", "<ol><li><p>a<li><p>b</ol>c",
         "item 1 ordered #1 list 1 in-block\n  \"a\"\nitem 1 ordered #2 list 1 in-block\n  \"b\"\n"
         "loose\n  \"c\"\n"},
        {"an empty item's marker goes to no paragraph after it", "<ul><li></li></ul><p>x</p><ul><li><p></ul><div>y</div>",
         "paragraph in-block\n  \"x\"\nloose in-block\n  \"y\"\n"},
        {"lists in cells; a cell after an item left open takes no marker",
         "<table><tr><td><ul><li><p>x</ul><td><ul><li><td><p>z</table>",
         "table\n  row\n    cell blocks\n      item 1 #1 list 1 in-block\n        \"x\"\n    cell blocks\n"
         "    cell blocks\n      paragraph in-block\n        \"z\"\n"},
        {"a self-closing li is an empty item", "<ul><li/>x</ul>", "loose in-block\n  \"x\"\n"},
        {"before the body an item's own marker line is dropped", "<head><ul><li><ul><li>x",
         "item 2 #1 list 1 in-block\n  \"x\"\n"},
    });
}

// Links nest: "b" takes the inner href 2, and after its </a> the text "c" is back under href 1.
// Anchors wait for the next text, so #a and #b pass over blank paragraphs to "x", and those with
// no text after them are lost. In an unquoted value a slash belongs to the value (href=x/ gives
// "x/"); only one set apart by a blank closes the tag itself, and then no link is opened. Of
// repeated name attributes the last counts, even when it is empty.
TEST(LegacyReader, LinksAndAnchors) {
    run_cases({
        {"an anchor before a paragraph joins it", "<a name=top></a><p>Text",
         "paragraph in-block\n  #top\n  \"Text\"\n"},
        {"a link over a line break", "<a href=b.htm>x<br>y</a>",
         "loose\n  \"x\" -> b.htm\n  br -> b.htm\n  \"y\" -> b.htm\n"},
        {"the innermost link", "<a href=1>a<a href=2>b</a>c</a>d",
         "loose\n  \"a\" -> 1\n  \"b\" -> 2\n  \"c\" -> 1\n  \"d\"\n"},
        {"an empty href is no link", "<a href=\"\">a</a>", "loose\n  \"a\"\n"},
        {"a slash in an unquoted href sets no flag", "<a href=x/>a", "loose\n  \"a\" -> x/\n"},
        {"a self-closing a pushes no link", "<a href=x />a", "loose\n  \"a\"\n"},
        {"the last name counts, empty is none", "<a name=x name=\"\">a", "loose\n  \"a\"\n"},
        {"id anchors only in the body", "<head><p id=h><a name=n></a></head><p id=b>x",
         "paragraph in-block\n  #n\n  #b\n  \"x\"\n"},
        {"anchors carried over many blank paragraphs", "<p><a name=a></a> </p><p><a name=b></a></p><p>x",
         "paragraph in-block\n  #a\n  #b\n  \"x\"\n"},
        {"anchors-only items at the end make no block", "x<p><a name=a></a>", "loose in-block\n  \"x\"\n"},
    });
}

TEST(LegacyReader, ItemsShareTheirLinkText) {
    // A long href over many line breaks is held once, not once per item.
    const std::string href(100000, 'h');
    // The a element is never closed, so every run and break after it carries the link.
    std::string page = "<a href=" + href + ">x";
    for (int i = 0; i < 1000; ++i) page += "<br>y";
    const html::LegacyPage read = html::parse_page(page);
    // ASSERT stops the test here, since the next line reads blocks[0].
    ASSERT_EQ(read.blocks.size(), 1u);
    const auto& items = std::get<html::TextBlock>(read.blocks[0]).items;
    // One run "x", then 1000 pairs of a break and a "y": 1 + 2 * 1000 = 2001. The breaks keep the
    // "y" runs from joining.
    ASSERT_EQ(items.size(), 2001u);
    const html::LinkTarget& first = std::get<html::TextRun>(items.front()).link;
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, href);
    // These compare addresses, not characters: equal hrefs stored apart would pass a comparison of
    // text but fail here. The second and the last item are each held against the first.
    EXPECT_EQ(first.operator->(), std::get<html::LineBreak>(items[1]).link.operator->());
    EXPECT_EQ(first.operator->(), std::get<html::TextRun>(items.back()).link.operator->());
}

// Text outside the body is kept in page order, but an id there shows only if text follows before
// the body starts. White space, control bytes, styles and scripts make no block. The page with a
// NUL gives its length, 3 control bytes + 13 characters = 16, because the literal would otherwise
// end at the NUL. In a title U+00A0 collapses like other white space, unlike in the body, and a
// title left blank counts as none.
TEST(LegacyReader, BodyAndTitle) {
    run_cases({
        {"no body and no head: all text", "x", "loose\n  \"x\"\n"},
        {"head without body: its text and the text after it", "<head><title>T</title>a</head>x",
         "title \"T\"\nloose\n  \"ax\"\n"},
        {"loose text before the body is kept", "x<body>y", "loose\n  \"xy\"\n"},
        {"a paragraph before the body, after the title",
         "<title>t</title><p id=a>before</p><body><p>in</p>",
         "title \"t\"\nparagraph in-block\n  #a\n  \"before\"\nparagraph in-block\n  \"in\"\n"},
        {"a paragraph inside html before the body", "<html><p>before</p><body><p>in</p>",
         "paragraph in-block\n  \"before\"\nparagraph in-block\n  \"in\"\n"},
        {"a head never closed: its text after the title shows",
         "<html><head><title>T</title><meta name=x><h1>H</h1><p>x",
         "title \"T\"\nheading 1 in-block\n  \"H\" b\nparagraph in-block\n  \"x\"\n"},
        {"white space and styles before the body stay out",
         "<html> <head>\n<style>p{}</style><script>s</script><title>T</title>\n</head>\n<body><p>x",
         "title \"T\"\nparagraph in-block\n  \"x\"\n"},
        {"controls before the body stay out", std::string("\x01\0\x7F<html><body>x", 16), "loose\n  \"x\"\n"},
        {"ids before the body without text stay out", "<head><p id=h></p></head><body id=b><p>x",
         "paragraph in-block\n  #b\n  \"x\"\n"},
        {"an id on the body tag itself stays out", "<p id=h></p><body id=b><p>x", "paragraph in-block\n  \"x\"\n"},
        {"text in a head after the body shows", "<body><p>a</p><head><title>T</title>b</head>",
         "title \"T\"\nparagraph in-block\n  \"a\"\nloose\n  \"b\"\n"},
        {"title split and joined", "<title> A &amp;  B </title>", "title \"A & B\"\n"},
        {"title white space includes U+00A0", "<title>a&nbsp;b\xE3\x80\x80\nc</title>", "title \"a b c\"\n"},
        {"blank title is none", "<title> &nbsp; </title>", ""},
        {"empty title is none", "<title></title>", ""},
        {"title texts add up", "<title>a</title><title>b</title>", "title \"ab\"\n"},
    });
}

// A cell holds plain items until a paragraph, rule or caption inside it makes it hold blocks. An
// inner table's cells are flattened into the text of the outer cell, giving "a b c d". Spans print
// as columns x rows and are left out at 1x1; colspan=40000 is cut to 32000, whereas border=256 is
// ignored, not cut to 255. Captions come out as paragraphs before their table, even one written
// after the rows. At the end of the page a single open table is kept, but an open inner table
// costs the outer one.
TEST(LegacyReader, Tables) {
    run_cases({
        {"cells, spans and width; text between cells dropped",
         "<table><tr><td>1</td>x<td colspan=2 width=50%>2</table>",
         "table\n  row\n    cell\n      \"1\"\n    cell 2x1 width=50%\n      \"2\"\n"},
        {"header cell, alignment, trimmed and empty cells",
         "<table border=' 3 ' width=80><tr><th align=RIGHT>h </th><td> </td></tr></table>",
         "table border=3 width=80px\n  row\n    cell th align=2\n      \"h\" b\n    cell\n"},
        {"a cell without a row gets one", "<table><td>a<tr><td>b</table>",
         "table\n  row\n    cell\n      \"a\"\n  row\n    cell\n      \"b\"\n"},
        {"border out of range", "<table border=256><tr><td>a</table>", "table\n  row\n    cell\n      \"a\"\n"},
        {"a cell holding blocks", "<table><tr><td>x<p>y</td></tr></table>",
         "table\n  row\n    cell blocks\n      loose in-block\n        \"x\"\n      paragraph in-block\n"
         "        \"y\"\n"},
        {"a rule in a cell makes it hold blocks", "<table><tr><td>a<hr>b</table>",
         "table\n  row\n    cell blocks\n      loose in-block\n        \"a\"\n      rule\n      loose in-block\n"
         "        \"b\"\n"},
        {"an inner table is text of its cell",
         "<table><tr><td>a<table><tr><td>b</td><td>c</td></tr></table> d</td></tr></table>",
         "table\n  row\n    cell\n      \"a b c d\"\n"},
        {"a page ending in an open inner table loses the outer table",
         "<p>before<table><tr><td>a<table><tr><td>b", "paragraph in-block\n  \"before\"\n"},
        {"an open table is ended by the end of the page", "<table><tr><td>a",
         "table\n  row\n    cell\n      \"a\"\n"},
        {"span and width readings",
         "<table><tr><td colspan=0 rowspan=' 7 '><td colspan=40000 rowspan=+2><td colspan=3 colspan=\"\" "
         "width=bad></table>",
         "table\n  row\n    cell 1x7\n    cell 32000x2\n    cell\n"},
        {"a caption is a centred paragraph before its table",
         "<p>a<table id=t><caption>Cap <b>x</b></caption><tr><td>1</td></tr></table>",
         "paragraph in-block\n  \"a\"\n  #t\nparagraph align=1 in-block\n  \"Cap \"\n  \"x\" b\ntable\n  row\n"
         "    cell\n      \"1\"\n"},
        {"a caption ended by a row, a caption after the rows, a caption left open",
         "<table><caption>A<tr><td>1<caption>B</table><table><caption>C",
         "paragraph align=1 in-block\n  \"A\"\nparagraph align=1 in-block\n  \"B\"\ntable\n  row\n    cell\n"
         "      \"1\"\nparagraph align=1 in-block\n  \"C\"\ntable\n"},
        {"a caption of an inner table is text of its cell",
         "<table><tr><td>a<table><caption>c</caption><tr><td>b</table></table>",
         "table\n  row\n    cell blocks\n      loose in-block\n        \"a\"\n      loose in-block\n"
         "        \"c\"\n      loose in-block\n        \"b\"\n"},
        {"paragraph flushed before the table", "<p>a<table><tr><td>b</table>c",
         "paragraph in-block\n  \"a\"\ntable\n  row\n    cell\n      \"b\"\nloose\n  \"c\"\n"},
    });
}

// A width is a number with white space allowed around it, then an optional % or px. Repeated px
// endings are all taken off, so "120pxpx" is 120 pixels, but only one % is, so "50%%" leaves
// "50%", which is no number. Capital PX, fractions and minus signs give no width, nor does
// 4294967296, the first value past 32 bits.
TEST(LegacyReader, Width) {
    const struct {
        std::optional<std::string_view> value;
        std::optional<html::Width> width;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"50%", html::Width{html::WidthUnit::Percent, 50}},
        {" 50 % ", html::Width{html::WidthUnit::Percent, 50}},
        {"120", html::Width{html::WidthUnit::Pixels, 120}},
        {"120px", html::Width{html::WidthUnit::Pixels, 120}},
        {"120pxpx", html::Width{html::WidthUnit::Pixels, 120}},
        {"120 px", html::Width{html::WidthUnit::Pixels, 120}},
        {"+7", html::Width{html::WidthUnit::Pixels, 7}},
        {"4294967295", html::Width{html::WidthUnit::Pixels, 4294967295u}},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"px", std::nullopt},
        {"%", std::nullopt},
        {"+", std::nullopt},
        {"-5", std::nullopt},
        {"12PX", std::nullopt},
        {"1.5", std::nullopt},
        {"50%%", std::nullopt},
    };
    for (const auto& c : cases) {
        // An absent attribute is traced as "none", which tells it from the case of an empty value.
        SCOPED_TRACE(c.value ? std::string(*c.value) : "none");
        EXPECT_EQ(html::parse_width(c.value), c.width);
    }
}

// The last attribute of the name decides even when it cannot be read: "2" followed by "x" gives 1,
// not 2. Missing, zero and unreadable values all give 1. So does 99999999999, which does not fit
// 32 bits, whereas 40000 in the table cases does fit and is cut to 32000.
TEST(LegacyReader, IntegerAttribute) {
    const struct {
        std::vector<html::Attribute> attributes;
        std::uint32_t value;
    } cases[] = {
        {{}, 1},
        {{{"colspan", "3"}}, 3},
        {{{"colspan", "0"}}, 1},
        {{{"colspan", " +4 "}}, 4},
        {{{"colspan", "31999"}}, 31999},
        {{{"colspan", "32000"}}, 32000},
        {{{"colspan", "99999999999"}}, 1},
        {{{"colspan", "2"}, {"colspan", "x"}}, 1},
        {{{"colspan", "2"}, {"rowspan", "5"}}, 2},
    };
    for (const auto& c : cases) {
        // The emptiness test comes first because back() on an empty vector is undefined.
        SCOPED_TRACE(c.attributes.empty() ? std::string("none") : c.attributes.back().value);
        EXPECT_EQ(html::integer_attribute(c.attributes, "colspan"), c.value);
    }
}

// The size is asserted first so that index 20 is in range. An element added or removed changes the
// size, and one moved across "center" shifts it from its index.
TEST(LegacyReader, BlockElementsInOrder) {
    ASSERT_EQ(html::BLOCK_ELEMENTS.size(), 39u);
    EXPECT_EQ(html::BLOCK_ELEMENTS.front(), "p");
    EXPECT_EQ(html::BLOCK_ELEMENTS[20], "center");
    EXPECT_EQ(html::BLOCK_ELEMENTS.back(), "html");
}

}  // namespace
