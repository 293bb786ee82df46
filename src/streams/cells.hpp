#pragma once
// The box of a table or table part that the tag handlers write into its cell record: paddings,
// borders and background, alignment and width, from the element's computed style; and what a
// table cell takes from the table stream: the background of its row's format and the alignment
// of its column or row group.

#include <cstdint>

#include "css/builder.hpp"
#include "css/engine.hpp"
#include "quorbel_format/error.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::streams {

// Paddings and borders at a fixed font size of 10, the background unless the walk ignores
// backgrounds, the horizontal alignment (text-align 1-4 as 0x10-0x40) and the vertical one
// (baseline, top, middle, bottom as 1-4), and the width: a percentage (at most 100), a plain
// number (at most 255) or a length in points where a pixel counts as a point (at most 0xFFFE).
[[nodiscard]] conv::CellBox cell_box_of(const css::ComputedStyle& style, const conv::PageWalkState& walk);

// The background a table cell without one of its own takes from the format of the row record
// at the walk's cell offset (made the pending row first): box flag 2 and the colour in the
// walk's cell box when that format has a background. Nothing without both offsets.
[[nodiscard]] quorbel_format::ConvResult<void> cell_background(conv::PageWalkState& walk,
                                                               css::builder::DocumentBuilder& builder);

// The horizontal alignment nibble (0x10 left, 0x20 right, 0x30 centre, 0x40 justify, or 0) a
// table cell inherits: its column is the one after the cell the next cell of its row follows;
// when that column lies below the table's column count, the column item covering it (walked by
// spans) gives its format's nibble; when that gives none, the format of the table's row group
// being filled does. Nothing (0) without both offsets. Refused when a record lies outside the
// table stream or a format number outside the cell-format table; a failing write-back of a
// pending record answers 0x8007000B.
[[nodiscard]] quorbel_format::ConvResult<std::uint8_t> inherited_alignment(const conv::PageWalkState& walk,
                                                                           css::builder::DocumentBuilder& builder);

}  // namespace quorbel::streams
