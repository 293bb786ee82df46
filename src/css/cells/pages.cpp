/*
 * Checks a document's pages and reduces those holding text to a start and a class. `page_records`
 * first asks `page_count_refusal` about the list's length, then stops at the first page it cannot
 * accept. `background_page` is a separate lookup over the same list, for finding the page behind a
 * background refusal.
 */
#include "css/cells/pages.hpp"

#include <array>
#include <charconv>
#include <string>
#include <utility>

namespace quorbel::css::cells {

namespace qf = quorbel_format;

qf::ConvResult<void> page_count_refusal(std::size_t count, std::size_t most) {
    if (count <= most) return {};
    // Two hex digits per byte hold the largest size_t, so the conversion cannot run out of room.
    std::array<char, 2 * sizeof(std::size_t)> digits{};
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), most, 16);
    return qf::refuse("FUN_100bcef0", "more than 0x" + std::string(digits.data(), written.ptr) +
                                          " page records: the writer fails with 0x85160002");
}

qf::ConvResult<std::vector<PageStart>> page_records(std::span<const builder::PageEntry> pages,
                                                    std::uint32_t text_length) {
    if (auto within = page_count_refusal(pages.size()); !within) return tl::unexpected(std::move(within.error()));
    std::vector<PageStart> out;
    out.reserve(pages.size());
    for (const builder::PageEntry& page : pages) {
        // Skipping comes first, so an empty page may carry flags or a start that would otherwise
        // be refused.
        if (page.start == page.end) continue;
        if (page.flags & builder::PAGE_BACKGROUND) {
            return qf::refuse(BACKGROUND_REFUSAL,
                              "a page background (record +0x1a8 & 1): its colour in the document object is not "
                              "carried, B12");
        }
        if (page.flags > 3) {
            return qf::refuse("FUN_100bcef0",
                              "a page flag other than 1 and 2 (record +0x1a8): no writer of the builder is "
                              "established for it");
        }
        // The first page is held to the text length alone; later ones must also start after the
        // last page kept.
        if (page.start >= text_length || (!out.empty() && page.start <= out.back().start)) {
            return qf::refuse("FUN_100c5030",
                              "a page start that does not grow below the text length: FUN_100c5030 wraps the key "
                              "deltas and FUN_100bd1e0 ends the keys at the text length, which sdoc::run_tables "
                              "writes unchanged, but no vErazO reference exercises such a page");
        }
        // Flags are at most 3 here, so the class is 0 or 1: flags 2 give class 1.
        out.push_back({page.start, page.flags >> 1});
    }
    if (out.empty()) {
        return qf::refuse("FUN_100bd1e0",
                          "no page with text: writer+0x444 = 0, section 1 is not written, where sdoc::assemble "
                          "writes one record");
    }
    return out;
}

// Keep this condition in step with the skip and background tests of `page_records`, or the two
// will name different pages.
std::optional<std::uint32_t> background_page(std::span<const builder::PageEntry> pages) {
    for (const builder::PageEntry& page : pages)
        if (page.start != page.end && (page.flags & builder::PAGE_BACKGROUND) != 0) return page.target;
    return std::nullopt;
}

}  // namespace quorbel::css::cells
