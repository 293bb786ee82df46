#pragma once
// The plain and inline starts of a styled element: the style level they push.

#include <cstdint>
#include <span>

#include "conv/walk_state.hpp"
#include "css/builder.hpp"
#include "css/engine.hpp"
#include "quorbel_format/error.hpp"
#include "streams/character.hpp"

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

}  // namespace quorbel::streams
