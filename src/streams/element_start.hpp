#pragma once
// The starts of a styled element: the plain, inline and block starts, and the start of a table
// or table part, each with the style level it pushes.

#include <cstdint>
#include <span>

#include "css/builder.hpp"
#include "css/engine.hpp"
#include "quorbel_format/error.hpp"
#include "streams/character.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::streams {

// Pushes copies of the current paragraph and character formats with level flags 0, so that
// the element's end restores the same formatting.
[[nodiscard]] quorbel_format::ConvResult<void> plain_start(css::builder::DocumentBuilder& builder);

// Pushes the character format of the style (the link style while the walk is in a link,
// which an `a` with `href` begins) with the text-transform level flags; with a first-line
// indent pending outside a pushed block, a copy of the current paragraph format without the
// indent goes with it.
[[nodiscard]] quorbel_format::ConvResult<void> inline_start(conv::PageWalkState& walk,
                                                            css::builder::DocumentBuilder& builder,
                                                            const css::ComputedStyle& style,
                                                            std::span<const FamilyItem> families, bool has_href);

// Display codes (kind 14 of slot 21) that choose a start.
inline constexpr std::uint32_t DISPLAY_INLINE = 1;
inline constexpr std::uint32_t DISPLAY_BLOCK = 2;
inline constexpr std::uint32_t DISPLAY_LIST_ITEM = 3;
inline constexpr std::uint32_t DISPLAY_TABLE = 7;
inline constexpr std::uint32_t DISPLAY_ROW_GROUP = 9;  // table-row-group, the first table part
inline constexpr std::uint32_t DISPLAY_ROW = 12;
inline constexpr std::uint32_t DISPLAY_CELL = 15;      // table-cell, the last table part
inline constexpr std::uint32_t DISPLAY_CAPTION = 16;

// The start of a block (`display` block, list-item, table-caption, and table and the table
// parts after their cell box), on a new line: a paragraph format built from the style over the
// current one (margins and paddings cumulative, the background inherited but by a caption,
// widths, indent, alignment, the cell's inherited alignment and the rules of a ruled table,
// the list and rule flags) is pushed with the character format, as a block level (a
// preformatted one for `white-space: pre` unless the walk keeps preformatting off), and a
// group opens (kind 2 for a `caption`). The walk's tag is the element's.
[[nodiscard]] quorbel_format::ConvResult<void> block_start(conv::PageWalkState& walk,
                                                           css::builder::DocumentBuilder& builder,
                                                           const css::ComputedStyle& style,
                                                           std::span<const FamilyItem> families, std::uint32_t display);

// The start of a table or table part (`display` table or 9-15): the walk's cell box is built
// afresh from the style (a table cell without a background takes its row's), then the block
// start follows.
[[nodiscard]] quorbel_format::ConvResult<void> table_part_start(conv::PageWalkState& walk,
                                                                css::builder::DocumentBuilder& builder,
                                                                const css::ComputedStyle& style,
                                                                std::span<const FamilyItem> families,
                                                                std::uint32_t display);

}  // namespace quorbel::streams
