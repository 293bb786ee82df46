/*
 * Runs conversions through out::convert_to_pdb on small files in a temporary folder and checks the
 * database bytes, the refusal text, the page a refusal names and the lines the sink received.
 * These together tell how far a conversion got: a refusal before the page loop leaves no sink line
 * and no page, one inside the loop names its page, and one at the close comes after the sink lines
 * but names no page. Tests that compare the bytes of two runs fix SOURCE_DATE_EPOCH first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "conv/link/files.hpp"
#include "conv/out/convert.hpp"
#include "quorbel_format/document_header.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "support/bytes.hpp"
#include "support/env_guard.hpp"
#include "support/page_sink_recorder.hpp"
#include "support/results.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace conv = quorbel::conv;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
using quorbel::ConversionRequest;
using quorbel::test::error_of;
using quorbel::test::SinkRecorder;
using quorbel::test::TempDir;
using quorbel::test::to_hex;

using quorbel::test::folder_key;

// All that one run leaves behind: the result, the two values the conversion sets through
// references, and the lines its sink collected.
struct Conversion {
    qf::ConvResult<out::ConvertedDocument> result;
    bool text_page = false;
    // Starts with a page named "stale", so a test that finds no page afterwards knows that the
    // conversion cleared it and didn't just leave it alone.
    quorbel::conv::RefusalPlace place{std::string("stale"), std::nullopt};
    std::string seen;
};

// The folder is the text the sink shows as DIR, which keeps the expected lines free of the
// temporary path. Tests that expect no line, or don't look at the lines, leave it out.
Conversion convert(const ConversionRequest& request, const std::string& folder = {}) {
    // The result has to hold something until the call replaces it, so it starts as an error.
    Conversion run{tl::unexpected(qf::ConversionError{}), false, {std::string("stale"), std::nullopt}, {}};
    SinkRecorder sink(folder);
    run.result = out::convert_to_pdb(request, run.text_page, run.place, sink);
    // The sink ends with this function, so its lines are copied into the value returned.
    run.seen = sink.lines;
    return run;
}

// Checks the mapping alone, without a conversion; the page tests below find the same two values in
// record 0.
TEST(Record0Charset, FlagsAndCharsetOfTheDocumentCharset) {
    // Several numbers fold onto one: 3, 4 and 2252 give 2252, and 57, 113 and 2025 give 2025.
    // Flags are set only for 106 (8) and 1015 (0x10). A number not treated specially passes
    // through cut to 16 bits, so 0x12345 gives 0x2345.
    const struct {
        std::uint32_t mib;
        std::uint16_t flags, charset;
    } cases[] = {
        {0, 0, 0},         {3, 0, 2252},    {4, 0, 2252},       {2252, 0, 2252}, {10, 0, 2253},  {2253, 0, 2253},
        {11, 0, 2255},     {2255, 0, 2255}, {12, 0, 2254},      {2254, 0, 2254}, {57, 0, 2025},  {113, 0, 2025},
        {2025, 0, 2025},   {106, 8, 106},   {1015, 0x10, 1013}, {2026, 0, 2026}, {2101, 0, 2026}, {1013, 0, 1013},
        {2250, 0, 2250},   {8000, 0, 8000}, {0x12345, 0, 0x2345},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mib);
        EXPECT_EQ(out::record0_charset(c.mib), (out::Record0Charset{c.flags, c.charset}));
    }
}

// Each case changes a plain request into one that is refused before any source is touched. Some
// cases break two rules at once, and the message expected shows which check comes first.
TEST(ConvertToPdb, RefusalsBeforeThePageLoop) {
    const struct {
        const char* name;
        std::function<void(ConversionRequest&)> change;
        const char* error;
    } cases[] = {
        {"the title dErev", [](ConversionRequest& r) { r.title = "dErev"; },
         "FUN_10013af0: the document name 'dErev' (the legacy path adds a space, not read in the DLL)"},
        {"a reported list option, before its messages",
         [](ConversionRequest& r) {
             // The messages text set on the next line would be refused too; the note has to win.
             r.options.notes = {"Targets/Export: ByFile"};
             r.options.messages[0] = "\xE2\x80\xA8";
         },
         "FUN_00429bf0: a list option whose reader in the DLL is not established"},
        {"a messages text, before the bookmarks",
         [](ConversionRequest& r) {
             // The bytes C2 85 are U+0085 in UTF-8. The bookmarks file without a path, set below,
             // is a later refusal and must not show.
             r.options.messages[3] = "a\xC2\x85";
             r.options.use_file = true;
         },
         "FUN_100595b0: a <Messages> text holding U+0085 or U+2028, which the XML reader of the DLL turns into a line "
         "feed"},
        {"a bookmarks file with a source charset",
         [](ConversionRequest& r) {
             r.options.use_file = true;
             // No path is given either, so this also shows that the source charset is checked
             // before the missing path.
             r.options.source_charset = 106;
         },
         "FUN_10024510: a <Bookmarks> file with a Source/CharSet: the parse with session +0x1b0 set is not ported"},
        {"a bookmarks file without path", [](ConversionRequest& r) { r.options.use_file = true; },
         "FUN_0042bb70: a <Bookmarks> document with UseFile and no Path: whether string 8 is NULL then (the "
         "named-anchor branch) is not read"},
        {"named anchors", [](ConversionRequest& r) { r.options.use_named_anchors = true; },
         "FUN_100247b0: a <Bookmarks> document with UseNamedAnchors: FUN_10024830 calls FUN_100247b0 (session +0x1d8 "
         "= NamedAnchorType 1..3), whose slots +0x28 and +0x38 are not ported"},
        {"external documents of the command line", [](ConversionRequest& r) { r.command_line_externals = true; },
         "FUN_0042bd40: an external document of the command line: vErazO.exe sends only the Specifications of the "
         "list (0x5020038), what it would send for this one is not established"},
        {"Export all with Lookup ByID",
         [](ConversionRequest& r) {
             // Option and flag agree here; what is lacking is the lookup by name.
             r.options.targets = quorbel::TARGETS_EXPORT_ALL;
             r.export_all = true;
         },
         "FUN_100b39f0: Export all without writer +0x310 & 8 (FUN_100b38d0 not run): not established"},
        {"the export flag against Targets none", [](ConversionRequest& r) { r.export_all = true; },
         "FUN_100b39f0: Export all without writer +0x310 & 8 (FUN_100b38d0 not run): not established"},
        {"Targets all without the export flag", [](ConversionRequest& r) { r.options.targets = 9; },
         "FUN_100b39f0: Export all without writer +0x310 & 8 (FUN_100b38d0 not run): not established"},
        {"\\X at the start", [](ConversionRequest& r) { r.title = "\\Xtitle"; },
         "FUN_10024ea0: a \\X macro in Destination/Title (\\Xtitle: title of page 0, undefined without <title>, B12g)"},
        {"\\X in the middle", [](ConversionRequest& r) { r.title = "a \\X b"; },
         "FUN_10024ea0: a \\X macro in Destination/Title (\\Xtitle: title of page 0, undefined without <title>, B12g)"},
        {"\\X at the end", [](ConversionRequest& r) { r.title = "a\\X"; },
         "FUN_10024ea0: a \\X macro in Destination/Title (\\Xtitle: title of page 0, undefined without <title>, B12g)"},
        {"memory pages without source",
         [](ConversionRequest& r) {
             // The page in memory doesn't count as a source, so with the list cleared the document
             // has none.
             r.sources.clear();
             r.memory_pages.push_back({"a.htm", quorbel::test::bytes_of("<p>x")});
         },
         "FUN_10011530: a document without source"},
        {"an Exclude pattern over 0x7f", [](ConversionRequest& r) { r.excludes = {"caf\xC3\xA9"}; },
         "FUN_00429bf0: an Exclude pattern with a byte over 0x7f: the bytes vErazO.exe sends by 0x502002f are not "
         "established"},
        {"a source path that is not UTF-8", [](ConversionRequest& r) { r.sources = {"a\xFF.htm"}; },
         "FUN_10037bd0: a source path that is not UTF-8: the bytes the host gives are not established"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest request;
        // The file doesn't exist, which the loop would report with an "Unopened" line. The empty
        // sink text below therefore proves that the loop was never entered.
        request.sources = {"missing.htm"};
        c.change(request);
        const Conversion run = convert(request);
        EXPECT_EQ(error_of(run.result), c.error);
        EXPECT_EQ(run.seen, "");
        // The refusal belongs to the whole document, so the stale page of the helper must be gone.
        EXPECT_EQ(run.place.page, std::nullopt);
    }
}

TEST(ConvertToPdb, ADocumentWithoutConvertedPage) {
    // The sink sees both sources; the writer close then refuses a document without a page, after
    // the loop: the current page is none again.
    TempDir dir;
    dir.write("notes.xyz", "some notes");
    ConversionRequest request;
    // One source can't be opened and the other is of no known page kind. Neither stops the loop:
    // each is reported and passed over, and each still takes a number.
    request.sources = {(dir / "missing.htm").native(), (dir / "notes.xyz").native()};
    const Conversion run = convert(request, folder_key(dir));
    EXPECT_EQ(error_of(run.result),
              "FUN_100bd1e0: no page with text: writer+0x444 = 0, section 1 is not written, where sdoc::assemble "
              "writes one record");
    EXPECT_EQ(run.seen,
              "Unopened #0 depth 0 from - DIR/missing.htm\n"
              "Untyped #1 depth 0 from - DIR/notes.xyz\n");
    EXPECT_EQ(run.place.page, std::nullopt);
    EXPECT_FALSE(run.text_page);
}

// The big-endian u16 at an offset of record 0.
qf::Bytes record0_field(const qf::Bytes& record0, std::size_t at) {
    // Returns the two bytes as stored, for comparison as hex. The record must hold at least at + 2
    // bytes, as there is no check. The tests use 0x24 for the flags and 0x3A for the charset.
    return qf::Bytes(record0.begin() + static_cast<std::ptrdiff_t>(at), record0.begin() + static_cast<std::ptrdiff_t>(at + 2));
}

TEST(ConvertToPdb, TextPages) {
    // Fixes the time the conversion may write, so that the two runs compared at the end of each
    // case can't differ by the clock.
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1700000000");
    TempDir dir;
    dir.write("a.txt", "plain text");
    // The bytes C3 A9 are one letter in UTF-8, which is what lets the charset be found.
    dir.write("u.txt", "caf\xC3\xA9");
    const struct {
        const char* name;
        const char* source;
        bool sniff;
        // Hex text of the values record0_charset gives: "00 08" and "00 6A" are flags 8 and
        // charset 106, and a page without a charset has zeros in both.
        const char* flags;
        const char* charset;
    } cases[] = {
        {"an undeclared 8-bit page", "a.txt", false, "00 00", "00 00"},
        {"a UTF-8 page, sniffed", "u.txt", true, "00 08", "00 6A"},
        // A text file's charset is found whatever the request says of unknown sources.
        {"a UTF-8 page, not sniffed", "u.txt", false, "00 08", "00 6A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest request;
        request.sources = {(dir / c.source).native()};
        request.title = "Text";
        request.sniff_text = c.sniff;
        const Conversion run = convert(request, folder_key(dir));
        ASSERT_TRUE(run.result) << error_of(run.result);
        // Set for a text source; the HTML pages below leave it false.
        EXPECT_TRUE(run.text_page);
        EXPECT_EQ(run.place.page, std::nullopt);
        EXPECT_EQ(run.result->title, "Text");
        auto parsed = qf::pdb::parse(run.result->bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->name, "Text");
        EXPECT_EQ(parsed->type, qf::DEREV_TYPE);
        EXPECT_EQ(parsed->creator, qf::DEREV_CREATOR);
        EXPECT_EQ(parsed->records.size(), run.result->record_count);
        // The last record is present even without bookmarks: 8 bytes whose two counts are 0.
        EXPECT_EQ(to_hex(parsed->records.back()), "00 08 00 00 00 00 00 00");
        EXPECT_EQ(to_hex(record0_field(parsed->records.front(), 0x24)), c.flags);
        EXPECT_EQ(to_hex(record0_field(parsed->records.front(), 0x3A)), c.charset);

        // Any sink gives the same document.
        bool text_page = false;
        quorbel::conv::RefusalPlace current;
        conv::NullSink null_sink;
        // The same request again with a sink that isn't looked at: what a sink receives must not
        // influence the document.
        auto again = out::convert_to_pdb(request, text_page, current, null_sink);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->bytes, run.result->bytes);
    }
}

TEST(ConvertToPdb, AnEmptyTitleNamesTheDatabaseUntitled) {
    TempDir dir;
    dir.write("a.txt", "plain text");
    ConversionRequest request;
    request.sources = {(dir / "a.txt").native()};
    // Only the exact spelling "dErev" is refused as a title. Other capitals or a space at the end
    // let it through, so these two convert normally.
    for (const char* title : {"", "derev", "dErev "}) {
        SCOPED_TRACE(title);
        request.title = title;
        const Conversion run = convert(request);
        ASSERT_TRUE(run.result) << error_of(run.result);
        // The result keeps the title as given, even an empty one; "Untitled" replaces it only as
        // the name of the database.
        EXPECT_EQ(run.result->title, title);
        EXPECT_EQ(qf::pdb::parse(run.result->bytes)->name, *title ? title : "Untitled");
        EXPECT_EQ(run.result->source_count, 1u);
    }
}

}  // namespace

namespace {

// Puts the head text before the title and always writes an explicit <body>. That matters for a
// declared charset, which the page reader acts on only when it meets such a tag; a test that needs
// a page without it builds the text itself.
std::string html_page(std::string_view head, std::string_view body) {
    return "<html><head>" + std::string(head) + "<title>T</title></head><body>" + std::string(body) + "</body></html>";
}

constexpr const char* WINDOWS_1252 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">";
constexpr const char* UTF_8 = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";

// The flags and charset of record 0 for a single HTML page, as TextPages checks them for text
// files.
TEST(ConvertToPdb, OneSmallHtmlPage) {
    TempDir dir;
    const struct {
        const char* name;
        std::string page;
        const char* flags;
        const char* charset;
    } cases[] = {
        {"an undeclared 8-bit page", html_page("", "<p>caf\xE9</p>"), "00 00", "00 00"},
        // The page reader answers a declared charset with a second pass only at an explicit <body>,
        // and decodes no 8-bit charset there: such a page keeps charset 0.
        {"a page declared windows-1252 without <body>",
         "<html><head>" + std::string(WINDOWS_1252) + "<title>T</title></head><p>caf\xE9</p></html>", "00 00", "00 00"},
        {"a UTF-8 page", html_page(UTF_8, "<p>caf\xC3\xA9</p>"), "00 08", "00 6A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same file, so the path in the sink line stays the same and only
        // the size changes.
        dir.write("a.htm", c.page);
        ConversionRequest request;
        request.sources = {(dir / "a.htm").native()};
        const Conversion run = convert(request, folder_key(dir));
        ASSERT_TRUE(run.result) << error_of(run.result);
        // The line carries the number of the source, its depth, the page it was linked from ("-"
        // for a source of the request) and its size in bytes.
        EXPECT_EQ(run.seen, "Html #0 depth 0 from - DIR/a.htm " + std::to_string(c.page.size()) + " bytes\n");
        EXPECT_FALSE(run.text_page);
        auto parsed = qf::pdb::parse(run.result->bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->type, qf::DEREV_TYPE);
        EXPECT_EQ(parsed->creator, qf::DEREV_CREATOR);
        EXPECT_EQ(to_hex(parsed->records.back()), "00 08 00 00 00 00 00 00");
        EXPECT_EQ(to_hex(record0_field(parsed->records.front(), 0x24)), c.flags);
        EXPECT_EQ(to_hex(record0_field(parsed->records.front(), 0x3A)), c.charset);
    }
}

TEST(ConvertToPdb, AListItemWhoseParagraphIsFollowedByAnEmptyList) {
    // The paragraph's bottom margin is taken back at the item's end; its group stays linked
    // to the empty list's, so the writer close finds the groups in order.
    TempDir dir;
    dir.write("a.htm", html_page("", "<ol><li>a<p>b</p><ul></ul></li></ol><p>c</p>"));
    ConversionRequest request;
    request.sources = {(dir / "a.htm").native()};
    const Conversion run = convert(request, folder_key(dir));
    // Success is the whole check: groups out of order would turn the conversion into a refusal at
    // the close.
    ASSERT_TRUE(run.result) << error_of(run.result);
}

TEST(ConvertToPdb, TheFirstPageWithACharsetFixesTheDocumentCharset) {
    // Page a has no charset and fixes nothing; page b, in UTF-8, fixes the document's.
    TempDir dir;
    dir.write("a.htm", html_page("", "<p><a href=\"b.htm\">b</a></p>"));
    dir.write("b.htm", html_page(UTF_8, "<p>caf\xC3\xA9</p>"));
    ConversionRequest request;
    request.sources = {(dir / "a.htm").native()};
    // One level of links must be followed, or b.htm would only be reported as skipped and its
    // charset never read.
    request.depth = 1;
    const Conversion run = convert(request, folder_key(dir));
    ASSERT_TRUE(run.result) << error_of(run.result);
    // Number 1 at depth 1, reached from page 0: this makes sure that b.htm was converted after
    // a.htm, which the charset check below relies on.
    EXPECT_NE(run.seen.find("Html #1 depth 1 from 0 DIR/b.htm"), std::string::npos) << run.seen;
    auto parsed = qf::pdb::parse(run.result->bytes);
    ASSERT_TRUE(parsed);
    // The flags and charset are those of the second page, so a first page without a charset
    // doesn't settle the matter.
    EXPECT_EQ(to_hex(record0_field(parsed->records.front(), 0x24)), "00 08");
    EXPECT_EQ(to_hex(record0_field(parsed->records.front(), 0x3A)), "00 6A");
}

TEST(ConvertToPdb, ADeclaredEightBitCharsetIsThePageReadersRefusal) {
    TempDir dir;
    // The same declaration as in OneSmallHtmlPage, but html_page writes the <body> tag, so the
    // second pass takes place and reaches the 8-bit charset it doesn't decode.
    dir.write("a.htm", html_page(WINDOWS_1252, "<p>caf\xE9</p>"));
    ConversionRequest request;
    request.sources = {(dir / "a.htm").native()};
    const Conversion run = convert(request, folder_key(dir));
    EXPECT_EQ(error_of(run.result), "FUN_10001d50: a conversion other than UTF-8 to UTF-16 in the machine order");
    // Refused while the page was being converted, so the place names it by its full path.
    EXPECT_EQ(run.place.page, (dir / "a.htm").native());
}

TEST(ConvertToPdb, LinkedPagesAndTheUnresolvedLinksPage) {
    // a links to b (converted at depth 1) and to c.htm, which does not exist. At depth 0 both
    // links stay unresolved: UnresolvedDetail include lists them on a page under the heading;
    // without that page the writer close refuses them.
    TempDir dir;
    const std::string a = html_page("", "<p><a href=\"b.htm\">b</a> <a href=\"c.htm\">c</a></p>");
    const std::string b = html_page("", "<p>b</p>");
    dir.write("a.htm", a);
    dir.write("b.htm", b);
    // The line of the first page is the same in all cases, as its conversion doesn't depend on the
    // depth.
    const std::string seen_a = "Html #0 depth 0 from - DIR/a.htm " + std::to_string(a.size()) + " bytes\n";
    const struct {
        const char* name;
        std::uint32_t depth;
        // The values used, 5 and 1, differ only in the bit 4; with it set the unresolved links are
        // listed on a page of their own.
        std::uint32_t link_options;
        std::string seen;
        const char* error;
        bool heading;
    } cases[] = {
        {"depth 1", 1, 5,
         seen_a + "Html #1 depth 1 from 0 DIR/b.htm " + std::to_string(b.size()) + " bytes\n" +
             "Unopened #2 depth 1 from 0 DIR/c.htm\n",
         "ok", true},
        {"depth 0", 0, 5, seen_a + "Skipped #1 depth 1 from 0 DIR/b.htm\nSkipped #2 depth 1 from 0 DIR/c.htm\n", "ok",
         true},
        {"depth 0, UnresolvedDetail exclude", 0, 1,
         seen_a + "Skipped #1 depth 1 from 0 DIR/b.htm\nSkipped #2 depth 1 from 0 DIR/c.htm\n",
         "FUN_100b9250: a link whose target was never resolved (+0x1c8 = -1, no Unresolved Links page: UnresolvedDetail "
         "exclude): its target in section 5 is not established",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest request;
        request.sources = {(dir / "a.htm").native()};
        request.depth = c.depth;
        request.options.link_options = c.link_options;
        const Conversion run = convert(request, folder_key(dir));
        EXPECT_EQ(error_of(run.result), c.error);
        EXPECT_EQ(run.seen, c.seen);
        // Holds for the refused case as well: it fails at the writer close, after the loop has let
        // go of its last page.
        EXPECT_EQ(run.place.page, std::nullopt);
        // A refused case has no document to read, so its heading value isn't looked at.
        if (!run.result) continue;
        auto read = qf::read(run.result->bytes);
        ASSERT_TRUE(read) << qf::to_text(read.error());
        qf::Bytes text;
        // Fetches the whole text, from 0 to the length the document gives, since the heading
        // stands after the converted pages.
        ASSERT_TRUE(qf::reader::text_range(*read, 0, read->fields().text_length, text));
        EXPECT_EQ(qf::as_chars(text).find("Unresolved links:\n") != std::string_view::npos, c.heading);
    }
}

// The place must name the page at fault, which for a linked page isn't the source of the request.
// The sink text tells whether the page had already been shown when it was refused.
TEST(ConvertToPdb, RefusalsInsideTheLoopNameThePage) {
    TempDir dir;
    const std::string a = html_page("", "<p><a href=\"b.htm\">b</a></p>");
    // The spaces and capitals around the word are part of the test: the refusal must come in spite
    // of them.
    const std::string b = html_page("<meta http-equiv=\" REFRESH \" content=\"5\">", "<p>b</p>");
    const std::string sheet = html_page("<link rel=\"stylesheet\" type=\"text/css\" href=\"http://h/s.css\">", "<p>s</p>");
    dir.write("a.htm", a);
    dir.write("b.htm", b);
    dir.write("s.htm", sheet);
    // Writes the line expected of the sink. Page 0 gets depth 0 and any other depth 1, which fits
    // only sites whose pages are all linked directly from the first.
    const auto shown = [](std::string_view name, std::size_t number, std::string_view from, const std::string& page) {
        return "Html #" + std::to_string(number) + " depth " + (number == 0 ? "0" : "1") + " from " + std::string(from) +
               " DIR/" + std::string(name) + " " + std::to_string(page.size()) + " bytes\n";
    };
    const struct {
        const char* name;
        const char* source;
        std::uint32_t source_charset;
        std::string seen;
        const char* page;
        const char* error;
    } cases[] = {
        {"a linked page refused by its converter", "a.htm", 0, shown("a.htm", 0, "-", a) + shown("b.htm", 1, "0", b),
         "b.htm", "FUN_10009750: a meta Refresh (its URL resolved by DAT_10132194 +0x10 into conv+0xa8)"},
        {"a linked sheet over http, deferred", "s.htm", 0, shown("s.htm", 0, "-", sheet), "s.htm",
         "FUN_100102b0: a linked sheet over http: the fetch of the session (and session +0x24) is not ported"},
        {"an HTML page under a Source/CharSet, never shown", "a.htm", 106, "", "a.htm",
         "FUN_10068f20: an HTML page with a Source/CharSet: the parse with param_5 set (session +0x1b0) is not ported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest request;
        request.sources = {(dir / c.source).native()};
        request.depth = 1;
        // With 0 no charset is asked for; with 106 the HTML page is refused before the sink hears
        // of it, so that case expects no line.
        request.options.source_charset = c.source_charset;
        const Conversion run = convert(request, folder_key(dir));
        EXPECT_EQ(error_of(run.result), c.error);
        EXPECT_EQ(run.seen, c.seen);
        // For the linked page this is b.htm itself, not a.htm, which leads to it.
        EXPECT_EQ(run.place.page, (dir / c.page).native());
    }
}

// A site of more pages than a document holds is refused as soon as the page loop converts one
// page too many, not once every page is read: here with the limit lowered to 3, the fourth
// page is the last read. The refusal is the document's, not a page's, as at the end of the
// conversion. A site of as many pages as the limit is the document it always was.
TEST(ConvertToPdb, TooManyPagesAreRefusedAsSoonAsOneTooManyIsConverted) {
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1700000000");
    TempDir dir;
    const std::string start =
        html_page("", "<p><a href=\"b.htm\">b</a> <a href=\"c.htm\">c</a> <a href=\"d.htm\">d</a> <a href=\"e.htm\">e</a></p>");
    dir.write("a.htm", start);
    std::string seen = "Html #0 depth 0 from - DIR/a.htm " + std::to_string(start.size()) + " bytes\n";
    // Writes the four linked pages and the lines they should give. The number follows from the
    // letter, b being 1 and d being 3, in the order of the links on the start page.
    for (const std::string name : {"b", "c", "d", "e"}) {
        const std::string page = html_page("", "<p>" + name + "</p>");
        dir.write(name + ".htm", page);
        // The last page is left out of the expected lines: with a limit of 3, the pages a, b, c
        // and d already make one too many, so e.htm is never reached.
        if (name != "e") seen += "Html #" + std::to_string(name[0] - 'a') + " depth 1 from 0 DIR/" + name + ".htm " +
                                 std::to_string(page.size()) + " bytes\n";
    }
    ConversionRequest request;
    request.sources = {(dir / "a.htm").native()};
    request.depth = 1;
    // The start page counts towards the limit along with the pages it links to.
    request.most_pages = 3;
    const Conversion refused = convert(request, folder_key(dir));
    EXPECT_EQ(error_of(refused.result), "FUN_100bcef0: more than 0x3 page records: the writer fails with 0x85160002");
    EXPECT_EQ(refused.seen, seen);
    // Although d.htm was the page being counted, the refusal names none.
    EXPECT_EQ(refused.place.page, std::nullopt);

    // Exactly the number of pages in the site, a to e: reaching the limit is allowed, only passing
    // it is refused.
    request.most_pages = 5;
    const Conversion at_limit = convert(request, folder_key(dir));
    ASSERT_TRUE(at_limit.result) << error_of(at_limit.result);
    // Takes the limit off altogether. The bytes and the sink lines must match the run at the
    // limit, so a limit that isn't passed leaves no trace.
    request.most_pages.reset();
    const Conversion unlimited = convert(request, folder_key(dir));
    ASSERT_TRUE(unlimited.result) << error_of(unlimited.result);
    EXPECT_EQ(at_limit.result->bytes, unlimited.result->bytes);
    EXPECT_EQ(at_limit.seen, unlimited.seen);
}

// With the sources counted first (as the commands that write a document ask), a document whose
// sources alone are more pages than it may hold is refused before the loop shows or converts a
// page, by the refusal the loop gives at its page too many. Sources that make no page of their own
// (a file given twice or through a link, a missing file, a file of no page kind) leave the
// decision to the loop, which converts as it does without the count.
TEST(ConvertToPdb, SourcesOfTooManyPagesAreRefusedBeforeAnyPage) {
    // The counted and the looped run are compared byte for byte, so the time has to be fixed for
    // both.
    const quorbel::test::EnvGuard epoch("SOURCE_DATE_EPOCH", "1700000000");
    TempDir dir;
    for (const std::string name : {"a", "b", "c", "d"}) dir.write(name + ".htm", html_page("", "<p>" + name + "</p>"));
    dir.write("notes.txt", "notes\n");
    dir.write("pic.gif", "GIF89a");
    // A second name for a.htm. It must not be counted as a page of its own, though its path
    // differs.
    std::filesystem::create_symlink(dir / "a.htm", dir / "link.htm");
    const std::string refusal = "FUN_100bcef0: more than 0x3 page records: the writer fails with 0x85160002";
    const struct {
        const char* name;
        std::vector<std::string> sources;
        // True where the sources alone make more than three pages. A text file counts like an HTML
        // one; a repeated, linked, missing or image source doesn't, and the loop decides.
        bool refused_first;
    } cases[] = {
        {"four pages", {"a.htm", "b.htm", "c.htm", "d.htm"}, true},
        {"three pages and a text page", {"a.htm", "b.htm", "c.htm", "notes.txt"}, true},
        {"three pages, one twice", {"a.htm", "b.htm", "c.htm", "a.htm"}, false},
        {"three pages, one through a link", {"a.htm", "b.htm", "c.htm", "link.htm"}, false},
        {"three pages and a missing one", {"a.htm", "b.htm", "c.htm", "gone.htm"}, false},
        {"three pages and an image", {"a.htm", "b.htm", "c.htm", "pic.gif"}, false},
        {"three pages", {"a.htm", "b.htm", "c.htm"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConversionRequest request;
        for (const std::string& source : c.sources) request.sources.push_back((dir / source).native());
        request.most_pages = 3;
        // The first run leaves the count off and serves as the measure; the second differs from it
        // only in the flag set on the next line.
        const Conversion looped = convert(request, folder_key(dir));
        request.count_sources_first = true;
        const Conversion counted = convert(request, folder_key(dir));
        if (c.refused_first) {
            EXPECT_EQ(error_of(counted.result), refusal);
            EXPECT_EQ(counted.seen, "");
            EXPECT_EQ(counted.place.page, std::nullopt);
            EXPECT_EQ(error_of(looped.result), refusal);
            // Both runs give the same refusal; the difference is that the loop had already shown
            // pages when it refused.
            EXPECT_NE(looped.seen, "");
            continue;
        }
        EXPECT_EQ(counted.seen, looped.seen);
        // Stops the test if only one run succeeded, because the branches below read the value, or
        // the error, of both.
        ASSERT_EQ(counted.result.has_value(), looped.result.has_value());
        if (counted.result) {
            EXPECT_EQ(counted.result->bytes, looped.result->bytes);
        } else {
            // Where the loop refuses, the count done beforehand must not change the message
            // either.
            EXPECT_EQ(error_of(counted.result), error_of(looped.result));
        }
    }
}

}  // namespace
