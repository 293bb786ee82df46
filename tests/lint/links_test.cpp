#include "lint/links.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/link/url.hpp"
#include "conv/link/files.hpp"
#include "files/lookup.hpp"
#include "lint/session.hpp"
#include "request.hpp"
#include "support/bytes.hpp"
#include "support/page_checkers.hpp"
#include "support/temp_dir.hpp"

namespace conv = quorbel::conv;
namespace lint = quorbel::lint;
namespace links = quorbel::lint::links;
namespace session = quorbel::lint::session;
using lint::Diagnostic;
using quorbel::test::bytes_of;
using quorbel::test::TempDir;

namespace {

// The first bytes of the image files of the fixtures.
constexpr std::string_view PNG_HEAD = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR";
// "ISX", a zero byte and the little-endian word 16.
constexpr std::string_view ISX_HEAD{"ISX\0\x10\0\0\0", 8};
// A Palm bitmap of 8 x 8 at 1 bit: width, height, row bytes 2, no flags, pixel size 1, version 0.
constexpr std::string_view PALM_HEAD{"\0\x08\0\x08\0\x02\0\0\x01\0\0\0\0\0\0\0", 16};

// A site in a temporary folder and the session of one document over it.
struct Site {
    TempDir dir;
    session::Session session;

    [[nodiscard]] std::string path(std::string_view name) const { return (dir / name).string(); }
    [[nodiscard]] std::string url(std::string_view name) const {
        auto url = conv::link::source_url(path(name));
        if (!url) throw std::runtime_error("no URL for " + path(name));
        return *url;
    }
    // Enters a page the loop showed.
    std::uint32_t show(std::string_view name, conv::PageOutcome outcome) {
        return session.book().enter_page(session.probes(), url(name), path(name), outcome);
    }
    // Shows an HTML page and takes its links into the book; answers its L0005 list.
    std::vector<Diagnostic> judge_page(std::string_view name, std::string_view html) {
        const std::uint32_t index = show(name, conv::PageOutcome::Html);
        const auto read = quorbel::test::read_checked(bytes_of(html), path(name));
        std::vector<Diagnostic> list;
        links::note_links(session, read->links, url(name), index, list);
        return list;
    }
    // The book judged.
    std::vector<Diagnostic> judge() {
        links::Book::judge(session);
        return session.take_ready();
    }
    // A diagnostic as one line: code, position, fields and cause, with the site's folder
    // written "{site}".
    [[nodiscard]] std::string line_of(const Diagnostic& d) const {
        std::string out(d.code);
        if (d.position) out += " " + std::to_string(d.position->line) + ":" + std::to_string(d.position->column);
        for (const auto& [key, value] : d.fields) out += " " + std::string(key) + "=" + value;
        if (d.cause) out += " | " + std::string(*d.cause);
        const std::string folder = dir.path().string();
        for (std::size_t at = out.find(folder); at != std::string::npos; at = out.find(folder, at)) {
            out.replace(at, folder.size(), "{site}");
        }
        return out;
    }
    // The book judged, each diagnostic as its file (in the site) and its line without the cause.
    std::vector<std::string> judged_lines() {
        std::vector<std::string> out;
        for (const Diagnostic& d : judge()) {
            std::string file = d.file.value_or("");
            file.erase(0, dir.path().string().size() + 1);
            const std::string line = line_of(d);
            out.push_back(file + " " + line.substr(0, line.find(" | ")));
        }
        return out;
    }
    [[nodiscard]] std::vector<std::string> lines_of(const std::vector<Diagnostic>& list) const {
        std::vector<std::string> out;
        for (const Diagnostic& d : list) out.push_back(line_of(d));
        return out;
    }
};

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(text);
    return out;
}

}  // namespace

// The judgement at the end of the document, one link per line of the first page: the pages the
// loop showed after it, with their outcomes, and the files on disk decide.
TEST(LinkBook, JudgesEveryNotedLinkAtTheEnd) {
    Site site;
    site.session.book().pages_of = links::PagesOf::List;  // L0004 in the words of a list
    site.dir.write("b.htm", "<p id=x>");
    site.dir.write("e.htm", "");
    site.dir.write("ok.png", PNG_HEAD);
    site.dir.write("pic.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    site.dir.write("pic.isx", ISX_HEAD);
    site.dir.write("palm.bm", PALM_HEAD);
    site.dir.write("Shown.svg", "<svg/>");  // linked as shown.svg: found by the case look-up only
    std::filesystem::create_directories(site.dir / "sub");
    std::filesystem::create_directories(site.dir / "imgdir");
    ASSERT_EQ(::mkfifo(site.path("fifo.png").c_str(), 0600), 0);

    const std::vector<Diagnostic> malformed = site.judge_page("a.htm",
                                                              "<a name=top></a>\n"           // 1
                                                              "<a href=\"b.htm\">\n"         // 2 a page converted later
                                                              "<a href=\"b.htm#x\">\n"       // 3 its anchor
                                                              "<a href=\"b.htm#y\">\n"       // 4 no such anchor
                                                              "<a href=\"b.htm#X\">\n"       // 5 letter case counts
                                                              "<a href=\"#top\">\n"          // 6 known already
                                                              "<a href=\"#Top\">\n"          // 7
                                                              "<a href=\"c.htm\">\n"         // 8 unopened, missing
                                                              "<a href=\"sub\">\n"           // 9 unopened, a folder
                                                              "<a href=\"d.htm\">\n"         // 10 skipped for its depth
                                                              "<a href=\"t.txt\">\n"         // 11 a text page
                                                              "<a href=\"u.zip\">\n"         // 12 untyped
                                                              "<a href=\"excluded.htm\">\n"  // 13 never shown
                                                              "<area href=\"missing.htm\">\n"  // 14
                                                              "<area href=\"e.htm\">\n"        // 15 a file
                                                              "<area href=\"imgdir\">\n"       // 16 a folder
                                                              "<img src=\"ok.png\">\n"         // 17
                                                              "<img src=\"missing.png\">\n"    // 18
                                                              "<img src=\"imgdir\">\n"         // 19
                                                              "<img src=\"pic.svg\">\n"        // 20
                                                              "<img src=\"pic.isx\">\n"        // 21
                                                              "<img src=\"palm.bm\">\n"        // 22
                                                              "<img src=\"shown.svg\">\n"      // 23
                                                              "<img src=\"fifo.png\">\n"        // 24
                                                              "<img src=\"missing.png?v=2\">\n"  // 25 its query cut
                                                              "<img src=\"ok.png?v=2\">\n");     // 26
    EXPECT_TRUE(malformed.empty());
    (void)site.judge_page("b.htm", "<p id=x>");
    site.show("c.htm", conv::PageOutcome::Unopened);
    site.show("sub", conv::PageOutcome::Unopened);
    site.show("d.htm", conv::PageOutcome::Skipped);
    site.show("t.txt", conv::PageOutcome::Text);
    site.show("u.zip", conv::PageOutcome::Untyped);

    const std::string depth =
        "the page is past the MaximumDepth of the list, or outside its filters (SubDirOnly, offsite): the loop of the "
        "pages skips it (FUN_10011530)";
    const std::string excluded =
        "the page is never taken into the document: an Exclude pattern of the list matches it (FUN_100150f0, "
        "FUN_10018ab0)";
    const std::vector<std::string> expected = {
        "L0003 4:10 element=a attribute=href link=b.htm#y target={site}/b.htm anchor=y | the page has no <a "
        "name=\"y\"> and no element with id=\"y\" (vErazO compares the names byte for byte, letter case included): "
        "the link cannot reach it",
        "L0003 5:10 element=a attribute=href link=b.htm#X target={site}/b.htm anchor=X | the page has no <a "
        "name=\"X\"> and no element with id=\"X\" (vErazO compares the names byte for byte, letter case included): "
        "the link cannot reach it",
        "L0003 7:10 element=a attribute=href link=#Top target={site}/a.htm anchor=Top | the page has no <a "
        "name=\"Top\"> and no element with id=\"Top\" (vErazO compares the names byte for byte, letter case "
        "included): the link cannot reach it",
        "L0001 8:10 element=a attribute=href link=c.htm target={site}/c.htm | the link, resolved against the page as "
        "vErazO resolves it, names {site}/c.htm, which is not there; vErazO keeps the link without a target "
        "(\"Unresolved Links\")",
        "L0002 9:10 element=a attribute=href link=sub target={site}/sub | {site}/sub is a folder: vErazO does not "
        "open a folder as a page, nor an index page in it",
        "L0004 10:10 element=a attribute=href link=d.htm target={site}/d.htm | " + depth,
        "L0004 13:10 element=a attribute=href link=excluded.htm target={site}/excluded.htm | " + excluded,
        "L0001 14:13 element=area attribute=href link=missing.htm target={site}/missing.htm | the link, resolved "
        "against the page as vErazO resolves it, names {site}/missing.htm, which is not there; vErazO keeps the "
        "link without a target (\"Unresolved Links\")",
        "L0002 16:13 element=area attribute=href link=imgdir target={site}/imgdir | {site}/imgdir is a folder: "
        "vErazO does not open a folder as a page, nor an index page in it",
        "L0101 18:11 element=img attribute=src link=missing.png target={site}/missing.png | no file at "
        "{site}/missing.png: vErazO writes the page without the image",
        "L0101 19:11 element=img attribute=src link=imgdir target={site}/imgdir | {site}/imgdir is a folder, not an "
        "image file: vErazO writes the page without the image",
        "L0102 20:11 element=img attribute=src link=pic.svg target={site}/pic.svg function=FUN_10083820 | its first "
        "bytes match none of the formats of the DLL (BMP, GIF, JPEG, PNG, Palm bitmap, ISX, IS\\): no image is "
        "written",
        "L0102 21:11 element=img attribute=src link=pic.isx target={site}/pic.isx function=FUN_1006f150 | an ISX "
        "image: its loader (FUN_1006f150) always fails, no image is written",
        "L0101 25:11 element=img attribute=src link=missing.png?v=2 target={site}/missing.png | no file at "
        "{site}/missing.png: vErazO writes the page without the image",
    };
    const std::vector<Diagnostic> judged = site.judge();
    EXPECT_EQ(site.lines_of(judged), expected);

    // Every diagnostic sits at the link, in the page that holds it; one whole for the rest.
    for (const Diagnostic& d : judged) EXPECT_EQ(d.file, site.path("a.htm")) << d.code;
    ASSERT_FALSE(judged.empty());
    Diagnostic first;
    first.code = "L0003";
    first.severity = lint::Severity::Warning;
    first.message = "the anchor '#y' is not in the page " + site.path("b.htm");
    first.fields = {{"element", "a"},
                    {"attribute", "href"},
                    {"link", "b.htm#y"},
                    {"target", site.path("b.htm")},
                    {"anchor", "y"}};
    first.file = site.path("a.htm");
    first.position = lint::Position{4, 10};
    first.excerpt = "<a href=\"b.htm#y\">";
    first.cause = "the page has no <a name=\"y\"> and no element with id=\"y\" (vErazO compares the names byte for "
                  "byte, letter case included): the link cannot reach it";
    first.fix = "add id=\"y\" to the element the link must reach, or correct the fragment of the link";
    EXPECT_EQ(judged[0], first);
    EXPECT_EQ(judged[5].severity, lint::Severity::Note) << "L0004 is a note";
    EXPECT_EQ(judged[5].message, "the link 'd.htm' leads to a page that is not in this document");
    EXPECT_EQ(judged[5].fix, "nothing if this is meant; else raise LinkOptions/MaximumDepth or change the Exclude "
                             "patterns or filters of the list");
    EXPECT_EQ(judged[3].message, "broken link: 'c.htm' leads to no file");
    EXPECT_EQ(judged[4].fix, "link to the page itself, for example its index.htm");
    EXPECT_EQ(judged[9].message, "the image 'missing.png' is not there");
    EXPECT_EQ(judged[9].fix, "restore the image, or correct the src");
    EXPECT_EQ(judged[11].message, "the image 'pic.svg' is not of a type vErazO converts");
    EXPECT_EQ(judged[11].fix, "convert the image to PNG, GIF or JPEG");

    // The book is empty once judged.
    EXPECT_TRUE(site.judge().empty());
}

// Each file is its own page: two files whose names differ only in letter case are two pages,
// whose anchors stay apart; a link whose exact name has no file leads to the file the converter
// opens for it, the one file whose name matches without regard to case, and to none of two
// (the converter opens neither: no page of the document has that name).
// The pages are shown as the css engine shows them: Page.html under its own name, because its
// lower-cased name opens another file, and Solo.html under its lower-cased name. A diagnostic
// names its target as the disk writes it, a missing file in the folder found by its own name.
TEST(LinkBook, EachFileIsItsOwnPage) {
    Site site;
    site.dir.write("Page.html", "");
    site.dir.write("page.html", "");
    site.dir.write("Solo.html", "");
    std::filesystem::create_directories(site.dir / "Sub");
    EXPECT_TRUE(site.judge_page("index.html",
                                "<a href=\"page.html#low\">\n"  // 1
                                "<a href=\"page.html#up\">\n"   // 2 an anchor of the other file
                                "<a href=\"Page.html#up\">\n"   // 3
                                "<a href=\"Page.html#low\">\n"  // 4 an anchor of the other file
                                "<a href=\"PAGE.HTML#up\">\n"   // 5 neither Page.html nor page.html
                                "<a href=\"SOLO.HTML#solo\">\n"  // 6 the file of the page solo.html
                                "<a href=\"solo.html#Solo\">\n"  // 7
                                "<a href=\"SOLO.HTML#gone\">\n"  // 8
                                "<area href=\"SUB/gone.html\">\n")  // 9 a link not followed
                    .empty());
    (void)site.judge_page("Page.html", "<a name=up>");
    (void)site.judge_page("page.html", "<a name=low>");
    (void)site.judge_page("solo.html", "<a name=solo>");
    EXPECT_EQ(site.session.book().page_paths.size(), 4u);
    const auto missing = [](int line, const char* link, const char* target, const char* anchor) {
        return "L0003 " + std::to_string(line) + ":10 element=a attribute=href link=" + link + " target={site}/" +
               target + " anchor=" + anchor + " | the page has no <a name=\"" + anchor +
               "\"> and no element with id=\"" + anchor +
               "\" (vErazO compares the names byte for byte, letter case included): the link cannot reach it";
    };
    const std::vector<Diagnostic> judged = site.judge();
    EXPECT_EQ(site.lines_of(judged),
              (std::vector<std::string>{
                  missing(2, "page.html#up", "page.html", "up"), missing(4, "Page.html#low", "Page.html", "low"),
                  "L0004 5:10 element=a attribute=href link=PAGE.HTML#up target={site}/PAGE.HTML | the page is never "
                  "taken into the document: an --exclude pattern matches it (FUN_100150f0, FUN_10018ab0)",
                  missing(7, "solo.html#Solo", "Solo.html", "Solo"), missing(8, "SOLO.HTML#gone", "Solo.html", "gone"),
                  "L0001 9:13 element=area attribute=href link=SUB/gone.html target={site}/Sub/gone.html | the link, "
                  "resolved against the page as vErazO resolves it, names {site}/Sub/gone.html, which is not there; "
                  "vErazO keeps the link without a target (\"Unresolved Links\")"}));
    ASSERT_EQ(judged.size(), 6u);
    EXPECT_EQ(judged[0].message, "the anchor '#up' is not in the page " + site.path("page.html"));
    EXPECT_EQ(judged[1].message, "the anchor '#low' is not in the page " + site.path("Page.html"));
}

// For pages given on the command line, L0004 names the options of the command line: a page
// past the depth (skipped by the loop) and a page an --exclude pattern left out.
TEST(LinkBook, OutsideLinksOfCommandLinePages) {
    Site site;
    EXPECT_EQ(site.session.book().pages_of, links::PagesOf::CommandLine);
    EXPECT_TRUE(site.judge_page("a.htm", "<a href=\"d.htm\">\n<a href=\"excluded.htm\">\n").empty());
    site.show("d.htm", conv::PageOutcome::Skipped);
    const std::vector<Diagnostic> judged = site.judge();
    EXPECT_EQ(site.lines_of(judged),
              (std::vector<std::string>{
                  "L0004 1:10 element=a attribute=href link=d.htm target={site}/d.htm | the page is past the depth of "
                  "the links followed: without --follow or --depth no link is followed, and --follow alone goes 99 "
                  "links deep; the loop of the pages skips it (FUN_10011530)",
                  "L0004 2:10 element=a attribute=href link=excluded.htm target={site}/excluded.htm | the page is "
                  "never taken into the document: an --exclude pattern matches it (FUN_100150f0, FUN_10018ab0)"}));
    for (const Diagnostic& d : judged)
        EXPECT_EQ(d.fix, "nothing if this is meant; else convert with --follow (and --depth N to follow links N deep), "
                         "or change the --exclude patterns");
}

// The links of a page into the book: L0005 at once, what waits noted, what is certain dropped.
TEST(LinkBook, PassOverTheLinksOfAPage) {
    struct Case {
        std::string name;
        std::string href;
        std::vector<std::string> malformed;  // reason of each L0005
        bool noted;
    };
    const std::string space = "a space or a line break inside the URL";
    const std::string backslash = "a '\\' in the path (vErazO reads it as '/', a browser may not)";
    const std::vector<Case> cases = {
        {"a Windows path", "C:\\site\\a.htm", {"a Windows path, not a URL"}, false},
        {"a space", "a b.htm", {space}, true},
        {"a backslash and a space", "x\\a b.htm", {backslash}, true},
        {"a backslash after the query", "x.htm?a\\b", {}, true},
        {"a lone percent", "100%.htm", {"a '%' not followed by two hexadecimal digits"}, true},
        {"an escape", "a%20b.htm", {}, true},
        {"the web", "http://example.com/a b", {}, false},
        {"mail", "mailto:someone@example.com", {}, false},
        {"an unknown scheme", "foo:bar", {"the scheme 'foo:' is not one vErazO knows"}, false},
        {"an anchor of the page", "#top", {}, false},
        {"another anchor of the page", "#Top", {}, true},
        {"the page itself", "#", {}, false},
        {"white space only", " \t ", {}, false},
        {"a value over 2048 bytes", repeated("a", 2049) + " b", {}, false},
        {"a file URL", "file:///nowhere/x.htm", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Site site;
        const std::vector<Diagnostic> list = site.judge_page("p.htm", "<a name=top></a><a href=\"" + c.href + "\">");
        std::vector<std::string> reasons;
        for (const Diagnostic& d : list) {
            EXPECT_EQ(d.code, "L0005");
            const std::string prefix = "malformed link '" + c.href + "': ";
            ASSERT_TRUE(d.message.starts_with(prefix)) << d.message;
            reasons.push_back(d.message.substr(prefix.size()));
        }
        EXPECT_EQ(reasons, c.malformed);
        EXPECT_EQ(site.session.book().noted.size(), c.noted ? 1u : 0u);
    }
}

// One L0005 whole, and the noted link it still makes.
TEST(LinkBook, MalformedLinkWholeAndStillNoted) {
    Site site;
    const std::vector<Diagnostic> list = site.judge_page("p.htm", "<p>\n  <a href=\" a b.htm#n \">x</a>");
    Diagnostic expected;
    expected.code = "L0005";
    expected.severity = lint::Severity::Warning;
    expected.message = "malformed link 'a b.htm#n': a space or a line break inside the URL";
    expected.fields = {{"element", "a"}, {"attribute", "href"}, {"link", "a b.htm#n"}};
    expected.file = site.path("p.htm");
    expected.position = lint::Position{2, 12};
    expected.excerpt = "  <a href=\" a b.htm#n \">x</a>";
    expected.cause = "a URL holds no space, no '\\' and no lone '%' (RFC 3986); vErazO resolves what it reads after "
                     "its cleanup (FUN_1001d630)";
    expected.fix = "write a space as %20 and remove the line breaks: a%20b.htm#n";
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], expected);

    // Its page is the one of its target's file: the key of a missing file is its lower-cased path.
    const std::string key = links::page_key(site.session.probes(), site.path("a b.htm"));
    EXPECT_EQ(key, quorbel::crawl::forward_slashes(site.path("a b.htm")));
    const links::NotedLink noted{"  <a href=\" a b.htm#n \">x</a>", "a b.htm#n", key, site.path("a b.htm"), "n ", "a",
                                 "href", 2, 12, 0, lint::LINK_FOLLOWED};
    // The link's cleanup drops white space at its start only: the fragment keeps its last space.
    ASSERT_EQ(site.session.book().noted.size(), 1u);
    EXPECT_EQ(site.session.book().noted[0], noted);

    // The other fixes, exactly.
    const std::vector<std::pair<std::string, std::string>> fixes = {
        {"C:\\site\\a.htm", "write a link relative to the page, or file:///C:/site/a.htm"},
        {"x\\y z.htm", "write '/': x/y z.htm"},
        {"a%2", "write '%' itself as %25"},
        {"foo:bar", "correct the scheme (http:, https:, mailto:\u2026)"},
    };
    for (const auto& [href, fix] : fixes) {
        SCOPED_TRACE(href);
        Site other;
        const std::vector<Diagnostic> one = other.judge_page("p.htm", "<a href=\"" + href + "\">");
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].fix, fix);
    }
}

// An image is looked at once per document: its answer stays when the file changes, and every
// place that shows a bad image is noted.
TEST(LinkBook, ImageLookedAtOncePerDocument) {
    Site site;
    site.dir.write("gone.png", PNG_HEAD);
    site.dir.write("bad.png", "not an image");
    (void)site.judge_page("p.htm", "<img src=gone.png><img src=bad.png>\n<img src=bad.png><img src=none.png>");
    EXPECT_EQ(site.session.probes().disk_looks, 6u)
        << "the page's own path; gone.png and bad.png: metadata and head; none.png: metadata";
    std::filesystem::remove(site.dir / "gone.png");
    site.dir.write("bad.png", PNG_HEAD);
    (void)site.judge_page("q.htm", "<img src=gone.png><img src=bad.png><img src=none.png>");
    const std::uint64_t looks = site.session.probes().disk_looks;
    EXPECT_EQ(looks, 7u) << "the second page's own path only";
    EXPECT_EQ(site.lines_of(site.judge()),
              (std::vector<std::string>{
                  "L0102 1:28 element=img attribute=src link=bad.png target={site}/bad.png function=FUN_10083820 | "
                  "its first bytes match none of the formats of the DLL (BMP, GIF, JPEG, PNG, Palm bitmap, ISX, IS\\): "
                  "no image is written",
                  "L0102 2:10 element=img attribute=src link=bad.png target={site}/bad.png function=FUN_10083820 | "
                  "its first bytes match none of the formats of the DLL (BMP, GIF, JPEG, PNG, Palm bitmap, ISX, IS\\): "
                  "no image is written",
                  "L0101 2:27 element=img attribute=src link=none.png target={site}/none.png | no file at "
                  "{site}/none.png: vErazO writes the page without the image",
                  "L0102 1:28 element=img attribute=src link=bad.png target={site}/bad.png function=FUN_10083820 | "
                  "its first bytes match none of the formats of the DLL (BMP, GIF, JPEG, PNG, Palm bitmap, ISX, IS\\): "
                  "no image is written",
                  "L0101 1:45 element=img attribute=src link=none.png target={site}/none.png | no file at "
                  "{site}/none.png: vErazO writes the page without the image",
              }));
    EXPECT_EQ(site.session.probes().disk_looks, looks);
}

// A link an ExternalDocuments specification captures is noted for the checks of other
// documents, with one use of its specification, and neither checked nor noted as a link.
TEST(LinkBook, CapturedLinkNotedForOtherDocuments) {
    Site site;
    site.session.set_externals(std::vector<quorbel::ListSpecification>{{"first", "one/", "", 0, 0},
                                                                       {"second", "two/", "", 0, 0}});
    const std::vector<Diagnostic> list = site.judge_page(
        "p.htm", "<a href=\"two/A b.htm#Top\">\n<a href=\"two/c.htm\"><a href=\"#x\"><img src=\"two/i.png\">");
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(site.session.book().noted.size(), 2u) << "the anchor and the image";
    const session::SessionResult result = std::move(site.session).end();
    const std::vector<session::ExternalLinkNote> expected = {
        {site.path("p.htm"), "<a href=\"two/A b.htm#Top\">", "two/A b.htm#Top", "a b.htm", "Top", 1, 10, 1},
        {site.path("p.htm"), "<a href=\"two/c.htm\"><a href=\"#x\"><img src=\"two/i.png\">", "two/c.htm", "c.htm", "",
         2, 10, 1},
    };
    EXPECT_EQ(result.external_links, expected);
    EXPECT_EQ(result.spec_uses, (std::vector<std::uint64_t>{0, 2}));
}

// A fault inside the judgement drops what it judged and gives one P0008 without a file.
TEST(LinkBook, FaultGivesOneInternalError) {
    Site site;
    site.dir.write("here.htm", "");
    (void)site.judge_page("p.htm", "<a href=\"c.htm\"><a href=\"d.htm\">");
    ASSERT_EQ(site.session.book().noted.size(), 2u);
    // A noted link of a page the table does not hold.
    site.session.book().noted.set_page(1, 7);
    const std::vector<Diagnostic> judged = site.judge();
    Diagnostic expected;
    expected.code = "P0008";
    expected.severity = lint::Severity::Note;
    expected.message = "the diagnostics of the page stopped on an internal error";
    expected.file = "";
    expected.cause = "a noted link of a page that is not in the book";
    EXPECT_EQ(judged, std::vector<Diagnostic>{expected});
    EXPECT_TRUE(site.judge().empty());
}

TEST(LinkBook, PageTableAndAnchorDigest) {
    links::Book book;
    session::Probes probes;
    EXPECT_EQ(book.enter_page(probes, "file:///S/A.htm", "S/A.htm", conv::PageOutcome::Html), 0u);
    EXPECT_EQ(book.enter_page(probes, "file:///s/b.htm", "s/b.htm", conv::PageOutcome::Text), 1u);
    EXPECT_EQ(book.enter_page(probes, "file:///S/A.htm", "again", conv::PageOutcome::Unopened), 0u);
    EXPECT_EQ(book.page_paths, (std::vector<std::string>{"S/A.htm", "s/b.htm"}));
    EXPECT_EQ(book.find_page(links::page_key(probes, "s/a.htm")), 0u) << "every spelling of a missing page is one";
    EXPECT_EQ(book.find_page(links::page_key(probes, "s/c.htm")), std::nullopt);

    // SipHash-1-3 with zero keys over the length (8 bytes, little-endian) and the bytes; the
    // values come from an implementation written apart.
    EXPECT_EQ(links::anchor_digest(""), 0xbd60acb658c79e45u);
    EXPECT_EQ(links::anchor_digest("top"), 0x6f447739e1b35a66u);
    EXPECT_EQ(links::anchor_digest("a name longer than eight"), 0xc49c2c9fef348714u);
    EXPECT_NE(links::anchor_digest("top"), links::anchor_digest("Top"));
}

// The noted links are kept in blocks of texts and tables of names: each comes back whole, in
// the order noted, also after the links before it were let go, and a text longer than a block
// gets one of its own.
TEST(LinkBook, NotedLinksComeBackWhole) {
    const std::string long_excerpt(links::NotedLinks::BLOCK_BYTES + 10, 'e');
    const std::vector<links::NotedLink> cases = {
        {"  <a href=\"b.htm#n\">x</a>", "b.htm#n", "/s/b.htm", "/s/b.htm", "n", "a", "href", 1, 3, 0,
         lint::LINK_FOLLOWED},
        {"<img src=i.png>", "i.png", "", "/s/i.png", std::nullopt, "img", "src", 2, 10, 1, lint::LINK_IMAGE},
        {"", "", "", "", std::string(), "area", "href", 0, 0, 2, lint::LINK_OTHER},
        {long_excerpt, "c.htm", "/s/c.htm", "/s/c.htm", std::nullopt, "frame", "src", 9, 1, 0, lint::LINK_OTHER},
        {"<iframe src=b.htm>", "b.htm", "/s/b.htm", "/s/b.htm", "n", "iframe", "src", 4, 5, 3, lint::LINK_OTHER},
        {"<input type=image src=i.png>", "i.png", "", "/s/i.png", std::nullopt, "input", "src", 7, 8, 1,
         lint::LINK_IMAGE},
        {"<link href=l.htm>", "l.htm", "/s/l.htm", "/s/l.htm", std::nullopt, "link", "href", 5, 6, 0,
         lint::LINK_OTHER},
    };
    links::NotedLinks noted;
    // Enough links to fill blocks many times over.
    constexpr std::size_t ROUNDS = 2000;
    for (std::size_t round = 0; round < ROUNDS; ++round) {
        for (links::NotedLink link : cases) {
            link.line += static_cast<std::uint32_t>(round);
            noted.push_back(link);
        }
    }
    ASSERT_EQ(noted.size(), ROUNDS * cases.size());
    for (std::size_t round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(i));
            links::NotedLink expected = cases[i];
            expected.line += static_cast<std::uint32_t>(round);
            ASSERT_EQ(noted[0], expected);
            noted.pop_front();
        }
    }
    EXPECT_TRUE(noted.empty());
    // Let go of whole, the room takes new links.
    noted.push_back(cases[0]);
    EXPECT_EQ(noted[0], cases[0]);
}

// The book's diagnostics go out in batches as they are made: `flush` after every JUDGED_BATCH,
// the whole in the order of a judgement without it.
TEST(LinkBook, JudgementGoesOutInBatches) {
    std::string page;
    constexpr std::size_t LINKS = 2 * links::Book::JUDGED_BATCH + 5;
    for (std::size_t i = 0; i < LINKS; ++i) page += "<a href=\"#m" + std::to_string(i) + "\">x</a>\n";
    Site whole;
    (void)whole.judge_page("p.htm", page);
    const std::vector<Diagnostic> expected = whole.judge();
    ASSERT_EQ(expected.size(), LINKS);

    Site batched;
    (void)batched.judge_page("p.htm", page);
    std::vector<Diagnostic> sent;
    std::vector<std::size_t> flushed_at;
    links::Book::judge(batched.session, [&] {
        for (Diagnostic& d : batched.session.take_ready()) sent.push_back(std::move(d));
        flushed_at.push_back(sent.size());
    });
    for (Diagnostic& d : batched.session.take_ready()) sent.push_back(std::move(d));
    EXPECT_EQ(flushed_at, (std::vector<std::size_t>{links::Book::JUDGED_BATCH, 2 * links::Book::JUDGED_BATCH}));
    // The two sites lie in folders of their own.
    EXPECT_EQ(batched.lines_of(sent), whole.lines_of(expected));
    EXPECT_TRUE(batched.session.book().noted.empty());
}

// The link findings of a block of noted links that are mostly broken view their texts in that
// block, shared; a block whose links are mostly sound is not kept for a few findings, whose
// texts are copied. Either way the findings say what their whole diagnostics said.
TEST(LinkBook, FindingsShareTheNotedTextsOnlyWhereTheyUseMostOfThem) {
    std::string dense;
    for (std::size_t i = 0; i < 3000; ++i) dense += "<a href=\"q.htm#m" + std::to_string(i) + "\">x</a>\n";
    std::string sparse;
    for (std::size_t i = 0; i < 600; ++i) sparse += "<a href=\"q.htm#here\">a sound link</a>\n";
    sparse += "<a href=\"q.htm#gone\">the broken one</a>\n";

    for (const bool mostly_broken : {true, false}) {
        SCOPED_TRACE(mostly_broken ? "dense" : "sparse");
        const std::string& page = mostly_broken ? dense : sparse;
        Site site;
        (void)site.judge_page("p.htm", page);
        (void)site.judge_page("q.htm", "<p><a name=\"here\">here</a></p>");
        links::Book::judge(site.session);
        const std::vector<lint::Finding> findings = site.session.take_findings();
        ASSERT_EQ(findings.size(), mostly_broken ? 3000u : 1u);
        std::size_t in_noted_block = 0;
        for (const lint::Finding& f : findings) {
            const lint::LinkFinding* link = f.link();
            ASSERT_NE(link, nullptr);
            ASSERT_NE(link->text_block, nullptr);
            if (link->text_block->size() > 100 * link->texts.size()) ++in_noted_block;
        }
        if (mostly_broken) {
            // Every full block of noted texts is shared; the last one may be copied from.
            EXPECT_GE(in_noted_block, findings.size() / 2);
        } else {
            EXPECT_EQ(findings[0].link()->text_block->size(), findings[0].link()->texts.size());  // a copy
        }

        Site again;
        (void)again.judge_page("p.htm", page);
        (void)again.judge_page("q.htm", "<p><a name=\"here\">here</a></p>");
        const std::vector<Diagnostic> whole = again.judge();
        ASSERT_EQ(whole.size(), findings.size());
        for (std::size_t i = 0; i < whole.size(); ++i) {
            EXPECT_EQ(site.line_of(Diagnostic(findings[i])), again.line_of(whole[i]));
            EXPECT_EQ(Diagnostic(findings[i]).excerpt, whole[i].excerpt);
        }
    }
}

// A link to a page not read yet is noted; once that page is read, a link to one of its anchors
// is settled at once and not noted, and a link to an anchor it lacks still is.
TEST(LinkBook, APageReadLaterSettlesTheLinksAfterIt) {
    Site site;
    (void)site.judge_page("p.htm", "<a href=\"q.htm#here\">q</a>\n");
    EXPECT_EQ(site.session.book().noted.size(), 1u);
    (void)site.judge_page("q.htm", "<p><a name=\"here\">here</a></p>");
    (void)site.judge_page("r.htm", "<a href=\"q.htm#here\">q</a>\n<a href=\"q.htm#gone\">q</a>\n");
    EXPECT_EQ(site.session.book().noted.size(), 2u);
    const std::vector<Diagnostic> judged = site.judge();
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_TRUE(site.line_of(judged[0]).starts_with("L0003 2:10 element=a attribute=href link=q.htm#gone "));
}

// A link resolved once serves every page of its folder that repeats it, and no other: pages of
// another folder, links without a path (resolved against the whole page address), and the
// malformed-link report of each page that writes the link.
TEST(LinkBook, RepeatedLinksResolveByTheirPagesFolder) {
    Site site;
    std::filesystem::create_directories(site.dir / "sub");
    const std::string links =
        "<a href=\"b.htm#y\">\n"   // 1
        "<a href=\"b.htm#x\">\n"   // 2
        "<a href=\"a b.htm\">\n"   // 3 malformed, and never shown
        "<a href=\"../b.htm#y\">\n"  // 4
        "<a href=\"?q#z\">\n"      // 5 the page itself, without its anchor z
        "<a href=\"#z\">\n";       // 6
    const std::string_view cause =
        "a URL holds no space, no '\\' and no lone '%' (RFC 3986); vErazO resolves what it reads after its cleanup "
        "(FUN_1001d630)";
    std::vector<std::string> malformed;
    for (const std::string_view page : {"a.htm", "sub/a.htm", "c.htm", "sub/c.htm"}) {
        for (const Diagnostic& d : site.judge_page(page, links)) malformed.push_back(std::string(page) + " " + site.line_of(d));
    }
    (void)site.judge_page("b.htm", "<a name=x></a>");
    (void)site.judge_page("sub/b.htm", "<a name=y></a>");
    const std::vector<std::string> judged = site.judged_lines();
    EXPECT_EQ(malformed, (std::vector<std::string>{
                             "a.htm L0005 3:10 element=a attribute=href link=a b.htm | " + std::string(cause),
                             "sub/a.htm L0005 3:10 element=a attribute=href link=a b.htm | " + std::string(cause),
                             "c.htm L0005 3:10 element=a attribute=href link=a b.htm | " + std::string(cause),
                             "sub/c.htm L0005 3:10 element=a attribute=href link=a b.htm | " + std::string(cause),
                         }));
    // Out of the site's folder, above it.
    const std::string above = (site.dir.path().parent_path() / "b.htm").string();
    const std::vector<std::string> expected = {
        "a.htm L0003 1:10 element=a attribute=href link=b.htm#y target={site}/b.htm anchor=y",
        "a.htm L0004 3:10 element=a attribute=href link=a b.htm target={site}/a b.htm",
        "a.htm L0004 4:10 element=a attribute=href link=../b.htm#y target=" + above,
        "a.htm L0003 5:10 element=a attribute=href link=?q#z target={site}/a.htm anchor=z",
        "a.htm L0003 6:10 element=a attribute=href link=#z target={site}/a.htm anchor=z",
        "sub/a.htm L0003 2:10 element=a attribute=href link=b.htm#x target={site}/sub/b.htm anchor=x",
        "sub/a.htm L0004 3:10 element=a attribute=href link=a b.htm target={site}/sub/a b.htm",
        "sub/a.htm L0003 4:10 element=a attribute=href link=../b.htm#y target={site}/b.htm anchor=y",
        "sub/a.htm L0003 5:10 element=a attribute=href link=?q#z target={site}/sub/a.htm anchor=z",
        "sub/a.htm L0003 6:10 element=a attribute=href link=#z target={site}/sub/a.htm anchor=z",
        "c.htm L0003 1:10 element=a attribute=href link=b.htm#y target={site}/b.htm anchor=y",
        "c.htm L0004 3:10 element=a attribute=href link=a b.htm target={site}/a b.htm",
        "c.htm L0004 4:10 element=a attribute=href link=../b.htm#y target=" + above,
        "c.htm L0003 5:10 element=a attribute=href link=?q#z target={site}/c.htm anchor=z",
        "c.htm L0003 6:10 element=a attribute=href link=#z target={site}/c.htm anchor=z",
        "sub/c.htm L0003 2:10 element=a attribute=href link=b.htm#x target={site}/sub/b.htm anchor=x",
        "sub/c.htm L0004 3:10 element=a attribute=href link=a b.htm target={site}/sub/a b.htm",
        "sub/c.htm L0003 4:10 element=a attribute=href link=../b.htm#y target={site}/b.htm anchor=y",
        "sub/c.htm L0003 5:10 element=a attribute=href link=?q#z target={site}/sub/c.htm anchor=z",
        "sub/c.htm L0003 6:10 element=a attribute=href link=#z target={site}/sub/c.htm anchor=z",
    };
    EXPECT_EQ(judged, expected);
}

// A link to an anchor resolves as the link to its page with that anchor, in whatever order the
// pages of a folder write the page's links, its anchors and the values that resolve on their
// own: an empty fragment, a second '#', a '%', an image, and a fragment that takes the whole
// URL past its capacity (which leads nowhere).
TEST(LinkBook, LinksToAnchorsResolveAsTheirPage) {
    Site site;
    const std::string far(2040, 'f');
    const std::vector<std::string> values = {
        "<a href=\"b.htm#x\">",   "<a href=\"b.htm#y\">",   "<a href=\"b.htm\">",
        "<a href=\"b.htm#" + far + "\">",                     "<a href=\"b.htm#\">",
        "<a href=\"b.htm#y#z\">", "<a href=\"b.htm#a%41\">", "<area href=\"b.htm#y\">",
        "<img src=\"b.htm#y\">",  "<a href=\"B.htm#y\">",   "<a href=\"c.htm#y\">",
        "<a href=\"http://e.org/b.htm#y\">",
    };
    // Page 1 writes them in this order, page 2 in the reverse order, each on a line of its own.
    std::string forward;
    std::string backward;
    for (const std::string& v : values) forward += v + "\n";
    for (auto v = values.rbegin(); v != values.rend(); ++v) backward += *v + "\n";
    (void)site.judge_page("b.htm", "<a name=x></a>");
    (void)site.judge_page("p1.htm", forward);
    (void)site.judge_page("p2.htm", backward);
    const std::vector<std::string> judged = site.judged_lines();
    const std::vector<std::string> expected = {
        "p1.htm L0003 2:10 element=a attribute=href link=b.htm#y target={site}/b.htm anchor=y",
        // The last '#' starts the fragment: the page is the file "b.htm#y".
        "p1.htm L0004 6:10 element=a attribute=href link=b.htm#y#z target={site}/b.htm#y",
        "p1.htm L0003 7:10 element=a attribute=href link=b.htm#a%41 target={site}/b.htm anchor=a%41",
        "p1.htm L0003 8:13 element=area attribute=href link=b.htm#y target={site}/b.htm anchor=y",
        // An image's URL keeps its fragment.
        "p1.htm L0101 9:11 element=img attribute=src link=b.htm#y target={site}/b.htm#y",
        "p1.htm L0003 10:10 element=a attribute=href link=B.htm#y target={site}/B.htm anchor=y",
        "p1.htm L0004 11:10 element=a attribute=href link=c.htm#y target={site}/c.htm",
        "p2.htm L0004 2:10 element=a attribute=href link=c.htm#y target={site}/c.htm",
        "p2.htm L0003 3:10 element=a attribute=href link=B.htm#y target={site}/B.htm anchor=y",
        "p2.htm L0101 4:11 element=img attribute=src link=b.htm#y target={site}/b.htm#y",
        "p2.htm L0003 5:13 element=area attribute=href link=b.htm#y target={site}/b.htm anchor=y",
        "p2.htm L0003 6:10 element=a attribute=href link=b.htm#a%41 target={site}/b.htm anchor=a%41",
        "p2.htm L0004 7:10 element=a attribute=href link=b.htm#y#z target={site}/b.htm#y",
        "p2.htm L0003 11:10 element=a attribute=href link=b.htm#y target={site}/b.htm anchor=y",
    };
    EXPECT_EQ(judged, expected);
}

// The resolutions kept for a folder stay bounded: another folder, or more texts than the bound,
// start afresh.
TEST(LinkBook, KeptResolutionsStayBounded) {
    links::LinkResolutions kept;
    const auto resolution = [](std::size_t bytes) {
        links::LinkResolution r;
        r.link_text.assign(bytes, 'a');
        return r;
    };
    (void)kept.keep("file:///a/", lint::LINK_FOLLOWED, "x.htm", resolution(10));
    EXPECT_NE(kept.find("file:///a/", lint::LINK_FOLLOWED, "x.htm"), nullptr);
    EXPECT_EQ(kept.find("file:///a/", lint::LINK_IMAGE, "x.htm"), nullptr);
    EXPECT_EQ(kept.find("file:///b/", lint::LINK_FOLLOWED, "x.htm"), nullptr);
    (void)kept.keep("file:///b/", lint::LINK_FOLLOWED, "y.htm", resolution(10));
    EXPECT_EQ(kept.find("file:///a/", lint::LINK_FOLLOWED, "x.htm"), nullptr);

    const std::size_t big = links::LinkResolutions::BYTES / 4;
    for (const std::string_view value : {"1", "2", "3"}) {
        (void)kept.keep("file:///b/", lint::LINK_FOLLOWED, value, resolution(big));
    }
    EXPECT_NE(kept.find("file:///b/", lint::LINK_FOLLOWED, "y.htm"), nullptr);
    (void)kept.keep("file:///b/", lint::LINK_FOLLOWED, "4", resolution(big));
    EXPECT_EQ(kept.find("file:///b/", lint::LINK_FOLLOWED, "y.htm"), nullptr);
    EXPECT_EQ(kept.find("file:///b/", lint::LINK_FOLLOWED, "1"), nullptr);
    EXPECT_NE(kept.find("file:///b/", lint::LINK_FOLLOWED, "4"), nullptr);
}
