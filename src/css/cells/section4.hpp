#pragma once
// What the writer close computes as the assembler will write it: the object positions of
// section 4 (break marks and images), the test that keyed entries grow strictly, and the
// pooled page property records of the pages with their class bits. The conversion driver
// names them in conv::out (conv/out/section4.hpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/pages.hpp"
#include "quorbel_format/error.hpp"
#include "sdoc/assemble.hpp"
#include "sdoc/class_entries.hpp"

namespace quorbel::css::cells {

// The object positions of section 4, in position order: a break mark of kind 1 to 5 as
// (position, kind), an image reference as (position, 0x10000 + n), n being the 16-bit index of
// its image among `written` (the written images, ascending by key: their stream offsets).
// Break marks come before images at one position. Other break kinds, and images with neither
// key, give nothing. Refuses an image reference whose record key is not searchable (a flagged
// reference, or a key not written) and positions that do not grow strictly.
[[nodiscard]] quorbel_format::ConvResult<std::vector<sdoc::ObjectEntry>> section4_entries(
    const builder::DocumentBuilder& builder, std::span<const sdoc::ImageTableEntry> written);

// Whether some entry's key is not above the key of the entry before it (unsigned).
template <class Entry, class Key>
[[nodiscard]] bool find_non_increasing(std::span<const Entry> entries, Key key) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!(key(entries[i]) > key(entries[i - 1]))) return true;
    }
    return false;
}

// The page property records [6, 2 x class, 0, 0, 0, 0] pooled page by page in a string pool
// whose handles start at 4096 (every page counts one use) and ordered by use: `classes` holds
// the class bit of each pooled record in pool order, `class_index` each page's record number.
// Fails with the code of the pool ordering.
[[nodiscard]] quorbel_format::ConvResult<PageClasses> intern_page_properties(
    std::span<const PageStart> pages);

}  // namespace quorbel::css::cells
