#pragma once
// The page list of a document as the writer close hands it to the assembler (where each page
// starts in the text, and its class), and the numbering of the page classes.

#include <cstdint>
#include <span>
#include <vector>

#include "css/builder/records.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::css::cells {

// Where a page starts in the text, and its class (0 or 1; the low byte is the class byte).
struct PageStart {
    std::uint32_t start = 0;
    std::uint32_t flag = 0;
    friend bool operator==(const PageStart&, const PageStart&) = default;
};

// The class numbering of a page list.
struct PageClasses {
    std::vector<std::uint8_t> classes;       // the distinct class bytes, most used first
    std::vector<std::uint32_t> class_index;  // per page, the position of its byte in `classes`
    friend bool operator==(const PageClasses&, const PageClasses&) = default;
};

// The page list: one start per page holding text (start differs from end), in page order,
// with its class (the page flags shifted right by one). Refuses a list of 0xFFFF pages or
// more before looking at any page; then, page by page, a page with a background colour, a
// page flag above 3, and a start that is not below the text length or not above the start
// before it; and last a list without a page holding text. Empty pages are skipped unchecked.
[[nodiscard]] quorbel_format::ConvResult<std::vector<PageStart>> page_records(
    std::span<const builder::PageEntry> pages, std::uint32_t text_length);

// Numbers the class bytes of the pages by how many pages carry each, largest count first;
// equal counts keep the order in which the bytes first appear. This is a stable order on
// purpose: the string pool's ordering of the page property records can differ from it on
// ties, and the writer close compares the two.
[[nodiscard]] PageClasses page_classes(std::span<const PageStart> pages);

}  // namespace quorbel::css::cells
