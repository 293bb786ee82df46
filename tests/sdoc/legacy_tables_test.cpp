/*
 * Checks how table data becomes document records: table shapes point to row groups by index, and
 * instances point to shapes. The numbering steps are tested alone first: building shape bytes with
 * new row-group numbers, moving entries to their new places, and writing 16-bit values. The same
 * steps are then tested together through append_legacy_tables, which takes the document, its
 * sections and its directory by reference and adds to them. Two kinds of failure are kept apart: a
 * number too large for its field comes back as an error value, while input that breaks a
 * precondition throws InternalError.
 */
#include <gtest/gtest.h>

#include <vector>

#include "quorbel_format/internal_error.hpp"
#include "sdoc/classes.hpp"
#include "sdoc/legacy_tables.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;
using Numbers = std::vector<std::uint64_t>;

TEST(Class0Bytes, ReferencesRenumbered) {
    struct Case {
        const char* name;
        sdoc::Class0Entry entry;
        Numbers new_class1;
        const char* bytes;
    };
    // new_class1 is looked up by old index. In the first case the indices 3, 0, 2 pick 0, 2, 1
    // from {2, 9, 1, 0}, and the odd count adds a zero byte. The padding follows the number of
    // indices, not the total length: the second case ends at five bytes with no padding. With no
    // indices the byte form adds nothing, but the word form still writes a zero word.
    const Case cases[] = {
        {"byte form, odd count padded", {hex("05 01"), {3, 0, 2}}, {2, 9, 1, 0}, "05 01 00 02 01 00"},
        {"byte form, even count", {hex("05 01 AA"), {1, 0}}, {7, 255}, "05 01 AA FF 07"},
        {"byte form, empty", {hex("05 00"), {}}, {}, "05 00"},
        {"word form, empty", {hex("05 02"), {}}, {}, "05 02 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = sdoc::class0_bytes(std::span(&c.entry, 1), c.new_class1);
        ASSERT_TRUE(built.has_value());
        ASSERT_EQ(built->size(), 1u);
        EXPECT_EQ(to_hex(built->front()), c.bytes);
    }
    // The word form writes only the first index's new number.
    Numbers nine(9, 0);
    // The value fills both bytes, so a swapped byte order would show. The 3 given to old index 8
    // must not appear in the output.
    nine[7] = 0x1234;
    nine[8] = 3;
    const sdoc::Class0Entry word{hex("05 02"), {7, 8}};
    auto built = sdoc::class0_bytes(std::span(&word, 1), nine);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(to_hex(built->front()), "05 02 12 34");
}

TEST(Class0Bytes, RefusalsDropEverything) {
    // The first entry is valid and would build, so the error shows that one index over the limit
    // fails the whole call rather than returning the entries that fit.
    const std::vector<sdoc::Class0Entry> byte_form{{hex("01 01"), {0}}, {hex("05 01"), {1}}};
    auto over_byte = sdoc::class0_bytes(byte_form, Numbers{0, 256});
    ASSERT_FALSE(over_byte.has_value());
    EXPECT_EQ(over_byte.error(),
              qf::ConversionError(qf::PortRefusal{
                  "class0_bytes", "the row-group index of a table is over the 255 its 8-bit field holds"}));

    const std::vector<sdoc::Class0Entry> word_form{{hex("05 02"), {0}}};
    auto over_word = sdoc::class0_bytes(word_form, Numbers{0x10000});
    ASSERT_FALSE(over_word.has_value());
    EXPECT_EQ(over_word.error(),
              qf::ConversionError(qf::PortRefusal{
                  "class0_bytes", "the row-group index of a table is over the 65535 its 16-bit field holds"}));
    // 0xFFFF is the largest number the word holds, so this pins the limit from the accepted side.
    EXPECT_TRUE(sdoc::class0_bytes(word_form, Numbers{0xFFFF}).has_value());
}

TEST(ClassPlacing, EntriesGoToTheirNewNumbers) {
    const std::vector<qf::Bytes> shapes{hex("0A"), hex("0B"), hex("0C")};
    // The number at position i is the place entry i moves to, not the entry to fetch: 0A goes to
    // 2, 0B to 0 and 0C to 1. Reading the list the other way round would give 0C, 0A, 0B.
    const auto placed0 = sdoc::place_class0(shapes, Numbers{2, 0, 1});
    EXPECT_EQ(placed0, (std::vector<qf::Bytes>{hex("0B"), hex("0C"), hex("0A")}));

    const std::vector<sdoc::Class1Entry> groups{{hex("01"), hex("F1")}, {hex("02"), hex("F2")}};
    // Only the first byte string of a row group is placed; the second, F1 or F2, is left out of
    // the result.
    EXPECT_EQ(sdoc::place_class1(groups, Numbers{1, 0}), (std::vector<qf::Bytes>{hex("02"), hex("01")}));

    const std::vector<sdoc::TableInstance> instances{{0, 9, 100}, {2, 8, 0xFFFF}};
    // Instances keep their order and their other fields. Only the shape index is replaced, here 0
    // by 2 and 2 by 1.
    EXPECT_EQ(sdoc::renumber_instances(instances, Numbers{2, 0, 1}),
              (std::vector<sdoc::TableInstance>{{2, 9, 100}, {1, 8, 0xFFFF}}));
}

TEST(ClassPlacing, BrokenPermutationIsAFault) {
    qf::SilentInternalErrors silent;
    const std::vector<qf::Bytes> shapes{hex("0A"), hex("0B")};
    // The duplicate 1 would leave place 0 unfilled; the next line's 2 lies past the end of a list
    // of two.
    EXPECT_THROW((void)sdoc::place_class0(shapes, Numbers{1, 1}), qf::InternalError);
    EXPECT_THROW((void)sdoc::place_class0(shapes, Numbers{0, 2}), qf::InternalError);
}

TEST(PushU16, BigEndianAndBounded) {
    qf::Bytes out;
    sdoc::push_u16(out, 0x1234);
    sdoc::push_bounded_u16(out, 0xFFFF);
    EXPECT_EQ(to_hex(out), "12 34 FF FF");
    qf::SilentInternalErrors silent;
    EXPECT_THROW(sdoc::push_bounded_u16(out, 0x10000), qf::InternalError);
}

namespace {

// Drops the first four bytes of a record, which come before its payload, so a test that also cares
// about the byte at index 1 must compare it separately.
std::string table_payload_hex(const qf::Bytes& record) {
    return to_hex(std::vector<std::uint8_t>(record.begin() + 4, record.end()));
}

// Shape 0 is used twice, shape 1 three times; shape 1 repeats row group 0.
sdoc::LegacyTables two_shapes() {
    sdoc::LegacyTables tables;
    tables.class0 = {{hex("07 02"), {1}}, {hex("05 01"), {0, 1, 0}}};
    tables.class1 = {{hex("A0"), hex("F0")}, {hex("B1 B1"), hex("F1")}};
    tables.cell_layout = hex("CC DD");
    tables.instances = {{0, 0x11, 100}, {1, 0x22, 200}, {1, 0x33, 0xFFFF}, {0, 0x44, 0}, {1, 0x55, 1}};
    // The first region ends at 10 + 5 = 15, exactly where the second starts, so the two can be
    // merged.
    tables.regions = {{10, 5}, {15, 3}};
    return tables;
}

}  // namespace

TEST(LegacyTables, RecordsOfTwoShapes) {
    // Three records already present make the expected positions start at 3, which would expose
    // numbering that assumed an empty document.
    std::vector<qf::Bytes> document(3, hex("00"));
    sdoc::Sections sections{};
    std::vector<sdoc::DirectoryEntry> directory;
    auto table_groups = sdoc::append_legacy_tables(two_shapes(), document, sections, directory);
    ASSERT_TRUE(table_groups.has_value());
    EXPECT_EQ(*table_groups, 8);
    ASSERT_EQ(document.size(), 12u);

    // Shape 1 (three uses) before shape 0; row group 1 (five uses: three of shape 1, counted
    // once each, and two of shape 0) before row group 0 (three uses).
    EXPECT_EQ(sections[11], (sdoc::Section{3, 2}));
    // Old shape 1 becomes 0 and old row group 1 becomes 0. The indices 0, 1, 0 are therefore
    // written as 1, 0, 1 plus a padding byte, and the word-form shape's index 1 becomes 00 00.
    const std::vector<qf::Bytes> shapes{hex("05 01 01 00 01 00"), hex("07 02 00 00")};
    EXPECT_EQ(document[3], sdoc::class_header_record(0, 2));
    EXPECT_EQ(document[4], sdoc::class_entry_record(0, shapes));
    EXPECT_EQ(sections[12], (sdoc::Section{5, 2}));
    const std::vector<qf::Bytes> groups{hex("B1 B1"), hex("A0")};
    EXPECT_EQ(document[5], sdoc::class_header_record(1, 2));
    EXPECT_EQ(document[6], sdoc::class_entry_record(1, groups));

    EXPECT_EQ(document[7], qf::seal_record(0x09, hex("CC DD")));
    EXPECT_EQ(document[8], qf::seal_record(0x03, hex("04 01 00 00 00 09 00 01")));
    // The table group keeps both regions: keys 10 and 15, end 18, values 0 and 1.
    EXPECT_EQ(table_payload_hex(document[9]),
              "10 02 00 00 00 18 00 02 00 00 00 0A 00 00 00 12 04 00 00 00 "
              "04 00 00 08 05 03 00 00 00 01");
    EXPECT_EQ(document[9][1], 0x02);
    // Section 6: the regions merged into key 10 of length 8, end 18, flag 2.
    EXPECT_EQ(sections[6], (sdoc::Section{10, 1}));
    EXPECT_EQ(table_payload_hex(document[10]),
              "10 02 00 00 00 14 00 01 00 00 00 0A 00 00 00 12 04 02 00 08 08 00 00 00 02");

    EXPECT_EQ(directory, (std::vector<sdoc::DirectoryEntry>{{11, 11, 1}}));
    // 00 1E is 30, five instances of six bytes. The first reads 11, then new shape number 01, then
    // 00 07, matching the position of the cell layout record, then 00 64 for the value 100.
    // Instances stay in input order although their shapes were renumbered.
    EXPECT_EQ(document[11], qf::seal_record(0x05, hex("06 01 00 00 00 04 00 1E "
                                                      "11 01 00 07 00 64 22 00 00 07 00 C8 33 00 00 07 FF FF "
                                                      "44 01 00 07 00 00 55 00 00 07 00 01")));
    for (std::size_t s : {0u, 1u, 5u, 7u, 13u, 17u}) EXPECT_EQ(sections[s], sdoc::Section{});
}

TEST(LegacyTables, RegionsMergeOnlyWhereTheyTouch) {
    auto tables = two_shapes();
    // 10 + 5 reaches 15 and 15 + 3 ends at 18, giving length 8. The next region starts at 19, so a
    // gap of one keeps it apart; 19 + 1 reaches 20, giving length 3.
    tables.regions = {{10, 5}, {15, 3}, {19, 1}, {20, 2}};
    std::vector<qf::Bytes> document;
    sdoc::Sections sections{};
    std::vector<sdoc::DirectoryEntry> directory;
    ASSERT_TRUE(sdoc::append_legacy_tables(tables, document, sections, directory).has_value());
    // The second key is stored as its distance from the first less one: 19 - 10 = 9 is written as
    // 08, just as keys 10 and 15 give 04 in the table group of the previous test.
    const auto& section6 = document[sections[6].first];
    // Keys 10 and 19 (difference 8), end 22; lengths 8 and 3; flags 2 and 2.
    EXPECT_EQ(table_payload_hex(section6),
              "10 02 00 00 00 18 00 02 00 00 00 0A 00 00 00 16 08 00 00 00 04 02 00 08 08 03 00 00 02 02");
}

TEST(LegacyTables, RefusalOfTheShapeBuilderKeepsTheDocument) {
    sdoc::LegacyTables tables;
    // Shape 0 (used) holds row groups 0..255 in one word; shape 1 (unused) refers by byte to
    // row group 256, the only one unused, which is numbered 256.
    std::vector<std::uint64_t> all(256);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    tables.class0 = {{hex("00 02"), all}, {hex("00 01"), {256}}};
    // The list needs 257 entries so that index 256 is valid; otherwise the call would end in a
    // fault instead of the refusal wanted here.
    tables.class1.resize(257);
    // One instance and one region are the least the call accepts, since an empty list of either is
    // a fault.
    tables.instances = {{0, 0, 0}};
    tables.regions = {{0, 1}};
    std::vector<qf::Bytes> document(2, hex("00"));
    sdoc::Sections sections{};
    std::vector<sdoc::DirectoryEntry> directory;
    auto refused = sdoc::append_legacy_tables(tables, document, sections, directory);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              qf::ConversionError(qf::PortRefusal{
                  "class0_bytes", "the row-group index of a table is over the 255 its 8-bit field holds"}));
    // The size is unchanged, so the shape bytes have to be built before the first record is
    // appended.
    EXPECT_EQ(document.size(), 2u);
    EXPECT_TRUE(directory.empty());
}

TEST(LegacyTables, BrokenLimitsAreFaults) {
    struct Case {
        const char* name;
        void (*breaks)(sdoc::LegacyTables&);
    };
    // Each case breaks one limit of otherwise valid tables. An instance takes six bytes, and 10923
    // * 6 = 65538 is over what a 16-bit length holds, while 10922 would give 65532.
    const Case cases[] = {
        {"no instance", [](sdoc::LegacyTables& t) { t.instances.clear(); }},
        {"no region", [](sdoc::LegacyTables& t) { t.regions.clear(); }},
        {"too many instances", [](sdoc::LegacyTables& t) { t.instances.resize(10923); }},
        {"value over 16 bits", [](sdoc::LegacyTables& t) { t.instances[0].value = 0x10000; }},
        {"shape index past the list", [](sdoc::LegacyTables& t) { t.instances[0].class0_index = 2; }},
        {"row group index past the list", [](sdoc::LegacyTables& t) { t.class0[0].class1_indices = {2}; }},
        {"257 shapes in use", [](sdoc::LegacyTables& t) {
             t.class0.resize(257, {hex("00 00"), {}});
             // Shapes 0 and 1 already have instances, so starting at 2 puts all 257 in use, one
             // more than a single-byte shape number can tell apart.
             for (std::uint32_t i = 2; i < 257; ++i) t.instances.push_back({i, 0, 0});
         }},
    };
    qf::SilentInternalErrors silent;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one broken limit from carrying over into the next.
        auto tables = two_shapes();
        c.breaks(tables);
        std::vector<qf::Bytes> document;
        sdoc::Sections sections{};
        std::vector<sdoc::DirectoryEntry> directory;
        try {
            (void)sdoc::append_legacy_tables(tables, document, sections, directory);
            ADD_FAILURE() << "no fault";
        } catch (const qf::InternalError& e) {
            // The message is checked too, so that an InternalError raised for some other reason
            // does not pass as the expected one.
            EXPECT_NE(std::string(e.what()).find("bounded by the legacy layout (T130)"), std::string::npos);
        }
    }
}

TEST(ClassRecordsOfTables, CollectedAndChecked) {
    const auto header = qf::seal_record(0x07, hex("02 00 00 00 00 01"));
    const auto entries = qf::seal_record(0x08, hex("06 00 00 00 00 01 00 00 00 02 AB CD"));
    EXPECT_EQ(sdoc::collect_class_records(header, {entries}), (std::vector<qf::Bytes>{header, entries}));
    // Without a header record the entry records are still collected, and no empty place is left
    // for the header.
    EXPECT_EQ(sdoc::collect_class_records(std::nullopt, {entries}), (std::vector<qf::Bytes>{entries}));

    namespace store = qf::store;
    store::Trace trace;
    for (const auto& record : {header, entries}) {
        const auto size = static_cast<std::uint32_t>(record.size());
        trace.push_back(store::CreateOpen{size, 0});
        // The payload is written at offset 4, while the sizes given on creation and sealing count
        // the whole record with those four bytes.
        trace.push_back(store::Write{qf::Bytes(record.begin() + 4, record.end()), 4, 0});
        trace.push_back(store::Seal{0, record[1], size});
        trace.push_back(store::Close{0});
    }
    const std::vector<qf::Bytes> records{header, entries};
    store::Store good;
    // This one earlier creation is the only difference between the two stores. It goes with the
    // final argument 1 below; the store without it reports a trace mismatch.
    ASSERT_TRUE(good.create(0).has_value());
    EXPECT_TRUE(sdoc::check_class_trace(good, trace, records, 1).has_value());
    store::Store bad;
    EXPECT_EQ(sdoc::check_class_trace(bad, trace, records, 1).error(),
              qf::ConversionError(qf::PortRefusal{"FUN_100c4650", std::string(store::TRACE_MISMATCH)}));
}
