/*
 * Packs image maps into one byte stream, then cuts that stream into sealed map table records with
 * a store trace that writes the same bytes. pack_item_lists encodes the slots through
 * append_area_bytes; plan_map_records finds each table again by its length word and groups tables
 * by size; map_records writes every planned record twice, as payload and as trace steps. The sizes
 * planned and the prefixes from append_map_prefix must agree, or map_records stops with an
 * internal error.
 */
#include "sdoc/maps.hpp"

#include <algorithm>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;

// Stops at the first word that does not lie wholly inside the bytes, so the result can be shorter
// than map_count.
std::vector<std::uint32_t> MapStream::map_words() const {
    std::vector<std::uint32_t> words;
    words.reserve(map_count);
    for (std::uint32_t i = 0; i < map_count; ++i) {
        const std::size_t at = std::size_t{4} * i;
        if (!qf::slice(bytes, at, 4)) break;
        words.push_back(qf::get_u32le(bytes, at));
    }
    return words;
}

void append_area_bytes(qf::Bytes& out, const MapArea& area) {
    if (area.shape > 3) return;
    const bool link = area.link_mark != 0;
    out.push_back(static_cast<std::uint8_t>(area.shape + (link ? 0x10 : 0)));
    if (link) qf::put_u32be(out, area.link_number);

    std::size_t count = area.coordinates.size();
    if (area.shape == 3) {
        // Polygon coordinates count in pairs, so an odd last one is dropped. The cap keeps the
        // pair count at 0x7FFF or less, which lets 0x8000 be added below within 16 bits.
        count = std::min<std::size_t>(count & ~std::size_t{1}, 0xFFFE);
        const auto pairs = qf::narrow<std::uint16_t>(count / 2);
        // Below 256 coordinates there are at most 127 pairs, so the single byte has its top bit
        // clear; 256 coordinates make 128 pairs, written as 0x8080.
        if (area.coordinates.size() < 256) {
            out.push_back(qf::narrow<std::uint8_t>(pairs));
        } else {
            qf::put_u16be(out, qf::narrow<std::uint16_t>(0x8000 + pairs));
        }
    }
    if (count == 0) return;

    const std::size_t sign_at = out.size();
    // One sign bit per coordinate, lowest bit first: coordinate 9 uses bit 1 of the second byte.
    // The bytes must start as zero because the loop only sets bits.
    out.resize(sign_at + (count + 7) / 8, 0);
    for (std::size_t j = 0; j < count; ++j) {
        if (area.coordinates[j] & 0x80000000u) out[sign_at + j / 8] |= static_cast<std::uint8_t>(1u << (j % 8));
    }
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t c = area.coordinates[j];
        const std::uint32_t m = (c & 0x7FFF8000u) != 0 ? 0x7FFFu : (c & 0x7FFFu);
        if (m < 128) {
            out.push_back(static_cast<std::uint8_t>(m));
        } else {
            // The high byte goes first, marked by its top bit: 300 is 0x012C and becomes 0x81
            // 0x2C. The clamp to 0x7FFF leaves that bit free.
            out.push_back(static_cast<std::uint8_t>((m >> 8) + 0x80));
            out.push_back(static_cast<std::uint8_t>(m));
        }
    }
}

qf::ConvResult<MapStream> pack_item_lists(const std::vector<std::optional<MapSlot>>& slots) {
    // Absent slots count towards this limit too. It keeps map indexes within the 16 bits
    // map_records writes them in.
    if (slots.size() >= 0xFFFF) return qf::fail_code(E_TOO_MANY_MAPS);
    MapStream stream;
    for (const auto& slot : slots) {
        if (!slot) continue;
        qf::put_u32le(stream.bytes, slot->map_word);
        ++stream.map_count;
    }
    stream.start_offset = 4 * stream.map_count;
    for (const auto& slot : slots) {
        if (!slot) continue;
        const std::size_t length_at = stream.bytes.size();
        qf::put_u32le(stream.bytes, 0);
        for (const auto& area : slot->areas) append_area_bytes(stream.bytes, area);
        const auto length = qf::narrow<std::uint32_t>(stream.bytes.size() - length_at - 4);
        qf::set_u32le(stream.bytes, length_at, length);
    }
    return stream;
}

// A length of 200 becomes 0x80C8. A table over the limit gets the same single zero byte as an
// empty one. The cost computed in plan_map_records must follow any change here.
void append_map_prefix(qf::Bytes& out, std::uint32_t length) {
    if (length <= 127) {
        out.push_back(static_cast<std::uint8_t>(length));
    } else if (length <= MAP_TABLE_LIMIT) {
        qf::put_u16be(out, qf::narrow<std::uint16_t>(0x8000 + length));
    } else {
        out.push_back(0);
    }
}

qf::ConvResult<std::vector<MapRecordPlan>> plan_map_records(const MapStream& stream) {
    std::vector<MapTableSpan> tables;
    std::size_t at = stream.start_offset;
    for (std::uint32_t i = 0; i < stream.map_count; ++i) {
        const auto word = qf::slice(stream.bytes, at, 4);
        // Checks both the length word and the area bytes it announces, so map_records can take its
        // subspan without a check of its own.
        if (!word || !qf::slice(stream.bytes, at + 4, qf::get_u32le(*word, 0))) {
            return qf::refuse(qf::function_name(MAP_RECORDS_WRITER), "a map table past the end of the writer stream +0x1c4");
        }
        const std::uint32_t length = qf::get_u32le(*word, 0);
        tables.push_back({at + 4, length});
        at += std::size_t{4} + length;
    }

    std::vector<MapRecordPlan> plans;
    std::size_t next = 0;
    while (next < tables.size()) {
        MapRecordPlan plan;
        plan.first = qf::narrow<std::uint32_t>(next);
        // Twelve bytes precede the first map: four that the payload leaves out and the eight
        // header bytes map_records starts with.
        std::uint32_t size = 12;
        bool holds_unstored = false;
        for (; next < tables.size(); ++next) {
            const std::uint32_t length = tables[next].length;
            // The first map is taken without a size test, so each pass of the outer loop advances.
            // It cannot break the limit, as it adds at most 0x4000 + 2 bytes.
            const bool first = plan.maps.empty();
            std::uint32_t cost = 0;
            if (length > MAP_TABLE_LIMIT) {
                if (!first && size + 1 > MAP_RECORD_LIMIT) break;
                cost = 1;
                holds_unstored = true;
            } else {
                // The test allows for two prefix bytes even where one is used. At size 31990 a
                // 9-byte table therefore starts a new record, although its cost of 10 would end
                // exactly at 32000.
                if (!first && size + length + 2 > MAP_RECORD_LIMIT) break;
                cost = length + 1 + (length > 127 ? 1 : 0);
            }
            size += cost;
            plan.maps.push_back(tables[next]);
        }
        if (holds_unstored && size == MAP_RECORD_LIMIT) {
            return qf::refuse(qf::function_name(MAP_RECORDS_WRITER),
                              "a map table over 0x4000 bytes in a full 04 11 record: 100ba57e breaks out of the "
                              "copy and the record keeps zeros for its last maps");
        }
        plan.size = size;
        plans.push_back(std::move(plan));
    }
    return plans;
}

qf::ConvResult<MapRecords> map_records(const MapStream& stream) {
    namespace store = qf::store;
    auto plans = plan_map_records(stream);
    if (!plans) return tl::unexpected(std::move(plans.error()));
    MapRecords out;
    out.records.reserve(plans->size());
    for (const auto& plan : *plans) {
        const auto last = qf::narrow<std::uint32_t>(plan.first + plan.maps.size() - 1);
        qf::Bytes payload{0x08, 0x00, 0x00, 0x00};
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(plan.first));
        qf::put_u16be(payload, qf::narrow<std::uint16_t>(last));
        out.trace.push_back(store::CreateOpen{plan.size, 0});
        out.trace.push_back(store::Zero{0, 4, 0});
        out.trace.push_back(store::Write{payload, 4, 0});
        payload.reserve(plan.size - 4);
        for (const auto& map : plan.maps) {
            // Trace offsets count from the start of the record, while payload begins four bytes
            // in. Each offset must be taken before its bytes are appended.
            const auto prefix_at = qf::narrow<std::uint32_t>(4 + payload.size());
            qf::Bytes prefix;
            append_map_prefix(prefix, map.length);
            qf::put_bytes(payload, prefix);
            const auto table_at = qf::narrow<std::uint32_t>(4 + payload.size());
            out.trace.push_back(store::Write{std::move(prefix), prefix_at, 0});
            if (map.length > 0 && map.length <= MAP_TABLE_LIMIT) {
                const qf::ByteView table = qf::ByteView(stream.bytes).subspan(map.offset, map.length);
                qf::put_bytes(payload, table);
                out.trace.push_back(store::Write{qf::Bytes(table.begin(), table.end()), table_at, 0});
            }
        }
        if (payload.size() + 4 != plan.size) qf::internal_error("a map table record of the size it was measured at");
        out.trace.push_back(store::Seal{0, qf::RecordKind::MAP_TABLES, plan.size});
        out.trace.push_back(store::Close{0});
        out.records.push_back(qf::seal_record(qf::RecordKind::MAP_TABLES, payload));
    }
    return out;
}

qf::ConvResult<void> check_map_trace(qf::store::Store& store, const qf::store::Trace& trace,
                                     std::span<const qf::SealedRecord> records, std::uint16_t first_number) {
    return qf::store::check_trace(store, qf::function_name(MAP_RECORDS_WRITER), trace, records, first_number);
}

}  // namespace quorbel::sdoc
