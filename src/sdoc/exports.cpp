/*
 * Turns the flat name map into per-page export lists in two passes. The first sorts anchor keys
 * into one bucket per page; the second walks the pages in order, looks up each page's own key and
 * attaches its bucket. Anchors of a page without a page key are therefore dropped.
 */
#include "sdoc/exports.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "quorbel_format/decimal.hpp"

namespace quorbel::sdoc {

namespace {

using quorbel_format::names::ExportedAnchor;
using quorbel_format::names::ExportedPage;

// The page index of "p{digits}:..." when the digits are the canonical decimal form of an
// index below `page_count` (no sign, no leading zero).
std::optional<std::size_t> page_index(std::string_view digits, std::size_t page_count) {
    // Gives each index a single spelling: "p01:x" is refused, so it cannot land beside "p1:x". A
    // lone "0" passes.
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    const auto index = quorbel_format::parse_decimal(digits);
    if (!index || *index >= page_count) return std::nullopt;
    return static_cast<std::size_t>(*index);
}

std::string page_key(std::size_t index) {
    std::string key = "p";
    key += std::to_string(index);
    key += ':';
    return key;
}

}  // namespace

std::vector<ExportedPage> export_lists(std::span<const std::string> page_names, const NameMap& name_map) {
    std::vector<ExportedPage> out;
    if (name_map.empty() || page_names.empty()) return out;

    std::vector<std::vector<ExportedAnchor>> anchors(page_names.size());
    // The map is ordered, so the keys beginning with 'p' are contiguous and the loop can stop at
    // the first other key.
    for (auto it = name_map.lower_bound("p"); it != name_map.end() && it->first.starts_with('p'); ++it) {
        const std::string_view key = it->first;
        const std::size_t colon = key.find(':', 1);
        // Skips page keys, which end at the colon. "p3:" stops here, while "p3:top" gives page 3
        // and the anchor "top". The first colon splits, so an anchor name may contain more of
        // them.
        if (colon == std::string_view::npos || colon + 1 >= key.size()) continue;
        const auto index = page_index(key.substr(1, colon - 1), page_names.size());
        if (!index) continue;
        anchors[*index].push_back(ExportedAnchor{std::string(key.substr(colon + 1)), it->second});
    }

    for (std::size_t i = 0; i < page_names.size(); ++i) {
        const auto page = name_map.find(page_key(i));
        if (page == name_map.end()) continue;
        auto& list = anchors[i];
        std::sort(list.begin(), list.end(), [](const ExportedAnchor& a, const ExportedAnchor& b) {
            const int order = std::string_view(a.name).compare(b.name);
            return order != 0 ? order < 0 : a.value < b.value;
        });
        out.push_back(ExportedPage{page_names[i], page->second, std::move(list)});
    }
    return out;
}

}  // namespace quorbel::sdoc
