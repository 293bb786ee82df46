/*
 * Checks the class, property and closing records of sdoc byte by byte. Most expected values are a
 * payload in hex that sealed() runs through the library's own sealing, so a test spells out only
 * what the sdoc writer decides. Class records come in two parts, a header with the class and its
 * count and an entry record with end offsets and data, and the tests build both from the same
 * entries. The property tests go from the bytes of one record to the order in which several are
 * written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorbel_format/internal_error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/classes.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// The sealed record of a payload given in hex, as hex.
std::string sealed(std::uint8_t kind, const char* payload) { return to_hex(qf::seal_record(kind, hex(payload))); }

}  // namespace

TEST(ClassRecords, EmptyClass) {
    for (const std::uint8_t c : std::vector<std::uint8_t>{0, 1, 2}) {
        SCOPED_TRACE(int{c});
        const std::string cls = to_hex(std::vector<std::uint8_t>{c});
        EXPECT_EQ(to_hex(sdoc::class_header_record(c, 0)), sealed(0x07, ("02 " + cls + " 00 00 00 00").c_str()));
        EXPECT_EQ(to_hex(sdoc::class_entry_record(c, {})), sealed(0x08, ("06 " + cls + " 00 00 00 00 00 00").c_str()));
    }
    // Compared as literal bytes, because sealed() would take the record kind through the same
    // sealing as the tested code. Five characters are two hex bytes and the blank between them.
    EXPECT_EQ(to_hex(sdoc::class_header_record(2, 0)).substr(0, 5), "04 07");
}

TEST(ClassRecords, PageStatesOfOneFlag) {
    const std::vector<qf::Bytes> states = {sdoc::page_state_entry(0)};
    EXPECT_EQ(to_hex(states[0]), "06 00 00 00 00 00");
    EXPECT_EQ(to_hex(sdoc::page_state_entry(1)), "06 02 00 00 00 00");
    // The count is the last two bytes of the payload, high byte first.
    EXPECT_EQ(to_hex(sdoc::class_header_record(sdoc::CLASS_PAGE_STATES, states.size())),
              sealed(0x07, "02 02 00 00 00 01"));
    // After the count 00 01 and two zero bytes comes the end offset 00 06 of the only entry, then
    // its six bytes.
    EXPECT_EQ(to_hex(sdoc::class_entry_record(sdoc::CLASS_PAGE_STATES, states)),
              sealed(0x08, "06 02 00 00 00 01 00 00 00 06 | 06 00 00 00 00 00"));
}

TEST(ClassRecords, EntryEndsAreRunningSumsThatWrap) {
    const std::vector<qf::Bytes> entries = {hex("AA BB CC"), {}, hex("DD")};
    // Ends are counted from the start of the data: 3 after the first entry, still 3 after the
    // empty one, 4 after the last. An empty entry thus keeps its slot by repeating the end before
    // it.
    EXPECT_EQ(to_hex(sdoc::class_entry_record(0, entries)),
              sealed(0x08, "06 00 00 00 00 03 00 00 | 00 03 00 03 00 04 | AA BB CC DD"));

    // The second end is 0xFFFF + 3 = 0x10002, of which the 16-bit field keeps 00 02. This is no
    // fault, unlike a count that does not fit.
    const std::vector<qf::Bytes> big = {qf::Bytes(0xFFFF, 1), qf::Bytes(3, 2)};
    const auto record = sdoc::class_entry_record(1, big);
    // Four bytes of record header, then eight fixed bytes and two ends of two bytes, then the
    // data. The size must hold before the raw pointer below reads twelve bytes.
    ASSERT_EQ(record.size(), 4u + 12 + 0xFFFF + 3);
    EXPECT_EQ(to_hex(record.data() + 4, 12), "06 01 00 00 00 02 00 00 FF FF 00 02");
}

TEST(ClassRecords, Faults) {
    qf::SilentInternalErrors silent;
    EXPECT_THROW((void)sdoc::page_state_entry(2), qf::InternalError);
    // 0x10000 is the first count that two bytes cannot hold.
    EXPECT_THROW((void)sdoc::class_header_record(0, 0x10000), qf::InternalError);
}

TEST(PropertyRecords, Layouts) {
    struct Case {
        const char* label;
        sdoc::PropertyKindEntry entry;
        const char* payload;
    };
    // A payload is 06, the kind, two zero bytes and the number of main strings less one, where an
    // empty table also gives 0. Then come one offset for each extra table the kind calls for, the
    // main table and the extra tables, each table padded to an even length. Offsets count from the
    // start of the main table. In the first case the main table takes 6 bytes with padding and the
    // extra one 4, so the offsets are 6 and 10, and 10 again for the third table, which is not
    // given.
    const std::vector<Case> cases = {
        {"kind 6, main of 5 bytes, one extra table of 3",
         {{hex("01 02"), hex("03 04 05")}, 6, {{hex("0A 0B 0C")}}},
         "06 06 00 00 00 01 | 00 06 00 0A 00 0A | 01 02 03 04 05 00 | 0A 0B 0C 00"},
        {"empty main table counts 0", {{}, 0, {}}, "06 00 00 00 00 00"},
        {"one string counts 0", {{hex("0A")}, 1, {}}, "06 01 00 00 00 00 | 0A 00"},
        {"kinds 0 and 1 write no extra table", {{hex("01"), hex("02")}, 0, {{hex("FF")}}},
         "06 00 00 00 00 01 | 01 02"},
        {"kind 2: two offsets, even tables unpadded", {{hex("01 02")}, 2, {{hex("03 04")}, {hex("05"), hex("06")}}},
         "06 02 00 00 00 00 | 00 02 00 04 | 01 02 | 03 04 | 05 06"},
        {"kind 10: one offset, the rest dropped", {{hex("01")}, 10, {{hex("02")}, {hex("03")}}},
         "06 0A 00 00 00 00 | 00 02 | 01 00 | 02 00"},
        {"kind 11 with no extra table", {{hex("01 02 03")}, 11, {}}, "06 0B 00 00 00 00 | 00 04 | 01 02 03 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(to_hex(sdoc::property_record(c.entry)), sealed(0x01, c.payload));
    }
}

TEST(PropertyRecords, ExtraTableCounts) {
    // Indexed by kind, 0 to 11; this is how many offsets a record carries, however many tables its
    // entry holds.
    const std::size_t expected[] = {0, 0, 2, 2, 2, 2, 3, 2, 2, 2, 1, 1};
    for (std::uint8_t kind = 0; kind <= 11; ++kind) {
        SCOPED_TRACE(int{kind});
        EXPECT_EQ(sdoc::extra_table_count(kind), expected[kind]);
    }
    qf::SilentInternalErrors silent;
    // Caught by hand, since the text of the error is checked as well as its type.
    try {
        (void)sdoc::property_record({{}, 12, {}});
        ADD_FAILURE() << "kind 12 was written";
    } catch (const qf::InternalError& e) {
        EXPECT_NE(std::string(e.what()).find("property kind 12 is never written"), std::string::npos) << e.what();
    }
}

TEST(PropertyRecords, WriteOrder) {
    // The tag is the single byte of the main table, so tags() can name each entry in the resulting
    // order by one digit.
    auto entry = [](std::uint8_t kind, std::uint8_t tag) { return sdoc::PropertyKindEntry{{{tag}}, kind, {}}; };
    const std::vector<sdoc::PropertyKindEntry> first = {entry(7, 1), entry(0, 2), entry(7, 3), entry(2, 4)};
    const std::vector<sdoc::PropertyKindEntry> second = {entry(2, 5), entry(0, 6), entry(7, 7)};
    auto tags = [](const std::vector<const sdoc::PropertyKindEntry*>& order) {
        std::string out;
        for (const auto* e : order) out += std::to_string(e->main[0][0]);
        return out;
    };
    // With false the second list is left out and the first keeps its order, unsorted by kind.
    EXPECT_EQ(tags(sdoc::order_property_records(first, second, false)), "1234");
    // With true the kinds ascend and, within a kind, the first list goes before the second: 2 and
    // 6 of kind 0, 4 and 5 of kind 2, then 1, 3 and 7 of kind 7.
    EXPECT_EQ(tags(sdoc::order_property_records(first, second, true)), "2645137");
    EXPECT_EQ(tags(sdoc::order_property_records({}, second, true)), "657");
}

TEST(ClosingRecord, Bytes) { EXPECT_EQ(to_hex(sdoc::closing_record()), "00 08 00 00 00 00 00 00"); }
