#include "dom/names.hpp"

#include "text.hpp"

namespace quorbel::dom {

std::uint32_t find_name(std::span<const std::string_view> table, std::string_view key) {
    // Signed bounds: the search over [lo, hi] ends when hi falls below lo.
    std::int64_t lo = 0;
    std::int64_t hi = static_cast<std::int64_t>(table.size()) - 1;
    while (lo <= hi) {
        const std::int64_t mid = (lo + hi) / 2;
        const int order = text::compare_ascii_folded(key, table[static_cast<std::size_t>(mid)]);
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
