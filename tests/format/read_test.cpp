/*
 * Checks how a whole database is read, first as a dErev document and then as a PalmDoc text. The
 * dErev cases start from base(), a valid file of 332 bytes with known offsets, change a few bytes
 * of it and expect either a successful read or the exact error text. The PalmDoc cases build their
 * files with the library's own writer, then compare the decoded text, the fields and the page
 * starts. Near the end of each part the smaller functions for record offsets, error texts, page
 * cuts and dates are called directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/palmdoc.hpp"
#include "quorbel_format/read/text.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
using quorbel::test::bytes_of;
using quorbel::test::hex;

namespace {

// A dErev database of three records: record 0, then the two closing records it names.
qf::Bytes base() {
    // The list of three records ends at 78 + 3 * 8 = 102, and the two gap bytes bring record 0 to
    // 104. With its 212 bytes record 1 starts at 316, record 2 at 324, and the file ends at 332. A
    // change to any length here must be carried into the list and into the offsets that the cases
    // use.
    qf::Bytes b = hex(
        "44 6F 63 00 00 00 00 00 00 00 00 00 00 00 00 00"  // name "Doc", NULs to 32 bytes
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 18"                                            // 32 attributes
        "00 00"                                            // 34 version (not read)
        "B7 C0 7A 80"                                      // 36 created 3082844800
        "B7 C0 7A 81"                                      // 40 modified 3082844801
        "00 00 00 00 | 00 00 00 00 | 00 00 00 00"          // 44 backup, modification number, app info
        "00 00 00 00"                                      // 56 sort info
        "53 44 6F 63 | 56 6F 72 49"                        // 60 "SDoc", 64 "VorI"
        "00 00 00 00 | 00 00 00 00"                        // 68 seed, next list (not read)
        "00 03"                                            // 76 three records
        "00 00 00 68 00 00 00 00"                          // 78 record 0 at 104
        "00 00 01 3C 00 00 00 01"                          // 86 record 1 at 316
        "00 00 01 44 00 00 00 02"                          // 94 record 2 at 324
        "00 00");                                          // 102 gap (not read)
    // 212 is the shortest record 0 that is accepted; a case below cuts it to 211 bytes and fails.
    qf::Bytes r0(212, 0);
    const qf::Bytes head = hex(
        "00 80 03 00"                  // +00 version 3
        "00 00 00 00 00 00 00 00"      // +04
        "07 E8 03 05 0E 07 09"         // +0C 2024-03-05 14:07:09
        "00"                           // +13
        "00 01 23 45");                // +14 text length 0x12345
    std::copy(head.begin(), head.end(), r0.begin());
    const auto put = [&r0](std::size_t at, std::uint16_t v) { qf::set_u16be(r0, at, v); };
    put(0x20, 1);       // first closing record
    put(0x22, 2);       // bookmark record
    put(0x24, 0x0008);  // text flags: UTF-8
    put(0x3A, 106);     // charset UTF-8
    // Records 7 and 9 and the section records from 100 on do not exist in this database. Reading
    // it succeeds all the same, so these numbers are handed over unchecked, unlike those of the
    // closing records.
    put(0x82, 7);       // directory record
    put(0x88, 9);       // one more named record
    // First records and counts share no number, so swapped arrays or an index off by one would
    // show in the field test.
    for (std::uint16_t i = 0; i < 18; ++i) {
        put(0x8C + 2 * i, static_cast<std::uint16_t>(100 + i));  // firsts 100..117
        put(0xB0 + 2 * i, static_cast<std::uint16_t>(i));        // counts 0..17
    }
    qf::put_bytes(b, r0);
    qf::put_bytes(b, hex("C1 C1 C1 C1 C1 C1 C1 C1"));  // record 1 (8 bytes)
    qf::put_bytes(b, hex("C2 C2 C2 C2 C2 C2 C2 C2"));  // record 2 (8 bytes)
    return b;
}

// Positions in the file made by base(). Each 8-byte list entry from 78 on begins with the record's
// offset, so the offset of record 1 is at 78 + 8 = 86 and that of record 2 at 94.
constexpr std::size_t RECORD0 = 104;
constexpr std::size_t COUNT_AT = 76;
constexpr std::size_t OFFSET1_AT = 86;
constexpr std::size_t OFFSET2_AT = 94;

// A document that was read is reduced to one word, so the header cases compare success and failure
// in the same way.
std::string outcome(const tl::expected<qf::Document, qf::ReadError>& doc) {
    return doc ? std::string("read") : qf::to_text(doc.error());
}

// Overwrites bytes in place without checking the length, so the text must have exactly four
// characters to replace one field and leave the next alone.
void set4(qf::Bytes& b, std::size_t at, std::string_view four) {
    std::copy(four.begin(), four.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

TEST(Read, HeaderAndRecordChecks) {
    struct Case {
        const char* name;
        std::function<void(qf::Bytes&)> corrupt;
        std::string expected;
    };
    // A record's length follows from the next record's offset, or from the file's end for the last
    // one. Moving offset 1 to 315 therefore cuts record 0 to 211 bytes, and moving offset 2 to 325
    // leaves 332 - 325 = 7 bytes for record 2, one too few for a closing record. Offset 332 still
    // gives an empty last record, while 333 lies past the end.
    const std::vector<Case> cases = {
        {"the base", [](qf::Bytes&) {}, "read"},
        {"77 bytes", [](qf::Bytes& b) { b.resize(77); }, "truncated file: PDB header"},
        {"78 bytes without records",
         [](qf::Bytes& b) {
             // Exactly 78 bytes pass the header's length check, so the record count of 0 is what
             // gets reported.
             b.resize(78);
             qf::set_u16be(b, COUNT_AT, 0);
         },
         "damaged file: no record 0"},
        {"record list past the end", [](qf::Bytes& b) { b.resize(101); }, "truncated file: record list"},
        {"first offset inside the list", [](qf::Bytes& b) { qf::set_u32be(b, 78, 101); },
         "damaged file: record offsets out of order"},
        {"offsets going backwards", [](qf::Bytes& b) { qf::set_u32be(b, OFFSET2_AT, 315); },
         "damaged file: record offsets out of order"},
        {"equal offsets: record 1 empty, both closing records 2",
         [](qf::Bytes& b) {
             // Record 1 becomes empty (324 to 324) and record 0 grows to 220 bytes, which is
             // accepted. The closing number has to move to record 2, because an empty record is
             // too short to close the document.
             qf::set_u32be(b, OFFSET1_AT, 324);
             qf::set_u16be(b, RECORD0 + 0x20, 2);
         },
         "read"},
        {"offset one past the end", [](qf::Bytes& b) { qf::set_u32be(b, OFFSET2_AT, 333); },
         "truncated file: record data"},
        {"offset at the end: record 2 empty, both closing records 1",
         [](qf::Bytes& b) {
             // Record 2 becomes empty and record 1 runs from 316 to 332, 16 bytes, so the bookmark
             // number moves to record 1, which is long enough.
             qf::set_u32be(b, OFFSET2_AT, 332);
             qf::set_u16be(b, RECORD0 + 0x22, 1);
         },
         "read"},
        {"record 0 of 211 bytes", [](qf::Bytes& b) { qf::set_u32be(b, OFFSET1_AT, 315); }, "truncated file: record 0"},
        {"record 0 of another version", [](qf::Bytes& b) { b[RECORD0 + 2] = 0x04; },
         "unsupported document format: record 0 other than version 3 (00 80 03 00)"},
        {"first closing record numbered n", [](qf::Bytes& b) { qf::set_u16be(b, RECORD0 + 0x20, 3); },
         "truncated file: closing record"},
        {"bookmark record numbered n", [](qf::Bytes& b) { qf::set_u16be(b, RECORD0 + 0x22, 3); },
         "truncated file: closing record"},
        {"closing record of 7 bytes", [](qf::Bytes& b) { qf::set_u32be(b, OFFSET2_AT, 325); },
         "truncated file: closing record"},
        {"one record, record 0 naming itself as both closing records",
         [](qf::Bytes& b) {
             // As the only record, record 0 runs to the end of the file, 332 - 104 = 228 bytes.
             // The closing numbers must change with the count, since 1 and 2 would no longer name
             // a record.
             qf::set_u16be(b, COUNT_AT, 1);
             qf::set_u16be(b, RECORD0 + 0x20, 0);
             qf::set_u16be(b, RECORD0 + 0x22, 0);
         },
         "read"},
        {"SDoc of another creator", [](qf::Bytes& b) { set4(b, 64, "VorJ"); },
         "not an dErev document (type/creator SDocVorJ)"},
        {"lower-case type", [](qf::Bytes& b) { set4(b, 60, "sdoc"); },
         "not an dErev document (type/creator sdocVorI)"},
        {"a NUL in the creator", [](qf::Bytes& b) { b[64] = 0; }, "not an dErev document (type/creator SDoc\\0orI)"},
        {"DATA/ABCD",
         [](qf::Bytes& b) {
             set4(b, 60, "DATA");
             set4(b, 64, "ABCD");
         },
         "not an dErev document (type/creator DATAABCD)"},
        {"escapes and invalid UTF-8",
         [](qf::Bytes& b) {
             // Eight bytes from 60 on replace type and creator together. FF is not valid UTF-8 and
             // becomes U+FFFD, while control characters, quotes and the backslash come out
             // escaped.
             const auto v = hex("FF 41 01 09 | 22 27 5C 0A");
             std::copy(v.begin(), v.end(), b.begin() + 60);
         },
         "not an dErev document (type/creator \xEF\xBF\xBD" "A\\u{1}\\t\\\"\\'\\\\\\n)"},
        {"ToGo", [](qf::Bytes& b) { set4(b, 60, "ToGo"); },
         "unsupported document format: dErev 1.x/2.x document (ToGo), not supported"},
        // Read as PalmDoc: record 0 starts 00 80, compression 0x0080.
        {"TEXt with the dErev creator", [](qf::Bytes& b) { set4(b, 60, "TEXt"); },
         "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh file, so a change cannot carry over to the next one.
        qf::Bytes b = base();
        c.corrupt(b);
        EXPECT_EQ(outcome(qf::read(b)), c.expected);
    }
}

TEST(Read, FieldsAndRecordsOfTheBase) {
    const auto doc = qf::read(base());
    ASSERT_TRUE(doc);
    const qf::DocumentFields& f = doc->fields();
    EXPECT_EQ(f.name, "Doc");
    EXPECT_EQ(f.type, (qf::pdb::FourCc{'S', 'D', 'o', 'c'}));
    EXPECT_EQ(f.creator, (qf::pdb::FourCc{'V', 'o', 'r', 'I'}));
    EXPECT_EQ(f.attributes, 0x18);
    EXPECT_EQ(f.creation_date, 3082844800u);
    EXPECT_EQ(f.modification_date, 3082844801u);
    // The date is taken from record 0 and not from the PDB header, whose modification date
    // 3082844801 would give 2001-09-09 01:46:41.
    EXPECT_EQ(f.date, (qf::DateTime{2024, 3, 5, 14, 7, 9}));
    EXPECT_EQ(f.text_length, 0x12345u);
    EXPECT_EQ(f.first_closing, 1);
    EXPECT_EQ(f.bookmark_record, 2);
    EXPECT_EQ(f.text_flags, 8);
    EXPECT_EQ(f.charset_mib, 106);
    EXPECT_EQ(f.directory_record, 7);
    EXPECT_EQ(f.named_record, 9);
    for (std::uint16_t i = 0; i < 18; ++i) {
        EXPECT_EQ(f.sections[i], (qf::Section{static_cast<std::uint16_t>(100 + i), i})) << i;
    }
    EXPECT_EQ(doc->record_count(), 3u);
    // There is one entry more than there are records. The last is the file size, so record i spans
    // entry i up to entry i + 1, for the last record too.
    EXPECT_EQ(std::vector<std::size_t>(doc->record_offsets().begin(), doc->record_offsets().end()),
              (std::vector<std::size_t>{104, 316, 324, 332}));
    ASSERT_TRUE(doc->record(2));
    EXPECT_EQ(qf::Bytes(doc->record(2)->begin(), doc->record(2)->end()), hex("C2 C2 C2 C2 C2 C2 C2 C2"));
    EXPECT_FALSE(doc->record(3));
    // A dErev document carries no PalmDoc text, which tells the two kinds apart after reading.
    EXPECT_FALSE(doc->palmdoc());
}

TEST(Read, NameUpToItsFirstNulAsWindows1252) {
    struct Case {
        const char* name;
        qf::Bytes bytes;  // the 32 name bytes
        std::string expected;
    };
    qf::Bytes full(32, 'x');
    qf::Bytes high = hex("80 81 41 00 42");
    // The case must fill all 32 bytes, so that the copy below replaces the whole name field.
    high.resize(32, 0);
    // 0x80 is the euro sign in Windows-1252, E2 82 AC in UTF-8. 0x81 has no character there and
    // passes as U+0081, C2 81. The NUL ends the name, so the 42 behind it is dropped. The literal
    // is split before A because A is a hex digit and would otherwise be taken into the escape.
    const std::vector<Case> cases = {
        {"32 bytes without NUL", full, std::string(32, 'x')},
        {"0x80 and 0x81, cut at the NUL", high, "\xE2\x82\xAC\xC2\x81" "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qf::Bytes b = base();
        std::copy(c.bytes.begin(), c.bytes.end(), b.begin());
        const auto doc = qf::read(b);
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->fields().name, c.expected);
    }
}

TEST(Read, RecordOffsetsAlone) {
    const auto offsets = reader::record_offsets(base());
    ASSERT_TRUE(offsets);
    EXPECT_EQ(*offsets, (std::vector<std::size_t>{104, 316, 324, 332}));
    // One byte short of the 78-byte header, so the length alone decides.
    EXPECT_EQ(reader::record_offsets(qf::Bytes(77, 0)).error(), qf::ReadError::truncated("PDB header"));
}

TEST(ReadError, DisplayTexts) {
    struct Case {
        qf::ReadError error;
        std::string expected;
    };
    // The limit is shown in whole MiB, rounded down: 5242879 is one byte under 5 MiB and reads as
    // 4, and 65536 reads as 0. Type and creator are decoded as one run of eight bytes, since the
    // character F0 9F 98 80 lies across the two halves and still comes out whole. Control
    // characters and U+2028 are escaped; the accented letter, the space and the tilde are not.
    const std::vector<Case> cases = {
        {qf::ReadError::page_too_large(6000000, 5242879), "page too large: 6000000 bytes of text, at most 4 MiB per page"},
        {qf::ReadError::page_too_large(70000, 65536), "page too large: 70000 bytes of text, at most 0 MiB per page"},
        {qf::ReadError::page_too_large(9, 0x00500000), "page too large: 9 bytes of text, at most 5 MiB per page"},
        {qf::ReadError::not_derev({'A', 0x7F, 0xC2, 0x85, 0xE2, 0x80, 0xA8, 'z'}),
         "not an dErev document (type/creator A\\u{7f}\\u{85}\\u{2028}z)"},
        {qf::ReadError::not_derev({0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, ' ', '~'}),
         "not an dErev document (type/creator \xC3\xA9\xF0\x9F\x98\x80 ~)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(qf::to_text(c.error), c.expected);
    }
}

// ---- PalmDoc --------------------------------------------------------------------------------

namespace {

// A PalmDoc database of the given records (record 0 first), dated `unix_time`.
qf::Bytes palmdoc_file(std::vector<qf::Bytes> records, std::int64_t unix_time = 0) {
    qf::pdb::PalmDatabase db;
    db.name = "Text";
    db.type = {'T', 'E', 'X', 't'};
    db.creator = {'a', 'b', 'c', 'd'};
    db.unix_time = unix_time;
    db.records = std::move(records);
    auto file = qf::pdb::write(db);
    EXPECT_TRUE(file);
    // EXPECT_TRUE records a failure without leaving the function, and an expected that holds an
    // error must not be dereferenced, so a failed write returns an empty file.
    return file ? *file : qf::Bytes{};
}

// Record 0: compression, 0, text length, record count, record size, 0.
qf::Bytes record0(std::uint16_t compression, std::uint32_t length, std::uint16_t count, std::uint16_t size = 4096) {
    // The fields add up to 2 + 2 + 4 + 2 + 2 + 4 = 16 bytes, and one byte less is refused as
    // truncated. The record count leaves out record 0 itself.
    qf::Bytes r;
    qf::put_u16be(r, compression);
    qf::put_u16be(r, 0);
    qf::put_u32be(r, length);
    qf::put_u16be(r, count);
    qf::put_u16be(r, size);
    qf::put_u32be(r, 0);
    return r;
}

std::string palmdoc_outcome(const qf::Bytes& file) {
    const auto doc = qf::read(file);
    if (!doc) return qf::to_text(doc.error());
    if (!doc->palmdoc()) return "not read as PalmDoc";
    const auto& text = doc->palmdoc()->text;
    // The prefix keeps decoded text apart from an error message, also when the text is empty.
    return "text " + std::string(text.begin(), text.end());
}

}  // namespace

// The length in record 0 is held against several bounds. Two records of 4 bytes hold 8, so 9 is
// refused. One record of 4096 could hold 4000 stored bytes, but the file itself is far shorter.
// Compressed text may be five times the file, as a two-byte back-reference yields at most 7 + 3 =
// 10 bytes; 640 is too much for a file of 114 bytes plus any gap. Text that ends before the stated
// length is refused as well.
TEST(ReadPalmDoc, RecordsAndTheirFaults) {
    struct Case {
        const char* name;
        std::vector<qf::Bytes> records;
        std::string expected;
    };
    // A back-reference is two bytes: below the top two bits lie 11 bits of distance and 3 bits of
    // length less 3. 80 0A is distance 1 and length 2 + 3 = 5, so one "a" becomes six. 80 18 is
    // distance 3 and fails at the start of a record, although four bytes of text come before it.
    // C1 stands for a space and 0xC1 - 0x80 = 0x41, "A". 02 announces two literal bytes, which
    // lets 80 and FF through unchanged.
    const std::vector<Case> cases = {
        {"stored", {record0(1, 5, 1), bytes_of("hello")}, "text hello"},
        {"0x61 then distance 1 length 5", {record0(2, 6, 1), hex("61 80 0A")}, "text aaaaaa"},
        {"0xC1 is a space and A", {record0(2, 2, 1), hex("C1")}, "text  A"},
        {"literal run, a NUL byte and plain bytes", {record0(2, 4, 1), hex("02 80 FF 00 7A")},
         "text \x80\xFF" + std::string(1, '\0') + "z"},
        {"two records, the last cut to the length", {record0(1, 6, 2), bytes_of("abcd"), bytes_of("efgh")}, "text abcdef"},
        {"records after the length are not read", {record0(2, 4, 2), bytes_of("abcd"), hex("80 08")}, "text abcd"},
        {"a back-reference reaches only its own record", {record0(2, 7, 2), bytes_of("abcd"), hex("80 18")},
         "damaged file: PalmDoc back-reference before its record"},
        {"record size 0 means 4096", {record0(1, 4096, 1, 0), qf::Bytes(4096, 'x')}, "text " + std::string(4096, 'x')},
        {"no records", {}, "damaged file: no PalmDoc record 0"},
        {"record 0 of 15 bytes", {qf::Bytes(15, 0)}, "truncated file: PalmDoc record 0"},
        {"compression 0", {record0(0, 0, 0)},
         "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)"},
        {"compression 3", {record0(3, 0, 0)},
         "unsupported document format: PalmDoc compression other than 1 (none) and 2 (LZ77)"},
        {"fewer text records than record 0 says", {record0(1, 4, 2), bytes_of("abcd")},
         "truncated file: PalmDoc text records"},
        {"text longer than its records hold", {record0(1, 9, 2, 4), bytes_of("abcd"), bytes_of("efgh")},
         "damaged file: PalmDoc text length larger than its records"},
        {"stored text longer than the file", {record0(1, 4000, 1), bytes_of("abcd")},
         "damaged file: PalmDoc text length larger than its records"},
        {"compressed text over 5 times the file", {record0(2, 5 * 128, 1), bytes_of("abcd")},
         "damaged file: PalmDoc text length larger than its records"},
        {"stored record over its size", {record0(1, 4, 1, 4), bytes_of("abcde")},
         "damaged file: PalmDoc record longer than its maximum size"},
        {"compressed record over its size", {record0(2, 4, 1, 4), hex("C1 C2 C3")},
         "damaged file: PalmDoc record longer than its maximum size"},
        {"literal run past the record", {record0(2, 2, 1), hex("03 41 42")}, "truncated file: PalmDoc literal run"},
        {"back-reference cut", {record0(2, 2, 1), hex("41 80")}, "truncated file: PalmDoc back-reference"},
        {"distance 1 first", {record0(2, 3, 1), hex("80 08")}, "damaged file: PalmDoc back-reference before its record"},
        {"distance 0", {record0(2, 4, 1), hex("41 80 00")}, "damaged file: PalmDoc back-reference before its record"},
        {"text shorter than record 0 says", {record0(1, 6, 1), bytes_of("abcd")},
         "truncated file: PalmDoc text shorter than record 0 says"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer lays out the database around the records, so the errors expected here concern
        // the PalmDoc records themselves.
        EXPECT_EQ(palmdoc_outcome(palmdoc_file(c.records)), c.expected);
    }
}

TEST(ReadPalmDoc, WrittenTextReadsBackWithItsFieldsAndPages) {
    std::string text;
    // The loop stops at the first size of at least 70000, more than one page of 65536 bytes and
    // less than two, which gives the two pages expected below.
    for (int i = 0; text.size() < 70000; ++i) text += "Line " + std::to_string(i) + " of a Palm Doc text.\n";
    const auto db = qf::palmdoc::database("Caf\xC3\xA9", bytes_of(text), 1'000'000'000);  // 2001-09-09 01:46:40
    const auto file = qf::pdb::write(db);
    ASSERT_TRUE(file);
    const auto doc = qf::read(*file);
    ASSERT_TRUE(doc) << qf::to_text(doc.error());
    const qf::DocumentFields& f = doc->fields();
    EXPECT_EQ(f.name, "Caf\xC3\xA9");
    EXPECT_EQ(f.date, (qf::DateTime{2001, 9, 9, 1, 46, 40}));
    EXPECT_EQ(f.text_length, text.size());
    EXPECT_EQ(f.charset_mib, 2252);
    // A PalmDoc file has no closing records and no sections, so these fields are zero.
    EXPECT_EQ(f.text_flags, 0);
    EXPECT_EQ(f.first_closing, 0);
    EXPECT_EQ(f.sections, qf::Sections{});
    ASSERT_TRUE(doc->palmdoc());
    EXPECT_EQ(doc->palmdoc()->text, bytes_of(text));
    EXPECT_EQ(doc->palmdoc()->pages, reader::palmdoc_pages(bytes_of(text)));
    ASSERT_EQ(doc->palmdoc()->pages.size(), 2u);
    // The last line feed at or before 65535.
    const std::size_t cut = doc->palmdoc()->pages[1];
    EXPECT_EQ(text[cut - 1], '\n');
    EXPECT_GT(text.find('\n', cut), 65535u);

    // The buffer starts with a character of its own to show that text_range appends and does not
    // replace.
    qf::Bytes out = bytes_of(">");
    ASSERT_TRUE(reader::text_range(*doc, 65530, 65545, out));
    // The end of the range is exclusive, so 65530 to 65545 gives 15 bytes.
    EXPECT_EQ(std::string(out.begin(), out.end()), ">" + text.substr(65530, 15));
    // An end one past the text is refused and not cut to the text's length.
    EXPECT_EQ(reader::text_range(*doc, 0, static_cast<std::uint32_t>(text.size() + 1), out).error(),
              qf::ReadError::damaged("text range past the end of the text"));
}

TEST(ReadPalmDoc, DateFromTheCreationDateWhenNotModified) {
    qf::Bytes file = palmdoc_file({record0(1, 0, 0)});
    // Both dates are overwritten in the finished file at their header offsets, 36 and 40. A
    // modification date of 0 counts as none, and the reader falls back on the creation date.
    qf::set_u32be(file, 36, 2082844800u);  // created 1970-01-01
    qf::set_u32be(file, 40, 0);            // never modified
    const auto doc = qf::read(file);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->fields().date, (qf::DateTime{1970, 1, 1, 0, 0, 0}));
}

TEST(ReadPalmDoc, Pages) {
    struct Case {
        const char* name;
        std::size_t length;
        std::vector<std::size_t> line_feeds;
        std::vector<std::uint32_t> expected;
    };
    // A page holds at most 65536 bytes. If more text is left, the cut goes after the last line
    // feed at page positions 32768 to 65535, or at 65536 when there is none: one at 40000 starts
    // the next page at 40001, and one at 32767 comes too early. With a line feed at both ends of
    // that window the later one wins. Empty text still has one page, starting at 0.
    const std::vector<Case> cases = {
        {"empty", 0, {}, {0}},
        {"65536 bytes", 65536, {}, {0}},
        {"65537 bytes without line feed", 65537, {}, {0, 65536}},
        {"70000 bytes, a line feed at 40000", 70000, {40000}, {0, 40001}},
        {"a line feed before the window is not used", 70000, {32767}, {0, 65536}},
        {"the window's first and last positions", 70000, {32768, 65535}, {0, 65536}},
        {"the window's first position", 70000, {32768}, {0, 32769}},
        {"three pages", 140000, {}, {0, 65536, 131072}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qf::Bytes text(c.length, 'a');
        for (const std::size_t lf : c.line_feeds) text[lf] = '\n';
        EXPECT_EQ(reader::palmdoc_pages(text), c.expected);
    }
}

TEST(ReadPalmDoc, PalmDates) {
    struct Case {
        std::uint32_t seconds;
        qf::DateTime expected;
    };
    // Seconds count from 1904-01-01 00:00:00, but 0 means no date and gives zeros throughout. 59
    // days are the 31 of January and 28 of February, which lands on 29 February because 1904 is a
    // leap year. 4294967295 is the largest 32-bit value and must still come out as a date in 2040.
    const std::vector<Case> cases = {
        {0, {0, 0, 0, 0, 0, 0}},
        {1, {1904, 1, 1, 0, 0, 1}},
        {59 * 86400, {1904, 2, 29, 0, 0, 0}},
        {2082844800u, {1970, 1, 1, 0, 0, 0}},
        {4294967295u, {2040, 2, 6, 6, 28, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(reader::palm_date(c.seconds), c.expected);
    }
}
