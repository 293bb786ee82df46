/*
 * Checks first_occurrences, which looks up a list of names in one text and answers an offset for
 * each, or npos. A table pins down the edge cases by hand, and a random test compares the answers
 * with a plain find for each name.
 */
#include "text/search.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using quorbel::text::first_occurrences;
constexpr std::size_t NPOS = std::string_view::npos;

TEST(FirstOccurrences, Cases) {
    // found holds one offset per name, in the order of names. Offsets count from the start of the
    // haystack, not from `from`: in "a.htm b.htm a.htm" with from 1, a.htm is at 12, not 11.
    struct Case {
        const char* name;
        std::string haystack;
        std::size_t from;
        std::vector<std::string> names;
        std::vector<std::size_t> found;
    };
    const std::vector<Case> cases = {
        {"each name at its first place", "a.htm b.htm a.htm", 0, {"b.htm", "a.htm"}, {6, 0}},
        {"from skips what stands before", "a.htm b.htm a.htm", 1, {"a.htm"}, {12}},
        {"a name inside another", "xba.htm", 0, {"ba.htm", "a.htm", "xba.htm"}, {1, 2, 0}},
        // The suffix a.htm was found at 1 with ba.htm; the later xa.htm must not hide it.
        {"a suffix found before the longer name", "ba.htm xa.htm", 0, {"xa.htm", "a.htm"}, {7, 1}},
        {"a suffix found only after", "a.htm ba.htm", 0, {"ba.htm", "a.htm"}, {6, 0}},
        {"repeated names share the place", "zz q.htm", 0, {"q.htm", "q.htm"}, {3, 3}},
        {"empty and missing names", "abc", 0, {"", "d"}, {NPOS, NPOS}},
        {"overlapping", "aaab", 0, {"aab", "ab", "aaa"}, {1, 2, 0}},
        {"from at the end", "abc", 3, {"c"}, {NPOS}},
        {"from past the end", "abc", 9, {"a"}, {NPOS}},
        {"bytes over 0x7F", "\xC3\xA9t\xC3\xA9.htm", 0, {"\xA9.htm"}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_occurrences(c.haystack, c.from, c.names), c.found);
    }
}

// Against one find per name on texts of a small alphabet, where names often share their
// ends and stand inside each other.
TEST(FirstOccurrences, AgreesWithFindOneByOne) {
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 random(7);
    const auto text_of = [&](std::size_t length) {
        std::string s;
        for (std::size_t i = 0; i < length; ++i) s.push_back(static_cast<char>('a' + random() % 3));
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        const std::string haystack = text_of(random() % 60);
        std::vector<std::string> names;
        // Up to 11 names of 0 to 5 letters, so empty and repeated names turn up too.
        for (std::size_t n = random() % 12; n > 0; --n) names.push_back(text_of(random() % 6));
        // Reaches from 0 to one past the haystack's size, so both the end and a start beyond it
        // are tried.
        const std::size_t from = random() % (haystack.size() + 2);
        std::vector<std::size_t> expected;
        // The empty name needs its own case: find would answer `from` for it, where
        // first_occurrences is expected to answer npos.
        for (const std::string& name : names)
            expected.push_back(name.empty() || from > haystack.size() ? NPOS
                                                                       : std::string_view(haystack).find(name, from));
        ASSERT_EQ(first_occurrences(haystack, from, names), expected) << haystack << " from " << from;
    }
}

}  // namespace
