/*
 * Checks how map areas turn into bytes, how lists of them become one packed stream, and how that
 * stream is cut into records of at most 32000 bytes. The tests follow the data in that order, and
 * the later ones build streams by hand so that cuts can be tried at exact byte counts. Expected
 * sizes rest on a 12-byte record head plus a length prefix for each map. Where a trace is replayed
 * into a store, it has to create the same records under the expected numbers.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sdoc/maps.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

std::string area_hex(const sdoc::MapArea& area) {
    qf::Bytes out;
    sdoc::append_area_bytes(out, area);
    return to_hex(out);
}

}  // namespace

TEST(MapAreaBytes, KnownAreas) {
    struct Case {
        const char* name;
        sdoc::MapArea area;
        const char* bytes;
    };
    // The first byte is the shape, plus 0x10 when the second field is not zero; the link value
    // follows only then, high byte first. Next come sign bits, lowest bit first, then magnitudes:
    // up to 127 in one byte, above that as 0x8000 plus the number, so 300 is 81 2C. One too large
    // for 15 bits becomes FF FF. Shape 3 puts a count of pairs before the signs and drops an odd
    // last coordinate, so nine coordinates give count 04 and the single sign byte 80.
    const Case cases[] = {
        {"linked rectangle", {1, 1, 5, {0, 0, 10, 20}}, "11 00 00 00 05 00 00 00 0A 14"},
        {"default area, no link", {0, 0, 9, {}}, "00"},
        {"coordinate 300", {2, 0, 0, {300, 1, 2}}, "02 00 81 2C 01 02"},
        {"signed 3", {2, 0, 0, {0x80000003u, 1, 2}}, "02 01 03 01 02"},
        {"bits 15-30 set", {2, 0, 0, {0x00008000u, 0x40000001u, 127, 128}}, "02 00 FF FF FF FF 7F 80 80"},
        {"bit 31 alone keeps magnitude", {2, 0, 0, {0x80000000u, 0, 0}}, "02 01 00 00 00"},
        {"polygon of 7 coordinates", {3, 0, 0, {1, 2, 3, 4, 5, 6, 7}}, "03 03 00 01 02 03 04 05 06"},
        {"linked polygon of 9, signs in two bytes",
         {3, 7, 0x01020304u, {1, 2, 3, 4, 5, 6, 7, 0x80000008u, 9}},
         "13 01 02 03 04 04 80 01 02 03 04 05 06 07 08"},
        {"empty polygon", {3, 0, 0, {1}}, "03 00"},
        {"shape above 3 left out", {4, 0, 0, {1, 2}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(area_hex(c.area), c.bytes);
    }
}

TEST(MapAreaBytes, LongPolygonCountsInTwoBytes) {
    sdoc::MapArea area{3, 0, 0, std::vector<std::uint32_t>(301, 1)};
    qf::Bytes out;
    sdoc::append_area_bytes(out, area);
    // 300 coordinates written: 0x8000 + 150, 38 sign bytes, 300 one-byte magnitudes.
    ASSERT_EQ(out.size(), 1u + 2 + 38 + 300);
    // 150 pairs do not fit in seven bits, so the count takes the two-byte form, 0x8000 + 150 = 80
    // 96; the 00 after it is the first sign byte.
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(out.begin(), out.begin() + 4)), "03 80 96 00");

    // 255 coordinates still take the one-byte count.
    sdoc::MapArea shorter{3, 0, 0, std::vector<std::uint32_t>(255, 1)};
    // Areas are appended, so without this out[1] would still be the 80 of the long polygon. Of 255
    // coordinates 254 are written: 127 pairs and 32 sign bytes.
    out.clear();
    sdoc::append_area_bytes(out, shorter);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out.size(), 1u + 1 + 32 + 254);
}

TEST(PackItemLists, StreamOfPresentSlots) {
    std::vector<std::optional<sdoc::MapSlot>> slots;
    slots.push_back(sdoc::MapSlot{0x11223344u, {{1, 1, 5, {0, 0, 10, 20}}}});
    slots.push_back(std::nullopt);
    slots.push_back(sdoc::MapSlot{7, {}});
    auto stream = sdoc::pack_item_lists(slots);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->map_count, 2u);
    // Two present slots take four bytes each for their words, so the first map's length sits at
    // offset 8. That length, 0A, counts the ten area bytes behind it and not itself.
    EXPECT_EQ(stream->start_offset, 8u);
    EXPECT_EQ(to_hex(stream->bytes),
              "44 33 22 11 07 00 00 00 "
              "0A 00 00 00 11 00 00 00 05 00 00 00 0A 14 "
              "00 00 00 00");
    EXPECT_EQ(stream->map_words(), (std::vector<std::uint32_t>{0x11223344u, 7}));
}

TEST(PackItemLists, EmptyAndTooMany) {
    auto empty = sdoc::pack_item_lists({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->bytes.empty());
    EXPECT_EQ(empty->start_offset, 0u);
    EXPECT_EQ(empty->map_count, 0u);

    // The limit counts slots, not present maps: all of these are empty, yet one more than 0xFFFE
    // is refused.
    std::vector<std::optional<sdoc::MapSlot>> many(0xFFFE);
    EXPECT_TRUE(sdoc::pack_item_lists(many).has_value());
    many.emplace_back();
    auto refused = sdoc::pack_item_lists(many);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), qf::ConversionError(qf::DllCode{0x8516000Eu}));
}

namespace {

// A stream of maps of the given lengths (area bytes 0xAB), without map words.
sdoc::MapStream stream_of(const std::vector<std::uint32_t>& lengths) {
    sdoc::MapStream stream;
    for (const auto length : lengths) {
        // Low byte first, the form pack_item_lists gives a length. A map of length 0 leaves just
        // these four bytes.
        for (int k = 0; k < 4; ++k) stream.bytes.push_back(static_cast<std::uint8_t>(length >> (8 * k)));
        stream.bytes.insert(stream.bytes.end(), length, 0xAB);
    }
    stream.map_count = static_cast<std::uint32_t>(lengths.size());
    return stream;
}

// Maps per record and record sizes.
std::vector<std::pair<std::size_t, std::uint32_t>> cut(const std::vector<std::uint32_t>& lengths) {
    auto plans = sdoc::plan_map_records(stream_of(lengths));
    // ASSERT macros need a function returning void, so a failed plan is recorded here and the
    // check below keeps it from being dereferenced.
    EXPECT_TRUE(plans.has_value());
    std::vector<std::pair<std::size_t, std::uint32_t>> out;
    if (plans) {
        for (const auto& p : *plans) out.emplace_back(p.maps.size(), p.size);
    }
    return out;
}

using Cuts = std::vector<std::pair<std::size_t, std::uint32_t>>;

}  // namespace

TEST(MapRecordCutting, RecordsOfAtMost32000Bytes) {
    // 16000-byte maps: 12 + 16002 = 16014; a second would need 32016.
    EXPECT_EQ(cut({16000, 16000, 16000}), (Cuts{{1, 16014}, {1, 16014}, {1, 16014}}));
    // 15990-byte maps: two per record, 12 + 2 * 15992 = 31996.
    EXPECT_EQ(cut({15990, 15990, 15990}), (Cuts{{2, 31996}, {1, 16004}}));
    // Two prefix bytes are reserved even for a short map: 31872 + 127 + 2 > 32000.
    EXPECT_EQ(cut({0x4000, 15472, 127}), (Cuts{{2, 31872}, {1, 140}}));
    // Here 31872 + 126 + 2 = 32000 still fits, and the short map then takes one prefix byte: 31872
    // + 127 = 31999.
    EXPECT_EQ(cut({0x4000, 15472, 126}), (Cuts{{3, 31999}}));
    // A map too long to store costs one byte.
    EXPECT_EQ(cut({0x4001, 0, 5}), (Cuts{{3, 12 + 1 + 1 + 6}}));
    EXPECT_EQ(cut({}), Cuts{});
}

TEST(MapRecordCutting, Refusals) {
    const qf::ConversionError past_end{
        qf::PortRefusal{"FUN_100ba2e0", "a map table past the end of the writer stream +0x1c4"}};
    auto short_table = stream_of({10});
    short_table.bytes.pop_back();
    EXPECT_EQ(sdoc::plan_map_records(short_table).error(), past_end);
    auto missing_word = stream_of({10});
    missing_word.map_count = 2;
    EXPECT_EQ(sdoc::plan_map_records(missing_word).error(), past_end);
    auto start_past_end = stream_of({});
    start_past_end.start_offset = 4;
    start_past_end.map_count = 1;
    EXPECT_EQ(sdoc::plan_map_records(start_past_end).error(), past_end);

    // 12 + 0x4002 + 15601 + 1 = 32000 exactly, with an unstored map in it.
    auto full = sdoc::plan_map_records(stream_of({0x4000, 15599, 0x4001}));
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), qf::ConversionError(qf::PortRefusal{
                                "FUN_100ba2e0",
                                "a map table over 0x4000 bytes in a full 04 11 record: 100ba57e breaks out of "
                                "the copy and the record keeps zeros for its last maps"}));
    // One byte less and the record is not full.
    EXPECT_EQ(cut({0x4000, 15598, 0x4001}), (Cuts{{3, 31999}}));
}

TEST(MapRecords, OneRectangle) {
    std::vector<std::optional<sdoc::MapSlot>> slots{sdoc::MapSlot{9, {{1, 1, 5, {0, 0, 10, 20}}}}};
    auto stream = sdoc::pack_item_lists(slots);
    ASSERT_TRUE(stream.has_value());
    auto maps = sdoc::map_records(*stream);
    ASSERT_TRUE(maps.has_value());
    ASSERT_EQ(maps->records.size(), 1u);
    const auto& record = maps->records[0];
    // The head takes 12 bytes, the prefix 0A one and the area ten. The slot's word, 9, stays in
    // the stream and is not part of the record.
    ASSERT_EQ(record.size(), 23u);
    EXPECT_EQ(to_hex(record), to_hex(qf::seal_record(0x11, hex("08 00 00 00 00 00 00 00 0A "
                                                               "11 00 00 00 05 00 00 00 0A 14"))));
    qf::store::Store store;
    EXPECT_TRUE(sdoc::check_map_trace(store, maps->trace, maps->records, 0).has_value());
}

TEST(MapRecords, PrefixesAndIndices) {
    auto stream = stream_of({0x4000, 0x4001, 0, 200, 3});
    auto maps = sdoc::map_records(stream);
    ASSERT_TRUE(maps.has_value());
    ASSERT_EQ(maps->records.size(), 1u);
    const auto& r = maps->records[0];
    ASSERT_EQ(r.size(), 12u + 0x4002 + 1 + 1 + 202 + 4);
    // Bytes 8 to 11 hold the first and last map index, high byte first: 0 to 4, with the map too
    // long to store counted in.
    EXPECT_EQ(to_hex(&r[4], 8), "08 00 00 00 00 00 00 04");
    EXPECT_EQ(to_hex(&r[12], 2), "C0 00");
    std::size_t at = 12 + 0x4002;
    // The unstored map, the empty map, then 200 bytes behind 80 C8.
    EXPECT_EQ(to_hex(&r[at], 5), "00 00 80 C8 AB");
    at += 1 + 1 + 2 + 200;
    EXPECT_EQ(to_hex(&r[at], 4), "03 AB AB AB");
}

TEST(MapRecords, TracesOfSeveralRecordsReplay) {
    auto stream = stream_of({16000, 16000, 15990, 15990, 127, 128, 0x4001});
    auto maps = sdoc::map_records(stream);
    ASSERT_TRUE(maps.has_value());
    // Maps 0 and 1 get a record each, because 16014 + 15990 + 2 = 32006 is over the limit. Maps 2
    // and 3 make 31996 bytes, and 4 to 6 share the last record.
    ASSERT_EQ(maps->records.size(), 4u);
    EXPECT_EQ(to_hex(&maps->records[1][8], 4), "00 01 00 01");
    EXPECT_EQ(to_hex(&maps->records[2][8], 4), "00 02 00 03");
    EXPECT_EQ(to_hex(&maps->records[3][8], 4), "00 04 00 06");
    EXPECT_EQ(maps->records[2].size(), 31996u);

    qf::store::Store store;
    // One record already in the store shifts the numbering, so the replay has to begin at record
    // 1.
    ASSERT_TRUE(store.create(4).has_value());
    EXPECT_TRUE(sdoc::check_map_trace(store, maps->trace, maps->records, 1).has_value());

    qf::store::Store other;
    auto tampered = maps->records;
    // Offset 20 lies in the area bytes of map 4, past head and prefix. The trace stays as it was,
    // so one differing bit has to be enough for a refusal.
    tampered[3][20] ^= 1;
    EXPECT_EQ(sdoc::check_map_trace(other, maps->trace, tampered, 0).error(),
              qf::ConversionError(qf::PortRefusal{"FUN_100ba2e0", std::string(qf::store::TRACE_MISMATCH)}));
}
