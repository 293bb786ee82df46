#pragma once
// The page list of a document as the writer close hands it to the assembler: where each page
// starts in the text, and its class (`PageStart`, sdoc/spans.hpp; the numbering of the page
// classes, `page_classes`, is in sdoc/class_entries.hpp).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "css/builder/records.hpp"
#include "quorbel_format/error.hpp"
#include "sdoc/spans.hpp"

namespace quorbel::css::cells {

using PageStart = sdoc::PageStart;

// The most pages a document holds: a list of more is refused.
inline constexpr std::size_t MAX_PAGES = 0xFFFE;

// The refusal of a document of `count` pages, more than `most` (MAX_PAGES but where a test
// lowers it): "more than {most, in hex} page records". The count grows page by page, so the
// page loop asks after each page, and the page list asks once more when every page is in.
[[nodiscard]] quorbel_format::ConvResult<void> page_count_refusal(std::size_t count, std::size_t most = MAX_PAGES);

// The page list: one start per page holding text (start differs from end), in page order,
// with its class (the page flags shifted right by one). Refuses a list of more than MAX_PAGES
// pages (`page_count_refusal`) before looking at any page; then, page by page, a page with a background colour, a
// page flag above 3, and a start that is not below the text length or not above the start
// before it; and last a list without a page holding text. Empty pages are skipped unchecked.
[[nodiscard]] quorbel_format::ConvResult<std::vector<PageStart>> page_records(
    std::span<const builder::PageEntry> pages, std::uint32_t text_length);

// The function a refusal of a page background names (a page holding text with the flag
// PAGE_BACKGROUND).
inline constexpr std::string_view BACKGROUND_REFUSAL = "FUN_1001bd70";

// The link target of the first page holding text that has a background colour: the page
// `page_records` refuses with BACKGROUND_REFUSAL. None when no such page.
[[nodiscard]] std::optional<std::uint32_t> background_page(std::span<const builder::PageEntry> pages);

}  // namespace quorbel::css::cells
