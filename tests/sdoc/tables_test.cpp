/*
 * Pins down, byte by byte, how lists of numbers are coded and laid out in sealed table records.
 * The number coding with its width classes comes first, then whole records built by table_record,
 * then the lists of storage operations that build the same records step by step. The replay test
 * ties the two ways together, so a layout change made in just one of them shows up there. The last
 * test covers how records join a section of a document.
 */
#include <gtest/gtest.h>

#include "sdoc/tables.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// The payload text leaves out the bytes that sealing puts in front. Those take 4 bytes, so payload
// byte 16 is offset 20 of the record.
qf::SealedRecord table_of(const char* payload_hex) { return qf::seal_record(qf::RecordKind::TABLE, hex(payload_hex)); }

}  // namespace

// Classes 0 and 2 store plain bytes and plain big-endian words. Classes 1 and 3 set the top bit of
// a unit when only its low 7 or 15 bits are in it, and append the rest after all units. In class
// 3, 0x12345 gives 0x2345 | 0x8000 = A3 45 and the extension 0x12345 >> 15 = 2. An extension is
// one word, so 0x80000000 >> 15 = 0x10000 is cut to 0.
TEST(CodedValues, WidthClasses) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> values;
        int width_class;
        const char* bytes;
    };
    // The share of values above 127 decides between classes 1 and 2: one in five still gives class
    // 1, one in four gives class 2. Class 1 ends at 0x7FFF, the most that 7 low bits and an
    // extension byte can hold.
    const std::vector<Case> cases = {
        {"empty", {}, 0, ""},
        {"below 255", {0, 5, 254}, 0, "00 05 FE"},
        {"255 among four small values", {255, 0, 0, 0, 0}, 1, "FF 00 00 00 00 01"},
        {"255 alone", {255}, 2, "00 FF"},
        {"exactly a quarter above 127", {255, 0, 0, 0}, 2, "00 FF 00 00 00 00 00 00"},
        {"0x7FFF in class 1", {0x7FFF, 1, 2, 3, 4}, 1, "FF 01 02 03 04 FF"},
        {"0x8000 leaves class 1", {0x8000, 0, 0, 0, 0}, 2, "80 00 00 00 00 00 00 00 00 00"},
        {"0xFFFF is class 3", {0xFFFF}, 3, "FF FF 00 01"},
        {"class 3 extensions after the words", {0x8000, 5, 0x12345}, 3, "80 00 00 05 A3 45 00 01 00 02"},
        {"bit 31 is lost", {0x80000000u, 0xFFFFFFFFu}, 3, "80 00 FF FF 00 00 FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sdoc::CodedValues coded = sdoc::coded_values(c.values);
        EXPECT_EQ(coded.width_class, c.width_class);
        EXPECT_EQ(to_hex(coded.bytes), c.bytes);
    }
}

// Keys are stored as the first key and then each difference less one: 10, 20, 30 give 09 09. Zeros
// pad the differences to a multiple of four, which moves the column from 20 to 24 (00 18).
TEST(TableRecord, DirectBytes) {
    const std::vector<std::uint32_t> one_key = {100};
    const std::vector<std::uint32_t> seven = {7};
    const std::vector<std::uint32_t> three_keys = {10, 20, 30};
    const std::vector<std::uint32_t> three_values = {1, 2, 300};
    const std::vector<std::uint32_t> five_keys = {0, 1, 2, 3, 300};
    const std::vector<std::uint32_t> five_small = {1, 2, 3, 4, 5};
    const std::vector<std::uint32_t> five_wide = {0x10000, 0, 0, 0, 0};
    const std::vector<std::uint32_t> five = {5};
    const qf::Bytes raw = hex("00 04 01 02 03 04");

    struct Case {
        const char* name;
        qf::SealedRecord record;
        qf::SealedRecord expected;
    };
    // Payload byte 2 packs the width classes: differences in the low two bits, the column two bits
    // up for position A and four bits up for B, so class 2 shows as 08 or as 20. The five keys
    // give 0, 0, 0, 296, one in four above 127, hence class 2.
    const std::vector<Case> cases = {
        {"one key, position A: no differences, column at 20",
         sdoc::table_record(4, one_key, 105, sdoc::OneColumn{seven, sdoc::ColumnPosition::A}),
         table_of("10 04 00 00 00 14 00 01 00 00 00 64 00 00 00 69 | 07")},
        {"one key, position B",
         sdoc::table_record(0, one_key, 0xFFFFFFFF, sdoc::OneColumn{three_values, sdoc::ColumnPosition::B}),
         table_of("10 00 20 00 00 14 00 01 00 00 00 64 FF FF FF FF | 00 01 00 02 01 2C")},
        {"three keys: padded differences, class-2 column",
         sdoc::table_record(3, three_keys, 31, sdoc::OneColumn{three_values, sdoc::ColumnPosition::A}),
         table_of("10 03 08 00 00 18 00 03 00 00 00 0A 00 00 00 1F | 09 09 00 00 | 00 01 00 02 01 2C")},
        {"two columns: first of 5 bytes padded by 3, second offset 12",
         sdoc::table_record(2, five_keys, 9, sdoc::TwoColumns{sdoc::FORM_LINKS, five_small, five_wide}),
         table_of("10 02 02 03 00 1C 00 05 00 00 00 00 00 00 00 09 | 00 00 00 00 00 00 01 28 |"
                  "04 01 00 0C | 01 02 03 04 05 00 00 00 | 80 00 00 00 00 00 00 00 00 00 00 02")},
        {"raw second column: byte 7 is 0",
         sdoc::table_record(2, one_key, 105, sdoc::RawSecondColumn{sdoc::FORM_RAW, five, raw}),
         table_of("10 02 00 00 00 14 00 01 00 00 00 64 00 00 00 69 | 04 03 00 08 05 00 00 00 | 00 04 01 02 03 04")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(to_hex(c.record), to_hex(c.expected));
    }
}

// Equal keys are not refused: 10 - 10 - 1 wraps around to the largest 32-bit value.
TEST(TableRecord, KeysThatDoNotGrowWrap) {
    const std::vector<std::uint32_t> keys = {10, 10};
    const std::vector<std::uint32_t> values = {0, 0};
    const auto record = sdoc::table_record(3, keys, 11, sdoc::OneColumn{values, sdoc::ColumnPosition::A});
    // The difference 0xFFFFFFFF is class 3: the word FF FF and its extension FF FF.
    EXPECT_EQ(to_hex(record), to_hex(table_of("10 03 03 00 00 18 00 02 00 00 00 0A 00 00 00 0B | FF FF FF FF | 00 00")));
}

// The header goes out twice. The first one already has the column offset 24 but no column class;
// once the column is written, byte 2 changes from 00 to 08. The seal size 30 is 24 plus the 6
// column bytes.
TEST(TableRecordTrace, OneColumnOperationOrder) {
    const std::vector<std::uint32_t> keys = {10, 20, 30};
    const std::vector<std::uint32_t> values = {1, 2, 300};
    st::Trace trace;
    sdoc::one_column_record_trace(trace, 2, 3, keys, 31, values, sdoc::ColumnPosition::A);
    const st::Trace expected = {
        st::CreateOpen{0x4000, 2},
        st::Zero{0, 20, 2},
        st::Write{hex("09 09"), 20, 2},
        st::Write{hex("00 00"), 22, 2},
        st::Write{hex("10 03 00 00 00 18 00 03 00 00 00 0A 00 00 00 1F"), 4, 2},
        st::Write{hex("00 01 00 02 01 2C"), 24, 2},
        st::Write{hex("10 03 08 00 00 18 00 03 00 00 00 0A 00 00 00 1F"), 4, 2},
        st::Seal{2, 0x02, 30},
        st::Close{2},
    };
    EXPECT_EQ(trace, expected);

    st::Trace head_only;
    // The shared first part stops after the first header write and returns the header, so that the
    // caller can add its column class and write it again.
    const sdoc::TraceHead head = sdoc::table_record_trace(head_only, 2, 3, keys, 31);
    EXPECT_EQ(head.column_offset, 24u);
    EXPECT_EQ(to_hex(qf::Bytes(head.header.begin(), head.header.end())),
              "10 03 00 00 00 18 00 03 00 00 00 0A 00 00 00 1F");
    EXPECT_EQ(head_only.size(), 5u);
}

// The end number is the last key plus the last length, 100 + 300 = 400 (01 90). The 4-byte block
// header at 20 is written with offset 0 and again with 8 after the padding. That 8 counts from the
// block, while second_offset 28 counts from the start of the record.
TEST(TableRecordTrace, TwoColumnOperationOrder) {
    const std::vector<std::uint32_t> keys = {100};
    const std::vector<std::uint32_t> lengths = {300};
    st::Trace trace;
    const sdoc::TwoColumnHead head = sdoc::two_column_trace(trace, 1, sdoc::FORM_GROUPS, keys, lengths);
    const st::Trace expected = {
        st::CreateOpen{0x4000, 1},
        st::Zero{0, 20, 1},
        st::Write{hex("10 02 00 00 00 14 00 01 00 00 00 64 00 00 01 90"), 4, 1},
        st::Write{hex("04 00 00 00"), 20, 1},
        st::Write{hex("01 2C"), 24, 1},
        st::Write{hex("10 02 08 00 00 14 00 01 00 00 00 64 00 00 01 90"), 4, 1},
        st::Write{hex("00 00"), 26, 1},
        st::Write{hex("04 00 00 08"), 20, 1},
    };
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(head.column_offset, 20u);
    EXPECT_EQ(head.second_offset, 28u);
}

TEST(TableRecordTrace, ReplaysToTheDirectRecord) {
    const std::vector<std::uint32_t> keys = {0, 1, 2, 3, 300};
    const std::vector<std::uint32_t> first = {1, 2, 3, 4, 5};
    const std::vector<std::uint32_t> second = {0x10000, 0, 0, 0, 0};
    st::Store store;
    st::Trace trace;
    sdoc::two_column_record_trace(trace, 0, sdoc::FORM_REGIONS, keys, first, second);
    // The direct call is given its end number, and 305 has to match what the trace works out: last
    // key 300 plus its length 5.
    const std::vector<qf::SealedRecord> direct = {
        sdoc::table_record(2, keys, 305, sdoc::TwoColumns{sdoc::FORM_REGIONS, first, second})};
    EXPECT_TRUE(st::check_trace(store, "FUN_100b9530", trace, direct, 0));

    // The raw form: the caller continues after the block header.
    const std::vector<std::uint32_t> one = {7};
    const std::vector<std::uint32_t> len = {3};
    const qf::Bytes raw = hex("00 04 11 22 33 44 01");
    st::Trace raw_trace;
    sdoc::TwoColumnHead head = sdoc::two_column_trace(raw_trace, 0, sdoc::FORM_RAW, one, len);
    // Steps that two_column_trace leaves to its caller: the second column, the header once more,
    // then the seal with the full size, here 28 + 7 = 35, and the close.
    raw_trace.push_back(st::Write{raw, head.second_offset, 0});
    raw_trace.push_back(st::Write{qf::Bytes(head.header.begin(), head.header.end()), 4, 0});
    raw_trace.push_back(st::Seal{0, 0x02, head.second_offset + static_cast<std::uint32_t>(raw.size())});
    raw_trace.push_back(st::Close{0});
    const std::vector<qf::SealedRecord> raw_direct = {
        sdoc::table_record(2, one, 10, sdoc::RawSecondColumn{sdoc::FORM_RAW, len, raw})};
    EXPECT_TRUE(st::check_trace(store, "FUN_100b9530", raw_trace, raw_direct, 1));
}

// A section holds the index of its first record and a count. Adding nothing leaves it at 0, 0,
// even though the document already has three records.
TEST(AppendSection, FirstNumberOnlyWhileEmpty) {
    std::vector<qf::Bytes> document(3);
    sdoc::Section section;
    sdoc::append_section(section, {}, document);
    EXPECT_EQ(section, (sdoc::Section{0, 0}));
    EXPECT_EQ(document.size(), 3u);

    sdoc::append_section(section, {hex("01"), hex("02")}, document);
    EXPECT_EQ(section, (sdoc::Section{3, 2}));
    document.push_back(hex("FF"));
    // The first index stays 3 once it is set, but the new record lands at 6, behind the foreign
    // one at 5. First and count describe an unbroken run only if nothing else is pushed between
    // two appends.
    sdoc::append_section(section, {hex("03")}, document);
    EXPECT_EQ(section, (sdoc::Section{3, 3}));
    ASSERT_EQ(document.size(), 7u);
    EXPECT_EQ(document[6], hex("03"));
}
