/*
 * Pairs each use count with its index, sorts the pairs in place and inverts the result, so the
 * caller can look up a new number by old index. Counts are cut to 16 bits before sorting, so 70000
 * and 65535 compare as equal.
 */
#include "css/cells.hpp"

#include <algorithm>

namespace quorbel::css::cells {

namespace {

struct Ranked {
    std::size_t index;
    std::uint16_t count;
};

// Shell sort by count, largest first. The gap sequence and the strict comparison decide
// the order among equal counts.
void shell_sort_by_count(std::vector<Ranked>& items) {
    const std::size_t n = items.size();
    std::size_t h = 1;
    // For n = 100, n / 9 is 11, so h grows 1, 4, 13 and the passes use gaps 13, 4, 1. Below nine
    // items only gap 1 runs, a plain insertion sort that keeps equal counts in order.
    if (n >= 9) {
        while (h <= n / 9) h = 3 * h + 1;
    }
    for (;;) {
        if (h < n) {
            for (std::size_t i = h; i < n; ++i) {
                const Ranked t = items[i];
                std::size_t j = i;
                while (j >= h && items[j - h].count < t.count) {
                    items[j] = items[j - h];
                    j -= h;
                }
                items[j] = t;
            }
        }
        if (h < 3) break;
        h /= 3;
    }
}

}  // namespace

std::vector<std::uint64_t> order_by_count(std::span<const std::uint64_t> counts) {
    std::vector<Ranked> items;
    items.reserve(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const auto clamped = static_cast<std::uint16_t>(std::min<std::uint64_t>(counts[i], 0xFFFF));
        items.push_back({i, clamped});
    }
    shell_sort_by_count(items);
    std::vector<std::uint64_t> numbers(counts.size());
    // Inverts the permutation: counts {2, 5, 3} sort to indices 1, 2, 0, which gives numbers {2,
    // 0, 1}.
    for (std::size_t pos = 0; pos < items.size(); ++pos) numbers[items[pos].index] = pos;
    return numbers;
}

}  // namespace quorbel::css::cells
