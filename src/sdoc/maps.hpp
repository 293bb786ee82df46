#pragma once
// Client-side image maps: the map stream the writer close hands to the assembler, and the
// map table records (kind 0x11) that the assembler cuts from it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"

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

// The converter function whose map table records these are.
inline constexpr std::uint32_t MAP_RECORDS_WRITER = 0x100ba2e0;

// Records hold at most this many bytes, seal included.
inline constexpr std::uint32_t MAP_RECORD_LIMIT = 32000;
// A map table longer than this is not stored: its length prefix is a single zero byte.
inline constexpr std::uint32_t MAP_TABLE_LIMIT = 0x4000;

// Where one map table lies in the stream.
struct MapTableSpan {
    std::size_t offset = 0;  // of its first area byte
    std::uint32_t length = 0;
};

// The maps of one record: [first, first + maps.size()), and its length seal included.
struct MapRecordPlan {
    std::uint32_t first = 0;
    std::vector<MapTableSpan> maps;
    std::uint32_t size = 0;
};

// Finds the map tables in the stream and cuts them into records. Refuses a map table that
// lies past the end of the stream, and a full record that holds a map table too long to
// be stored.
[[nodiscard]] quorbel_format::ConvResult<std::vector<MapRecordPlan>> plan_map_records(const MapStream& stream);

// The length prefix of a map table of `length` bytes.
void append_map_prefix(quorbel_format::Bytes& out, std::uint32_t length);

// The map table records (kind 0x11) of a stream and their store trace.
struct MapRecords {
    std::vector<quorbel_format::SealedRecord> records;
    quorbel_format::store::Trace trace;
};

// Cuts the stream's maps into records: 08 00 00 00, the first and last map index, then
// per map its length prefix and map table. Refusals as for `plan_map_records`.
[[nodiscard]] quorbel_format::ConvResult<MapRecords> map_records(const MapStream& stream);

// Replays the map records' trace and checks it creates the records, numbered from
// `first_number` on.
[[nodiscard]] quorbel_format::ConvResult<void> check_map_trace(quorbel_format::store::Store& store,
                                                               const quorbel_format::store::Trace& trace,
                                                               std::span<const quorbel_format::SealedRecord> records,
                                                               std::uint16_t first_number);

}  // namespace quorbel::sdoc
