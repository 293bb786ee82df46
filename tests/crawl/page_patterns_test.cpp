#include "crawl/page_patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crawl/links.hpp"
#include "crawl/patterns.hpp"
#include "crawl/sources.hpp"

namespace {

namespace crawl = quorbel::crawl;

TEST(LiteralExpression, EachCharacterStandsForItself) {
    const struct {
        const char* text;
        const char* expression;
    } cases[] = {
        {"file:///s/a.html", "file:///s/a\\.html"},
        {"\\.+*?()|[]{}^$", "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$"},
        {"-#&~ '\"`!%/:", "-#&~ '\"`!%/:"},
        {"a\nb\tc\x7F", "a\\x{0A}b\\x{09}c\\x{7F}"},
        {"\xC2\x85 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "\\x{85} \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"caf\xE9.htm", "caf\\x{FFFD}\\.htm"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(crawl::literal_expression(c.text), c.expression);
        const auto pattern = crawl::compile_pattern(std::string("RE:C:") + c.expression);
        ASSERT_TRUE(pattern.has_value()) << pattern.error();
        EXPECT_TRUE(pattern->matches(c.text));
    }
}

// The paths /s/c0/big.html, /s/c1/big.html, ... (folders that do not repeat, so that only the
// form "any folders in between" is short).
std::vector<std::string> numbered(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back("/s/c" + std::to_string(i) + "/big.html");
    return paths;
}

// The paths below /s/en through two links of en to itself, x and y, in the order of their
// length: en/big.html, en/x/big.html, en/y/big.html, en/x/x/big.html, ...
std::vector<std::string> looped(std::size_t count) {
    std::vector<std::string> middles{""};
    for (std::size_t i = 0; middles.size() < count; ++i) {
        middles.push_back(middles[i] + "/x");
        middles.push_back(middles[i] + "/y");
    }
    middles.resize(count);
    std::vector<std::string> paths;
    for (const std::string& middle : middles) paths.push_back("/s/en" + middle + "/big.html");
    return paths;
}

// The patterns leave out every path of the pages named and, of the pages met, those named as
// "also" and no other: wildcards where a few serve and match no page met besides, else regular
// expressions; each pattern as printed, typed here.
TEST(ExclusionOf, PatternsOfThePagesAndNoOther) {
    std::string exact_numbered = "RE:C:file:///s(?:";
    for (int i = 0; i < 200; ++i) exact_numbered += (i > 0 ? "|/c" : "/c") + std::to_string(i);
    exact_numbered += ")/big\\.html";
    const struct {
        const char* name;
        std::vector<crawl::PagePaths> pages;
        std::vector<std::string> met;
        std::vector<std::string> patterns;
        std::vector<std::string> also;
    } cases[] = {
        {"one page, its name met in other folders and letter case",
         {{"/s/en/big.html"}},
         {"/s/index.html", "/s/x/en/big.html", "/s/EN/BIG.HTML", "/s/en/big.htm", "/s/en/big.html.bak"},
         {"WC:C:file:///s/en/big.html"},
         {}},
        {"three pages share what their paths share",
         {{"/s/de/ref.html"}, {"/s/fr/ref.html"}, {"/s/it/ref.html"}},
         {"/s/index.html", "/s/en/ref.html"},
         {"WC:C:file:///s/de/ref.html", "WC:C:file:///s/fr/ref.html", "WC:C:file:///s/it/ref.html"},
         {}},
        {"a page by a link of its folder, a hard link and its name in capitals",
         {{"/s/da/ref.html", "/s/en/ref.html", "/t/ref.html", "/s/DA/REF.HTML"}},
         {"/s/index.html", "/s/de/ref.html", "/t/index.html"},
         {"WC:C:file:///s/da/ref.html", "WC:C:file:///s/en/ref.html", "WC:C:file:///t/ref.html",
          "WC:C:file:///s/DA/REF.HTML"},
         {}},
        {"a page named twice, relative and through ..",
         {{"en/big.html", "/s/x/../en/big.html"}},
         {"/s/index.html"},
         {"WC:C:file:///s/en/big.html"},
         {}},
        {"names whose wildcard characters match another page met",
         {{"/s/we'ird $dir/a*b?[c] \"q\" `x`.html"}},
         {"/s/we'ird $dir/aXbY[c] \"q\" `x`.html"},
         {"RE:C:file:///s/we'ird \\$dir/a\\*b\\?\\[c\\] \"q\" `x`\\.html"},
         {}},
        {"a line break in a name",
         {{"/s/a\nb.html"}},
         {"/s/a b.html"},
         {"RE:C:file:///s/a\\x{0A}b\\.html"},
         {}},
        {"many paths round a loop: what they share at both ends",
         {looped(1000)},
         {"/s/index.html", "/s/de/big.html", "/s/en/x/other.html"},
         {"WC:C:file:///s/en*/big.html"},
         {}},
        {"and a folder whose name starts the same: the folders met in between",
         {looped(1000)},
         {"/s/index.html", "/s/english/big.html"},
         {"RE:C:file:///s/en(?:/x|/y)*/big\\.html"},
         {}},
        {"many folders that do not repeat: any folders in between",
         {numbered(200)},
         {"/s/index.html", "/s/c1/other.html"},
         {"WC:C:file:///s/*/big.html"},
         {}},
        {"and a page no wildcard names: any folders in between, as an expression",
         {numbered(200), {"/s/a\nb.html"}},
         {"/s/index.html", "/s/c1/other.html"},
         {"RE:C:file:///s(?s:/.*)/big\\.html|file:///s/a\\x{0A}b\\.html"},
         {}},
        {"a page of that name elsewhere: the exact form, long",
         {numbered(200)},
         {"/s/index.html", "/s/de/big.html"},
         {exact_numbered},
         {}},
        {"bytes the patterns read as U+FFFD: the other page is named",
         {{"/s/caf\xE9.html"}},
         {"/s/index.html", "/s/caf\xE8.html"},
         {"RE:C:file:///s/caf\xEF\xBF\xBD\\.html"},
         {"/s/caf\xE8.html"}},
        {"no page", {}, {"/s/index.html"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const crawl::PageExclusion exclusion = crawl::exclusion_of(c.pages, c.met, "/s");
        EXPECT_EQ(exclusion.patterns, c.patterns);
        EXPECT_EQ(exclusion.also, c.also);
        // As a walk matches them: every path of the pages left out, every other page met left in
        // unless named as also left out.
        std::vector<crawl::Pattern> compiled;
        for (const std::string& text : exclusion.patterns) {
            auto pattern = crawl::compile_pattern(text);
            ASSERT_TRUE(pattern.has_value()) << pattern.error();
            compiled.push_back(std::move(*pattern));
        }
        const auto left_out = [&compiled](const std::string& path) {
            for (const crawl::Pattern& pattern : compiled)
                if (crawl::leaves_out(pattern, path, "/s")) return true;
            return false;
        };
        for (const crawl::PagePaths& paths : c.pages)
            for (const std::string& path : paths) EXPECT_TRUE(left_out(path)) << path;
        for (const std::string& path : c.met) {
            const bool also = std::find(c.also.begin(), c.also.end(), path) != c.also.end();
            EXPECT_EQ(left_out(path), also) << path;
        }
    }
}

// Too many paths for any short form that leaves in what the run met: the shortest form, and the
// pages met it leaves out besides, named.
TEST(ExclusionOf, NoShortFormNamesThePagesItAlsoLeavesOut) {
    const crawl::PageExclusion exclusion =
        crawl::exclusion_of({numbered(3000)}, {"/s/index.html", "/s/de/big.html", "/s/c1/other.html"}, "/s");
    EXPECT_EQ(exclusion.patterns, (std::vector<std::string>{"RE:C:file:///s(?s:/.*)/big\\.html"}));
    EXPECT_EQ(exclusion.also, (std::vector<std::string>{"/s/de/big.html"}));
}

// A walk matches a link as written too: a page linked by the very file URL of a page named (a
// "%20" in that name, a blank in its own) is left out by any pattern that leaves out the page
// named, and is named as left out besides; a link the patterns do not match, or one to a page
// named, changes nothing.
TEST(ExclusionOf, APageLinkedByTheFileUrlOfAPageNamedIsNamed) {
    const struct {
        const char* name;
        std::vector<crawl::PagePaths> pages;
        std::vector<std::string> met;
        std::vector<crawl::WrittenLink> links;
        std::vector<std::string> patterns;
        std::vector<std::string> also;
    } cases[] = {
        {"a wildcard",
         {{"/s/a%20b.html"}},
         {"/s/index.html", "/s/a b.html"},
         {{"/s/a b.html", "file:///s/a%20b.html"}},
         {"WC:C:file:///s/a%20b.html"},
         {"/s/a b.html"}},
        {"an expression",
         {{"/s/a%20b*.html"}},
         {"/s/index.html", "/s/a%20bX.html", "/s/a b*.html"},
         {{"/s/a b*.html", "file:///s/a%20b*.html"}, {"/s/a b*.html", "file:///s/./a%20b*.html"}},
         {"RE:C:file:///s/a%20b\\*\\.html"},
         {"/s/a b*.html"}},
        {"links the patterns do not match, and one to a page named",
         {{"/s/a%20b.html"}},
         {"/s/index.html", "/s/c d.html"},
         {{"/s/c d.html", "file:///s/c%20d.html"}, {"/s/a%20b.html", "file:///s/a%2520b.html"}},
         {"WC:C:file:///s/a%20b.html"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const crawl::PageExclusion exclusion = crawl::exclusion_of(c.pages, c.met, "/s", c.links);
        EXPECT_EQ(exclusion.patterns, c.patterns);
        EXPECT_EQ(exclusion.also, c.also);
    }
}

// Pages too many for one pattern are left out by several, each no longer than a pattern may
// be, together leaving out every page and nothing else.
TEST(ExclusionOf, ManyPagesInSeveralPatterns) {
    std::vector<crawl::PagePaths> pages;
    std::vector<std::string> met = {"/s/index.html"};
    const std::string name(60, 'n');
    for (int i = 0; i < 600; ++i) {
        pages.push_back({"/s/p" + std::to_string(i) + "/" + name + std::to_string(i) + ".html"});
        met.push_back("/s/q" + std::to_string(i) + "/" + name + std::to_string(i) + ".html");
    }
    const crawl::PageExclusion exclusion = crawl::exclusion_of(pages, met, "/s");
    ASSERT_GE(exclusion.patterns.size(), 2u);
    EXPECT_TRUE(exclusion.also.empty());
    std::vector<crawl::Pattern> compiled;
    for (const std::string& text : exclusion.patterns) {
        EXPECT_LE(text.size(), crawl::PATTERN_BYTES + 5) << text.substr(0, 40);  // "RE:C:" and the expression
        compiled.push_back(*crawl::compile_pattern(text));
    }
    const auto left_out = [&compiled](const std::string& path) {
        return std::any_of(compiled.begin(), compiled.end(),
                           [&path](const crawl::Pattern& p) { return crawl::leaves_out(p, path, "/s"); });
    };
    for (const crawl::PagePaths& paths : pages) EXPECT_TRUE(left_out(paths.front())) << paths.front();
    for (const std::string& path : met) EXPECT_FALSE(left_out(path)) << path;
}

}  // namespace
