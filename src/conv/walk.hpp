#pragma once
// The walk of an HTML page's body: every element's `id` becomes an anchor, its style is
// applied at its start and end (streams::element_style) around its tag handler
// (conv::image::handle_tag), and every text node is written into the page text with the
// white-space rules of the page text (conv/text.hpp).

#include <cstddef>
#include <cstdint>
#include <span>

#include "conv/converter.hpp"
#include "css/engine.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv {

// The longest `id` value an anchor is made of.
inline constexpr std::size_t ID_BYTES = 2048;
// Text nodes are written in pieces of at most this many characters.
inline constexpr std::size_t PIECE_8BIT = 512;
inline constexpr std::size_t PIECE_WIDE = 128;

// Walks the body of `page`, styled with `styles` (one per node), in document order: an
// element is entered (its `id` anchor when the page holds `id` attributes, then its style
// start, then its tag handler's start), then its children, then it is left (its tag handler's
// end, then its style end); a text node is written, a wide one as the low 16 bits of each of
// its characters. A page without body writes nothing. Once the body is left, a page whose text
// ends outside a block (the white-space state is not at a line start: the body's end writes no
// line end) leaves its line open, with the body's group, for a page that may follow
// (`Converter::end_open_line`). The first error ends the walk; what was written before stays.
// Refuses an `id` over ID_BYTES bytes ("FUN_1000b3b0").
[[nodiscard]] quorbel_format::ConvResult<void> walk_page(Converter& converter, const dom::Builder& page,
                                                         std::span<const css::NodeStyle> styles, bool has_ids);

}  // namespace quorbel::conv
