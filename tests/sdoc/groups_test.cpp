/*
 * Checks the tables that grouped_table appends to a document, and grouped_table_trace, which
 * replays them against a store. A table is one record listing its levels, followed by the records
 * that hold the triples of each level. The return value is the number of the listing record, equal
 * to the document's size before the call. The trace takes that number along with the same levels
 * and document, and needs a store whose count has reached the same point.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quorbel_format/store.hpp"
#include "sdoc/groups.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// The content is filler; only the number of records matters, as it sets the numbers of those
// appended later.
std::vector<qf::Bytes> document_of(std::size_t records) {
    std::vector<qf::Bytes> document;
    for (std::size_t i = 0; i < records; ++i) document.push_back(qf::seal_record(0x00, hex("AA")));
    return document;
}

std::string payload_hex(const qf::Bytes& record) {
    return to_hex(std::vector<std::uint8_t>(record.begin() + 4, record.end()));
}

// A store whose record count is `records`.
qf::store::Store store_with(std::size_t records) {
    qf::store::Store store;
    for (std::size_t i = 0; i < records; ++i) EXPECT_TRUE(store.create(4).has_value());
    return store;
}

// Triples are start, length and value. Starts lie 10 apart with length 3, so they never overlap,
// and values pass 255 from the 257th triple on.
sdoc::GroupLevel level_of(std::size_t triples) {
    sdoc::GroupLevel level;
    for (std::size_t i = 0; i < triples; ++i) {
        level.push_back({static_cast<std::uint32_t>(10 * i), 3, static_cast<std::uint32_t>(i % 300)});
    }
    return level;
}

}  // namespace

TEST(GroupedTable, OneLevelOfThreeTriples) {
    auto document = document_of(7);
    // Differences are stored less one: 20 - 10 gives 09 and 40 - 20 gives 13 in hex. The end 41 is
    // the last start 40 plus its length 1.
    const std::vector<sdoc::GroupLevel> levels{{{10, 5, 1}, {20, 5, 2}, {40, 1, 3}}};
    EXPECT_EQ(sdoc::grouped_table(sdoc::GROUP_SET_PARAGRAPHS, levels, document), 7);
    ASSERT_EQ(document.size(), 9u);
    // After 04 and the set come the number of levels less one, then for the single level its first
    // record, 8, and its record count, 1.
    EXPECT_EQ(to_hex(document[7]), to_hex(qf::seal_record(0x03, hex("04 00 00 00 00 08 00 01"))));
    EXPECT_EQ(document[8][1], 0x02);
    // Mode 2, keys 10, 20, 40 (differences 9 and 19), end 41; lengths 5, 5, 1; values 1, 2, 3.
    EXPECT_EQ(payload_hex(document[8]),
              "10 02 00 00 00 18 00 03 00 00 00 0A 00 00 00 29 09 13 00 00 "
              "04 00 00 08 05 05 01 00 01 02 03");
    // Sealing the payload again must give the same record, which checks the header without
    // spelling it out.
    EXPECT_EQ(to_hex(document[8]), to_hex(qf::seal_record(0x02, qf::ByteView(document[8]).subspan(4))));
}

TEST(GroupedTable, LevelsCountTheRecordsBeforeThem) {
    auto document = document_of(3);
    // A record takes at most 1024 triples here, so 1500 split into 1024 and 476, and the empty
    // level writes none.
    const std::vector<sdoc::GroupLevel> levels{level_of(1500), {}, level_of(2)};
    EXPECT_EQ(sdoc::grouped_table(sdoc::GROUP_SET_TABLES, levels, document), 3);
    ASSERT_EQ(document.size(), 3u + 1 + 3);
    // Level 0 from 4, two records; the empty level at 6 with none; level 2 at 6, one record.
    EXPECT_EQ(payload_hex(document[3]), "04 01 00 02 00 04 00 02 00 06 00 00 00 06 00 01");
    // Offsets are 4 for the record header plus the place in the payload: the triple count at 6,
    // the first start at 8, the end at 12. The second piece starts with triple 1024, at 10240; the
    // first ends with triple 1023, at 10230 + 3.
    EXPECT_EQ(qf::get_u16be(document[4], 4 + 6), 1024);
    EXPECT_EQ(qf::get_u16be(document[5], 4 + 6), 476);
    EXPECT_EQ(qf::get_u32be(document[5], 4 + 8), 10240u);
    EXPECT_EQ(qf::get_u32be(document[4], 4 + 12), 10233u);  // the piece's own last start + length
    EXPECT_EQ(qf::get_u16be(document[6], 4 + 6), 2);
}

TEST(GroupedTableTrace, ReplaysTheParagraphGroups) {
    // Mixes a level split over two records, an empty one and a value, 70000, too large for 16
    // bits.
    const std::vector<sdoc::GroupLevel> levels{level_of(1500), {}, {{10, 5, 1}, {20, 5, 2}, {40, 1, 70000}}};
    auto document = document_of(7);
    const auto number = sdoc::grouped_table(sdoc::GROUP_SET_PARAGRAPHS, levels, document);
    auto store = store_with(7);
    EXPECT_TRUE(sdoc::grouped_table_trace(store, levels, number, document).has_value());
    // The replay creates the records in the store as it goes, so its count ends level with the
    // document.
    EXPECT_EQ(store.record_count(), document.size());
}

TEST(GroupedTableTrace, Refusals) {
    const std::vector<sdoc::GroupLevel> levels{{{10, 5, 1}, {20, 5, 2}}};
    auto document = document_of(7);
    const auto number = sdoc::grouped_table(sdoc::GROUP_SET_PARAGRAPHS, levels, document);

    // One record short: the table is number 7 but the store stands at 6.
    auto behind = store_with(6);
    EXPECT_EQ(sdoc::grouped_table_trace(behind, levels, number, document).error(),
              qf::ConversionError(qf::PortRefusal{
                  "FUN_100c4de0", "the number of the 04 03 of the paragraphs is not the count of the store (T027g)"}));

    // Flipping one bit of the last byte makes the level record differ from the replay. The new
    // store has the right count, so only the content can be refused.
    document[8].back() ^= 1;
    auto store = store_with(7);
    EXPECT_EQ(sdoc::grouped_table_trace(store, levels, number, document).error(),
              qf::ConversionError(qf::PortRefusal{"FUN_100c4de0", std::string(qf::store::TRACE_MISMATCH)}));
}
