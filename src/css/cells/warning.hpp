#pragma once
// The warning of a document with more table instances than the reader tells apart: it reads
// an instance's number in 16 bits, so instances past TABLE_INSTANCE_LIMIT take the layout of
// an earlier one. The document is written unchanged.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "css/builder.hpp"

namespace quorbel::css::cells {

inline constexpr std::uint64_t TABLE_INSTANCE_LIMIT = 0x10000;

// The warning text for `count` instances, the first past the limit starting at text position
// `start`, or none up to the limit. It names the page (number from 1) of the last page whose
// start is at most `start` (as signed values; the first page when none is), and that page's
// file: its address as a local path (its fragment cut), else the address itself.
[[nodiscard]] std::optional<std::string> table_limit_warning(std::span<const builder::PageEntry> pages,
                                                             const builder::DocumentBuilder& builder,
                                                             std::uint64_t count, std::uint32_t start);

}  // namespace quorbel::css::cells
