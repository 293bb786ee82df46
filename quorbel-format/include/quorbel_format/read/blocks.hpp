#pragma once
// The preformatted blocks of a dErev document read back from section 7 of record 0.
//
// Section 7 is a run of 04 02 key tables whose second column is raw bytes: row i is a block
// starting at key i, its length the first column's value i. The bytes begin with a big-endian
// u16 n, the size of the entries that follow, 4 bytes per row: a flag byte, the font size, and
// the low bytes of the longest line and of the line count. The extension area follows the n
// bytes and holds, in row order, two bytes for each entry whose flag byte has bit 0x10: the
// high bytes of the longest line and of the line count.

#include <cstdint>
#include <vector>

#include <tl/expected.hpp>

#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/error.hpp"

namespace quorbel_format {

struct PreBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start plus the block's length
    std::uint16_t longest_line = 0;
    std::uint16_t line_count = 0;
    std::uint8_t font_size = 0;
    friend bool operator==(const PreBlock&, const PreBlock&) = default;
};

namespace reader {

// The blocks of the section-7 rows for [start, end) that do not end before `start`, in row
// order; the first fault of the section or of a record its rows name is the answer.
[[nodiscard]] tl::expected<std::vector<PreBlock>, ReadError> preformatted_blocks(const Document& doc,
                                                                                 std::uint32_t start,
                                                                                 std::uint32_t end);

}  // namespace reader

}  // namespace quorbel_format
