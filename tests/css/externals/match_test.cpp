/*
 * Checks how an address is matched against an ordered list of specifications: the first one in the
 * list whose prefix fits wins, even if a later prefix is longer. The answer is the winner's
 * position and the number of address bytes to drop. Each case runs through both the plain search
 * and the index, on separate copies of the list, since a match also marks the winner's use_flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "css/externals/match.hpp"
#include "support/bytes.hpp"

namespace {

namespace ext = quorbel::css::externals;
using quorbel::test::bytes_of;

ext::ExternalSpec spec(std::string_view path, std::string_view prefix, std::uint32_t flags = 0) {
    ext::ExternalSpec s;
    s.path = bytes_of(path);
    s.prefix = bytes_of(prefix);
    s.flags = flags;
    return s;
}

TEST(MatchExternal, PrefixesInOrder) {
    const struct {
        const char* name;
        std::vector<ext::ExternalSpec> specs;
        const char* address;
        // The second number counts skipped leading bytes plus the prefix: "../docs/api/x.htm" with
        // "docs/" gives 3 + 5 = 8. With KEEP_PREFIX only the skipped bytes count, so "/docs/x.htm"
        // gives 1.
        std::optional<ext::ExternalMatch> match;
    } cases[] = {
        {"order decides, leading dots and slashes skipped",
         {spec("Docs", "docs/"), spec("Api", "docs/api/")}, "../docs/api/x.htm", ext::ExternalMatch{0, 8}},
        {"back slashes skipped too", {spec("Docs", "docs/")}, ".\\/docs/x.htm", ext::ExternalMatch{0, 8}},
        {"one further slash after a prefix without one", {spec("Docs", "docs")}, "docs/x.htm", ext::ExternalMatch{0, 5}},
        {"no further slash to skip", {spec("Docs", "docs")}, "docsx.htm", ext::ExternalMatch{0, 4}},
        {"only one further slash", {spec("Docs", "docs")}, "docs//x.htm", ext::ExternalMatch{0, 5}},
        {"the prefix kept", {spec("Docs", "docs", ext::KEEP_PREFIX)}, "/docs/x.htm", ext::ExternalMatch{0, 1}},
        {"ASCII case folded", {spec("Docs", "DoCs/")}, "dOcS/x.htm", ext::ExternalMatch{0, 5}},
        {"only ASCII folds", {spec("E", "\xC3\xA9/")}, "\xC3\x89/x.htm", std::nullopt},
        {"the whole prefix needs its flag",
         {spec("A", "docs/"), spec("B", "docs/", ext::WHOLE_PREFIX)}, "docs/", ext::ExternalMatch{1, 5}},
        {"the whole prefix after skipped bytes", {spec("A", "docs/", ext::WHOLE_PREFIX)}, "./docs/", ext::ExternalMatch{0, 7}},
        {"a prefix longer than the rest", {spec("A", "docs/x")}, "./docs/", std::nullopt},
        {"no path, no candidate", {spec("", "docs/"), spec("B", "docs/")}, "docs/x", ext::ExternalMatch{1, 5}},
        {"no prefix, no candidate", {spec("A", "")}, "docs/x", std::nullopt},
        {"only skipped bytes", {spec("A", ".", ext::WHOLE_PREFIX)}, "./\\..", std::nullopt},
        {"empty address", {spec("A", "d")}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto specs = c.specs;
        EXPECT_EQ(ext::match_external(specs, c.address), c.match);
        for (std::size_t i = 0; i < specs.size(); ++i) {
            // Without a match no specification has won, so every flag must still be 0.
            const bool won = c.match && c.match->spec == i;
            EXPECT_EQ(specs[i].use_flags, won ? ext::USE_MATCHED : 0u) << "specification " << i;
        }
        // The index answers the same, use flag included.
        auto indexed = c.specs;
        // A new index for each case, so nothing taken in from another case's list can answer.
        ext::SpecIndex index;
        EXPECT_EQ(index.match(indexed, c.address), c.match);
        for (std::size_t i = 0; i < indexed.size(); ++i) EXPECT_EQ(indexed[i].use_flags, specs[i].use_flags) << i;
    }
}

TEST(MatchExternal, TheIndexTakesInSpecificationsAppendedBetweenMatches) {
    std::vector<ext::ExternalSpec> specs = {spec("A", "http://a.org/docs/")};
    ext::SpecIndex index;
    EXPECT_EQ(index.match(specs, "http://A.org/x.htm"), std::nullopt);
    specs.push_back(spec("Site", "http://a.org/", ext::WHOLE_PREFIX));
    specs.push_back(spec("Later", "HTTP://A.ORG/"));
    EXPECT_EQ(index.match(specs, "http://A.org/x.htm"), (ext::ExternalMatch{1, 13}));
    EXPECT_EQ(index.match(specs, "http://a.org/docs/y.htm"), (ext::ExternalMatch{0, 18}));
    // The address is the whole prefix, which only the specification with WHOLE_PREFIX accepts.
    EXPECT_EQ(index.match(specs, "http://a.org/"), (ext::ExternalMatch{1, 13}));
    specs.erase(specs.begin());  // a shorter list is indexed again
    // Erasing the first entry moves Site to position 0, and the longer docs prefix that gave 18
    // must no longer answer.
    EXPECT_EQ(index.match(specs, "http://a.org/docs/y.htm"), (ext::ExternalMatch{0, 13}));
}

}  // namespace
