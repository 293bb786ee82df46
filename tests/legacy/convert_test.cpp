// The legacy engine's driver: the link pass over parsed pages, and whole conversions of pages
// on disk with their events (broken links, images left out), titles, charsets and errors.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "conv/link/files.hpp"
#include "crawl/follow.hpp"
#include "files/place.hpp"
#include "html/reader.hpp"
#include "html/text_page.hpp"
#include "legacy.hpp"
#include "lint/output.hpp"
#include "quorbel_format/read/document.hpp"
#include "support/legacy_page.hpp"
#include "support/page_sink_recorder.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace legacy = quorbel::legacy;
namespace html = quorbel::html;
namespace cli = quorbel::cli;
namespace lint = quorbel::lint;
using quorbel::test::TempDir;

// Builds a page in memory, so the path need not exist on disk. The identity of its file stays
// empty and the page is found by its path alone, unless a test sets the identity afterwards.
legacy::ReadPage read_page(std::string path, std::string_view text) {
    return legacy::ReadPage{std::move(path), html::parse_page(text), std::nullopt};
}

// The link targets and anchors of a document in order, "#name" for an anchor, "-> target" for
// a link (each link once where it starts).
std::vector<std::string> marks(const html::LegacyPage& document) {
    // One line is added for each text run under a link, so a link broken by a <br> shows up twice,
    // and the link stored on the line break itself does not show up at all.
    std::vector<std::string> out;
    html::each_inline_list(document.blocks, [&](const html::InlineList& list) {
        for (const auto& item : list) {
            if (const auto* anchor = std::get_if<html::Anchor>(&item)) out.push_back("#" + anchor->name);
            if (const auto* run = std::get_if<html::TextRun>(&item); run != nullptr && run->link)
                out.push_back("-> " + *run->link);
        }
    });
    return out;
}

TEST(LinkPages, AnchorsAndLinks) {
    // One page: its anchors renamed, its fragment links resolved, "p0:" first.
    std::vector<legacy::ReadPage> one;
    one.push_back(read_page("/site/a.htm", "<title>T</title><p><a name=top>x</a> <a href='#top'>up</a> "
                                           "<a href='#none'>no</a> <a href='a.htm#top'>self</a></p>"));
    // The page's own anchor "p0:" comes before its first item and stands for the start of the
    // page. '#none' names no anchor, so it falls back to that start, while 'a.htm#top' is
    // recognised as the same page and gives the same target as '#top'.
    const html::LegacyPage single = legacy::link_pages(std::move(one), "/site", {}, {});
    EXPECT_EQ(marks(single),
              (std::vector<std::string>{"#p0:", "#p0:top", "-> #p0:top", "-> #p0:", "-> #p0:top"}));
    EXPECT_EQ(single.title, "T");
    EXPECT_EQ(single.page_starts, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(single.page_names, (std::vector<std::string>{"a.htm"}));

    // Pages of one document link to each other; other files keep their targets; an external
    // prefix makes an "ext:" link.
    std::vector<legacy::ReadPage> pages;
    // Paths match without regard to letter case, so SUB/B.HTM#there reaches the anchor of
    // sub/b.htm. An unknown anchor leads to the start of the page, and other.htm, which is no page
    // of this document, keeps its target as written.
    pages.push_back(read_page("/site/index.htm",
                              "<p><a href='sub/b.htm'>b</a> <a href='SUB/B.HTM#there'>there</a> "
                              "<a href='sub/b.htm#missing'>missing</a> <a href='other.htm'>other</a> "
                              "<a href='http://example.com/'>web</a></p>"));
    pages.push_back(read_page("/site/sub/b.htm", "<h1><a name=there>B</a></h1><p><a href='../Other/Page.htm#X'>"
                                                 "ext</a> <a href='../index.htm'>back<br>line</a></p>"));
    // A page that holds only a rule has no inline list to carry an anchor, so no "#p2:" appears in
    // the marks; it still counts as a block and has a page name.
    pages.push_back(read_page("/elsewhere/c.htm", "<hr>"));
    legacy::PageNames names;
    // Names are looked up by the full path of the page, and a name given here replaces the path
    // that would be shown otherwise.
    names["/site/sub/b.htm"] = "Named B";
    const html::LegacyPage document =
        legacy::link_pages(std::move(pages), "/site", names, {{"Nothing/", "n.pdb"}, {"other/", "o.pdb"}});
    // From /site/sub/b.htm the link ../Other/Page.htm is other/page.htm below the start folder,
    // which matches the second prefix, hence "s1" when counting from 0. The path is put in lower
    // case, the fragment X keeps its case, and \x01 bytes separate the parts.
    EXPECT_EQ(marks(document), (std::vector<std::string>{
                                   "#p0:", "-> #p1:", "-> #p1:there", "-> #p1:", "-> other.htm",
                                   "-> http://example.com/", "#p1:", "#p1:there",
                                   "-> ext:s1\x01other/page.htm\x01X", "-> #p0:", "-> #p0:"}));
    // Starts are block indexes: the first page has one block, the second a heading and a paragraph
    // (1 and 2), so the third begins at 3.
    EXPECT_EQ(document.page_starts, (std::vector<std::uint64_t>{0, 1, 3}));
    // Pages are named by their path relative to the start folder, which takes a "../" for a page
    // outside it.
    EXPECT_EQ(document.page_names, (std::vector<std::string>{"index.htm", "Named B", "../elsewhere/c.htm"}));
    EXPECT_FALSE(document.title.has_value());
    // The line break under the same link is rewritten with it.
    const auto& items = std::get<html::TextBlock>(document.blocks[2]).items;
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(*std::get<html::LineBreak>(items[items.size() - 2]).link, "#p0:");

    // Without a start folder local links keep their targets and pages their last names.
    std::vector<legacy::ReadPage> loose;
    loose.push_back(read_page("/a.htm", "<p><a href='x/other.htm'>x</a></p>"));
    // The prefix "x/" would fit this link, but without a start folder there is nothing to measure
    // the path from, so no "ext:" target is made.
    const html::LegacyPage unstarted = legacy::link_pages(std::move(loose), std::nullopt, {}, {{"x/", "x.pdb"}});
    EXPECT_EQ(marks(unstarted), (std::vector<std::string>{"#p0:", "-> x/other.htm"}));
    EXPECT_EQ(unstarted.page_names, (std::vector<std::string>{"a.htm"}));
}

TEST(LinkPages, LaterPageOfOneKeyWins) {
    std::vector<legacy::ReadPage> pages;
    pages.push_back(read_page("/s/a.htm", "<p><a href='b.htm'>b</a></p>"));
    pages.push_back(read_page("/s/b.htm", "<p>first</p>"));
    pages.push_back(read_page("/s/B.htm", "<p>second</p>"));
    const html::LegacyPage document = legacy::link_pages(std::move(pages), "/s", {}, {});
    // b.htm and B.htm differ only in letter case and so share one key. Both stay in the document
    // with their own anchors, but the link goes to the later one, p2.
    EXPECT_EQ(marks(document), (std::vector<std::string>{"#p0:", "-> #p2:", "#p1:", "#p2:"}));
}

TEST(LinkPages, AnotherPathOfAPageFileLeadsToThatPage) {
    // The page b.htm is also reached as l/b.htm (a link to its folder) and as hard.htm (a hard
    // link): both lead to it, anchors included; a file that is no page keeps its target.
    TempDir dir;
    dir.write("b.htm", "<p><a name='x'>b</a></p>");
    dir.write("c.htm", "<p>not a page</p>");
    // The link points to its own folder, so l/b.htm opens the same file as b.htm under a path that
    // no page has.
    std::filesystem::create_symlink(".", dir / "l");
    std::filesystem::create_hard_link(dir / "b.htm", dir / "hard.htm");
    const std::string folder = dir.path().native();
    std::vector<legacy::ReadPage> pages;
    pages.push_back(read_page(folder + "/a.htm", "<p><a href='l/b.htm#x'>1</a> <a href='hard.htm'>2</a> "
                                                 "<a href='c.htm'>3</a></p>"));
    pages.push_back(read_page(folder + "/b.htm", "<p><a name='x'>b</a></p>"));
    // Only this page gets an identity, taken from the file on disk, so the file must already be
    // written. Neither l/b.htm nor hard.htm equals the page's path, so the identity is what ties
    // them to p1. The file c.htm exists too, but belongs to no page.
    pages.back().identity = quorbel::files::of_path(dir / "b.htm");
    const html::LegacyPage document = legacy::link_pages(std::move(pages), folder, {}, {});
    EXPECT_EQ(marks(document),
              (std::vector<std::string>{"#p0:", "-> #p1:x", "-> #p1:", "-> c.htm", "#p1:", "#p1:x"}));
}

TEST(DocumentTitle, PageTitleStemOrUntitled) {
    // White space at both ends is dropped and the run of two spaces becomes one.
    html::LegacyPage titled = html::parse_page("<title> My  page </title>");
    EXPECT_EQ(legacy::document_title(titled, "site/index.html"), "My page");
    const html::LegacyPage none;
    // Without a title the file name is used, less its last extension only: "a.b.htm" gives "a.b".
    // A leading dot starts no extension, so ".profile" stays whole, and ".." or an empty path
    // names no file and gives "Untitled".
    EXPECT_EQ(legacy::document_title(none, "site/index.html"), "index");
    EXPECT_EQ(legacy::document_title(none, "site/a.b.htm"), "a.b");
    EXPECT_EQ(legacy::document_title(none, ".profile"), ".profile");
    EXPECT_EQ(legacy::document_title(none, "site/.."), "Untitled");
    EXPECT_EQ(legacy::document_title(none, ""), "Untitled");
}

// A conversion of pages on disk: its events as lines and its answer.
struct Converted {
    quorbel::diag::RunResult<quorbel::conv::out::ConvertedDocument> result;
    std::vector<std::string> events;  // messages and diagnostics ("L0001 line"), in order
    std::string sink;
};

// Runs one conversion of files below the test folder. The names are made into full paths first;
// the recorder is given the folder's URL, and its lines show that folder as DIR, which keeps the
// expected texts free of the temporary path.
Converted convert(const TempDir& dir, const std::vector<std::string>& names, cli::ConvertOptions options = {},
                  std::optional<std::string> title = std::nullopt, const legacy::FailureAdvice& advice = {}) {
    std::vector<std::string> pages;
    for (const std::string& n : names) pages.push_back((dir / n).native());
    quorbel::test::SinkRecorder sink(*quorbel::conv::link::source_url(dir.path().native()));
    std::vector<std::string> events;
    // Messages and diagnostics go into the same list, so the tests can check their order and their
    // total; events of other kinds are dropped.
    auto target = [&](const lint::RunEvent& e) {
        if (const auto* m = std::get_if<lint::RunEvent::Message>(&e.value)) events.emplace_back(m->text);
        if (const auto* d = std::get_if<lint::RunEvent::Diagnostic>(&e.value))
            events.push_back(std::string(d->diagnostic.code) + " " + d->diagnostic.message);
    };
    auto result = legacy::convert(sink, pages, {}, title, {}, {}, options, target, advice);
    // The callback writes to `events` by reference, so the list may be moved out only here, after
    // the conversion has returned.
    return Converted{std::move(result), std::move(events), sink.lines};
}

std::string links_page(int count) {
    std::string page = "<title>Links</title>\n";
    for (int i = 0; i < count; ++i) page += "<p><a href=\"gone" + std::to_string(i) + ".htm\">x</a></p>\n";
    return page;
}

// All images sit in one paragraph under different names, so none of them is a repeat of another.
std::string images_page(int count, int from = 0) {
    std::string page = "<p>text";
    for (int i = from; i < from + count; ++i) page += "<img src=\"i" + std::to_string(i) + ".gif\">";
    return page + "</p>";
}

TEST(LegacyConvert, BrokenLinks) {
    TempDir dir;
    dir.write("many.htm", links_page(150));
    dir.write("one.htm", links_page(1));

    const Converted text = convert(dir, {"many.htm"});
    ASSERT_TRUE(text.result.has_value()) << text.result.error().text;
    ASSERT_EQ(text.events.size(), 101u);
    EXPECT_EQ(text.events[0], "L0001 broken link in many.htm:2");
    EXPECT_EQ(text.events[99], "L0001 broken link in many.htm:101");
    EXPECT_EQ(text.events[100], "warning: 150 broken links (the first 100 are shown above)");

    cli::ConvertOptions json;
    json.json = true;
    const Converted all = convert(dir, {"many.htm"}, json);
    EXPECT_EQ(all.events.size(), 150u);
    EXPECT_EQ(all.events.back(), "L0001 broken link in many.htm:151");

    const Converted single = convert(dir, {"one.htm"});
    EXPECT_EQ(single.events, (std::vector<std::string>{"L0001 broken link in one.htm:2", "warning: 1 broken link (see warnings above)"}));

    // Quiet removes the closing message as well as the diagnostics.
    cli::ConvertOptions quiet;
    quiet.quiet = true;
    EXPECT_TRUE(convert(dir, {"many.htm"}, quiet).events.empty());
}

TEST(LegacyConvert, ImagesLeftOut) {
    TempDir dir;
    dir.write("a.htm", "<p><img src=logo.gif> a</p>");
    dir.write("b.htm", "<p><img src=logo.gif> b</p>");
    dir.write("c.htm", "<p><img src=logo.gif> c</p>");
    dir.write("many.htm", images_page(120));

    // The same image on three pages is reported once, and with a single image there is no closing
    // count.
    const Converted three = convert(dir, {"a.htm", "b.htm", "c.htm"});
    ASSERT_TRUE(three.result.has_value()) << three.result.error().text;
    EXPECT_EQ(three.events, (std::vector<std::string>{
                                "warning: the legacy engine draws no image: this one is left out\n"
                                "  image: logo.gif\n"
                                "  reason: its records are not written by the legacy engine"}));

    const Converted many = convert(dir, {"many.htm"});
    // As with links, 100 images are shown and one message gives the total; i99.gif is the last one
    // shown, since numbering starts at 0. JSON output lists all 120 without that message.
    ASSERT_EQ(many.events.size(), 101u);
    EXPECT_NE(many.events[99].find("image: i99.gif"), std::string::npos);
    EXPECT_EQ(many.events[100], "warning: 120 images left out, 100 shown");

    cli::ConvertOptions json;
    json.json = true;
    EXPECT_EQ(convert(dir, {"many.htm"}, json).events.size(), 120u);
}

TEST(LegacyConvert, DocumentPagesAndTitle) {
    TempDir dir;
    const std::string index = "<p>start <a href=\"sub/b.htm\">b</a></p>";
    const std::string b = "<title>B</title><p>page b</p>";
    dir.write("site/index.html", index);
    dir.write("site/sub/b.htm", b);
    const Converted converted = convert(dir, {"site/index.html", "site/sub/b.htm"});
    ASSERT_TRUE(converted.result.has_value()) << converted.result.error().text;
    const auto& document = *converted.result;
    // The first page has no title, so its file name is used; the title "B" of the second page does
    // not become the document's.
    EXPECT_EQ(document.title, "index");
    EXPECT_EQ(document.source_count, 2u);
    EXPECT_EQ(document.block_count, 2u);
    EXPECT_EQ(document.link_count, 1u);
    EXPECT_EQ(document.charset_name, "Latin-1");
    EXPECT_TRUE(document.legacy_list.empty());
    // The bytes are read back with the format's own reader, so a file that cannot be opened again
    // fails here.
    EXPECT_TRUE(quorbel_format::read(document.bytes).has_value());
    // Both pages were given directly, so each is shown at depth 0 with no page it came from,
    // although the first one links to the second. The sizes are those of the files as written.
    EXPECT_EQ(converted.sink, "Html #0 depth 0 from - DIR/site/index.html " + std::to_string(index.size()) +
                                  " bytes\nHtml #1 depth 0 from - DIR/site/sub/b.htm " + std::to_string(b.size()) +
                                  " bytes\n");

    // A title passed in is used ahead of the file name.
    const Converted titled = convert(dir, {"site/index.html"}, {}, std::string("Given"));
    ASSERT_TRUE(titled.result.has_value());
    EXPECT_EQ(titled.result->title, "Given");
}

TEST(LegacyConvert, Errors) {
    TempDir dir;
    dir.write("a.htm", "<p>a</p>");
    // This file is here only to make "folder" a directory, which exists but cannot be read as a
    // page.
    dir.write("folder/x", "");
    const Converted none = convert(dir, {});
    ASSERT_FALSE(none.result.has_value());
    EXPECT_EQ(none.result.error().text, "no page to convert");

    // A page that cannot be read ends the conversion; the pages before it were shown.
    for (const char* bad : {"missing.htm", "folder"}) {
        SCOPED_TRACE(bad);
        const Converted failed = convert(dir, {"a.htm", bad});
        ASSERT_FALSE(failed.result.has_value());
        EXPECT_TRUE(failed.result.error().text.starts_with("error: cannot read page (")) << failed.result.error().text;
        EXPECT_NE(failed.result.error().text.find(bad), std::string::npos);
        EXPECT_EQ(failed.sink, "Html #0 depth 0 from - DIR/a.htm 8 bytes\n");
    }
}

// A table the legacy engine cannot hold names its page as given, the first words of the table
// and the way out: the page left out of the walk (it was reached through a link), and the css
// engine unless it refused the document already.
TEST(LegacyConvert, RangeErrorNamesThePageAndTheTable) {
    TempDir dir;
    dir.write("index.htm", "<p><a href='sub/wide.htm'>wide</a></p>");
    // One header cell and 255 data cells make 256 in the row, one more than the field can hold.
    std::string wide = "<h1>Wide</h1><table><tr><th>Name</th>";
    for (int i = 1; i < 256; ++i) wide += "<td>v" + std::to_string(i) + "</td>";
    dir.write("sub/wide.htm", wide + "</tr></table>");
    // The excerpt is the first eight words of the table, "Name" and v1 to v7, followed by an
    // ellipsis. Both conversions below share this text and differ only in the fix after it.
    const std::string message =
        "error: --engine legacy: the cell count of a row group is 256, over the 255 its 8-bit field holds; split the "
        "table, or convert with --engine css (the default engine, which splits tables like vErazO) unless that "
        "engine already refused this document\n"
        "  file: " + (dir / "sub/wide.htm").native() + "\n"
        "  table: Name v1 v2 v3 v4 v5 v6 v7\u2026\n";
    // Only index.htm is a source. The page with the table is therefore one that a link led to, and
    // the document still has a source when it is left out.
    const std::vector<std::string> sources = {(dir / "index.htm").native()};

    // The last field says that the css engine has already refused the document, so the fix must
    // not send the user back to it.
    const Converted refused =
        convert(dir, {"index.htm", "sub/wide.htm"}, {}, std::nullopt, legacy::FailureAdvice{sources, true});
    ASSERT_FALSE(refused.result.has_value());
    const std::string exclude = "--exclude \"WC:C:file://" + dir.path().native() + "/sub/wide.htm\"";
    EXPECT_EQ(refused.result.error().text, message + "  fix: leave that page out with " + exclude);

    // Same pages, but the css engine has not been tried, so it is offered after the exclusion.
    const Converted chosen =
        convert(dir, {"index.htm", "sub/wide.htm"}, {}, std::nullopt, legacy::FailureAdvice{sources, false});
    ASSERT_FALSE(chosen.result.has_value());
    EXPECT_EQ(chosen.result.error().text,
              message + "  fix: leave that page out with " + exclude + ", or convert with --engine css");
}

TEST(FailureFix, WhatWorks) {
    const std::vector<std::string> one = {"/site/index.htm"};
    const std::vector<std::string> two = {"/site/index.htm", "/site/b.htm"};
    cli::ConvertOptions plain;
    // Options that go with the legacy engine change the css advice: the fix then names the options
    // to drop, one as "--charset", two joined by "and", in place of "--engine css".
    cli::ConvertOptions charset;
    charset.charset = cli::PageCharset::Latin1;
    cli::ConvertOptions both = charset;
    both.show_urls = true;
    // Used when the limit is on a quantity of the whole document. Leaving out the named page is
    // not offered then, only a split into several documents.
    const std::string more = "convert the pages in several documents (the .ixl list that 'quorbel-builder init' "
                             "writes splits a site)";
    const struct {
        const char* name;
        // The path as the error reports it. It is normalised before it goes into the pattern:
        // "/site/../other/w.htm" becomes "/other/w.htm", and "/site/./b.htm" is recognised as the
        // source b.htm.
        std::string given;
        bool table;
        std::vector<std::string> sources;
        // When this is true, the css engine is not suggested. If the page is also the only source,
        // nothing is left to suggest and the fix is empty.
        bool css_refused;
        cli::ConvertOptions options;
        // The pattern is put in double quotes, unless the name has characters that a shell would
        // still expand or end on there, such as $, a backtick or a double quote; then single
        // quotes are used. An apostrophe is fine inside double quotes.
        std::string fix;
    } cases[] = {
        {"a linked page, css refused", "/site/sub/w.htm", true, one, true, plain,
         "leave that page out with --exclude \"WC:C:file:///site/sub/w.htm\""},
        {"a linked page, css not tried", "/site/w.htm", true, one, false, plain,
         "leave that page out with --exclude \"WC:C:file:///site/w.htm\", or convert with --engine css"},
        {"css not tried for --charset", "/site/w.htm", true, one, false, charset,
         "leave that page out with --exclude \"WC:C:file:///site/w.htm\", or convert with the css engine, without "
         "--charset"},
        {"two options", "/site/w.htm", true, one, false, both,
         "leave that page out with --exclude \"WC:C:file:///site/w.htm\", or convert with the css engine, without "
         "--charset and --show-urls"},
        {"a linked page outside the start folder", "/other/w.htm", true, one, true, plain,
         "leave that page out with --exclude \"WC:C:file:///other/w.htm\""},
        {"a page outside the start folder through ..", "/site/../other/w.htm", true, one, true, plain,
         "leave that page out with --exclude \"WC:C:file:///other/w.htm\""},
        {"a name the shell would expand", "/site/a$b `c` \"d\".htm", true, one, true, plain,
         "leave that page out with --exclude 'WC:C:file:///site/a$b `c` \"d\".htm'"},
        {"a name with a quote", "/site/it's.htm", true, one, true, plain,
         "leave that page out with --exclude \"WC:C:file:///site/it's.htm\""},
        {"the one source, css refused: nothing", "/site/index.htm", true, one, true, plain, ""},
        {"the one source, css not tried", "/site/index.htm", true, one, false, plain, "convert with --engine css"},
        {"a source among two", "/site/./b.htm", true, two, true, plain,
         "leave that page out with --exclude \"WC:C:file:///site/b.htm\""},
        {"a quantity of the document", "/site/w.htm", false, one, true, plain, more},
        {"a quantity of the document, css not tried", "/site/w.htm", false, one, false, plain,
         more + ", or convert with --engine css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These cases have no further pages, so the sources are passed twice: as the pages of the
        // document and as the sources within the advice.
        EXPECT_EQ(legacy::failure_fix(c.given, c.table, c.sources, legacy::FailureAdvice{c.sources, c.css_refused},
                                      c.options),
                  c.fix);
    }
}

// The fix of tables that do not fit on several pages leaves them all out in one command line,
// each page once, unless the patterns would leave no source: a document needs one.
TEST(FailureFix, SeveralPages) {
    const std::vector<std::string> index = {"/site/index.htm"};
    const std::vector<std::string> sources = {"/site/index.htm", "/site/de/ref.htm", "/site/fr/ref.htm"};
    // Two sources with the same file name in different folders. Since a pattern holds the whole
    // URL, leaving out one of them does not touch the other, and a source remains either way.
    const std::vector<std::string> nested = {"/site/index.htm", "/site/sub/index.htm"};
    const cli::ConvertOptions plain;
    const struct {
        const char* name;
        // May hold one page in two spellings: "/site/./de/ref.htm" and "/site/de/ref.htm" yield
        // one pattern and the wording for a single page.
        std::vector<std::string> given;
        // Where the given pages cover all of these, no exclusion is offered. An empty list is
        // different: no source is known, so none can be seen to be lost, and the exclusions are
        // still given.
        std::vector<std::string> sources;
        bool css_refused;
        std::string fix;
    } cases[] = {
        {"linked pages", {"/site/de/ref.htm", "/site/fr/ref.htm", "/site/it/ref.htm"}, index, true,
         "leave those pages out with --exclude \"WC:C:file:///site/de/ref.htm\" --exclude "
         "\"WC:C:file:///site/fr/ref.htm\" --exclude \"WC:C:file:///site/it/ref.htm\""},
        {"linked pages, css not tried", {"/site/de/ref.htm", "/site/fr/ref.htm"}, index, false,
         "leave those pages out with --exclude \"WC:C:file:///site/de/ref.htm\" --exclude "
         "\"WC:C:file:///site/fr/ref.htm\", or convert with --engine css"},
        {"sources among others", {"/site/de/ref.htm", "/site/fr/ref.htm"}, sources, true,
         "leave those pages out with --exclude \"WC:C:file:///site/de/ref.htm\" --exclude "
         "\"WC:C:file:///site/fr/ref.htm\""},
        {"one page named twice", {"/site/de/ref.htm", "/site/./de/ref.htm"}, index, true,
         "leave that page out with --exclude \"WC:C:file:///site/de/ref.htm\""},
        {"every source", {"/site/index.htm", "/site/de/ref.htm", "/site/fr/ref.htm"}, sources, true, ""},
        {"every source, css not tried", {"/site/index.htm", "/site/de/ref.htm", "/site/fr/ref.htm"}, sources, false,
         "convert with --engine css"},
        {"a source whose name a source in a subfolder repeats", {"/site/index.htm"}, nested, true,
         "leave that page out with --exclude \"WC:C:file:///site/index.htm\""},
        {"that source in the subfolder", {"/site/sub/index.htm"}, nested, true,
         "leave that page out with --exclude \"WC:C:file:///site/sub/index.htm\""},
        {"no source known", {"/site/index.htm", "/site/b.htm"}, {}, true,
         "leave those pages out with --exclude \"WC:C:file:///site/index.htm\" --exclude "
         "\"WC:C:file:///site/b.htm\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(legacy::failure_fix(c.given, true, c.sources, legacy::FailureAdvice{c.sources, c.css_refused}, plain),
                  c.fix);
    }
}

// A page the walk reached by other paths too (links to its file, its name in other letter case)
// is left out by one pattern that names each of them; it is still a way out only while it
// leaves a source. When no pattern short enough tells the page from the others met, the fix
// names the other pages it leaves out.
TEST(FailureFix, OtherPathsToAPage) {
    const std::vector<std::string> index = {"/site/index.htm"};
    const cli::ConvertOptions plain;
    // Maps the path a page was read by to the other paths that lead to it. Leaving the page out
    // takes a pattern for each, or the walk would reach it again by another path. The entry for
    // fr/ref.htm holds the source itself, so no exclusion is possible there.
    const quorbel::crawl::OtherPaths other = {{"/site/da/ref.htm", {"/site/en/ref.htm", "/site/../other/ref.htm"}},
                                              {"/site/fr/ref.htm", {"/site/index.htm"}},
                                              {"/site/it/ref.htm", {"/site/IT/REF.HTM"}}};
    quorbel::crawl::OtherPaths numbered;
    // Adds /site/c0/ref.htm to /site/c2999/ref.htm, too many to write one by one. The pattern
    // keeps only what they share at both ends, "/site/" and "/ref.htm", with a wildcard between.
    for (int i = 0; i < 3000; ++i) numbered["/site/c/ref.htm"].push_back("/site/c" + std::to_string(i) + "/ref.htm");
    const struct {
        const char* name;
        std::vector<std::string> given;
        // The pages the run met, against which a pattern is checked. As a wildcard, "a?c.htm"
        // would also match abc.htm from this list, so that case turns to a regular expression with
        // the '?' escaped. In the last case three other ref.htm pages cannot be told apart from
        // the numbered ones, and the fix names them.
        std::vector<std::string> document;
        quorbel::crawl::OtherPaths other;
        std::string fix;
    } cases[] = {
        {"one page", {"/site/da/ref.htm"}, index, other,
         "leave that page out with --exclude \"WC:C:file:///site/da/ref.htm\" --exclude "
         "\"WC:C:file:///site/en/ref.htm\" --exclude \"WC:C:file:///other/ref.htm\""},
        {"two pages, one of them with other paths", {"/site/de/ref.htm", "/site/da/ref.htm"}, index, other,
         "leave those pages out with --exclude \"WC:C:file:///site/de/ref.htm\" --exclude "
         "\"WC:C:file:///site/da/ref.htm\" --exclude \"WC:C:file:///site/en/ref.htm\" --exclude "
         "\"WC:C:file:///other/ref.htm\""},
        {"its name in capitals", {"/site/it/ref.htm"}, index, other,
         "leave that page out with --exclude \"WC:C:file:///site/it/ref.htm\" --exclude "
         "\"WC:C:file:///site/IT/REF.HTM\""},
        {"an other path that is the source", {"/site/fr/ref.htm"}, index, other, ""},
        {"a wildcard character that matches another page", {"/site/a?c.htm", "/site/de/ref.htm"},
         {"/site/index.htm", "/site/abc.htm"}, other,
         "leave those pages out with --exclude 'RE:C:file:///site(?:/a\\?c\\.htm|/de/ref\\.htm)'"},
        {"thousands of paths: what they share at both ends", {"/site/c/ref.htm"},
         {"/site/index.htm", "/site/c/a.htm"}, numbered,
         "leave that page out with --exclude \"WC:C:file:///site/*/ref.htm\""},
        {"and another page of that name", {"/site/c/ref.htm"},
         {"/site/index.htm", "/site/de/ref.htm", "/site/fr/ref.htm", "/site/it/ref.htm"}, numbered,
         "leave that page out with --exclude 'RE:C:file:///site(?s:/.*)/ref\\.htm' (the pattern also leaves out 3 "
         "other pages the run met: /site/de/ref.htm, /site/fr/ref.htm and /site/it/ref.htm)"},
    };
    for (const auto& c : cases) {
        // The source is index.htm in all of these cases and the css engine has refused, so an
        // empty fix means that no way out is left.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(legacy::failure_fix(c.given, true, c.document, legacy::FailureAdvice{index, true, c.other}, plain),
                  c.fix);
    }
}

// Tables that do not fit on several pages end the conversion with one error: each page as given
// with the first words of its table, in page order, and the fix that leaves them all out; past
// TABLE_PAGES_NAMED pages the rest are counted, and the fix still names every one.
TEST(LegacyConvert, RangeErrorsNameEveryPage) {
    // Makes a row of 256 cells that starts with the given word. The word opens the excerpt in the
    // error, so each page's table can be told from the others.
    const auto wide = [](const std::string& head) {
        std::string page = "<h1>Reference</h1><table><tr><th>" + head + "</th>";
        for (int i = 1; i < 256; ++i) page += "<td>v" + std::to_string(i) + "</td>";
        return page + "</tr></table>";
    };
    TempDir dir;
    const std::string d = dir.path().native();
    dir.write("index.htm", "<p>contents</p>");
    dir.write("about.htm", "<p>about</p>");
    for (const char* language : {"de", "fr", "it"}) dir.write(std::string(language) + "/ref.htm", wide(language));
    const std::vector<std::string> sources = {(dir / "index.htm").native()};
    // about.htm stands between two failing pages and converts without trouble, so it must not be
    // named; the other three appear in the order in which they were passed.
    const Converted three =
        convert(dir, {"index.htm", "de/ref.htm", "about.htm", "fr/ref.htm", "it/ref.htm"}, {}, std::nullopt,
                legacy::FailureAdvice{sources, true});
    ASSERT_FALSE(three.result.has_value());
    EXPECT_EQ(three.result.error().text,
              "error: --engine legacy: a table on each of 3 pages does not fit the fields of the legacy engine (on "
              "the first page, the cell count of a row group is 256, over the 255 its 8-bit field holds); split those "
              "tables, or convert with --engine css (the default engine, which splits tables like vErazO) unless that "
              "engine already refused this document\n"
              "  file: " + (dir / "de/ref.htm").native() + "\n"
              "  table: de v1 v2 v3 v4 v5 v6 v7\u2026\n"
              "  file: " + (dir / "fr/ref.htm").native() + "\n"
              "  table: fr v1 v2 v3 v4 v5 v6 v7\u2026\n"
              "  file: " + (dir / "it/ref.htm").native() + "\n"
              "  table: it v1 v2 v3 v4 v5 v6 v7\u2026\n"
              "  fix: leave those pages out with --exclude \"WC:C:file://" + d + "/de/ref.htm\" --exclude "
              "\"WC:C:file://" + d + "/fr/ref.htm\" --exclude \"WC:C:file://" + d + "/it/ref.htm\"");

    std::vector<std::string> pages = {"index.htm"};
    std::string fix = "  fix: leave those pages out with";
    // Goes two pages past the number that is named. The texts below hold literal values, 12 pages
    // in all and p10.htm as the last one named, so they have to change together with the constant.
    for (std::size_t n = 1; n <= legacy::TABLE_PAGES_NAMED + 2; ++n) {
        const std::string name = "p" + std::to_string(n) + ".htm";
        dir.write(name, wide("n" + std::to_string(n)));
        pages.push_back(name);
        // Collects a pattern for all the pages, also those the error only counts, since a fix that
        // missed one would run into the same limit again.
        fix += " --exclude \"WC:C:file://" + d + "/" + name + "\"";
    }
    const Converted many = convert(dir, pages, {}, std::nullopt, legacy::FailureAdvice{sources, true});
    ASSERT_FALSE(many.result.has_value());
    const std::string& text = many.result.error().text;
    EXPECT_TRUE(text.starts_with("error: --engine legacy: a table on each of 12 pages does not fit")) << text;
    // The entry of the tenth page must be followed directly by the count of the other two and then
    // by the fix.
    EXPECT_NE(text.find("  file: " + (dir / "p10.htm").native() + "\n  table: n10 v1 v2 v3 v4 v5 v6 v7\u2026\n"
                        "  more: 2 more pages, which the fix leaves out too\n" + fix),
              std::string::npos)
        << text;
    // Searches with the line end, because p11.htm does occur in the fix, where a quote follows it.
    // Only a "file:" line would end with the name.
    EXPECT_EQ(text.find("p11.htm\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(fix)) << text;
}

TEST(LegacyConvert, CharsetOfTheFirstPage) {
    TempDir dir;
    // This page starts with a UTF-8 byte-order mark and writes the accented letter in two bytes;
    // the other has no mark and uses the single byte E9.
    dir.write("utf8.htm", "\xEF\xBB\xBF<p>caf\xC3\xA9</p>");
    dir.write("latin.htm", "<p>caf\xE9</p>");
    const struct {
        std::vector<std::string> pages;
        // With Auto the first page decides, so the same two files give UTF-8 or Latin-1 depending
        // on their order. A charset that is set is used in place of that.
        cli::PageCharset charset;
        const char* name;
    } cases[] = {
        {{"utf8.htm", "latin.htm"}, cli::PageCharset::Auto, "UTF-8"},
        {{"latin.htm", "utf8.htm"}, cli::PageCharset::Auto, "Latin-1"},
        {{"latin.htm"}, cli::PageCharset::Cp1252, "Windows-1252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::ConvertOptions options;
        options.charset = c.charset;
        const Converted converted = convert(dir, c.pages, options);
        ASSERT_TRUE(converted.result.has_value()) << converted.result.error().text;
        EXPECT_EQ(converted.result->charset_name, c.name);
    }
}

// A text page is shown to the check session as text and read as the css engine reads it; a page
// of unknown kind is one when sniffing is asked and its bytes look like text. Its first charset
// makes the document's. A link to it leads to its first inline list, "p{n}:".
TEST(LegacyConvert, TextPages) {
    TempDir dir;
    const std::string index = "<p><a href=\"notes.txt\">n</a></p>";
    dir.write("index.htm", index);
    dir.write("notes.txt", "caf\xE9\n");
    // The length is given because the text ends in a NUL byte, at which a plain literal would be
    // cut: two bytes of byte-order mark and two for the letter x.
    dir.write("utf16.txt", std::string("\xFF\xFEx\0", 4));
    // The name has no extension, so its kind is unknown. The content is markup, yet with sniffing
    // it is shown as text, and without sniffing as HTML.
    dir.write("README", "<p>read me</p>");
    const std::string index_line = "Html #0 depth 0 from - DIR/index.htm " + std::to_string(index.size()) + " bytes\n";
    const struct {
        const char* name;
        std::vector<std::string> pages;
        bool sniff;
        std::string sink;
        const char* charset;
    } cases[] = {
        {"8-bit text first", {"notes.txt", "index.htm"}, false,
         "Text #0 depth 0 from - DIR/notes.txt 5 bytes\nHtml #1 depth 0 from - DIR/index.htm " +
             std::to_string(index.size()) + " bytes\n",
         "Windows-1252"},
        {"UTF-16 text first", {"utf16.txt"}, false, "Text #0 depth 0 from - DIR/utf16.txt 4 bytes\n", "UTF-8"},
        {"unknown kind, sniffed", {"index.htm", "README"}, true,
         index_line + "Text #1 depth 0 from - DIR/README 14 bytes\n", "Latin-1"},
        {"unknown kind, not sniffed", {"index.htm", "README"}, false,
         index_line + "Html #1 depth 0 from - DIR/README 14 bytes\n", "Latin-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pages;
        for (const std::string& n : c.pages) pages.push_back((dir / n).native());
        quorbel::test::SinkRecorder sink(*quorbel::conv::link::source_url(dir.path().native()));
        // Called directly and not through the helper above, which has no parameter for how text
        // pages are read. The events do not matter here and are dropped.
        const auto result = legacy::convert(sink, pages, {}, std::nullopt, {}, {}, {}, [](const lint::RunEvent&) {},
                                            {}, legacy::TextReading{{}, c.sniff});
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(sink.lines, c.sink);
        EXPECT_EQ(result->charset_name, c.charset);
    }

    std::vector<legacy::ReadPage> linked;
    linked.push_back(read_page(dir.path().native() + "/index.htm", index));
    // The text page is read in memory and goes through the link pass like an HTML page, so a link
    // to notes.txt turns into a link to its start, "p1:".
    linked.push_back({dir.path().native() + "/notes.txt",
                      html::read_text_page(quorbel_format::as_bytes(std::string("caf\xE9\n")), {}).page, std::nullopt});
    const html::LegacyPage document = legacy::link_pages(std::move(linked), dir.path().native(), {}, {});
    EXPECT_EQ(marks(document), (std::vector<std::string>{"#p0:", "-> #p1:", "#p1:"}));
}

TEST(LegacyConvert, PalmDocText) {
    TempDir dir;
    // The literal is split before the "e" because a hex escape takes in as many hex digits as
    // follow, and "\x9Fe" would be read as one number.
    dir.write("page.htm", "\xEF\xBB\xBF<h1>Stra\xC3\x9F" "e</h1><p>body <img src=x.gif alt=logo></p>");
    cli::ConvertOptions options;
    options.format = cli::OutputFormat::Doc;
    const Converted converted = convert(dir, {"page.htm"}, options);
    ASSERT_TRUE(converted.result.has_value()) << converted.result.error().text;
    // The byte-order mark makes the page UTF-8, but the text document is written in Windows-1252.
    EXPECT_EQ(converted.result->charset_name, "Windows-1252");
    EXPECT_TRUE(converted.events.empty());  // no image is left out of a text
    auto read = quorbel_format::read(converted.result->bytes);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(read->palmdoc().has_value());
    // The heading is put in capitals, where the sharp s becomes SS. Each block ends with an empty
    // line, and the image is replaced by its alt text in brackets, which is why no image was
    // reported as left out.
    EXPECT_EQ(std::string(quorbel_format::as_chars(read->palmdoc()->text)), "STRASSE\n\nbody [logo]\n\n");
}

}  // namespace
