/*
 * Builds small binary table records byte by byte and checks how the reader turns them into rows,
 * regions or error texts. The checks climb in layers: integer lists first, then one 04 02 record
 * with its keys and value columns, then the runs of such records that record 0 names by section or
 * by group. Documents come from derev_database, whose callback patches the 16-bit numbers in
 * record 0 that point at the records under test. Rows and errors are compared as short strings, so
 * a case table can hold good and failing ranges side by side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/read/tables.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::derev_database;
using quorbel::test::document;
using quorbel::test::hex;
using quorbel::test::outcome;
using quorbel::test::to_hex;

namespace {

// Rows as "key=value" (or "key=value/second"), or the error's text.
std::string rows_text(const tl::expected<std::vector<qf::SectionRow>, qf::ReadError>& rows) {
    // An error and an empty answer must stay apart: an error gives its text, while no rows give an
    // empty string.
    if (!rows) return qf::to_text(rows.error());
    std::string s;
    for (const auto& r : *rows) {
        if (!s.empty()) s += " ";
        s += std::to_string(r.key) + "=" + std::to_string(r.value);
        if (r.has_second) s += "/" + std::to_string(r.second);
    }
    return s;
}

// A one-column 04 02 record of keys first, first + 10, ... (n keys, steps of 9 in coding 0)
// with values 1, 2, ... (coding 0).
qf::Bytes ten_apart(std::uint32_t first, std::uint8_t n) {
    qf::Bytes r = hex("04 02 00 00 | 10 | 00 | 00 | 00");  // seal, header length, layout 0, codings 0, byte 7
    // For n = 3 the two steps sit at 20 and 21, so the values start at 20 + 3 - 1 = 22. A single
    // key has no step, and its value sits right at 20.
    qf::put_u16be(r, static_cast<std::uint16_t>(20 + n - 1));  // value area after the steps
    qf::put_u16be(r, n);
    qf::put_u32be(r, first);
    qf::put_u32be(r, 0);
    // A stored step is one less than the distance between two keys, so 9 moves the key by 10. The
    // first key is already in the header, hence n - 1 steps and a loop that starts at 1.
    for (std::uint8_t i = 1; i < n; ++i) r.push_back(9);
    for (std::uint8_t i = 1; i <= n; ++i) r.push_back(i);
    return r;
}

// A document whose section 2 is the given records, from record 1.
qf::Document section2(const std::vector<qf::Bytes>& records, std::uint16_t count) {
    // Record 0 keeps two arrays of 16-bit numbers, first records from 0x8C and record counts from
    // 0xB0, both indexed by section, so section 2 sits at 0x90 and 0xB4. The count is passed apart
    // from the records so that a test can claim more records than it supplies.
    return document(derev_database(records, [count](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x8C + 2 * 2, 1);
        qf::set_u16be(r0, 0xB0 + 2 * 2, count);
    }));
}

}  // namespace

TEST(DecodeIntegers, Codings) {
    struct Case {
        const char* name;
        std::uint8_t coding;
        const char* bytes;
        std::size_t n;
        std::vector<std::uint32_t> values;
        std::size_t used;
    };
    // In codings 1 and 3 the top bit of a slot calls for an extension that supplies the higher
    // bits: 85 02 gives 5 + (2 << 7) = 0x105, and 80 01 00 02 gives 1 + (2 << 15) = 0x10001. With
    // slots 81 05 82, the first takes 07 for 1 + (7 << 7) = 0x381 and the third takes 08 for 2 +
    // (8 << 7) = 0x402.
    const std::vector<Case> cases = {
        {"coding 0", 0, "05 FF 80", 3, {5, 0xFF, 0x80}, 3},
        {"coding 1 with an extension byte", 1, "85 02", 1, {0x105}, 2},
        {"coding 1 extensions follow all slots", 1, "81 05 82 07 08 99", 3, {0x381, 5, 0x402}, 5},
        {"coding 2", 2, "12 34 FF FF", 2, {0x1234, 0xFFFF}, 4},
        {"coding 3 with an extension unit", 3, "80 01 00 02", 1, {0x10001}, 4},
        {"coding 3 largest", 3, "FF FF FF FF", 1, {0x7FFFFFFF}, 4},
        {"no values", 3, "", 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = reader::decode_integers(c.coding, hex(c.bytes), c.n);
        ASSERT_TRUE(r) << qf::to_text(r.error());
        EXPECT_EQ(r->values, c.values);
        // The bytes used are the slots plus the extensions taken, 3 + 2 = 5 for the list that ends
        // in 99, and that trailing byte is left alone.
        EXPECT_EQ(r->used, c.used);
    }
    // Codings 0 to 3 are decoded above; 4 is refused as damage and not as a short file.
    EXPECT_EQ(outcome(reader::decode_integers(4, hex("00"), 1)), "damaged file: integer list code");
    EXPECT_EQ(outcome(reader::decode_integers(2, hex("00 01 02"), 2)), "truncated file: integer list");
    // A flagged slot promises an extension, so 80 alone is one byte short. In the coding 3 line
    // below, the lone 01 is half of a 16-bit extension.
    EXPECT_EQ(outcome(reader::decode_integers(1, hex("80"), 1)), "truncated file: integer list");
    EXPECT_EQ(outcome(reader::decode_integers(3, hex("80 00 01"), 1)), "truncated file: integer list");
}

TEST(KeyTableRecord, FormsAndColumns) {
    // Keys 10, 20, 30: steps 09 09. Two columns: header 04 01 00 07 at +22, first column 01 02 03
    // from +26, second column (coding 2) at +22 + 7.
    const auto two = reader::parse_key_table(
        hex("04 02 00 00 10 02 00 02 00 16 00 03 00 00 00 0A 00 00 01 00 | 09 09 | 04 01 00 07 01 02 03 "
            "| 00 0B 00 0C 00 0D"));
    ASSERT_TRUE(two) << qf::to_text(two.error());
    EXPECT_EQ(two->keys, (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(two->form, qf::KeyTableRecord::Form::TwoColumns);
    EXPECT_EQ(two->first, (std::vector<std::uint32_t>{1, 2, 3}));
    // Byte 7 of the header holds 2, the coding of this column. The value area starts at 0x16 = 22,
    // and the column header's offset 7 counts from there, so three 16-bit numbers are read from 29
    // on.
    EXPECT_EQ(two->second, (std::vector<std::uint32_t>{11, 12, 13}));
    // The last four header bytes, 00 00 01 00, come through as they are.
    EXPECT_EQ(two->extra, 0x100u);
    EXPECT_EQ(two->layout, 2);

    // Column kind 3: the bytes from the second offset on are data.
    const qf::Bytes with_data = hex("04 02 00 00 10 02 00 00 00 14 00 01 00 00 00 05 00 00 00 00 | 04 03 00 05 07 | AA BB");
    const auto data = reader::parse_key_table(with_data);
    ASSERT_TRUE(data) << qf::to_text(data.error());
    EXPECT_EQ(data->form, qf::KeyTableRecord::Form::WithData);
    EXPECT_EQ(data->first, (std::vector<std::uint32_t>{7}));
    // Value area 20 plus offset 5 gives 25, where AA BB starts; the rest of the record from there
    // belongs to the data.
    EXPECT_EQ(to_hex(qf::Bytes(data->data.begin(), data->data.end())), "AA BB");

    // The single column's form: the coding field that names it, else the layout.
    struct Case {
        const char* name;
        std::uint8_t layout;
        std::uint8_t codings;
        qf::KeyTableRecord::Form form;
    };
    // Bits 2-3 and 4-5 of byte 6 are two coding fields, and one that is not zero decides the form:
    // the first case has the same layout as the fourth, yet 0x04 makes it Single0. With both
    // fields zero the layout decides, 0 and 1 for Single1 and 3 for Single0.
    const std::vector<Case> cases = {
        {"bits 2-3", 1, 0x04, qf::KeyTableRecord::Form::Single0},
        {"bits 4-5", 4, 0x10, qf::KeyTableRecord::Form::Single1},
        {"layout 0", 0, 0x00, qf::KeyTableRecord::Form::Single1},
        {"layout 1", 1, 0x00, qf::KeyTableRecord::Form::Single1},
        {"layout 3", 3, 0x00, qf::KeyTableRecord::Form::Single0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One key needs no steps, and a single column has no column header, so the value area at
        // 0x14 = 20 begins directly with the value bytes 85 02.
        qf::Bytes r = hex("04 02 00 00 10 00 00 00 00 14 00 01 00 00 00 05 00 00 00 00 | 85 02");
        r[5] = c.layout;
        r[6] = c.codings;
        const auto parsed = reader::parse_key_table(r);
        ASSERT_TRUE(parsed) << qf::to_text(parsed.error());
        EXPECT_EQ(parsed->form, c.form);
        // Coding 1 reads 0x105, coding 0 the first byte.
        EXPECT_EQ(parsed->first, (std::vector<std::uint32_t>{c.codings == 0 ? 0x85u : 0x105u}));
    }
}

TEST(KeyTableRecord, Faults) {
    struct Case {
        const char* name;
        const char* record;
        const char* text;
    };
    // Several cases miss a limit by one. In "steps cut short" byte 6 is 02, so the one step takes
    // two bytes and finds one. "value area past the end" points at 22 in a record of 21 bytes.
    // "both codes" sets the two coding fields together (0x14), which would name two forms for one
    // column. "second column past the end" reaches 20 + 6 = 26 in a record of 25 bytes. In the key
    // case 0xFFFFFFF0 + 0x0F + 1 is 2^32, one more than a 32-bit key holds.
    const std::vector<Case> cases = {
        {"19 bytes", "04 02 00 00 10 00 00 00 00 14 00 01 00 00 00 05 00 00 00", "truncated file: 04 02 table"},
        {"another kind", "04 03 00 00 10 00 00 00 00 14 00 01 00 00 00 05 00 00 00 00 01",
         "damaged file: not a 04 02 record"},
        {"header length", "04 02 00 00 0F 00 00 00 00 14 00 01 00 00 00 05 00 00 00 00 01",
         "damaged file: 04 02 header length"},
        {"no keys", "04 02 00 00 10 00 00 00 00 14 00 00 00 00 00 05 00 00 00 00 01",
         "damaged file: 04 02 table without keys"},
        {"steps cut short", "04 02 00 00 10 00 02 00 00 15 00 02 00 00 00 05 00 00 00 00 01",
         "truncated file: integer list"},
        {"value area past the end", "04 02 00 00 10 00 00 00 00 16 00 01 00 00 00 05 00 00 00 00 01",
         "truncated file: 04 02 table"},
        {"key reaching 2^32 - 1", "04 02 00 00 10 00 00 00 00 15 00 02 FF FF FF F0 00 00 00 00 0F 01 02",
         "damaged file: 04 02 keys past 2^32"},
        {"both codes", "04 02 00 00 10 00 14 00 00 14 00 01 00 00 00 05 00 00 00 00 01", "damaged file: 04 02 codes"},
        {"column cut short", "04 02 00 00 10 00 08 00 00 14 00 01 00 00 00 05 00 00 00 00 01",
         "truncated file: integer list"},
        {"column header cut short", "04 02 00 00 10 02 00 00 00 14 00 01 00 00 00 05 00 00 00 00 04 01 00",
         "truncated file: 04 02 table"},
        {"column header", "04 02 00 00 10 02 00 00 00 14 00 01 00 00 00 05 00 00 00 00 05 01 00 05 01",
         "damaged file: 04 02 column header"},
        {"second column past the end", "04 02 00 00 10 02 00 00 00 14 00 01 00 00 00 05 00 00 00 00 04 01 00 06 01",
         "truncated file: 04 02 table"},
        {"second column code", "04 02 00 00 10 02 00 05 00 14 00 01 00 00 00 05 00 00 00 00 04 01 00 05 01 02",
         "damaged file: integer list code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing the whole text tells a record that ends too early (truncated) from one whose
        // bytes contradict the format (damaged).
        EXPECT_EQ(outcome(reader::parse_key_table(hex(c.record))), c.text);
    }
    // The largest key that fits: 0xFFFFFFF0 + 0x0E + 1.
    const auto last = reader::parse_key_table(hex("04 02 00 00 10 00 00 00 00 15 00 02 FF FF FF F0 00 00 00 00 0E 01 02"));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->keys.back(), 0xFFFFFFFFu);
}

TEST(KeyTableRows, RangesOfOneRecord) {
    const auto doc = section2({ten_apart(10, 3)}, 1);
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        const char* rows;
    };
    // A range excludes its end and begins with the row in force at its start, the last one whose
    // key is not above it. So 15..25 begins with 10=1, and 31..100 still gives 30=3, while 5..10
    // stays empty because key 10 is the excluded end. An empty or reversed range gives no rows,
    // even at 20..20, where a row is in force.
    const std::vector<Case> cases = {
        {15, 25, "10=1 20=2"}, {20, 21, "20=2"}, {5, 10, ""},       {0, 100, "10=1 20=2 30=3"},
        {25, 15, ""},          {20, 20, ""},     {31, 100, "30=3"}, {0, 11, "10=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(rows_text(reader::section_rows(doc, 2, c.from, c.to)), c.rows);
    }
    const auto rows = reader::section_rows(doc, 2, 20, 21);
    ASSERT_TRUE(rows);
    // After has_second, second, key and value come the record number and the row's index in that
    // record. Key 20 is the second row of record 1, hence 1 and 1.
    EXPECT_EQ(rows->at(0), (qf::SectionRow{false, 0, 20, 2, 1, 1}));
}

TEST(KeyTableRows, RangesOverSeveralRecords) {
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        const char* rows;
    };
    // Keys 10-30, 40-60, 70-80: the row in force at `from` may lie in a record before the
    // first one whose rows reach the range.
    const auto doc = section2({ten_apart(10, 3), ten_apart(40, 3), ten_apart(70, 2)}, 3);
    // For 35..45 the answer needs record 1 although none of its keys lies in the range, since 30
    // stays in force until 40.
    const std::vector<Case> cases = {
        {35, 45, "30=3 40=1"},
        {40, 41, "40=1"},
        {65, 100, "60=3 70=1 80=2"},
        {50, 75, "50=2 60=3 70=1"},
        {85, 90, "80=2"},
        {5, 9, ""},
        {0, 100, "10=1 20=2 30=3 40=1 50=2 60=3 70=1 80=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        EXPECT_EQ(rows_text(reader::section_rows(doc, 2, c.from, c.to)), c.rows);
    }
    const auto rows = reader::section_rows(doc, 2, 65, 100);
    ASSERT_TRUE(rows);
    // Key 60 is the third row of record 2 and key 80 the second row of record 3: the index starts
    // again at 0 in each record.
    EXPECT_EQ(rows->front(), (qf::SectionRow{false, 0, 60, 3, 2, 2}));
    EXPECT_EQ(rows->back(), (qf::SectionRow{false, 0, 80, 2, 3, 1}));

    // Keys 10-50, then 30-40: the rows of the records follow one another as stored, and the
    // row in force is found by bisection over them as they stand.
    const auto overlapping = section2({ten_apart(10, 5), ten_apart(30, 2)}, 2);
    // A key at or above the end does not stop the walk: 25..35 takes 20 and 30, passes over 40 and
    // 50, then takes 30=1 from record 2. For 35 the start is 30=1 in record 2, whose first key 30
    // is the last one not above 35, so 40=4 and 50=5 of record 1 lie before the start and do not
    // appear.
    const std::vector<Case> overlaps = {
        {0, 100, "10=1 20=2 30=3 40=4 50=5 30=1 40=2"},
        {25, 35, "20=2 30=3 30=1"},
        {35, 100, "30=1 40=2"},
        {45, 100, "40=2"},
    };
    for (const auto& c : overlaps) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + " overlapping");
        EXPECT_EQ(rows_text(reader::section_rows(overlapping, 2, c.from, c.to)), c.rows);
    }
}

TEST(KeyTableRows, AFaultyRecordFailsOnlyTheRangesThatNeedIt) {
    // Keys 10-30, 40-60, then a record that is no table record (it keeps first key 40).
    const qf::Bytes bad = hex("04 09 00 00 10 00 00 00 00 14 00 01 00 00 00 46 00 00 00 00 01");
    const auto doc = section2({ten_apart(10, 3), ten_apart(40, 3), bad}, 3);
    const auto& table = *reader::section_tables(doc).sections[2];
    // The third record's own bytes name 70 (0x46), but since it cannot be read as a table, the
    // first key before it is repeated, which keeps the list ascending.
    EXPECT_EQ(table.first_keys, (std::vector<std::uint32_t>{10, 40, 40}));
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        const char* rows;
    };
    // A faulty record matters once the range ends beyond the last key read plus one. Keys are
    // known up to 60, so 45..61 is complete, whereas 45..62 would include key 61, which the third
    // record might hold.
    const std::vector<Case> cases = {
        {0, 35, "10=1 20=2 30=3"},
        {45, 55, "40=1 50=2"},            // the records read reach past 55
        {45, 61, "40=1 50=2 60=3"},       // and up to 61
        {45, 62, "damaged file: not a 04 02 record"},
        {100, 200, "damaged file: not a 04 02 record"},
    };
    // The records are decoded once per document: the ranges asked again, last first, answer
    // the same from what the first pass decoded.
    for (const bool again : {false, true}) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // In the second pass k = 0 picks cases[4], so the failing ranges are asked before the
            // good ones and must not spoil them.
            const Case& c = again ? cases[cases.size() - 1 - k] : cases[k];
            SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to) + (again ? " again" : ""));
            EXPECT_EQ(rows_text(reader::section_rows(doc, 2, c.from, c.to)), c.rows);
        }
    }
    // A record whose first key is below the one before.
    const auto unordered = section2({ten_apart(10, 3), ten_apart(5, 1)}, 2);
    EXPECT_EQ(rows_text(reader::section_rows(unordered, 2, 0, 100)), "damaged file: 04 02 first keys out of order");
    // Record 1 already reaches key 30, so a range ending there is answered without record 2;
    // 0..100 goes further and meets the order error.
    EXPECT_EQ(rows_text(reader::section_rows(unordered, 2, 0, 30)), "10=1 20=2");
}

TEST(KeyTableRows, RunsPastTheLastRecord) {
    // Section 2 claims 5 records from record 1: records 1 and 2, then the two closing records,
    // then nothing.
    const auto doc = section2({ten_apart(10, 3), ten_apart(40, 1)}, 5);
    const auto& table = *reader::section_tables(doc).sections[2];
    // The three records that cannot be read repeat 40, so the list still has one entry for each of
    // the 5 claimed records.
    EXPECT_EQ(table.first_keys, (std::vector<std::uint32_t>{10, 40, 40, 40, 40}));
    ASSERT_EQ(table.errors.size(), 3u);
    // Errors are stored with the record's index in the section, counted from 0. Index 2 is the
    // first closing record, and index 4 is record 5, while the document's last record is number 4.
    EXPECT_EQ(table.errors[0].first, 2u);
    EXPECT_EQ(qf::to_text(table.errors[0].second), "truncated file: 04 02 table");
    EXPECT_EQ(table.errors[2].first, 4u);
    EXPECT_EQ(qf::to_text(table.errors[2].second), "truncated file: 04 02 run past the last record");
    // Key 40 is the last one read, so 41 is the largest end that needs no faulty record; 42 gets
    // the text of errors[0].
    EXPECT_EQ(rows_text(reader::section_rows(doc, 2, 0, 41)), "10=1 20=2 30=3 40=1");
    EXPECT_EQ(rows_text(reader::section_rows(doc, 2, 0, 42)), "truncated file: 04 02 table");
}

TEST(SectionTables, SectionsAndTheirErrors) {
    const auto doc = document(derev_database({ten_apart(10, 3), hex("04 00 00 00")}, [](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x8C + 2 * 3, 2);  // section 3: a text record
        qf::set_u16be(r0, 0xB0 + 2 * 3, 1);
        qf::set_u16be(r0, 0x8C + 2 * 4, 1);  // section 4: the table, count 0
    }));
    // A section with count 0 is an empty table and not an error, even though its first record is
    // set.
    EXPECT_EQ(rows_text(reader::section_rows(doc, 4, 0, 100)), "");
    // 5..5 is an empty range, yet it fails as well: a section without tables is an error whatever
    // the range.
    for (const auto& [from, to] : {std::pair{0u, 100u}, std::pair{5u, 5u}}) {
        EXPECT_EQ(rows_text(reader::section_rows(doc, 3, from, to)),
                  "unsupported document format: section without 04 02 tables");
    }
    EXPECT_EQ(rows_text(reader::group_rows(doc, 0, 0, 0, 100)),
              "unsupported document format: document without this 04 03 record");
}

namespace {

// A document with a group record (set 0 or 1) at record 1 and the given records after it.
qf::Document grouped(std::size_t set, const qf::Bytes& group, const std::vector<qf::Bytes>& records) {
    // The group record goes first so that it becomes record 1 and the tables start at record 2,
    // the numbering that the group entries use.
    std::vector<qf::Bytes> all = {group};
    all.insert(all.end(), records.begin(), records.end());
    return document(derev_database(all, [set](qf::Bytes& r0) { qf::set_u16be(r0, 0x84 + 2 * set, 1); }));
}

// A two-column record of keys 10, 20 with lengths 5, 5 and values 7, 8.
qf::Bytes triples(std::uint32_t first) {
    // The value area is at 0x15 = 21, after the 20-byte header and one step. Offset 6 in the
    // column header puts the second column at 27, behind that header's 4 bytes and the two
    // lengths. The first key is a parameter: triples(30) has keys 30 and 40.
    qf::Bytes r = hex("04 02 00 00 10 02 00 00 00 15 00 02");
    qf::put_u32be(r, first);
    qf::put_bytes(r, hex("00 00 00 00 | 09 | 04 01 00 06 05 05 | 07 08"));
    return r;
}

}  // namespace

TEST(GroupSets, GroupsAndTableInstances) {
    // Two groups: records 2-3, and none.
    const auto doc = grouped(1, hex("04 03 00 00 04 2A 00 01 | 00 02 00 02 | 00 04 00 00"),
                             {triples(10), triples(30)});
    const auto& set = *reader::section_tables(doc).group_sets[1];
    ASSERT_TRUE(set);
    EXPECT_EQ(set->tag, 0x2A);
    // Bytes 6 and 7 hold the number of groups less one, here 1 for two groups. Each group entry is
    // a first record and a record count.
    ASSERT_EQ(set->groups.size(), 2u);
    // The two records of group 0 act as one run: 10 is in force at 15, and 30 comes from the
    // second record.
    EXPECT_EQ(rows_text(reader::group_rows(doc, 1, 0, 15, 35)), "10=5/7 20=5/8 30=5/7");
    // Group 1 exists with count 0 and gives no rows; group 2 is past the last one and fails.
    EXPECT_EQ(rows_text(reader::group_rows(doc, 1, 1, 0, 100)), "");
    EXPECT_EQ(rows_text(reader::group_rows(doc, 1, 2, 0, 100)),
              "unsupported document format: group number past the last group");
    EXPECT_EQ(rows_text(reader::group_rows(doc, 0, 0, 0, 100)),
              "unsupported document format: document without this 04 03 record");
    // The rows come from set 1, as this document has no record for set 0. Each holds a key and
    // both columns: 20 with length 5 and value 8.
    const auto instances = reader::table_instance_rows(doc, 0, 20, 31);
    ASSERT_TRUE(instances);
    EXPECT_EQ(*instances, (std::vector<qf::TableInstanceRow>{{20, 5, 8}, {30, 5, 7}}));

    const auto single = grouped(1, hex("04 03 00 00 04 00 00 00 | 00 02 00 01"), {ten_apart(10, 2)});
    // ten_apart writes a single column, so the second value that a table instance needs is absent.
    EXPECT_EQ(outcome(reader::table_instance_rows(single, 0, 0, 100)),
              "damaged file: 04 02 of the table instances without column 2");
}

TEST(GroupSets, FaultsOfTheGroupRecord) {
    struct Case {
        const char* name;
        qf::Bytes group;
        const char* text;
    };
    // The header takes 8 bytes and each group 4, so two groups need 16 and "groups cut short" has
    // 15. In the last case each group claims records 2 to 4, but the document has record 0, the
    // group record and two closing records, numbers 0 to 3.
    const std::vector<Case> cases = {
        {"seven bytes", hex("04 03 00 00 04 00 00"), "truncated file: 04 03 groups"},
        {"another kind", hex("04 02 00 00 04 00 00 00 00 02 00 01"), "damaged file: not a 04 03 record"},
        {"byte 4", hex("04 03 00 00 05 00 00 00 00 02 00 01"), "damaged file: not a 04 03 record"},
        {"groups cut short", hex("04 03 00 00 04 00 00 01 00 02 00 01 00 02 00"), "truncated file: 04 03 groups"},
        {"counts past the record count", hex("04 03 00 00 04 00 00 01 00 02 00 03 00 02 00 03"),
         "damaged file: 04 03 groups past the last record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = grouped(0, c.group, {});
        EXPECT_EQ(rows_text(reader::group_rows(doc, 0, 0, 0, 100)), c.text);
    }
    // With no records supplied, the second closing record is number 2, so 3 is the first number
    // that names nothing.
    const auto past = document(derev_database({}, [](qf::Bytes& r0) { qf::set_u16be(r0, 0x86, 3); }));
    EXPECT_EQ(rows_text(reader::group_rows(past, 1, 0, 0, 100)), "damaged file: 04 03 past the last record");
}

TEST(Section6Regions, RegionsReachingIntoTheRange) {
    // Regions [10, 15) flag 7 and [20, 25) flag 8.
    const auto doc = document(derev_database({triples(10)}, [](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x8C + 2 * 6, 1);
        qf::set_u16be(r0, 0xB0 + 2 * 6, 1);
    }));
    struct Case {
        std::uint32_t from;
        std::uint32_t to;
        std::vector<qf::Section6Region> regions;
    };
    // A region counts when it overlaps the range and is returned whole: 22..23 gives [20, 25).
    // Touching is not enough, as 15..30 leaves out the region ending at 15. Unlike the row
    // queries, 25..30 is empty although 20 is the last key before it, because that region's length
    // has run out.
    const std::vector<Case> cases = {
        {12, 30, {{10, 15, 7}, {20, 25, 8}}},
        {15, 30, {{20, 25, 8}}},
        {22, 23, {{20, 25, 8}}},
        {25, 30, {}},
        {0, 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        const auto r = reader::section6_regions(doc, c.from, c.to);
        ASSERT_TRUE(r) << qf::to_text(r.error());
        EXPECT_EQ(*r, c.regions);
    }
    // This region would end at 0xFFFFFFF0 + 0x20 = 2^32 + 0x10, which a 32-bit end cannot hold.
    const auto overflow = document(derev_database(
        {hex("04 02 00 00 10 02 00 00 00 14 00 01 FF FF FF F0 00 00 00 00 | 04 01 00 05 20 | 00")}, [](qf::Bytes& r0) {
            qf::set_u16be(r0, 0x8C + 2 * 6, 1);
            qf::set_u16be(r0, 0xB0 + 2 * 6, 1);
        }));
    EXPECT_EQ(outcome(reader::section6_regions(overflow, 0, 0xFFFFFFFF)), "damaged file: section-6 region past 2^32");
    const auto flagless = document(derev_database({ten_apart(10, 2)}, [](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x8C + 2 * 6, 1);
        qf::set_u16be(r0, 0xB0 + 2 * 6, 1);
    }));
    // The one column of this table is taken up by the lengths, so no flag can be read.
    EXPECT_EQ(outcome(reader::section6_regions(flagless, 0, 100)),
              "damaged file: section-6 table without its flag column");
}
