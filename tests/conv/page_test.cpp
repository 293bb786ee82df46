// HTML pages: the head checks, the title, the page's style sheets, and the walk of its body.

#include "conv/page.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "conv/link/files.hpp"
#include "conv/walk.hpp"
#include "css/html40.hpp"
#include "support/converter.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;
namespace conv = quorbel::conv;
using quorbel::test::error_of;

constexpr std::string_view PAGE = "file:///site/page.html";

// What one conversion leaves behind. It owns the converter, because the text and the sheets are
// read out of it after convert has returned, and it keeps the context, where an error that did not
// stop the page is stored.
struct Converted {
    std::unique_ptr<conv::Converter> converter;
    conv::PageContext context;
    std::string result;  // "ok" or the error

    [[nodiscard]] std::string text() const {
        return {converter->builder.text.begin(), converter->builder.text.end()};
    }
    // A deferred error does not show in result, which can be "ok" at the same time, so tests of
    // linked sheets look at both.
    [[nodiscard]] std::string deferred() const {
        return context.deferred ? qf::to_text(*context.deferred) : "none";
    }
    // The sheets registered beside html40.css, by name, "*" marking those parsed.
    [[nodiscard]] std::vector<std::string> sheets() const {
        std::vector<std::string> out;
        const auto& engine = converter->engine;
        for (std::uint32_t i = 0; i < engine.sheets().size(); ++i) {
            // The engine also holds its built-in html40.css; leaving it out lets the tests list
            // just the sheets that the page brought in.
            if (engine.sheet_name(i) == quorbel::css::HTML40_CSS_NAME) continue;
            const bool parsed = (engine.sheets()[i].flags & quorbel::css::SHEET_PARSED) != 0;
            const bool inline_sheet = (engine.sheets()[i].flags & quorbel::css::SHEET_INLINE) != 0;
            // An inline sheet is listed under a fixed label, so that the expected lists do not
            // depend on the name the engine gives it.
            out.push_back(inline_sheet ? std::string("<style>") : std::string(engine.sheet_name(i)));
            if (parsed) out.back() += "*";
        }
        return out;
    }
};

// Runs one page through convert_html_page with a new converter whose list of addresses holds just
// this page, hence the page index 0. The error is kept as a string instead of being asserted,
// since many tests expect a refusal.
Converted convert(std::string_view page, std::string_view address = PAGE,
                  quorbel::ListOptions options = quorbel::ListOptions::defaults()) {
    quorbel::ConversionRequest request;
    request.options = options;
    Converted c{quorbel::test::converter_for(request, {address}), conv::PageContext{{}, std::string(address)}, {}};
    c.result = error_of(conv::convert_html_page(*c.converter, qf::as_bytes(page), c.context, 0));
    return c;
}

// The plain case that the others vary: 8-bit text, a title of one unit, and no error either
// returned or deferred. The charset stays 0 here, where a page with a UTF-8 mark gets 106 in
// TitleOfAWidePage.
TEST(HtmlPage, ConvertsTextAndTitle) {
    const Converted c = convert("<html><head><title>T</title></head><body><p>Hello <b>world</b></p></body></html>");
    ASSERT_EQ(c.result, "ok");
    // The paragraph's end writes the line feed.
    EXPECT_EQ(c.text(), "Hello world\n");
    EXPECT_EQ(quorbel::test::title_record(*c.converter), u"T");
    EXPECT_EQ(c.converter->title_length, 1u);
    EXPECT_EQ(c.converter->page_charset, 0u);
    EXPECT_EQ(c.converter->builder.page.marker, 0u);
    EXPECT_EQ(c.deferred(), "none");
}

// Pairs of a page and the outcome it must have. The value of http-equiv is compared without case
// and without the white space around it, however long that is (2048 spaces still count as
// refresh), but a space or an extra letter inside the word makes it another value. An href or id
// of 2049 bytes is refused, while an id of exactly 2048 passes.
TEST(HtmlPage, HeadChecks) {
    const std::string refresh =
        "FUN_10009750: a meta Refresh (its URL resolved by DAT_10132194 +0x10 into conv+0xa8)";
    const std::string base_or_frameset =
        "FUN_10009eb0: the base or frameset walk of the pre-scan (handler vtable 0x1011f000)";
    const std::string wide_style = "FUN_10074790: a <style> whose text is wide or spread over several nodes";
    const std::string a2048(2048, 'a');
    // For the style cases it matters whether a character above 255 occurs: the dash makes the text
    // wide and is refused, while \xc3\xa9 is character 233 and stays in 8 bits. The lone byte \x97
    // is not valid UTF-8, so that page is not read as UTF-8 and passes.
    const std::pair<std::string, std::string> cases[] = {
        {"<meta http-equiv=\" REFRESH \" content=\"0; url=b.html\">x", refresh},
        {"<meta http-equiv=\"\x0b\x0crefresh\t\">x", refresh},
        {"<meta http-equiv=\"refreshx\">x", "ok"},
        {"<meta http-equiv=\"re fresh\">x", "ok"},
        {"<meta http-equiv=\"" + std::string(2048, ' ') + "refresh\">x", refresh},
        {"<meta name=\"author\" content=\"x\">x", "ok"},
        {"<base href=\"http://example.com/\">x", base_or_frameset},
        {"<frameset><frame src=\"a.html\"></frameset>", base_or_frameset},
        // A wide page keeps characters up to 255 in 8-bit text: a dash makes a wide text between.
        {"\xef\xbb\xbf<style>p { color: red } /* \xe2\x80\x94 */</style>x", wide_style},
        {"\xef\xbb\xbf<style>p { color: red } /* \xc3\xa9 */</style>x", "ok"},
        // A page of UTF-8 that declares nothing is read as UTF-8 all the same.
        {"<style>p { color: red } /* \xe2\x80\x94 */</style>x", wide_style},
        {"<style>p { color: red } /* \x97 */</style>x", "ok"},
        {"\xef\xbb\xbf<style></style>x", "ok"},
        {"<link rel=\"stylesheet\" href=\"" + a2048 + "a\">x",
         "FUN_10069de0: an href over 0x800 bytes, read by tree slot +0x64 into 0x800"},
        {"<p id=\"" + a2048 + "\">x", "ok"},
        {"<p id=\"" + a2048 + "a\">x", "FUN_1000b3b0: an id value longer than the 0x800 bytes read"},
        {"<p>x<input type=\"text\"></p>", "FUN_1001f5f0: tag handler of tag 0x35: not ported"},
    };
    for (const auto& [page, error] : cases) {
        // Some of these pages are over 2048 bytes long, so the trace shows just their start.
        SCOPED_TRACE(page.substr(0, 80));
        EXPECT_EQ(convert(page).result, error);
    }
}

TEST(HtmlPage, PageOutsideFilesIsRefused) {
    EXPECT_EQ(convert("<p>x", "http://example.com/page.html").result,
              "FUN_100105f0: a page name other than a file URL");
}

// The converter is set up for other.html, but the context names page.html. The mismatch comes back
// as a numeric result code, not as one of the refusals written out in words.
TEST(HtmlPage, BeginPageFailureIsAResultCode) {
    quorbel::ConversionRequest request;
    auto converter = quorbel::test::converter_for(request, {"file:///site/other.html"});
    conv::PageContext context{{}, std::string(PAGE)};
    EXPECT_EQ(error_of(conv::convert_html_page(*converter, qf::as_bytes("<p>x"), context, 0)), "0x85010001");
}

// The title is cut, not refused: of 600 units the record holds 512, and the longest length noted
// is the cut one, 512, not 600.
TEST(HtmlPage, TitleKeepsItsFirst512Units) {
    const Converted c = convert("<title>" + std::string(600, 'x') + "</title><p>y");
    ASSERT_EQ(c.result, "ok");
    EXPECT_EQ(quorbel::test::title_record(*c.converter), std::u16string(512, u'x'));
    EXPECT_EQ(c.converter->longest_title, 512u);
}

// Characters up to 255 are 8-bit text, others wide text; a wide character over 0xFFFF (a
// character reference) is left out.
TEST(HtmlPage, TitleOfAWidePage) {
    const Converted c = convert("\xef\xbb\xbf<title>caf\xc3\xa9 \xe2\x80\x94 a&#x1F600;b</title><p>y");
    ASSERT_EQ(c.result, "ok");
    EXPECT_EQ(quorbel::test::title_record(*c.converter), u"caf\u00e9 \u2014 ab");
    EXPECT_EQ(c.converter->page_charset, 106u);
}

TEST(HtmlPage, PageWithoutTitleAfterOneWithTitle) {
    quorbel::ConversionRequest request;
    // One converter takes both pages in turn, with indexes 0 and 1 in the order of the addresses,
    // so state left by the first page can reach the second.
    auto converter = quorbel::test::converter_for(request, {"file:///site/a.html", "file:///site/b.html"});
    conv::PageContext first{{}, "file:///site/a.html"};
    ASSERT_EQ(error_of(conv::convert_html_page(*converter, qf::as_bytes("<title>Hello</title>x"), first, 0)), "ok");
    conv::PageContext second{{}, "file:///site/b.html"};
    ASSERT_EQ(error_of(conv::convert_html_page(*converter, qf::as_bytes("<p>y"), second, 1)), "ok");
    // The length belongs to the current page and falls back to 0, while the longest title keeps
    // the 5 of "Hello". This is the pair of values that add_title has to handle in the next test.
    EXPECT_EQ(converter->title_length, 0u);
    EXPECT_EQ(converter->longest_title, 5u);
    EXPECT_EQ(quorbel::test::title_record(*converter), u"(none)");
}

// With a length above 0, that many units are written. With a length of 0, add_title looks for a 0
// unit among the first longest units of the buffer and takes what stands before it. For "ab\0cd",
// a longest of 5 finds the 0 at index 2 and writes "ab"; a longest of 2 looks at indexes 0 and 1,
// finds none and answers -1.
TEST(AddTitle, FindsTheLengthOfAPageWithoutOne) {
    struct Case {
        std::string_view name;
        std::u16string buffer;
        std::uint32_t longest;
        std::uint32_t length;
        std::int32_t answer;
        std::u16string_view record;  // "(none)" when nothing is written
    };
    // The buffers with a 0 inside are built with an explicit length, because a string made from
    // the bare literal would end at that 0.
    const Case cases[] = {
        {"the page's own length", u"Hello", 5, 3, 0, u"Hel"},
        {"no title seen yet", std::u16string(u"\0ab", 3), 0, 0, -1, u"(none)"},
        {"no 0 among the longest title's units", u"Hello", 5, 0, -1, u"(none)"},
        {"a 0 first", std::u16string(u"\0ab", 3), 3, 0, 0, u"(none)"},
        {"a 0 after two units", std::u16string(u"ab\0cd", 5), 5, 0, 0, u"ab"},
        {"a 0 past the longest title", std::u16string(u"ab\0cd", 5), 2, 0, -1, u"(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        conv::Converter converter(quorbel::ListOptions::defaults());
        EXPECT_EQ(conv::add_title(converter.builder, c.buffer, c.longest, c.length), c.answer);
        EXPECT_EQ(quorbel::test::title_record(converter), c.record);
        // An answer of 0 does not prove that something was written: a 0 in first place gives an
        // empty title, which answers 0 and adds no bytes.
        EXPECT_EQ(converter.builder.titles.bytes().empty(), c.record == u"(none)");
    }
}

// Which <link> elements bring in a sheet. rel, type and media are compared without case but as
// whole values, so a space before "stylesheet" or after "text/CSS" rules the sheet out. A missing
// type or media is accepted, whereas an empty media is not, nor is a list such as "screen, print".
TEST(HtmlPage, LinkedSheetsThatCount) {
    struct Case {
        std::string_view attributes;
        bool counts;
    };
    const Case cases[] = {
        {"rel=\"StyleSheet\" type=\"Text/CSS\" media=\"SCREEN\"", true},
        {"rel=\"stylesheet\" media=\"all\"", true},
        {"rel=\"stylesheet\" media=\"handheld\"", true},
        {"rel=\"stylesheet\" type=\"text/css\"", true},
        {"rel=\"stylesheet\" media=\"print\"", false},
        {"rel=\"stylesheet\" media=\"screen, print\"", false},
        {"rel=\"stylesheet\" media=\"\"", false},
        {"rel=\"stylesheet\" type=\"text/CSS \"", false},
        {"rel=\"alternate stylesheet\"", false},
        {"rel=\" stylesheet\"", false},
        {"type=\"text/css\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The second <link> has the right rel but no href; it must add no sheet and cause no
        // error, whatever the first one does.
        const Converted converted =
            convert("<link " + std::string(c.attributes) + " href=\"css/a.css\"><link rel=stylesheet>x");
        ASSERT_EQ(converted.result, "ok");
        // A sheet that does not open is registered but left out of the page.
        EXPECT_EQ(converted.sheets(),
                  c.counts ? std::vector<std::string>{"file:///site/css/a.css"} : std::vector<std::string>{});
        EXPECT_EQ(converted.deferred(), "none");
    }
}

// A result code of resolving an href (here a resolved address over 2048 bytes) ends the
// reading of the page's <link> elements.
TEST(HtmlPage, UnresolvedHrefEndsTheLinkedSheets) {
    const std::string long_href = "<link rel=stylesheet href=\"" + std::string(2040, 'a') + "\">";
    const std::string short_href = "<link rel=stylesheet href=\"b.css\">";
    const Converted after = convert(long_href + short_href + "x");
    ASSERT_EQ(after.result, "ok");
    EXPECT_EQ(after.sheets(), std::vector<std::string>{});
    // In the other order the short href is handled before the failure, and its sheet stays
    // registered; the page converts in both orders.
    const Converted before = convert(short_href + long_href + "x");
    ASSERT_EQ(before.result, "ok");
    EXPECT_EQ(before.sheets(), std::vector<std::string>{"file:///site/b.css"});
}

// A sheet that cannot be opened is skipped and the next one is still read. A sheet of a kind that
// cannot be fetched defers an error instead: the page goes on and its result is "ok", but the
// sheets after it are registered without being parsed.
TEST(HtmlPage, LinkedSheetsAreFetchedUntilAnErrorIsDeferred) {
    const quorbel::test::TempDir dir;
    dir.write("upper.css", "p { text-transform: uppercase }");
    // No page.html is written to the folder: convert is handed the bytes of the page, and the
    // address just gives the hrefs something to resolve against.
    const auto address = conv::link::source_url((dir / "page.html").string());
    ASSERT_TRUE(address.has_value());
    const std::string upper = "<link rel=stylesheet href=\"upper.css\">";
    // Cut after the last slash, so that a file name can be added directly.
    const std::string folder = address->substr(0, address->rfind('/') + 1);
    struct Case {
        std::string_view name;
        std::string links;
        std::string_view deferred;
        bool uppercase;
    };
    const Case cases[] = {
        {"a sheet read", upper, "none", true},
        {"a missing sheet left out", "<link rel=stylesheet href=\"missing.css\">" + upper, "none", true},
        {"a sheet over http", "<link rel=stylesheet href=\"http://example.com/a.css\">" + upper,
         "FUN_100102b0: a linked sheet over http: the fetch of the session (and session +0x24) is not ported",
         false},
        {"a sheet over ftp", "<link rel=stylesheet href=\"ftp://example.com/a.css\">" + upper,
         "FUN_100105f0: a linked sheet url of a kind other than file or http (vErazO://DS: FUN_1000fe10 not "
         "ported)",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = convert(c.links + "<p>hello</p>", *address);
        EXPECT_EQ(converted.result, "ok");
        EXPECT_EQ(converted.deferred(), c.deferred);
        // The rule of upper.css turns hello into HELLO, so the text tells whether the sheet was
        // really applied and not merely registered.
        EXPECT_NE(converted.text().find(c.uppercase ? "HELLO" : "hello"), std::string::npos) << converted.text();
        const std::vector<std::string> sheets = converted.sheets();
        ASSERT_FALSE(sheets.empty());
        // upper.css comes last in each case and is registered in all of them; the "*" for a parsed
        // sheet is there just when no error was deferred.
        EXPECT_EQ(sheets.back(), folder + (c.uppercase ? "upper.css*" : "upper.css"));
    }
}

// The sheet a refusal was met in, for the error the page answers: the first deferred sheet, or
// the sheet whose @import registered a sheet, with the line of that @import (a line ends at LF,
// CR LF or a CR alone; an @import for other media registers nothing; "@import" in a comment or
// a string is none), named as the page writes its href. A refusal of the page itself names no sheet.
TEST(HtmlPage, ARefusalInASheetNamesTheSheet) {
    const quorbel::test::TempDir dir;
    const std::string d = dir.path().string();
    dir.write("Lower.css", "a {}\r\n/* x */\rp {}\n  @IMPORT url(\"b.css\") screen;\n");
    dir.write("two.css", "@import \"p.css\" print;\n@import \"q.css\";\n@import \"r.css\";\n");
    dir.write("plain.css", "p {}\n");
    // An "@import" in a comment or in a string is no rule: the line is the rule's own.
    dir.write("comment.css", "/* @import \"b.css\"; */\np {}\n@import \"b.css\";\n");
    dir.write("string.css", "p { background: url(\"x@import b.css\") }\n\n@import 'b.css';\n");
    const auto address = conv::link::source_url(d + "/page.html");
    ASSERT_TRUE(address.has_value());
    const std::string import =
        "FUN_10078dd0: an @import in a linked sheet: its url is resolved against a base resolve_url (rules) does not "
        "port";
    struct Case {
        std::string_view name;
        std::string links;
        std::string error;  // "ok", or the refusal
        std::string sheet;  // "none", or the place of the sheet named
    };
    const Case cases[] = {
        {"an @import after lines of every end", "<link rel=stylesheet href=\"lower.css\">", import,
         d + "/lower.css:4"},
        {"the @import that registers", "<link rel=stylesheet href=\"plain.css\"><link rel=stylesheet href=\"two.css\">",
         import, d + "/two.css:2"},
        {"an @import in a comment before the rule", "<link rel=stylesheet href=\"comment.css\">", import,
         d + "/comment.css:3"},
        {"an @import in a url string before the rule", "<link rel=stylesheet href=\"string.css\">", import,
         d + "/string.css:3"},
        // The deferred error is the one the page answers, before the @import's.
        {"a sheet over http first", "<link rel=stylesheet href=\"http://example.com/a.css\"><link rel=stylesheet "
         "href=\"two.css\">",
         "FUN_100102b0: a linked sheet over http: the fetch of the session (and session +0x24) is not ported",
         "http://example.com/a.css"},
        {"no sheet refused", "<link rel=stylesheet href=\"plain.css\">", "ok", "none"},
        {"the page's own refusal", "<link rel=stylesheet href=\"plain.css\"><meta http-equiv=refresh content=1>",
         "FUN_10009750: a meta Refresh (its URL resolved by DAT_10132194 +0x10 into conv+0xa8)", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Converted converted = convert(c.links + "<p>x</p>", *address);
        // When an error was deferred it is the one to compare, since the returned result does not
        // show it; otherwise the result itself holds the refusal or "ok".
        EXPECT_EQ(converted.context.deferred ? converted.deferred() : converted.result, c.error);
        const auto& sheet = converted.context.refused_sheet;
        // The place is the path with the line of the @import, or just the address for the sheet
        // over http, which has no line to name.
        EXPECT_EQ(sheet ? sheet->kind + " " + sheet->place() : "none", c.sheet == "none" ? "none" : "sheet " + c.sheet);
    }
}

// Both <style> elements end up in a single parsed sheet, and the rule of the second one takes
// effect, so its text is not lost when the two are joined.
TEST(HtmlPage, StyleElementsMakeOneInlineSheet) {
    const Converted two = convert("<style>i { color: red }</style><style>p { text-transform: uppercase }</style>"
                                  "<p>hello</p>");
    ASSERT_EQ(two.result, "ok");
    EXPECT_EQ(two.sheets(), std::vector<std::string>{"<style>*"});
    EXPECT_NE(two.text().find("HELLO"), std::string::npos) << two.text();

    // A <style> for print leaves no sheet at all, not even an unparsed one, and the paragraph
    // keeps its lower case.
    const Converted print = convert("<style media=\"print\">p { text-transform: uppercase }</style><p>hello</p>");
    ASSERT_EQ(print.result, "ok");
    EXPECT_EQ(print.sheets(), std::vector<std::string>{});
    EXPECT_NE(print.text().find("hello"), std::string::npos) << print.text();
}

}  // namespace

// ---- The walk of the body

TEST(PageWalk, TextOfTheBody) {
    struct Case {
        std::string_view name;
        std::string page;
        std::uint8_t text_options;
        std::string_view text;
    };
    // The third value is the text_options word. 0x19 differs from 0x18 in bit 0, which turns a
    // single line break at the end of a pre's text node into a space when more text follows:
    // "a\nb" becomes "a b". Two line breaks in a row are kept with the bit set as well.
    const Case cases[] = {
        {"white space collapsed across text nodes", "<p>a  \n\t <b> b</b></p>", 0x18, "a b\n"},
        {"white space at the start of a page dropped", "<body>  \n  x</body>", 0x18, "x"},
        {"vertical tab is no white space", "<body>a\x0b b</body>", 0x18, "a\x0b b"},
        {"capitalize after spaces, not after a hyphen",
         "<p style=\"text-transform: capitalize\">hello big-world</p>", 0x18, "Hello Big-world\n"},
        {"upper case", "<p style=\"text-transform: uppercase\">a<i>b</i></p>", 0x18, "AB\n"},
        // A single line break ending a text node of a pre waits for the next character.
        {"pending line break kept", "<pre>a\n<b>b</b></pre>", 0x18, "a\nb"},
        {"pending line break removed", "<pre>a\n<b>b</b></pre>", 0x19, "a b"},
        {"two line breaks kept", "<pre>a\n\n<b>b</b></pre>", 0x19, "a\n\nb"},
        // A wide page keeps characters up to 255 in 8-bit text nodes, the others in wide ones.
        {"wide and 8-bit text nodes", "\xef\xbb\xbf<p>caf\xc3\xa9 \xe2\x80\x94  x</p>", 0x18,
         "caf\xc3\xa9 \xe2\x80\x94 x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::ListOptions options = quorbel::ListOptions::defaults();
        options.text_options = c.text_options;
        const Converted converted = convert(c.page, PAGE, options);
        ASSERT_EQ(converted.result, "ok");
        // For the <pre> cases it is enough that the expected piece occurs in the text; what stands
        // around it is not compared. The other cases must match from start to end.
        if (c.page.find("<pre>") != std::string::npos)
            EXPECT_NE(converted.text().find(c.text), std::string::npos) << converted.text();
        else
            EXPECT_EQ(converted.text(), c.text);
    }
}

// A leading "#" is dropped from an id, so "#name" is stored as "name" and "#" alone leaves nothing
// to store. When an element has two id attributes, the first one counts.
TEST(PageWalk, IdsBecomeAnchors) {
    const Converted c = convert("<p id=\"#name\">x</p><p id=\"#\">y</p><div id=\"plain\" id=\"second\">z</div>");
    ASSERT_EQ(c.result, "ok");
    const b::DocumentBuilder& builder = c.converter->builder;
    // The page refers to its list of names by a number that starts at 1, so the value 1 means
    // name_lists entry 0.
    ASSERT_EQ(builder.page.name_list, 1u);
    std::vector<std::string> names;
    for (const b::NameEntry& e : builder.name_lists.at(0).entries) names.emplace_back(e.name.begin(), e.name.end());
    EXPECT_EQ(names, (std::vector<std::string>{"name", "plain"}));
    // At the text position of "z", after "x" and "y" and the line feed that ends each paragraph.
    EXPECT_EQ(builder.name_lists.at(0).entries.at(1).value, 4u);
}

// A tree without a body is a valid input: walk_page must see the NONE in the body's list head,
// answer "ok" and add no text, instead of following it as a node.
TEST(PageWalk, PageWithoutBodyWritesNothing) {
    conv::Converter converter(quorbel::ListOptions::defaults());
    quorbel::dom::Builder tree;
    tree.list_heads[quorbel::dom::HEAD_BODY] = quorbel::dom::NONE;
    EXPECT_EQ(error_of(conv::walk_page(converter, tree, {}, false)), "ok");
    EXPECT_TRUE(converter.builder.text.empty());
}
