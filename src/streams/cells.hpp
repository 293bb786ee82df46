#pragma once
// The box of a table or table part that the tag handlers write into its cell record: paddings,
// borders and background, alignment and width, from the element's computed style.

#include "conv/walk_state.hpp"
#include "css/engine.hpp"

namespace quorbel::streams {

// Paddings and borders at a fixed font size of 10, the background unless the walk ignores
// backgrounds, the horizontal alignment (text-align 1-4 as 0x10-0x40) and the vertical one
// (baseline, top, middle, bottom as 1-4), and the width: a percentage (at most 100), a plain
// number (at most 255) or a length in points where a pixel counts as a point (at most 0xFFFE).
[[nodiscard]] conv::CellBox cell_box_of(const css::ComputedStyle& style, const conv::PageWalkState& walk);

}  // namespace quorbel::streams
