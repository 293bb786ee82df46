// The broken links of a page: lines, skipped links, the reasons and each target once.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "crawl/check.hpp"
#include "crawl/patterns.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace crawl = quorbel::crawl;
using quorbel::test::TempDir;

// "line page link -> target (reason)", the line "-" when unknown, the folder written DIR.
std::vector<std::string> shown(const std::vector<quorbel::diag::BrokenLink>& links, const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& l : links) {
        std::string target = l.target;
        if (target.starts_with(dir)) target = "DIR" + target.substr(dir.size());
        out.push_back((l.line ? std::to_string(*l.line) : "-") + " " + l.page + " " + l.link + " -> " + target + " (" +
                      l.reason + ")");
    }
    return out;
}

crawl::FollowSettings settings_of(const std::vector<std::string>& excludes, const std::vector<std::string>& prefixes) {
    crawl::FollowSettings settings;
    for (const std::string& e : excludes) settings.patterns.push_back(*crawl::compile_pattern(e));
    settings.prefixes = prefixes;
    return settings;
}

TEST(FindBrokenLinks, LinesReasonsAndSkips) {
    TempDir dir;
    dir.write("site/index.htm", "");
    dir.write("site/image.htm", "");
    dir.write("site/sub/page.htm", "");
    dir.write("site/folder/x", "");
    const std::string site = (dir / "site").native();
    const std::string page = site + "/sub/page.htm";
    const std::string text =
        "<p>\n<a href=\"missing.htm\">1</a>\n"
        "<a href=\"missing.htm#x\">2</a> <a href=\"MISSING.htm\">3</a>\n"  // one target, once per page
        "<a href=\"../IMAGE.HTM\">case</a>\n"                               // found without letter case
        "<a href=\"../folder\">f</a>\n"
        "<a href=\"a.gif\">excluded</a> <a href=\"../Other/x.htm\">prefixed</a>\n"
        "<a href=\"#top\">fragment</a> <a href=\"http://example.com/\">web</a> <a href=\"mailto:x@y\">m</a>\n"
        "<a href=\"q.php?a=1&amp;b=2\">not in the text as read</a>\n"
        "<a href=\"last.htm\">last</a>\n";
    crawl::TargetCache cache;
    const auto links =
        crawl::find_broken_links(site, page, text, crawl::page_links(text), settings_of({"*.gif"}, {"Other/"}), cache);
    EXPECT_EQ(shown(links, site), (std::vector<std::string>{
                                      "2 sub/page.htm missing.htm -> DIR/sub/missing.htm (file not found)",
                                      "5 sub/page.htm ../folder -> DIR/folder (a folder, not a file)",
                                      "- sub/page.htm q.php?a=1&b=2 -> DIR/sub/q.php (file not found)",
                                      "9 sub/page.htm last.htm -> DIR/sub/last.htm (file not found)",
                                  }));
    // The cache serves the next page: the same target again on another page is given again.
    const std::string other = "<a href=sub/missing.htm>";
    const auto again = crawl::find_broken_links(site, site + "/index.htm", other, crawl::page_links(other), {}, cache);
    EXPECT_EQ(shown(again, site),
              (std::vector<std::string>{"1 index.htm sub/missing.htm -> DIR/sub/missing.htm (file not found)"}));
}

TEST(FindBrokenLinks, LinesOfValuesSearchedInOrder) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> values;
        std::vector<std::optional<std::uint64_t>> lines;
    } cases[] = {
        {"each from the previous", "a\nb\na\n", {"a", "a", "a"}, {1, 3, std::nullopt}},
        {"not found leaves the position", "x\ny\nz", {"y", "q", "z"}, {2, std::nullopt, 3}},
        {"found before the position only", "one\ntwo\n", {"two", "one"}, {2, std::nullopt}},
        {"overlapping values", "aaab\n", {"aa", "ab"}, {1, 1}},
        {"a line feed inside a value", "<a\nb>\nc", {"a\nb", "c"}, {1, 3}},
        {"suffixes of one another", "xabcx\nbc", {"abc", "bc", "c"}, {1, 2, std::nullopt}},
        {"a partial match that carries on", "aaaab\naabab", {"aab", "abab", "aab"}, {1, 2, std::nullopt}},
        {"only a later start counts", "ab\nab\nb", {"ab", "b", "ab"}, {1, 2, std::nullopt}},
        // More values than a few not at their places: the rest are looked for all at once, from
        // the ninth on and from where the search stands then.
        {"past the first few values searched elsewhere",
         "a0 a1 a2 a3 a4 a5 a6 a7 a8\nb\na8 b\n",
         {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "b", "a0", "a8", "b", "a8"},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, std::nullopt, 3, 3, std::nullopt}},
    };
    // The places given with the values only spare searching: the lines are the same whether a
    // value is placed where it is written first, last, at the start or nowhere.
    const struct {
        const char* name;
        std::size_t (*place)(const std::string& text, const std::string& value);
    } placings[] = {
        {"first", [](const std::string& t, const std::string& v) { return t.find(v); }},
        {"last", [](const std::string& t, const std::string& v) { return t.rfind(v); }},
        {"start", [](const std::string&, const std::string&) { return std::size_t{0}; }},
        {"nowhere", [](const std::string&, const std::string&) { return std::string::npos; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& placing : placings) {
            SCOPED_TRACE(placing.name);
            std::vector<crawl::PageLink> links;
            for (const std::string& value : c.values) links.push_back({value, placing.place(c.text, value)});
            EXPECT_EQ(crawl::link_lines(c.text, links), c.lines);
        }
    }
}

// Past the first few values not at their places, the rest of them are looked for at once; a
// value that stands at its place but that the search has passed is looked for then too.
TEST(FindBrokenLinks, LinesOfValuesPassedByTheSearch) {
    const std::string text = "k0 k1 k2 k3 k4 k5 k6 k7 k8\np q\nz\nq\n";
    constexpr std::size_t NOWHERE = std::string::npos;
    std::vector<crawl::PageLink> links;
    for (const char* value : {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"}) links.push_back({value, NOWHERE});
    links.push_back({"z", NOWHERE});
    links.push_back({"q", text.find('q')});  // on line 2, passed once z is found on line 3
    links.push_back({"p", text.find('p')});  // on line 2, and nowhere after
    const std::vector<std::optional<std::uint64_t>> lines = {1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 4, std::nullopt};
    EXPECT_EQ(crawl::link_lines(text, links), lines);
}

// One cache over the pages of a document: a value leads from each folder where it leads from
// there, and a target is given again on each page that links to it.
TEST(FindBrokenLinks, ACacheOverPagesOfSeveralFolders) {
    TempDir dir;
    dir.write("site/x.htm", "");
    dir.write("site/sub/a.htm", "");
    const std::string site = (dir / "site").native();
    const std::string text = "<a href='x.htm'>x</a>\n<a href='sub/x.htm'>y</a>";
    const auto links = crawl::page_links(text);
    crawl::TargetCache cache;
    const auto top = crawl::find_broken_links(site, site + "/index.htm", text, links, {}, cache);
    const auto sub = crawl::find_broken_links(site, site + "/sub/a.htm", text, links, {}, cache);
    const auto top_again = crawl::find_broken_links(site, site + "/b.htm", text, links, {}, cache);
    EXPECT_EQ(shown(top, site), (std::vector<std::string>{"2 index.htm sub/x.htm -> DIR/sub/x.htm (file not found)"}));
    EXPECT_EQ(shown(sub, site), (std::vector<std::string>{"1 sub/a.htm x.htm -> DIR/sub/x.htm (file not found)",
                                                          "2 sub/a.htm sub/x.htm -> DIR/sub/sub/x.htm (file not found)"}));
    EXPECT_EQ(shown(top_again, site), (std::vector<std::string>{"2 b.htm sub/x.htm -> DIR/sub/x.htm (file not found)"}));
}

// Values that differ only in a fragment or a query lead to one target, resolved once, but each
// is matched against the Exclude patterns as written, on every page, in either order.
TEST(FindBrokenLinks, ValuesOfOneTargetExcludedAsWritten) {
    TempDir dir;
    dir.write("site/index.htm", "");
    const std::string site = (dir / "site").native();
    const auto settings = settings_of({"*#skip"}, {});
    crawl::TargetCache cache;
    const std::string first = "<a href='gone.htm#skip'>1</a>\n<a href='gone.htm#keep'>2</a>\n<a href='gone.htm'>3</a>";
    const std::string second = "<a href=' gone.htm?x'>1</a>\n<a href='gone.htm#skip'>2</a>";
    const std::string third = "<a href='gone.htm#skip'>1</a>";
    const auto on_first =
        crawl::find_broken_links(site, site + "/a.htm", first, crawl::page_links(first), settings, cache);
    const auto on_second =
        crawl::find_broken_links(site, site + "/b.htm", second, crawl::page_links(second), settings, cache);
    const auto on_third =
        crawl::find_broken_links(site, site + "/c.htm", third, crawl::page_links(third), settings, cache);
    EXPECT_EQ(shown(on_first, site),
              (std::vector<std::string>{"2 a.htm gone.htm#keep -> DIR/gone.htm (file not found)"}));
    EXPECT_EQ(shown(on_second, site),
              (std::vector<std::string>{"1 b.htm  gone.htm?x -> DIR/gone.htm (file not found)"}));
    EXPECT_TRUE(on_third.empty());
}

// A page's broken links placed from its own links: a value written earlier in the text than
// its tag is placed where the search meets it first, as the text says it; a value whose
// reference is decoded is found nowhere, and the next one still where it is written.
TEST(FindBrokenLinks, LinesFromThePlacesOfThePageLinks) {
    TempDir dir;
    dir.write("site/index.htm", "");
    const std::string site = (dir / "site").native();
    const std::string text =
        "<p>see gone.htm or\n"
        "<a href=\"gone.htm\">there</a>\n"
        "<a href=\"x.htm?a&amp;b\">x</a> x.htm?a&b\n"
        "<a href='lost.htm'>\n"
        "<a href=lost.htm>again</a> <a href=\n"
        "\"late.htm\">";
    crawl::TargetCache cache;
    const auto links = crawl::find_broken_links(site, site + "/index.htm", text, crawl::page_links(text), {}, cache);
    EXPECT_EQ(shown(links, site), (std::vector<std::string>{
                                      "1 index.htm gone.htm -> DIR/gone.htm (file not found)",
                                      "3 index.htm x.htm?a&b -> DIR/x.htm (file not found)",
                                      "4 index.htm lost.htm -> DIR/lost.htm (file not found)",
                                      "6 index.htm late.htm -> DIR/late.htm (file not found)",
                                  }));
    // A run in text mode shows only the first broken links: the entries past those it asks
    // lines for are the same, without a line.
    const auto counted = crawl::find_broken_links(site, site + "/index.htm", text, crawl::page_links(text), {},
                                                  cache, 2);
    EXPECT_EQ(shown(counted, site), (std::vector<std::string>{
                                        "1 index.htm gone.htm -> DIR/gone.htm (file not found)",
                                        "3 index.htm x.htm?a&b -> DIR/x.htm (file not found)",
                                        "- index.htm lost.htm -> DIR/lost.htm (file not found)",
                                        "- index.htm late.htm -> DIR/late.htm (file not found)",
                                    }));
    EXPECT_EQ(crawl::broken_links_still_shown(0, false), 100u);
    EXPECT_EQ(crawl::broken_links_still_shown(99, false), 1u);
    EXPECT_EQ(crawl::broken_links_still_shown(100, false), 0u);
    EXPECT_EQ(crawl::broken_links_still_shown(250, false), 0u);
    EXPECT_EQ(crawl::broken_links_still_shown(250, true), std::numeric_limits<std::uint64_t>::max());
}

// What check_crawl_links sends: the text of each diagnostic, then each message.
struct CrawlEvents {
    std::vector<std::string> diagnostics;
    std::vector<std::string> messages;
};

CrawlEvents check_crawl(const std::vector<std::string>& pages, bool json,
                        const crawl::FollowSettings& settings = crawl::FollowSettings{}) {
    CrawlEvents events;
    crawl::check_crawl_links(pages, settings, json, [&events](const quorbel::lint::RunEvent& e) {
        if (const auto* d = std::get_if<quorbel::lint::RunEvent::Diagnostic>(&e.value))
            events.diagnostics.push_back(d->diagnostic.historic_text.value_or(d->diagnostic.message));
        else if (const auto* m = std::get_if<quorbel::lint::RunEvent::Message>(&e.value))
            events.messages.emplace_back(m->text);
        else
            ADD_FAILURE() << "an event other than a diagnostic or a message";
    });
    return events;
}

TEST(CheckCrawlLinks, EachPageReportsItsOwnAndTheCountCloses) {
    TempDir dir;
    dir.write("site/index.htm", "<a href='missing.htm'>1</a><a href='missing.htm'>2</a><a href='IMAGE.HTM'>i</a>"
                                "<a href='sub'>folder</a><a href='#top'>t</a><a href='http://x/y.htm'>w</a>");
    dir.write("site/image.htm", "");
    dir.write("site/sub/page.htm", "\n<a href='../missing.htm'>again</a>");
    const std::string site = (dir / "site").string();
    const std::vector<std::string> pages = {site + "/index.htm", site + "/sub/page.htm", site + "/gone.htm"};

    const CrawlEvents text = check_crawl(pages, false);
    ASSERT_EQ(text.diagnostics.size(), 3u);
    EXPECT_NE(text.diagnostics[0].find("missing.htm"), std::string::npos) << text.diagnostics[0];
    EXPECT_NE(text.diagnostics[1].find("a folder, not a file"), std::string::npos) << text.diagnostics[1];
    EXPECT_NE(text.diagnostics[2].find("sub/page.htm"), std::string::npos) << text.diagnostics[2];
    EXPECT_EQ(text.messages, std::vector<std::string>{"warning: 3 broken links (see warnings above)"});

    const CrawlEvents json = check_crawl(pages, true);
    EXPECT_EQ(json.diagnostics, text.diagnostics);
    EXPECT_TRUE(json.messages.empty());

    const CrawlEvents one = check_crawl({site + "/sub/page.htm"}, false);
    EXPECT_EQ(one.diagnostics.size(), 1u);
    EXPECT_EQ(one.messages, std::vector<std::string>{"warning: 1 broken link (see warnings above)"});

    EXPECT_TRUE(check_crawl({site + "/image.htm", site + "/gone.htm"}, false).messages.empty());
}

TEST(CheckCrawlLinks, TheFirstHundredAreShown) {
    TempDir dir;
    std::string page;
    for (int i = 0; i < 150; ++i) page += "<a href='m" + std::to_string(i) + ".htm'>x</a>\n";
    dir.write("index.htm", page);
    const std::vector<std::string> pages = {(dir / "index.htm").string()};

    const CrawlEvents text = check_crawl(pages, false);
    EXPECT_EQ(text.diagnostics.size(), 100u);
    EXPECT_EQ(text.messages, std::vector<std::string>{"warning: 150 broken links (the first 100 are shown above)"});
    const CrawlEvents json = check_crawl(pages, true);
    EXPECT_EQ(json.diagnostics.size(), 150u);
    EXPECT_TRUE(json.messages.empty());
}

// The Exclude patterns and the prefixes leave out what the walk leaves out, matched the same
// way: a wildcard's '*' does not match across a line feed, neither in the value as written nor
// in the target's file URL, so such a link is reported, as the walk follows it (and counts it
// missing) rather than leaving it out.
TEST(CheckCrawlLinks, PatternsAndPrefixesAsInTheWalk) {
    TempDir dir;
    dir.write("index.htm", "<a href='private/a.htm'>p</a><a href='other/b.htm'>o</a><a href='x\ny.htm'>n</a>"
                           "<a href='kept.htm'>k</a>");
    const std::vector<std::string> pages = {(dir / "index.htm").string()};
    const CrawlEvents left = check_crawl(pages, false, settings_of({"*/private/*", "*y.htm"}, {"OTHER/"}));
    ASSERT_EQ(left.diagnostics.size(), 2u);
    EXPECT_NE(left.diagnostics[0].find("link: x\\ny.htm"), std::string::npos) << left.diagnostics[0];
    EXPECT_NE(left.diagnostics[1].find("kept.htm"), std::string::npos) << left.diagnostics[1];
}

}  // namespace
