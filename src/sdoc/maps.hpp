#pragma once
// Client-side image maps: the map stream the writer close hands to the assembler, and the
// map table records (kind 0x11) that the assembler cuts from it.

#include <cstdint>
#include <optional>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel::sdoc {

// One area of a map. Shapes: 0 default, 1 rectangle, 2 circle, 3 polygon; other shapes are
// left out of the map table. A non-zero link mark makes the area a link to `link_number`.
// Coordinates keep a sign flag in bit 31 and the magnitude in bits 0-14.
struct MapArea {
    std::uint16_t shape = 0;
    std::uint32_t link_mark = 0;
    std::uint32_t link_number = 0;
    std::vector<std::uint32_t> coordinates;
};

// A present map: its map word and its areas.
struct MapSlot {
    std::uint32_t map_word = 0;
    std::vector<MapArea> areas;
};

// The packed maps: one little-endian map word per present slot, then per present slot a
// little-endian length and that many area bytes (the map table). `start_offset` is where
// the first length word lies; a map's index is its rank among the present slots.
struct MapStream {
    quorbel_format::Bytes bytes;
    std::uint32_t start_offset = 0;
    std::uint32_t map_count = 0;

    // The leading map words, in map order.
    [[nodiscard]] std::vector<std::uint32_t> map_words() const;
};

// The map stream cannot index this many slots.
inline constexpr std::uint32_t E_TOO_MANY_MAPS = 0x8516000Eu;

// Appends the area bytes of one area (nothing for a shape above 3).
void append_area_bytes(quorbel_format::Bytes& out, const MapArea& area);

// Packs the slots into the map stream; absent slots are skipped. 0xFFFF slots or more
// answer E_TOO_MANY_MAPS.
[[nodiscard]] quorbel_format::ConvResult<MapStream> pack_item_lists(
    const std::vector<std::optional<MapSlot>>& slots);

}  // namespace quorbel::sdoc
