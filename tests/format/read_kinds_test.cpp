/*
 * Exercises the reader's property lists and image table, from raw record bytes up to resolved
 * formats. Helpers type a directory and its records as hex, wrap them in a database and open it;
 * other tests call the record decoder or the resolvers directly. Directory entries lead to
 * records, records expand into fixed-size entries, and paragraph and run formats then follow
 * one-based references into those entries. A fault in the directory itself fails the whole part,
 * while a later one is noted in an error list, or as the image table's stop, and what was read
 * before it stays usable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::derev_database;
using quorbel::test::document;
using quorbel::test::hex;
using quorbel::test::outcome;
using quorbel::test::to_hex;

namespace {

// A document whose record 1 is the directory and records 2.. the given ones.
qf::Document with_directory(const qf::Bytes& directory, std::vector<qf::Bytes> records) {
    // The fixture numbers its records from 1, so inserting the directory in front makes it record
    // 1 and moves the caller's first record to 2. Record numbers typed in directory entries must
    // allow for this. Two closing records of 8 zero bytes follow the given ones.
    records.insert(records.begin(), directory);
    return document(derev_database(records, [](qf::Bytes& r0) { qf::set_u16be(r0, 0x82, 1); }));
}

// A directory record of the given entries (each typed whole, pad byte included).
qf::Bytes directory(const std::vector<std::string>& entries) {
    // Byte 6 is the entry count and byte 7 the fixed value 8. An entry is 8 bytes plus its widths,
    // padded to an even length: one width needs a pad byte (10 bytes in all), two widths need
    // none.
    qf::Bytes d = hex("04 06 00 00 | 04 00");  // seal, header byte 4, byte 5 not read
    d.push_back(static_cast<std::uint8_t>(entries.size()));
    d.push_back(8);
    for (const auto& e : entries) qf::put_bytes(d, hex(e));
    return d;
}

// Directory entries: kind, widths - 1, unused u16, first record, record count, widths, pad.
std::string colours_at(std::uint16_t first, std::uint16_t count) {
    // Both numbers are split into big-endian bytes, so colours_at(2, 2) gives 01 00 00 00 00 02 00
    // 02 04 00: kind 1, records 2 and 3, one width of 4.
    return "01 00 00 00 " + to_hex({static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
                                    static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)}) +
           " 04 00";
}

// A kind-1 record of entries from `first`, each 00 R G B with R = G = B = its number.
qf::Bytes colour_record(std::uint16_t first, std::uint16_t count) {
    qf::Bytes r = hex("04 01 00 00 | 06 01");
    qf::put_u16be(r, first);
    // The header holds the last entry's number, not a count: three entries from 0 give 0 and 2.
    // The count must therefore be at least 1.
    qf::put_u16be(r, static_cast<std::uint16_t>(first + count - 1));
    for (std::uint16_t i = first; i < first + count; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        r.insert(r.end(), {0, v, v, v});
    }
    return r;
}

// Entries lie back to back without separators, so one string compares the whole list, including
// its length.
std::string decoded(const qf::DecodedEntries& e) { return to_hex(e.bytes); }

}  // namespace

// The fixture leaves the u16 at 0x82 of record 0 at zero, which stands for no directory. That is a
// valid document: the format lists still hold their default at index 0, so a reference of 0
// resolves, whereas asking for an image is an error because the table is empty.
TEST(PropertyKinds, NoDirectoryGivesEmptyListsWithTheDefaults) {
    const auto doc = document(derev_database({}));
    const auto& kinds = doc.property_kinds();
    ASSERT_TRUE(kinds);
    EXPECT_TRUE(kinds->directory.empty());
    for (const auto& k : kinds->entries) EXPECT_EQ(k.size(), 0u);
    ASSERT_EQ(kinds->paragraphs.size(), 1u);
    EXPECT_EQ(kinds->paragraphs[0], qf::ParagraphFormat{});
    ASSERT_EQ(kinds->runs.size(), 1u);
    EXPECT_EQ(kinds->runs[0], qf::RunFormat{});
    EXPECT_TRUE(kinds->errors.empty());
    EXPECT_TRUE(reader::image_table(doc).items.empty());
    EXPECT_EQ(outcome(doc.image(0)), "damaged file: image id past the image table");
}

TEST(PropertyKinds, FaultsOfTheDirectoryFailTheWholePart) {
    struct Case {
        const char* name;
        qf::Bytes directory;
        const char* text;
    };
    // The two truncation cases announce one entry each. The first stops after 7 of its 8 fixed
    // bytes; the second has its single width but lacks the pad byte, which the reader requires
    // even at the end of the record.
    const std::vector<Case> cases = {
        {"seven bytes", hex("04 06 00 00 04 00 00"), "truncated file: 04 06 directory"},
        {"another kind", hex("04 07 00 00 04 00 00 08"), "damaged file: not a 04 06 record"},
        {"byte 4 not 4", hex("04 06 00 00 05 00 00 08"), "damaged file: 04 06 header"},
        {"byte 7 not 8", hex("04 06 00 00 04 00 00 07"), "damaged file: 04 06 header"},
        {"entry cut short", hex("04 06 00 00 04 00 01 08 | 01 00 00 00 00 02 00"), "truncated file: 04 06 directory"},
        {"pad byte missing", hex("04 06 00 00 04 00 01 08 | 01 00 00 00 00 02 00 01 04"),
         "truncated file: 04 06 directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = with_directory(c.directory, {});
        EXPECT_EQ(outcome(doc.property_kinds()), c.text);
        // The image table needs the directory: it has the directory's error.
        EXPECT_EQ(outcome(doc.image(0)), c.text);
    }
    // Without given records the database holds record 0 and two closing ones, numbered 0 to 2, so
    // 3 is the first number past the end.
    const auto past = document(derev_database({}, [](qf::Bytes& r0) { qf::set_u16be(r0, 0x82, 3); }));
    EXPECT_EQ(outcome(past.property_kinds()), "damaged file: 04 06 past the last record");
}

TEST(PropertyKinds, EntriesDecodePerKind) {
    struct Case {
        const char* name;
        const char* record;
        const char* entries;
    };
    // Bits 0x10 and 0x20 of an entry's first byte say that it takes bytes from pool 1 and pool 2,
    // and a paragraph has 0x40 for a third; decoding clears the bits used this way. Without a
    // pool, values are repeated or zero: padding 05 07 gives 07 on four sides, and with pool 1 the
    // entry 10 05 plus 07 gives 05 07 05 07. A run has two pools, so its 0x40 is data and
    // survives, and fonts have none, so 7F stays whole.
    const std::vector<Case> cases = {
        // kind 2, pools at +2 and +4 from the header's end; the entry takes 12 34 and 56
        {"pair with both pools", "04 01 00 00 06 02 00 00 00 00 00 02 00 04 | 30 AB | 12 34 | 56", "00 00 AB 12 34 56"},
        {"pair without pools", "04 01 00 00 06 02 00 00 00 00 00 02 00 02 | 00 03", "00 00 03 00 00 00"},
        {"padding without pools", "04 01 00 00 06 04 00 00 00 00 00 02 00 02 | 05 07", "05 07 07 07 07"},
        {"padding with pool 1", "04 01 00 00 06 04 00 00 00 00 00 02 00 03 | 10 05 | 07", "00 05 07 05 07"},
        {"padding with both", "04 01 00 00 06 04 00 00 00 00 00 02 00 03 | 30 05 | 07 | 06 07", "00 05 07 06 07"},
        {"margins without pools", "04 01 00 00 06 03 00 00 00 00 00 02 00 02 | 00 05", "00 00 00 05 00 05 00 00 00 00"},
        {"margins with both", "04 01 00 00 06 03 00 00 00 00 00 02 00 06 | 30 03 | 01 02 04 05 | 06 07 08 09",
         "00 01 02 03 04 05 06 07 08 09"},
        {"borders without pools", "04 01 00 00 06 05 00 00 00 00 00 04 00 04 | 01 02 03 04",
         "01 00 02 00 02 00 02 00 02 00 03 03 03 03 04 04 04 04"},
        {"borders with pool 1 only", "04 01 00 00 06 05 00 00 00 00 00 04 00 0C | 11 02 03 04 | 0A 0B 0C 0D 0E 0F 1A 1B",
         "01 0A 02 0B 02 0B 02 0B 02 0B 03 0C 0D 0E 04 0F 1A 1B"},
        {"paragraph with three pools",
         "04 01 00 00 06 06 00 00 00 00 00 04 00 08 00 0C | 71 01 02 03 | 11 12 13 14 | 21 22 23 24 | 31 32 33 34",
         "01 01 02 21 03 22 11 23 12 24 13 14 32 31 34 33"},
        {"run keeps bit 0x40", "04 01 00 00 06 07 00 00 00 00 00 04 00 04 | 4F 01 02 03",
         "4F 01 02 00 03 00 00 00 00 00 00 00"},
        {"cell format with both", "04 01 00 00 06 08 00 00 00 00 00 02 00 06 | 33 04 | 11 12 13 14 | 21 22 23 24",
         "03 11 04 21 12 22 13 23 14 24"},
        {"font bits stay", "04 01 00 00 06 00 00 00 00 01 | 7F 0A 12 0C", "7F 0A 12 0C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = reader::property_record(hex(c.record));
        ASSERT_TRUE(r) << qf::to_text(r.error());
        EXPECT_EQ(decoded(r->entries), c.entries);
    }
}

TEST(PropertyKinds, FaultsOfAPropertyRecord) {
    struct Case {
        const char* name;
        const char* record;
        const char* text;
    };
    // The fixed header takes 10 bytes, and kind 2 adds two u16 pool offsets, so 13 bytes are too
    // few for it. Entries 0 to 1 of kind 0 need 4 bytes where 3 are given. In the last case 10 AB
    // asks pool 1 for two bytes and finds one. Kind 9 is reported as unsupported, not as damage.
    const std::vector<Case> cases = {
        {"nine bytes", "04 01 00 00 06 00 00 00 00", "truncated file: 04 01 property record"},
        {"another kind", "04 02 00 00 06 00 00 00 00 00 | 00 00", "damaged file: not a 04 01 record"},
        {"header length", "04 01 00 00 07 00 00 00 00 00 | 00 00", "damaged file: 04 01 header length"},
        {"kind 9", "04 01 00 00 06 09 00 00 00 00 | 00 00", "unsupported document format: 04 01 property kind past 8"},
        {"last before first", "04 01 00 00 06 00 00 02 00 01 | 00 00", "damaged file: 04 01 last entry before the first"},
        {"no room for the pool offsets", "04 01 00 00 06 02 00 00 00 00 00 00 00", "truncated file: 04 01 property record"},
        {"entries cut short", "04 01 00 00 06 00 00 00 00 01 | 00 00 00", "truncated file: 04 01 property record"},
        {"pool past the end", "04 01 00 00 06 02 00 00 00 00 00 02 00 04 | 10 AB | 12", "truncated file: 04 01 property record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(reader::property_record(hex(c.record))), c.text);
    }
}

namespace {

// The kind errors as "place kind number text" lines.
std::vector<std::string> error_lines(const qf::PropertyKinds& kinds) {
    // Place 0 marks faults met while reading the lists, where the number is a record number; place
    // 1 marks faults met while resolving formats, where it is the index in the paragraph or run
    // list.
    std::vector<std::string> lines;
    for (const auto& e : kinds.errors) {
        lines.push_back(std::to_string(e.place) + " " + std::to_string(e.kind) + " " + std::to_string(e.number) + " " +
                        qf::to_text(e.error));
    }
    return lines;
}

}  // namespace

TEST(PropertyKinds, AFaultyKindStopsAloneAndKeepsWhatItRead) {
    // Records 2 and 3 of kind 1 (entries 0-2, then a record starting at 4), 4 and 5 of kind 3,
    // 6 a font record starting at entry 1.
    const auto margins = hex("04 01 00 00 06 03 00 00 00 00 00 02 00 02 | 00 05");
    const auto fonts = hex("04 01 00 00 06 00 00 01 00 01 | 12 0A");
    // The kinds fail for different reasons, so that each error can be told apart. Records 7 and 8
    // are the closing ones, hence record 9 does not exist. The cell formats point at record 7,
    // which is no property record, yet the expected error is about widths: those are checked
    // before the record is read.
    const auto doc = with_directory(directory({colours_at(2, 2),
                                               "03 02 00 00 00 04 00 01 02 04 04 00",    // margins: record 4
                                               "03 02 00 00 00 05 00 01 02 04 04 00",    // margins again
                                               "00 00 00 00 00 06 00 01 02 00",          // fonts: record 6
                                               "08 01 00 00 00 07 00 01 02 04",          // cell formats: widths 2 4
                                               "04 02 00 00 00 09 00 01 02 01 02 00",    // padding: no record 9
                                               "02 02 00 00 00 04 00 01 02 02 01 00"}),  // pairs: a kind-3 record
                                    {colour_record(0, 3), colour_record(4, 1), margins, margins, fonts});
    const auto& kinds = doc.property_kinds();
    ASSERT_TRUE(kinds);
    // Listing and reading are separate: the directory keeps its seven entries, including the
    // duplicate and those whose records fail.
    EXPECT_EQ(kinds->directory.size(), 7u);
    EXPECT_EQ(kinds->directory[1], (qf::DirectoryEntry{3, hex("02 04 04"), 0, 4, 1}));
    // The three colours of record 2 stay although record 3 starts at 4 instead of 3. Likewise the
    // second listing of margins does not disturb the entry read through the first.
    EXPECT_EQ(decoded(kinds->entries[1]), "00 00 00 00 00 01 01 01 00 02 02 02");
    EXPECT_EQ(decoded(kinds->entries[3]), "00 00 00 05 00 05 00 00 00 00");
    EXPECT_EQ(kinds->entries[0].size(), 0u);
    // Errors come in directory order, one per faulty entry, so a fault in one kind does not keep
    // later kinds from being tried.
    EXPECT_EQ(error_lines(*kinds), (std::vector<std::string>{
                                       "0 1 3 damaged file: 04 01 records of the 04 06 out of order",
                                       "0 3 5 damaged file: 04 06 kind listed twice",
                                       "0 0 6 damaged file: 04 01 records of the 04 06 out of order",
                                       "0 8 7 unsupported document format: 04 06 field widths of a property kind",
                                       "0 4 9 damaged file: 04 01 past the last record",
                                       "0 2 4 damaged file: 04 01 records of the 04 06 out of order",
                                   }));
}

TEST(PropertyKinds, FormsResolveInEntryOrderAndFaultyOnesKeepTheirIndex) {
    // Two colours; two pairs: (colour 1, none) and (colour 3, none), one past the last colour;
    // fonts: family 2 with bit 0x10, family 5. Paragraphs: alignment 4, alignment 2 with pair 1,
    // pair 7. Runs: font 1, pair 2, font 3, font 2.
    const auto colours = colour_record(0, 2);
    const auto pairs = hex("04 01 00 00 06 02 00 00 00 01 00 04 00 04 | 00 01 00 03");
    const auto fonts = hex("04 01 00 00 06 00 00 00 00 01 | 12 0A 05 08");
    // The three pool offsets are 0x0C, the end of three 4-byte entries, so the pools are empty and
    // no entry asks for them. The low bits of the first byte are the alignment, the second byte
    // sets the flag and the third is the pair reference.
    const auto paragraphs = hex(
        "04 01 00 00 06 06 00 00 00 02 00 0C 00 0C 00 0C | 04 00 00 00 | 02 01 01 00 | 02 00 07 00");
    // Here the pools start at 0x10, after four entries. The third byte refers to a font and the
    // fourth to a colour pair; zero means no reference.
    const auto runs = hex(
        "04 01 00 00 06 07 00 00 00 03 00 10 00 10 | 03 05 01 00 | 00 00 00 02 | 00 00 03 00 | 00 00 02 00");
    const auto doc = with_directory(directory({colours_at(2, 1), "00 00 00 00 00 03 00 01 02 00",
                                               "02 02 00 00 00 04 00 01 02 02 01 00",
                                               "06 03 00 00 00 05 00 01 04 04 04 04",
                                               "07 02 00 00 00 06 00 01 04 04 04 00"}),
                                    {colours, fonts, pairs, paragraphs, runs});
    const auto& kinds = doc.property_kinds();
    ASSERT_TRUE(kinds);
    // The pair list itself loads without complaint although its second pair names colour 3 of two.
    // A bad reference shows up only when a format that uses it is resolved.
    ASSERT_EQ(decoded(kinds->entries[2]), "00 00 01 00 00 00 00 00 03 00 00 00");
    // Three entries make four formats, because index 0 is the default. Entry n of the record is
    // therefore at n + 1, and a faulty entry keeps its place, marked invalid, so that later
    // references do not shift.
    ASSERT_EQ(kinds->paragraphs.size(), 4u);
    EXPECT_FALSE(kinds->paragraphs[1].valid);
    const qf::ParagraphFormat& p = kinds->paragraphs[2];
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.alignment, 2);
    EXPECT_TRUE(p.flag);
    // Pair 1 names colour 1, which is the first colour record entry, 00 00 00 00. Black is a real
    // colour here and must stay distinct from the absent second one.
    EXPECT_EQ(p.colours, (qf::ColourPair{qf::Rgb{0, 0, 0}, std::nullopt}));
    EXPECT_FALSE(kinds->paragraphs[3].valid);
    ASSERT_EQ(kinds->runs.size(), 5u);
    const qf::RunFormat& r = kinds->runs[1];
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.style_low, 3);
    EXPECT_EQ(r.style_high, 5);
    // Font 1 is 12 0A: the low bits of 12 give family 2, bit 0x10 gives the flag, and 0A is passed
    // on as it is.
    EXPECT_EQ(r.font_family, 2);
    EXPECT_TRUE(r.font_flag);
    EXPECT_EQ(r.font_byte, 0x0A);
    EXPECT_FALSE(kinds->runs[2].valid);
    EXPECT_FALSE(kinds->runs[3].valid);
    EXPECT_FALSE(kinds->runs[4].valid);
    EXPECT_EQ(error_lines(*kinds), (std::vector<std::string>{
                                       "1 6 1 damaged file: kind-6 alignment",
                                       "1 6 3 damaged file: kind-2 index past the last pair",
                                       "1 7 2 damaged file: kind-1 index past the last colour",
                                       "1 7 3 damaged file: kind-0 index past the last font",
                                       "1 7 4 damaged file: kind-0 font family",
                                   }));
}

TEST(PropertyKinds, ReferenceZeroIsNoneAndOnePastTheEndIsAnError) {
    // The lists are filled by hand, each with its entry size and bytes, so the resolvers run
    // without a document. Pair bytes 1-2 and 3-4 are two big-endian colour references.
    qf::DecodedKinds kinds;
    kinds[1] = {4, hex("00 10 20 30")};
    kinds[2] = {6, hex("00 00 00 00 01 00 | 00 00 02 00 00 00")};
    kinds[3] = {10, hex("00 00 01 02 03 04 05 06 07 08")};
    kinds[4] = {5, hex("00 01 02 03 04")};
    kinds[5] = {18, hex("00 00 01 00 00 00 00 00 02 00 | 01 02 03 04 | 05 06 07 08")};
    EXPECT_EQ(*reader::resolve_pair(kinds, 0), qf::ColourPair{});
    EXPECT_EQ(*reader::resolve_pair(kinds, 1), (qf::ColourPair{std::nullopt, qf::Rgb{0x10, 0x20, 0x30}}));
    EXPECT_EQ(outcome(reader::resolve_pair(kinds, 2)), "damaged file: kind-1 index past the last colour");
    EXPECT_EQ(outcome(reader::resolve_pair(kinds, 3)), "damaged file: kind-2 index past the last pair");
    EXPECT_EQ(*reader::resolve_margins(kinds, 1), (qf::Margins{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(outcome(reader::resolve_margins(kinds, 2)), "damaged file: kind-3 index past the last margins");
    EXPECT_EQ(*reader::resolve_padding(kinds, 1), (qf::Padding{1, 2, 3, 4}));
    EXPECT_EQ(outcome(reader::resolve_padding(kinds, 2)), "damaged file: kind-4 index past the last padding");
    // Side 3 of these borders refers to colour 2 while one colour exists, so a single bad side
    // fails the whole set. Adding the second colour below makes the same bytes resolve.
    EXPECT_EQ(outcome(reader::resolve_borders(kinds, 1)), "damaged file: kind-1 index past the last colour");
    kinds[1].bytes = hex("00 10 20 30 | 00 40 50 60");
    const qf::Borders b = *reader::resolve_borders(kinds, 1);
    EXPECT_EQ(b[0], (qf::BorderSide{qf::Rgb{0x10, 0x20, 0x30}, 1, 5}));
    // A side without a colour is not an error and keeps its other two values, here 2 and 6.
    EXPECT_EQ(b[1], (qf::BorderSide{std::nullopt, 2, 6}));
    EXPECT_EQ(b[3], (qf::BorderSide{qf::Rgb{0x40, 0x50, 0x60}, 4, 8}));
    EXPECT_EQ(outcome(reader::resolve_borders(kinds, 2)), "damaged file: kind-5 index past the last borders");
}

namespace {

// An image-table record of images u..v: the entries typed, then the pools.
qf::Bytes image_record(std::uint16_t u, std::uint16_t v, const std::string& pool_offsets, const std::string& rest) {
    // With the two pool offsets the header comes to 14 bytes. Nothing is checked against the
    // entries that follow, which lets the tests build inconsistent records; offsets count from the
    // end of the header.
    qf::Bytes r = hex("04 05 00 00 | 06 00");
    qf::put_u16be(r, u);
    qf::put_u16be(r, v);
    qf::put_bytes(r, hex(pool_offsets));
    qf::put_bytes(r, hex(rest));
    return r;
}

std::string image_entries(std::size_t n) {
    std::string s;
    // Each entry is 8 bytes and has no pool bits in its first byte, 01. The leading space lets the
    // result be appended to other hex text.
    for (std::size_t i = 0; i < n; ++i) s += " 01 02 03 04 00 0A 00 01";
    return s;
}

}  // namespace

TEST(ImageTable, ItemsTakeTheirPoolsAndTheFirstFaultKeepsTheImagesRead) {
    // Record 2: images 0-8; image 0 uses both pools. Record 3 starts at image 10.
    const std::string entries = " 31 04 03 04 00 0A 00 02" + image_entries(8);
    // Nine entries of 8 bytes end at 0x48, where pool 1 starts; its 4 bytes put pool 2 at 0x4C.
    // Image 0 starts with 31, which has both pool bits set.
    const auto first = image_record(0, 8, "00 48 00 4C", entries + " | 01 02 AA BB | 5C 00 00 00");
    const auto second = image_record(10, 10, "00 08 00 08", image_entries(1));
    const auto doc = with_directory(directory({"09 02 00 00 00 02 00 02 08 04 04 00"}), {first, second});
    const qf::ImageTable& table = reader::image_table(doc);
    ASSERT_EQ(table.items.size(), 9u);
    // Pool bytes 01 02 become the high bytes of 03 and 04, giving 0x0103 and 0x0204, then AA BB
    // and 5C fill their own fields. Unlike in property records, the first byte keeps its pool
    // bits, so 0x31 is expected.
    EXPECT_EQ(table.items[0], (qf::ImageTableItem{0x0103, 0x0204, 10, 2, {0xAA, 0xBB}, 0x31, 0x04, 0x5C}));
    EXPECT_EQ(table.items[8], (qf::ImageTableItem{3, 4, 10, 1, {0, 0}, 0x01, 0x02, 0}));
    ASSERT_TRUE(table.stop);
    EXPECT_EQ(table.stop->record, 3u);
    EXPECT_EQ(qf::to_text(table.stop->error), "damaged file: 04 05 image records out of order");
    // A stopped table still serves the images before the fault. Past them, a request returns the
    // reason for the stop instead of the plain error for an id that is too large.
    EXPECT_EQ(*doc.image(8), table.items[8]);
    EXPECT_EQ(outcome(doc.image(9)), "damaged file: 04 05 image records out of order");
}

TEST(ImageTable, FaultsOfARecord) {
    struct Case {
        const char* name;
        qf::Bytes record;
        const char* text;
    };
    // The sound record guards the others, since it shows that the shared header and entry bytes
    // are accepted when nothing is altered. Images 0 to 1 need 16 bytes where 8 are given, and 11
    // asks for pool 1, which starts at the record's end. The first record must begin at image 0.
    const std::vector<Case> cases = {
        {"thirteen bytes", hex("04 05 00 00 06 00 00 00 00 00 00 00 00"), "truncated file: 04 05 image table"},
        {"a sound record", image_record(0, 0, "00 08 00 08", image_entries(1)), "ok"},
        {"another record kind", hex("04 04 00 00 06 00 00 00 00 00 00 08 00 08" + image_entries(1)),
         "damaged file: not a 04 05 record"},
        {"byte 4", hex("04 05 00 00 07 00 00 00 00 00 00 08 00 08" + image_entries(1)),
         "damaged file: not a 04 05 record"},
        {"another type", hex("04 05 00 00 06 01 00 00 00 00 00 08 00 08" + image_entries(1)),
         "unsupported document format: 04 05 of another type than the image table"},
        {"last before first", image_record(1, 0, "00 00 00 00", ""), "damaged file: 04 05 last image before the first"},
        {"entries cut short", image_record(0, 1, "00 10 00 10", image_entries(1)), "truncated file: 04 05 image table"},
        {"pool past the end", image_record(0, 0, "00 08 00 08", "11 00 00 00 00 00 00 00"),
         "truncated file: 04 05 image table"},
        {"first record starts at 1", image_record(1, 1, "00 08 00 08", image_entries(1)),
         "damaged file: 04 05 image records out of order"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = with_directory(directory({"09 02 00 00 00 02 00 01 08 04 04 00"}), {c.record});
        const auto& table = reader::image_table(doc);
        EXPECT_EQ(table.stop ? qf::to_text(table.stop->error) : "ok", c.text);
    }
    // Record 2 is a closing record here and too short for an image table, so getting the widths
    // error shows that the directory entry is checked first.
    const auto widths = with_directory(directory({"09 02 00 00 00 02 00 01 08 04 02 00"}), {});
    EXPECT_EQ(outcome(widths.image(0)), "unsupported document format: 04 06 field widths of the image table");
    const auto past = with_directory(directory({"09 02 00 00 00 02 00 01 08 04 04 00"}), {});
    // Record 2 is a closing record here: too short.
    EXPECT_EQ(outcome(past.image(0)), "truncated file: 04 05 image table");
    const auto missing = with_directory(directory({"09 02 00 00 00 09 00 01 08 04 04 00"}), {});
    EXPECT_EQ(outcome(missing.image(0)), "damaged file: 04 05 past the last record");
}
