#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "css/cells.hpp"

namespace cells = quorbel::css::cells;
using Numbers = std::vector<std::uint64_t>;

TEST(OrderByCount, NumbersOfKnownOrders) {
    struct Case {
        const char* name;
        Numbers counts;
        Numbers numbers;
    };
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {5}, {0}},
        // Ordered 8, 1, 2, 3, 0, 5, 6, 7, 4: the gap-4 pass moves entries 0 and 4.
        {"nine, last largest", {0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 1, 2, 3, 8, 5, 6, 7, 0}},
        // Ordered 1, 3, 5, 7, 0, 2, 4, 6, 8.
        {"alternating", {1, 2, 1, 2, 1, 2, 1, 2, 1}, {4, 0, 5, 1, 6, 2, 7, 3, 8}},
        {"eight equal keep order", {3, 3, 3, 3, 3, 3, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"eight, ties stay in order", {1, 2, 1, 2, 1, 2, 1, 2}, {4, 0, 5, 1, 6, 2, 7, 3}},
        {"clamped counts tie", {65535, 70000}, {0, 1}},
        {"clamped counts tie reversed", {70000, 65535}, {0, 1}},
        {"smaller then larger", {2, 3}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cells::order_by_count(c.counts), c.numbers);
    }
}

TEST(OrderByCount, LargeListsAreAPermutationByDescendingCount) {
    for (std::size_t n : {9u, 35u, 36u, 117u, 360u, 2000u}) {
        SCOPED_TRACE(n);
        Numbers counts(n);
        for (std::size_t i = 0; i < n; ++i) counts[i] = (i * 7919) % 13;
        const auto numbers = cells::order_by_count(counts);
        Numbers by_position(n, UINT64_MAX);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_LT(numbers[i], n);
            ASSERT_EQ(by_position[numbers[i]], UINT64_MAX);
            by_position[numbers[i]] = counts[i];
        }
        for (std::size_t k = 1; k < n; ++k) EXPECT_GE(by_position[k - 1], by_position[k]);
    }
}
