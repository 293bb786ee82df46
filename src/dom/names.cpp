#include "dom/names.hpp"

namespace quorbel::dom {

namespace {

unsigned char lower(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

// <0, 0 or >0 as `key` sorts before, with or after `row`, both folded to lower case.
int compare_folded(std::string_view key, std::string_view row) {
    const std::size_t n = key.size() < row.size() ? key.size() : row.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char a = lower(key[i]);
        const unsigned char b = lower(row[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (key.size() == row.size()) return 0;
    return key.size() < row.size() ? -1 : 1;
}

}  // namespace

std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key) {
    // Signed bounds: the search over [lo, hi] ends when hi falls below lo.
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(table.size()) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const int order = compare_folded(key, table[static_cast<std::size_t>(mid)]);
        if (order == 0) return static_cast<std::uint32_t>(mid + 1);
        if (order < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return 0;
}

}  // namespace quorbel::dom
