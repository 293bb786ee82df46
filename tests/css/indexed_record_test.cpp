/*
 * Checks how variable-length entries are packed into one index record followed by a group record
 * for each start. The function under test answers a trace, so the tests replay it on a new store
 * and compare the records created with expected payloads sealed under kinds 0x07 and 0x08. The
 * 16-bit numbers in the payloads have their high byte first.
 */
#include <gtest/gtest.h>

#include "css/cells.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
using quorbel::css::cells::indexed_record;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// Replays a trace on a new store and answers the bytes of the records it created.
std::vector<qf::Bytes> replayed(const st::Trace& trace) {
    st::Store store;
    auto numbers = store.replay(trace);
    // ASSERT_TRUE can't be used in a function that returns a value, so the check below stops a
    // failed replay from being dereferenced.
    EXPECT_TRUE(numbers.has_value());
    std::vector<qf::Bytes> out;
    if (!numbers) return out;
    for (std::uint16_t n : *numbers) out.push_back(store.record_bytes(n));
    return out;
}

std::string sealed(std::uint8_t kind, const char* payload) { return to_hex(qf::seal_record(kind, hex(payload))); }

}  // namespace

TEST(IndexedRecord, OneGroupOfThreeEntries) {
    const std::vector<qf::Bytes> entries{hex("06 00 00 00 00 00"), hex("06 02 00 00 00 00"), hex("01 02 03 04 05 06")};
    const std::uint16_t starts[] = {0};
    const auto records = replayed(indexed_record(2, starts, entries));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 10u);
    // After two leading bytes come the start, 0, and the entry count, 3, which closes the last
    // group. Sealing adds 4 bytes to these 6.
    EXPECT_EQ(to_hex(records[0]), sealed(0x07, "02 02 00 00 00 03"));
    EXPECT_EQ(records[1].size(), 36u);
    EXPECT_EQ(to_hex(records[1]), sealed(0x08,
                                         "06 02 00 00 00 03 00 00  00 06 00 0C 00 12"
                                         "06 00 00 00 00 00  06 02 00 00 00 00  01 02 03 04 05 06"));
}

TEST(IndexedRecord, TwoStartsGiveTwoGroupRecords) {
    const std::vector<qf::Bytes> entries{hex("AA"), hex("BB CC"), hex("DD")};
    const std::uint16_t starts[] = {0, 2};
    const auto records = replayed(indexed_record(1, starts, entries));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(to_hex(records[0]), sealed(0x07, "02 01 00 00 00 02 00 03"));
    EXPECT_EQ(to_hex(records[1]), sealed(0x08, "06 01 00 00 00 02 00 00  00 01 00 03  AA BB CC"));
    // The ends restart in each group, so DD ends at 1, not 4.
    EXPECT_EQ(to_hex(records[2]), sealed(0x08, "06 01 00 02 00 03 00 00  00 01  DD"));
}

TEST(IndexedRecord, EmptyEntriesAndEmptyGroups) {
    // An empty entry repeats the running end and writes nothing; equal starts make an empty
    // group of 12 bytes; no start at all gives the index record alone.
    const std::vector<qf::Bytes> entries{hex("11 22"), {}, hex("33")};
    const std::uint16_t starts[] = {0, 0};
    const auto records = replayed(indexed_record(0, starts, entries));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(to_hex(records[1]), sealed(0x08, "06 00 00 00 00 00 00 00"));
    EXPECT_EQ(to_hex(records[2]), sealed(0x08, "06 00 00 00 00 03 00 00  00 02 00 02 00 03  11 22 33"));

    const auto alone = replayed(indexed_record(2, {}, {}));
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(to_hex(alone[0]), sealed(0x07, "02 02 00 00"));
}

TEST(IndexedRecord, StartPastTheEntriesIsAProgramFault) {
    qf::SilentInternalErrors quiet;
    const std::vector<qf::Bytes> entries{hex("AA")};
    const std::uint16_t starts[] = {2};
    // One entry can't hold a start of 2; the throw comes while the trace is built, before any
    // replay.
    EXPECT_THROW((void)indexed_record(0, starts, entries), qf::InternalError);
}
