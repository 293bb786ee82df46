#pragma once
// The links of a finished document as the writer close hands them on: one resolution rule per
// link (which also decides the link kinds this engine refuses), the areas of the kept image
// maps with their resolved targets, and the link list in text order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "sdoc/maps.hpp"
#include "sdoc/spans.hpp"

namespace quorbel::css::cells {

// Link kinds: the kind is bits 16-30 of the kind word.
inline constexpr std::uint32_t LINK_KIND_PLAIN = 0;
inline constexpr std::uint32_t LINK_KIND_NAME = 0x50000;     // a name resolved by the finish
inline constexpr std::uint32_t LINK_KIND_AREA = 0x60000;     // an area of an image map (+ its index)
inline constexpr std::uint32_t LINK_KIND_MAP = 0x70000;      // an image's reference to its map
inline constexpr std::uint32_t LINK_KIND_MASK = 0x7FFF0000;
// The target bit of a name link over a non-empty range, and the targets of kept maps.
inline constexpr std::uint32_t TARGET_RANGE = 0x40000000;
inline constexpr std::uint32_t TARGET_MAP = 0x7FF10000;

struct ResolvedLink {
    std::uint32_t kind_word = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t target = 0;
    friend bool operator==(const ResolvedLink&, const ResolvedLink&) = default;
};

// Resolves link number `number`. A link of a page is kind 0 with its own range and target; a
// link resolved by the finish (no target index) takes its kind word from the fragment field;
// a link without a page takes it from its end field, a map reference spanning one position.
// A name link over a non-empty range gets TARGET_RANGE; a map reference becomes TARGET_MAP + p
// for the map at 0-based position p of `map_keys` (ascending keys, searched by halving), or
// NONE when it is not there or p is 0x10000 or more. Refuses kinds 2 and 4; a number past the
// links fails with 0xFFFFFFFF.
[[nodiscard]] quorbel_format::ConvResult<ResolvedLink> resolve_link(const builder::DocumentBuilder& builder,
                                                                    std::span<const std::uint32_t> map_keys,
                                                                    std::uint32_t number);

// The builder's maps in order: a kept map (use count not 0) as its key and its areas, each
// with its shape and coordinates and, when it has a link, the resolved target (resolved
// against the keys of the kept maps); an unlinked area keeps the target of the last linked
// area before it, or 0. Areas past the map's link list are dropped. A map not kept is absent.
// The first refusal or failure of a resolution ends the walk with it.
[[nodiscard]] quorbel_format::ConvResult<std::vector<std::optional<sdoc::MapSlot>>> map_areas(
    const builder::DocumentBuilder& builder);

// The links of kinds 0, 5 and 7 in link order as spans (start, end - start, target), resolved
// against `map_keys` (the map words of the packed image maps). Links of kinds 0 and 5 over an
// empty range are skipped; one whose target was never resolved (NONE) is refused; map
// references are kept whatever their target. Refuses starts that do not grow strictly.
[[nodiscard]] quorbel_format::ConvResult<std::vector<sdoc::LinkSpan>> link_list(
    const builder::DocumentBuilder& builder, std::span<const std::uint32_t> map_keys);

}  // namespace quorbel::css::cells
