#pragma once
// The client-side image maps of an HTML page (its `map` elements with their `area` and `a`
// children), read before the page's body is walked: each map's name becomes one of the page's
// map names, each area with coordinates an area of the builder's pending map, and the map is
// ended in the builder, where equal maps are shared.

#include <cstdint>
#include <string_view>
#include <vector>

#include "conv/converter.hpp"
#include "css/builder.hpp"
#include "dom/tree.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::image {

// The bit of a coordinate written as a percentage.
inline constexpr std::uint32_t COORD_PERCENT = 0x80000000u;

// The coordinates of a `coords` value: per value, white space (bytes 9 to 13 and 32) skipped,
// decimal digits (none read as 0; 32-bit, wrapping), white space, an optional '%' (COORD_PERCENT)
// and white space; then the end of the value ends the list and a ',' starts the next value (a
// ',' at the very end adds nothing). Any other byte after the first value ends the list empty;
// after a later value it is the refusal "FUN_1000a050".
[[nodiscard]] quorbel_format::ConvResult<std::vector<std::uint32_t>> read_coords(std::string_view value);

// Reads the maps under `map_root` of the page tree, in order. A map's first `name` (one leading
// '#' dropped; a map without one, or with an empty one, is passed over) is added to the open
// page's map names; a name the page has already passes its map over, areas and all. A map
// still pending in the builder is ended first. Each `area` or `a` child with attributes gives an
// area: its shape (`shape` circle, default, poly or rect; a rectangle when none is recognised),
// its last `coords` and its first `href`, resolved against the page address with the
// document's ExternalDocuments specifications (an empty address is the page URL; `nohref`
// drops the link); areas without `coords` or without a coordinate are left out. Values over
// 0x800 bytes refuse the page; so do builder answers of -1, with the function of their step.
[[nodiscard]] quorbel_format::ConvResult<void> image_map(css::builder::DocumentBuilder& builder,
                                                         const dom::Builder& page, std::uint32_t map_root,
                                                         const PageAddress& address);

}  // namespace quorbel::conv::image
