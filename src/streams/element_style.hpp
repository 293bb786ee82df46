#pragma once
// The style handler of the page walk: what the start and the end of a styled element do to the
// document builder's formatting, and which elements have the handler.

#include <cstdint>
#include <span>

#include "css/builder.hpp"
#include "css/engine.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"
#include "streams/walk_state.hpp"

namespace quorbel::streams {

// Whether the page walk calls element_style for elements of the tag code (0 to 113).
[[nodiscard]] bool has_style_handler(std::uint32_t tag);

// The start (`end` false) or the end (`end` true) of element `element` of `page` with the tag
// code, under the element styles that the engine's cascade gave the page (one per node).
//
// The end of an element other than `br` ends it (element_end) without looking at its style.
// Otherwise the element's style must be valid (styled, a handle of the engine's style table,
// and a parent area whose slot count word is 80): it is copied into the engine's parent area,
// and its font-family list read from the engine's stream A. A `br` whose `display` is
// `inline` then does nothing. Else the walk's tag becomes the tag code, and the end of a `br`
// ends it; a start runs, by `display` (slot 21 of kind 14): the inline start for `inline`, the
// block start for `block`, `list-item` and `table-caption`, the table-part start for `table`
// and the table parts, the plain start for everything else.
//
// Answers the refusal FUN_10022e30 for no valid style (and for every inconsistent builder
// record met), the refusal FUN_10021a80 for a font-family list that stream A does not hold
// (nothing is pushed then), and the result codes of the starts and the end. What was done
// before a failure stays done.
[[nodiscard]] quorbel_format::ConvResult<void> element_style(conv::PageWalkState& walk,
                                                             css::builder::DocumentBuilder& builder,
                                                             css::RuleEngine& engine, const dom::Builder& page,
                                                             std::span<const css::NodeStyle> styles,
                                                             std::uint32_t element, std::uint32_t tag, bool end);

}  // namespace quorbel::streams
