/*
 * Checks how a pattern text becomes an anchored regular expression and which links that expression
 * accepts. Tables pair a pattern with links that must match and links that must not; each row is
 * compiled once and the same compiled object is asked about its links. Rejected patterns are
 * checked through the text of their error. The last test calls the wildcard translation directly,
 * with bytes outside UTF-8 and with a NUL.
 */
#include "crawl/patterns.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace crawl = quorbel::crawl;

TEST(CompilePattern, ExpressionsAndMatches) {
    // A prefix is wc or re in any letter case, a colon, flags and a second colon; a c among the
    // flags, as in "xCy", drops (?i). With a single colon, as in "wc:*.gif", the whole text is a
    // wildcard and "wc:" is literal. Prefixed patterns are wrapped in (?:...), since ^a|b$ without
    // the group would anchor each branch at one end only.
    const struct {
        const char* pattern;
        const char* expression;
        std::vector<std::string> matched;
        std::vector<std::string> missed;
    } cases[] = {
        {"WC::*.gif", "(?i)^(?:.*\\.gif)$", {"IMAGES/A.GIF", ".gif"}, {"a.gif.htm", "a.giff"}},
        {"wc:c:*.GIF", "^(?:.*\\.GIF)$", {"a.GIF"}, {"a.gif"}},
        {"wc:xCy:a", "^(?:a)$", {"a"}, {"A"}},
        {"Wc:opts:a?c", "(?i)^(?:a.c)$", {"abc", "A\xC3\xA9" "C"}, {"ac", "abbc"}},
        {"re::^.*/private/", "(?i)^(?:^.*/private/)$", {"/x/PRIVATE/"}, {"/x/private/a.htm"}},
        {"RE:C:[a-z]+\\.htm", "^(?:[a-z]+\\.htm)$", {"page.htm"}, {"Page.htm"}},
        {"re::a|b", "(?i)^(?:a|b)$", {"A", "b"}, {"ab"}},
        {"re::x:y:z", "(?i)^(?:x:y:z)$", {"X:Y:Z"}, {}},
        {"wc:*.gif", "(?i)^wc:.*\\.gif$", {"wc:a.gif"}, {"a.gif"}},
        {"xy::a", "(?i)^xy::a$", {"XY::A"}, {"a"}},
        {"w:c::a", "(?i)^w:c::a$", {"w:c::a"}, {"a"}},
        {"*", "(?i)^.*$", {"", "anything"}, {}},
        {"a-b~c#d.htm", "(?i)^a\\-b\\~c\\#d\\.htm$", {"A-B~C#D.HTM"}, {"a-b~c#dxhtm"}},
        {"\\.+()|[]{}^$&", "(?i)^\\\\\\.\\+\\(\\)\\|\\[\\]\\{\\}\\^\\$\\&$", {"\\.+()|[]{}^$&"}, {}},
        {"\xC3\xA9t\xC3\xA9?", "(?i)^\xC3\xA9t\xC3\xA9.$", {"\xC3\x89T\xC3\x89\xE2\x82\xAC"}, {"\xC3\xA9t\xC3\xA9"}},
        {"", "(?i)^$", {""}, {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto compiled = crawl::compile_pattern(c.pattern);
        ASSERT_TRUE(compiled.has_value()) << compiled.error();
        EXPECT_EQ(compiled->expression(), c.expression);
        for (const std::string& link : c.matched) EXPECT_TRUE(compiled->matches(link)) << link;
        for (const std::string& link : c.missed) EXPECT_FALSE(compiled->matches(link)) << link;
    }
}

TEST(CompilePattern, BadPatternNamesTheText) {
    for (const char* text : {"re::(", "RE:c:a)", "re::[z-a]", "re::\xFF"}) {
        SCOPED_TRACE(text);
        const auto compiled = crawl::compile_pattern(text);
        ASSERT_FALSE(compiled.has_value());
        const std::string start = "bad pattern '" + std::string(text) + "': ";
        // The message shows the byte FF as U+FFFD (EF BF BD), so the start built from the raw text
        // cannot be compared for this pattern.
        if (std::string_view(text) == "re::\xFF") {
            EXPECT_TRUE(compiled.error().starts_with("bad pattern 're::\xEF\xBF\xBD': ")) << compiled.error();
        } else {
            EXPECT_TRUE(compiled.error().starts_with(start)) << compiled.error();
        }
        EXPECT_GT(compiled.error().size(), start.size());
    }
}

// Matching takes time linear in the link, whatever the expression.
TEST(CompilePattern, NestedRepetitionOnALongLink) {
    // A backtracking matcher would try the countless ways of splitting the letters between the two
    // plus signs before giving up on the missing b.
    const auto compiled = crawl::compile_pattern("re::(a+)+b");
    ASSERT_TRUE(compiled.has_value());
    const std::string link(100'000, 'a');
    EXPECT_FALSE(compiled->matches(link));
    EXPECT_TRUE(compiled->matches(link + "b"));
}

// A link holding bytes outside UTF-8 (a page written in windows-1252) is matched all the same:
// "*" and "?" stand for such a byte, and a wildcard that holds one matches it.
TEST(CompilePattern, LinksWithBytesOutsideUtf8) {
    // "?" takes exactly one such byte, so two of them miss "caf?.htm". The class [^/] takes them
    // too but still stops at a slash, which is why "a/\xE9/x" is missed.
    const struct {
        const char* pattern;
        std::vector<std::string> matched;
        std::vector<std::string> missed;
    } cases[] = {
        {"*.htm", {"caf\xE9.htm", "\xFF\xFE.HTM"}, {"caf\xE9.html"}},
        {"caf?.htm", {"caf\xE9.htm"}, {"caf\xE9\xE9.htm"}},
        {"re::[^/]*/x", {"d\xE9j\xE0/x"}, {"a/\xE9/x"}},
        {"wc::x\xFF", {"x\xFF"}, {"x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto compiled = crawl::compile_pattern(c.pattern);
        ASSERT_TRUE(compiled.has_value()) << compiled.error();
        for (const std::string& link : c.matched) EXPECT_TRUE(compiled->matches(link)) << link;
        for (const std::string& link : c.missed) EXPECT_FALSE(compiled->matches(link)) << link;
    }
}

TEST(WildcardRegex, EveryTextCompiles) {
    EXPECT_EQ(crawl::wildcard_regex("a*b?c"), "a.*b.c");
    // Each of the two bad bytes becomes its own U+FFFD; they are not merged into one.
    EXPECT_EQ(crawl::wildcard_regex("bad\xFF\xC3"), "bad\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(crawl::wildcard_regex(std::string("a\0b", 3)), std::string("a\0b", 3));
    // The length 7 is given because a plain literal would end at the NUL. The pattern's FF is
    // turned into U+FFFD, so a link that really holds U+FFFD matches as well.
    const auto compiled = crawl::compile_pattern(std::string("wc::x\0\xFF", 7));
    ASSERT_TRUE(compiled.has_value());
    EXPECT_TRUE(compiled->matches(std::string("x\0\xEF\xBF\xBD", 5)));
}

}  // namespace
