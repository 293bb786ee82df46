// The broken links of a page: lines, skipped links, the reasons and each target once.

#include <gtest/gtest.h>

#include <string>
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
    const auto links = crawl::find_broken_links(site, page, text, settings_of({"*.gif"}, {"Other/"}), cache);
    EXPECT_EQ(shown(links, site), (std::vector<std::string>{
                                      "2 sub/page.htm missing.htm -> DIR/sub/missing.htm (file not found)",
                                      "5 sub/page.htm ../folder -> DIR/folder (a folder, not a file)",
                                      "- sub/page.htm q.php?a=1&b=2 -> DIR/sub/q.php (file not found)",
                                      "9 sub/page.htm last.htm -> DIR/sub/last.htm (file not found)",
                                  }));
    // The cache serves the next page: the same target again on another page is given again.
    const auto again = crawl::find_broken_links(site, site + "/index.htm", "<a href=sub/missing.htm>", {}, cache);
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crawl::link_lines(c.text, c.values), c.lines);
    }
}

}  // namespace
