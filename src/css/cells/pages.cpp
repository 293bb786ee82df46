#include "css/cells/pages.hpp"

#include <algorithm>
#include <array>

namespace quorbel::css::cells {

PageClasses page_classes(std::span<const PageStart> pages) {
    std::array<std::size_t, 256> counts{};
    PageClasses out;
    for (const PageStart& p : pages) {
        const auto byte = static_cast<std::uint8_t>(p.flag);
        if (counts[byte]++ == 0) out.classes.push_back(byte);
    }
    std::stable_sort(out.classes.begin(), out.classes.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
    std::array<std::uint32_t, 256> index_of{};
    for (std::size_t i = 0; i < out.classes.size(); ++i) index_of[out.classes[i]] = static_cast<std::uint32_t>(i);
    out.class_index.reserve(pages.size());
    for (const PageStart& p : pages) out.class_index.push_back(index_of[static_cast<std::uint8_t>(p.flag)]);
    return out;
}

}  // namespace quorbel::css::cells
