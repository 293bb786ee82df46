/*
 * Tests the ranking of entries by descending count and the packing of entry bytes into an index
 * record followed by group records. Short rankings are compared number by number, longer ones by
 * the properties a valid ranking must have. The packing tests replay the returned trace on a new
 * store and compare the sealed records it creates, so they cover the order of creation as well as
 * the bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/class_entries.hpp"
#include "support/bytes.hpp"

namespace cells = quorbel::css::cells;
using Numbers = std::vector<std::uint64_t>;

// Number i is the position of entry i in the sorted order, not the entry found at position i. In
// the nine-entry case entry 8 has the largest count and gets 0, while entry 0 moves to 4 and entry
// 4 to 8.
TEST(OrderByCount, NumbersOfKnownOrders) {
    struct Case {
        const char* name;
        Numbers counts;
        Numbers numbers;
    };
    // In the clamped rows 70000 counts as 65535, so the two entries tie and keep their order; by
    // full counts the first of these rows would give {1, 0}.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {5}, {0}},
        // Ordered 8, 1, 2, 3, 0, 5, 6, 7, 4: the gap-4 pass moves entries 0 and 4.
        {"nine, last largest", {0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 1, 2, 3, 8, 5, 6, 7, 0}},
        // Ordered 1, 3, 5, 7, 0, 2, 4, 6, 8.
        {"alternating", {1, 2, 1, 2, 1, 2, 1, 2, 1}, {4, 0, 5, 1, 6, 2, 7, 3, 8}},
        {"eight equal keep order", {3, 3, 3, 3, 3, 3, 3, 3}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"eight, ties stay in order", {1, 2, 1, 2, 1, 2, 1, 2}, {4, 0, 5, 1, 6, 2, 7, 3}},
        {"clamped counts tie", {65535, 70000}, {0, 1}},
        {"clamped counts tie reversed", {70000, 65535}, {0, 1}},
        {"smaller then larger", {2, 3}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cells::order_by_count(c.counts), c.numbers);
    }
}

TEST(OrderByCount, LargeListsAreAPermutationByDescendingCount) {
    for (std::size_t n : {9u, 35u, 36u, 117u, 360u, 2000u}) {
        SCOPED_TRACE(n);
        Numbers counts(n);
        // 7919 leaves 2 when divided by 13, so the counts run 0, 2, 4 up to 12, then 1, 3 and so
        // on: unsorted, and with ties from 14 entries on.
        for (std::size_t i = 0; i < n; ++i) counts[i] = (i * 7919) % 13;
        const auto numbers = cells::order_by_count(counts);
        // UINT64_MAX marks a free position, as no count here reaches it. Numbers below n that
        // never take a position twice must fill all n of them.
        Numbers by_position(n, UINT64_MAX);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_LT(numbers[i], n);
            ASSERT_EQ(by_position[numbers[i]], UINT64_MAX);
            by_position[numbers[i]] = counts[i];
        }
        for (std::size_t k = 1; k < n; ++k) EXPECT_GE(by_position[k - 1], by_position[k]);
    }
}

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
    // A failed replay is reported here and gives an empty list, so the callers' size assertions
    // stop them before they index it.
    EXPECT_TRUE(numbers.has_value());
    std::vector<qf::Bytes> out;
    if (!numbers) return out;
    for (std::uint16_t n : *numbers) out.push_back(store.record_bytes(n));
    return out;
}

// The expected bytes go through the same sealing as the real ones, so a match proves the payload.
// The sizes 10 and 36 below also pin the 4 bytes that sealing adds to payloads of 6 and 32.
std::string sealed(std::uint8_t kind, const char* payload) { return to_hex(qf::seal_record(kind, hex(payload))); }

}  // namespace

TEST(IndexedRecord, OneGroupOfThreeEntries) {
    const std::vector<qf::Bytes> entries{hex("06 00 00 00 00 00"), hex("06 02 00 00 00 00"), hex("01 02 03 04 05 06")};
    const std::uint16_t starts[] = {0};
    const auto records = replayed(indexed_record(2, starts, entries));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 10u);
    EXPECT_EQ(to_hex(records[0]), sealed(0x07, "02 02 00 00 00 03"));
    EXPECT_EQ(records[1].size(), 36u);
    EXPECT_EQ(to_hex(records[1]), sealed(0x08,
                                         "06 02 00 00 00 03 00 00  00 06 00 0C 00 12"
                                         "06 00 00 00 00 00  06 02 00 00 00 00  01 02 03 04 05 06"));
}

TEST(IndexedRecord, TwoStartsGiveTwoGroupRecords) {
    const std::vector<qf::Bytes> entries{hex("AA"), hex("BB CC"), hex("DD")};
    // Start 2 splits the entries into 0 up to 2 and 2 up to 3, and the index record lists those
    // ends. A group record holds its own bounds, then where each entry's bytes end within the
    // group: 1 and 3 for AA and BB CC, and 1 again for DD. These numbers take two bytes, high byte
    // first.
    const std::uint16_t starts[] = {0, 2};
    const auto records = replayed(indexed_record(1, starts, entries));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(to_hex(records[0]), sealed(0x07, "02 01 00 00 00 02 00 03"));
    EXPECT_EQ(to_hex(records[1]), sealed(0x08, "06 01 00 00 00 02 00 00  00 01 00 03  AA BB CC"));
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
    EXPECT_THROW((void)indexed_record(0, starts, entries), qf::InternalError);
}
