// Wildcards of link patterns against the backtracking search they replace.

#include "css/builder/patterns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "quorbel_format/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel_format::as_bytes;

// Folds the letters A to Z only, whatever the locale, so @ and [ stay as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The search the converter runs: each segment between "*" is looked for from the end of the
// previous one; when one is missing, the previous segment is tried again one byte after its
// last place; when the first has no further place, there is no match.
bool backtracking(std::string_view pattern, bool keep_case, std::string_view address) {
    std::vector<std::string_view> segments;
    for (std::size_t i = 0; i < pattern.size();) {
        const std::size_t end = std::min(pattern.find('*', i), pattern.size());
        // Empty segments are dropped, so ** works like *. A pattern that is empty or all stars has
        // no segments and matches every address.
        if (end > i) segments.push_back(pattern.substr(i, end - i));
        i = end + 1;
    }
    auto fits = [&](std::string_view segment, std::size_t at) {
        if (at + segment.size() > address.size()) return false;
        for (std::size_t k = 0; k < segment.size(); ++k) {
            const char p = segment[k];
            const char a = address[at + k];
            // A ? is special only in the pattern; in the address it is an ordinary byte.
            if (p != '?' && p != a && (keep_case || lower(p) != lower(a))) return false;
        }
        return true;
    };
    auto find = [&](std::string_view segment, std::size_t from) -> std::optional<std::size_t> {
        for (std::size_t at = from; at <= address.size(); ++at) {
            if (fits(segment, at)) return at;
        }
        return std::nullopt;
    };

    std::vector<std::size_t> places;
    std::size_t from = 0;
    // The next segment to place is number places.size(), looked for from `from`. With ab*a on abb,
    // ab lands at 0 and no a follows from 2. The search goes back to look for ab from 1, finds
    // none and answers false.
    while (places.size() < segments.size()) {
        if (const auto at = find(segments[places.size()], from)) {
            places.push_back(*at);
            from = *at + segments[places.size() - 1].size();
        } else if (places.empty()) {
            return false;
        } else {
            // The last place has to be read before it is dropped.
            from = places.back() + 1;
            places.pop_back();
        }
    }
    return true;
}

TEST(Wildcard, AnswersAsTheBacktrackingSearch) {
    // The fixed seed and the plain remainders give the same cases on every platform, so a failure
    // can be repeated.
    std::mt19937 random(24);
    const std::string pattern_bytes = "ab?*A";
    const std::string address_bytes = "abAB?x";
    // Lengths start at 0, so empty patterns come up too. match_wildcard has to match them,
    // although the filter lets WC:: match nothing.
    auto draw = [&](const std::string& from, std::size_t most) {
        std::string out(random() % (most + 1), ' ');
        for (char& c : out) c = from[random() % from.size()];
        return out;
    };
    int matches = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string pattern = draw(pattern_bytes, 7);
        const std::string address = draw(address_bytes, 12);
        for (const bool keep_case : {false, true}) {
            const bool expected = backtracking(pattern, keep_case, address);
            matches += expected ? 1 : 0;
            ASSERT_EQ(b::match_wildcard(as_bytes(pattern), keep_case, as_bytes(address)), expected)
                << "pattern " << pattern << " address " << address << " keep case " << keep_case;
        }
    }
    // Both answers are well represented.
    EXPECT_GT(matches, 8000);
    // The 20000 pairs run in both case modes, so the bounds are a fifth and four fifths of 40000
    // answers.
    EXPECT_LT(matches, 32000);
}

TEST(Wildcard, ManySegmentsAgainstALongRunOfOneByte) {
    const std::string address(32000, 'a');
    // Only match_wildcard is run here: trying again from every place would go through about
    // 32000^5 / 120 placements of the five a segments before giving up on b.
    EXPECT_FALSE(b::match_wildcard(as_bytes("*a*a*a*a*a*b"), false, as_bytes(address)));
    EXPECT_TRUE(b::match_wildcard(as_bytes("*a*A*a*a*a*a"), false, as_bytes(address)));
    EXPECT_FALSE(b::match_wildcard(as_bytes("*a*A*a*a*a*a"), true, as_bytes(address)));
    EXPECT_TRUE(b::match_wildcard(as_bytes("a?a?*?a?a"), true, as_bytes(address)));
}

}  // namespace
