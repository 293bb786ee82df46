/*
 * Checks the writer, the parser, the header-only reader and the windows-1252 encoding for Palm
 * database files, mostly against exact bytes. Input comes from two sources: databases built in
 * memory and put through the writer, and a hand-typed file of 101 bytes, which gives the readers a
 * reference the writer had no part in. Refusal tests patch copies of such a file at fixed offsets.
 * Those offsets rest on one layout with big-endian numbers: a 78-byte header, 8 bytes for each
 * record's list entry, a 2-byte gap, then app info and records, so n records put the data at 80 +
 * 8n. Each test builds its own data, and the last one has an external tool read the writer's
 * output.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/seal.hpp"
#include "support/bytes.hpp"
#include "support/pdbdump.hpp"
#include "support/temp_dir.hpp"

namespace qf = quorbel_format;
namespace pdb = quorbel_format::pdb;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// Four raw bytes in file order, with case significant: the type stands at offset 60 of the header
// and the creator at 64. SDOC with VORI and TEXT with READ are the two pairs the tests use for
// documents.
constexpr pdb::FourCc SDOC = {'S', 'D', 'o', 'c'};
constexpr pdb::FourCc VORI = {'V', 'o', 'r', 'I'};
constexpr pdb::FourCc TEXT = {'T', 'E', 'X', 't'};
constexpr pdb::FourCc READ = {'R', 'E', 'A', 'd'};

// Three records of 5, 0 and 3 bytes. The empty one in the middle makes two list entries share an
// offset, which the layout and round-trip tests rely on. The flag picks the stamp mode and the
// type and creator together, so a test that needs another mix must set the fields itself.
pdb::PalmDatabase three_records(bool fixed) {
    pdb::PalmDatabase db;
    db.name = "doc";
    db.type = fixed ? SDOC : TEXT;
    db.creator = fixed ? VORI : READ;
    db.fixed_stamps = fixed;
    db.unix_time = 0;
    db.records = {bytes_of("first"), {}, bytes_of("xyz")};
    return db;
}

// ADD_FAILURE records the failure without leaving the function, which the ASSERT macros could not
// do here because they need a void return. The caller then goes on with empty bytes, and the test
// is already marked as failed.
qf::Bytes written(const pdb::PalmDatabase& db) {
    auto bytes = pdb::write(db);
    if (!bytes) ADD_FAILURE() << "write failed for " << bytes.error().record_count << " records";
    return bytes ? *bytes : qf::Bytes{};
}

// Takes a raw pointer into b, so at + len must stay within b.size(); callers pass offsets worked
// out from the header layout.
std::string hex_at(const qf::Bytes& b, std::size_t at, std::size_t len) { return to_hex(b.data() + at, len); }

}  // namespace

// Compares the whole file of 80 bytes, 78 of header and 2 of gap, so a field that moves or a stray
// byte at the end shows up. With fixed stamps both dates are 1, while the backup date and the seed
// stay 0.
TEST(PdbWrite, EmptyDatabaseIsHeaderAndGap) {
    pdb::PalmDatabase db;
    db.name = "Untitled";
    db.type = SDOC;
    db.creator = VORI;
    db.fixed_stamps = true;
    EXPECT_EQ(to_hex(written(db)),
              to_hex(hex("55 6E 74 69 74 6C 65 64 00 00 00 00 00 00 00 00"  // "Untitled", zeros to 32
                         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                         "00 00 | 00 00"                                     // attributes, version
                         "00 00 00 01 | 00 00 00 01 | 00 00 00 00"           // created, modified, backup
                         "00 00 00 00 | 00 00 00 00 | 00 00 00 00"           // mod number, app info, sort info
                         "53 44 6F 63 | 56 6F 72 49"                         // SDoc VorI
                         "00 00 00 00 | 00 00 00 00 | 00 00"                 // seed, next list, count
                         "00 00")));                                         // gap
}

// Fixed stamps make the output independent of the clock: dates of 1, a seed of 0 and record ids 0,
// 1, 2.
TEST(PdbWrite, FixedStampsNumberRecordsFromZero) {
    const auto b = written(three_records(true));
    // The data starts at 78 + 3 * 8 + 2 = 104, and the records add 5 + 0 + 3 bytes, 112 in all.
    ASSERT_EQ(b.size(), 104u + 5 + 0 + 3);
    EXPECT_EQ(hex_at(b, 36, 8), "00 00 00 01 00 00 00 01");
    EXPECT_EQ(hex_at(b, 68, 4), "00 00 00 00");
    EXPECT_EQ(hex_at(b, 76, 2), "00 03");
    // The offsets are 104, then 104 + 5 = 109 (0x6D) twice, because the empty record takes no
    // room. The bars only mark the entries; passing the literal through hex and to_hex brings it
    // to the same spacing as hex_at.
    EXPECT_EQ(hex_at(b, 78, 24), to_hex(hex("00 00 00 68 00 00 00 00 | 00 00 00 6D 00 00 00 01 | 00 00 00 6D 00 00 00 02")));
    EXPECT_EQ(hex_at(b, 102, 2), "00 00");
    EXPECT_EQ(hex_at(b, 104, 8), to_hex(bytes_of("firstxyz")));
}

// With the clock in use, the ids of the three records are the odd numbers 1, 3, 5 and the seed is
// the next one, 7. An entry is a 4-byte offset followed by 4 bytes that hold the id, so the ids
// are read at 82, 90 and 98.
TEST(PdbWrite, WallClockStampsUseOddIdsAndSeed) {
    auto db = three_records(false);
    db.unix_time = 1'000'000'000;  // 2001-09-09 01:46:40 UTC
    const auto b = written(db);
    EXPECT_EQ(hex_at(b, 36, 12), "B7 C0 7A 80 B7 C0 7A 80 00 00 00 00");  // 3082844800 twice, backup 0
    EXPECT_EQ(hex_at(b, 60, 8), "54 45 58 74 52 45 41 64");
    EXPECT_EQ(hex_at(b, 68, 4), "00 00 00 07");
    EXPECT_EQ(hex_at(b, 82, 4), "00 00 00 01");
    EXPECT_EQ(hex_at(b, 90, 4), "00 00 00 03");
    EXPECT_EQ(hex_at(b, 98, 4), "00 00 00 05");
}

// Palm dates count seconds from 1904, which puts the Unix epoch at 2082844800, in an unsigned
// 32-bit field. Times before 1970 clamp to the epoch and times too late clamp to 0xFFFFFFFF, so
// nothing wraps around. The last Unix time that fits exactly is 4294967295 - 2082844800 =
// 2212122495; one second less must give 0xFFFFFFFE, which shows that the clamp does not start
// early.
TEST(PdbWrite, PalmDates) {
    EXPECT_EQ(pdb::palm_date(0), 2082844800u);
    EXPECT_EQ(pdb::palm_date(-5), 2082844800u);
    EXPECT_EQ(pdb::palm_date(0xFFFFFFFF - 2082844800LL), 0xFFFFFFFFu);
    EXPECT_EQ(pdb::palm_date(0xFFFFFFFF - 2082844800LL - 1), 0xFFFFFFFEu);
    EXPECT_EQ(pdb::palm_date(INT64_MAX), 0xFFFFFFFFu);
}

// The app info follows the gap at 104 (0x68), and its two bytes push the first record to 106
// (0x6A). The read at 102 covers the gap and the app info together, so it also shows that the gap
// comes first.
TEST(PdbWrite, AppInfoComesBeforeTheRecords) {
    auto db = three_records(true);
    db.app_info = bytes_of("AI");
    const auto b = written(db);
    EXPECT_EQ(hex_at(b, 52, 4), "00 00 00 68");  // 78 + 24 + 2
    EXPECT_EQ(hex_at(b, 78, 4), "00 00 00 6A");
    EXPECT_EQ(hex_at(b, 102, 4), "00 00 41 49");
}

// The field holds 32 bytes and the last one stays NUL, so at most 31 bytes of name survive. The
// cut comes after the encoding: 30 letters and an arrow become 32 bytes, "->" at the end, of which
// only the "-" is kept.
TEST(PdbWrite, NameIsCodePageBytesCutTo31) {
    struct Case {
        const char* label;
        std::string name;
        std::string field;
    };
    // In the ellipsis case the expected letters are written as \x61 and \x62 because a hex escape
    // takes in all hex digits after it: "\x85b" would be read as one escape, not as 0x85 and a
    // "b".
    const std::vector<Case> cases = {
        {"40 ASCII", std::string(40, 'n'), std::string(31, 'n')},
        {"ellipsis", "a\u2026b", "\x61\x85\x62"},
        {"arrow", "x\u2192y", "x->y"},
        {"euro", "\u20AC", "\x80"},
        {"omega", "\u03A9", "?"},
        {"stand-in cut at 31", std::string(30, 'n') + "\u2192", std::string(30, 'n') + "-"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pdb::PalmDatabase db;
        db.name = c.name;
        db.fixed_stamps = true;
        const auto b = written(db);
        std::string expected = c.field;
        // Pads with NULs to the full field, so the bytes after the name are checked as well.
        expected.resize(32, '\0');
        EXPECT_EQ(hex_at(b, 0, 32), to_hex(bytes_of(expected)));
    }
}

// The count field has 16 bits, so 65535 records is the most a file can hold. The records are
// empty, which keeps the file at 80 + 8 * 65535 = 524360 bytes.
TEST(PdbWrite, RecordCountLimit) {
    pdb::PalmDatabase db;
    db.fixed_stamps = true;
    db.records.resize(0xFFFF);
    auto ok = pdb::write(db);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 80u + 8u * 0xFFFF);
    EXPECT_EQ(hex_at(*ok, 76, 2), "FF FF");
    // The last entry, index 0xFFFE, also shows that the offset (0x00080048) and the id (0x00FFFE)
    // keep their high bytes.
    EXPECT_EQ(hex_at(*ok, 78 + 8 * 0xFFFE, 8), "00 08 00 48 00 00 FF FE");  // every record at 524360
    // One more record on the same database makes 65536, which 16 bits cannot hold. The writer must
    // refuse it and report the count instead of writing a truncated one.
    db.records.emplace_back();
    auto refused = pdb::write(db);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().record_count, 0x10000u);
}

// Works on sizes alone, so files near 4 GiB are tested without allocating them. The limit holds
// for the end of the file, not just for the offsets: sizes {room, 1} give offsets 96 and
// 0xFFFFFFFF, which both fit 32 bits, yet the file would end at 2^32 and is refused. With {room,
// 0} it ends at 0xFFFFFFFF and passes.
TEST(PdbWrite, OffsetsStopAt4GiB) {
    // Two records: the list ends at 80 + 16 = 96.
    const std::uint64_t room = 0xFFFFFFFFu - 96;
    struct Case {
        const char* label;
        std::uint64_t app_info;
        std::vector<std::uint64_t> sizes;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"file of exactly 0xFFFFFFFF bytes", 0, {room - 1, 1}, true},
        {"one byte more", 0, {room, 1}, false},
        {"record of 2^32 bytes", 0, {0x100000000u, 0}, false},
        {"app info fills the file", room, {0, 0}, true},
        {"app info one byte too long", room + 1, {0, 0}, false},
        {"empty record starting at the end", 0, {room, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto offsets = pdb::record_offsets(c.app_info, c.sizes);
        EXPECT_EQ(offsets.has_value(), c.fits);
        if (!offsets) {
            EXPECT_EQ(offsets.error().record_count, 2u);
        }
    }
    // Two records and 4 bytes of app info: the first offset is 96 + 4 = 100, the second 100 + 10 =
    // 110.
    auto offsets = pdb::record_offsets(4, std::vector<std::uint64_t>{10, 20});
    ASSERT_TRUE(offsets);
    EXPECT_EQ(*offsets, (std::vector<std::uint32_t>{100, 110}));
}

// Bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no letter in the code page and map to the control
// characters of the same value. Code points 0x80 and 0x9F have no byte, since those bytes already
// stand for U+20AC and U+0178.
TEST(PdbCodePage, BytesOfCodePoints) {
    struct Case {
        char32_t c;
        int byte;  // -1: none
    };
    const std::vector<Case> cases = {
        {0x00, 0x00},   {0x7F, 0x7F},   {0x80, -1},     {0x81, 0x81},   {0x8D, 0x8D},   {0x8F, 0x8F},
        {0x90, 0x90},   {0x9D, 0x9D},   {0x9F, -1},     {0xA0, 0xA0},   {0xFF, 0xFF},   {0x20AC, 0x80},
        {0x201A, 0x82}, {0x2026, 0x85}, {0x0178, 0x9F}, {0x2022, 0x95}, {0x0100, -1},   {0x10FFFF, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        const auto b = pdb::cp1252_byte(c.c);
        if (c.byte < 0) {
            EXPECT_FALSE(b);
        } else {
            ASSERT_TRUE(b);
            EXPECT_EQ(*b, c.byte);
        }
    }
    // Takes all 256 bytes to their characters and back. This holds only if no two bytes share a
    // character, so a change to one direction must be matched in the other.
    for (unsigned b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const char32_t c = qf::mbcs::cp1252_char(static_cast<std::uint8_t>(b));
        EXPECT_EQ(pdb::cp1252_byte(c), std::optional<std::uint8_t>(static_cast<std::uint8_t>(b)));
    }
}

TEST(PdbCodePage, EncodeText) {
    struct Case {
        const char* label;
        std::string text;
        const char* bytes;
    };
    // For bad UTF-8 the number of "?" matters. In "a\xC3(\xE2\x82\xFF" the C3 lacks its
    // continuation and gives one, "(" survives, E2 82 is a valid beginning and gives one together,
    // and FF gives one. C0 AF and ED A0 80 do not begin any valid sequence, so each of their five
    // bytes gives its own.
    const std::vector<Case> cases = {
        {"ascii and latin-1", "A\u00E9\u00FF", "41 E9 FF"},
        {"code page letters", "\u2013\u2014\u2026\u0152\u2122", "96 97 85 8C 99"},
        {"undefined bytes as C1 controls", "\u0081\u008D\u008F\u0090\u009D", "81 8D 8F 90 9D"},
        {"other C1 controls", "\u0080\u0085\u009F", "3F 3F 3F"},
        {"zero-width dropped", "a\u200B\u200C\u200D\uFEFFb", "61 62"},
        {"dashes", "\u2010\u2011\u2012\u2212", "2D 2D 2D 2D"},
        {"primes", "\u2032\u2033", "27 22"},
        {"arrows", "\u2190\u2192", "3C 2D 2D 3E"},
        {"relations", "\u2260\u2264\u2265", "21 3D 3C 3D 3E 3D"},
        {"others", "\u03A9\u2191\U0001F600", "3F 3F 3F"},
        {"bad UTF-8, one ? per maximal subpart", "a\xC3(\xE2\x82\xFF", "61 3F 28 3F 3F"},
        {"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", "3F 3F 3F 3F 3F"},
        {"truncated at the end", "\xE2\x82", "3F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(to_hex(pdb::encode_cp1252(c.text)), c.bytes);
    }
}

namespace {

// A database of two records, "ab" and "cde", named "doc".
qf::Bytes two_record_file() {
    // The list ends at 78 + 16 = 94 and the gap at 96, so "ab" fills 96 to 98 and "cde" 98 to 101,
    // the end of the file. Other tests patch this file by offset: name at 0, app info at 52, sort
    // info at 56, type at 60, next list at 72, count at 76, and record offsets at 78 and 86. A
    // change of layout here breaks them.
    return hex("64 6F 63 00 00 00 00 00 00 00 00 00 00 00 00 00"  // name
               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
               "00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00"  // attributes, version, dates
               "00 00 00 00 00 00 00 00 00 00 00 00"              // mod number, app info, sort info
               "54 45 58 74 52 45 41 64"                          // TEXt REAd
               "00 00 00 05 00 00 00 00 00 02"                    // seed, next list, count
               "00 00 00 60 00 00 00 01"                          // record 0 at 96
               "00 00 00 62 00 00 00 03"                          // record 1 at 98
               "00 00"                                            // gap
               "61 62 63 64 65");
}

}  // namespace

// The name goes out as windows-1252 bytes and must come back as the same UTF-8. The empty middle
// record must survive too; it is known only from two equal offsets, because the format stores no
// record lengths.
TEST(PdbParse, ReadsWhatWasWritten) {
    auto db = three_records(false);
    db.name = "a\u2026b \u20AC";
    auto parsed = pdb::parse(written(db));
    ASSERT_TRUE(parsed) << to_text(parsed.error());
    EXPECT_EQ(parsed->name, "a\u2026b \u20AC");
    EXPECT_EQ(parsed->type, TEXT);
    EXPECT_EQ(parsed->creator, READ);
    EXPECT_EQ(parsed->records, db.records);

    // The hand-typed file guards against the writer and the parser sharing the same mistake, which
    // a round trip alone would not reveal.
    parsed = pdb::parse(two_record_file());
    ASSERT_TRUE(parsed) << to_text(parsed.error());
    EXPECT_EQ(parsed->name, "doc");
    EXPECT_EQ(parsed->records, (std::vector<qf::Bytes>{bytes_of("ab"), bytes_of("cde")}));
}

// The parser accepts a name that fills the field with no NUL and must stop at byte 32. The
// header-only reader is stricter and refuses such a name. Each 0xE9 becomes two bytes of UTF-8, so
// the expected string is 64 bytes long.
TEST(PdbParse, NameWithoutNulIsAll32Bytes) {
    auto file = two_record_file();
    std::fill_n(file.begin(), 32, std::uint8_t{0xE9});
    auto parsed = pdb::parse(file);
    ASSERT_TRUE(parsed) << to_text(parsed.error());
    std::string expected;
    for (int i = 0; i < 32; ++i) expected += "\u00E9";
    EXPECT_EQ(parsed->name, expected);
}

// A record ends where the next one starts, and the last ends with the file. The error names the
// first record whose range is bad, which may be the one before the damaged entry: moving record 1
// to 95 makes record 0 run from 96 back to 95, so index 0 is reported.
TEST(PdbParse, Refusals) {
    using Kind = pdb::ParseError::Kind;
    struct Case {
        const char* label;
        qf::Bytes file;
        pdb::ParseError error;
    };
    const auto base = two_record_file();
    // Overwrites bytes in a copy and keeps the length of 101, so that a case differs from the good
    // file only in the patched field.
    auto with = [&](std::size_t at, const char* bytes) {
        auto f = base;
        const auto b = hex(bytes);
        std::copy(b.begin(), b.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    const std::vector<Case> cases = {
        {"77 bytes", qf::Bytes(77, 0), {Kind::TooSmall}},
        {"empty file", {}, {Kind::TooSmall}},
        {"2 records announced in 85 bytes", qf::Bytes(base.begin(), base.begin() + 85), {Kind::TruncatedList}},
        {"count past the file", with(76, "FF FF"), {Kind::TruncatedList}},
        {"first record past the file", with(78, "00 00 00 68"), {Kind::BadBounds, 0}},
        {"offsets going back", with(86, "00 00 00 5F"), {Kind::BadBounds, 0}},
        {"last record past the file ends the one before it too", with(86, "FF FF FF FF"), {Kind::BadBounds, 0}},
        {"second record running backwards", [] {
             auto f = written(three_records(true));
             // The entry of record 2 starts at 78 + 16 = 94, so byte 97 is the lowest of its
             // offset. Record 0, from 104 to 109, stays valid, which makes record 1 the first bad
             // one.
             f[97] = 0x60;  // record 2 at 96, before record 1 at 109
             return f;
         }(), {Kind::BadBounds, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto parsed = pdb::parse(c.file);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), c.error);
    }
    // Exactly 78 bytes with no record, and an empty last record at the very end, are fine.
    qf::Bytes header_only(78, 0);
    // The gap is not required: with a count of 0 the 78 bytes are enough. The parser does not
    // judge the type or the name either, while the header-only reader refuses these same zero
    // bytes.
    EXPECT_TRUE(pdb::parse(header_only));
    // 0x65 is 101, the size of the file, so record 1 starts at the very end and is empty.
    auto at_end = with(86, "00 00 00 65");
    auto parsed = pdb::parse(at_end);
    ASSERT_TRUE(parsed) << to_text(parsed.error());
    EXPECT_TRUE(parsed->records[1].empty());
}

TEST(PdbParse, ErrorTexts) {
    using Kind = pdb::ParseError::Kind;
    EXPECT_EQ(to_text(pdb::ParseError{Kind::TooSmall}), "file too small to be a Palm database");
    EXPECT_EQ(to_text(pdb::ParseError{Kind::TruncatedList}), "truncated record list");
    EXPECT_EQ(to_text(pdb::ParseError{Kind::BadBounds, 0}), "record 0 has bad bounds");
    // 65534 is the highest index possible, as the count stops at 65535.
    EXPECT_EQ(to_text(pdb::ParseError{Kind::BadBounds, 65534}), "record 65534 has bad bounds");
}

// The header of the two-record file read without its records: whole, and cut anywhere after its
// 78 bytes.
TEST(PdbHeaderFacts, AHeaderReadsWhateverFollowsIt) {
    const auto base = two_record_file();
    const pdb::HeaderFacts facts{"doc", TEXT, READ, 2};
    // The sizes cut the file at its telling places: whole, before the records, after one list
    // entry, in the middle of an entry, and right after the header.
    for (const std::size_t size : {base.size(), std::size_t{96}, std::size_t{86}, std::size_t{85}, std::size_t{78}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(pdb::header_facts(qf::ByteView(base).first(size)), facts);
    }
    // Every file the writer makes reads so, with and without app info and records.
    auto db = three_records(true);
    db.name = "Caf\u00E9";
    EXPECT_EQ(pdb::header_facts(written(db)), (pdb::HeaderFacts{"Caf\u00E9", SDOC, VORI, 3}));
    db.app_info = bytes_of("AI");
    EXPECT_EQ(pdb::header_facts(written(db)), (pdb::HeaderFacts{"Caf\u00E9", SDOC, VORI, 3}));
    db.records.clear();
    EXPECT_EQ(pdb::header_facts(written(db)), (pdb::HeaderFacts{"Caf\u00E9", SDOC, VORI, 0}));
}

// What makes 78 bytes no database header, each fault alone in the two-record file.
TEST(PdbHeaderFacts, NoHeader) {
    const auto base = two_record_file();
    auto with = [&](std::size_t at, const char* bytes) {
        auto f = base;
        const auto b = hex(bytes);
        std::copy(b.begin(), b.end(), f.begin() + static_cast<std::ptrdiff_t>(at));
        return f;
    };
    // The same header with the type and creator DATA and ABCD, a database of another program.
    const auto other_kind = [](qf::Bytes f) {
        const auto b = hex("44 41 54 41 41 42 43 44");
        std::copy(b.begin(), b.end(), f.begin() + 60);
        return f;
    };
    // Longer than 78 bytes, so it is the content and not the size that gets it refused.
    std::string page = "<!DOCTYPE html>\n<html><head><title>A page</title></head><body><p>Hello.</p></body></html>\n";
    const struct {
        const char* label;
        qf::Bytes file;
    } cases[] = {
        {"77 bytes", qf::Bytes(base.begin(), base.begin() + 77)},
        {"empty file", {}},
        {"an HTML page", bytes_of(page)},
        {"a text of 32 letters and more", bytes_of(std::string(120, 'a'))},
        {"78 zero bytes: a type of NULs", qf::Bytes(78, 0)},
        {"a name without its NUL", with(0, "64 6F 63 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 20 "
                                           "20 20 20 20 20 20 20 20")},
        {"a line feed in the name", with(1, "0A")},
        {"DEL in the name", with(2, "7F")},
        {"a type byte below 0x20", with(63, "00")},
        {"a creator byte above 0x7E", with(64, "C0")},
        {"a next record list", with(72, "00 00 00 01")},
        // Weighed against the record list in a database that names no document.
        {"app info inside the record list", other_kind(with(52, "00 00 00 50"))},
        {"sort info inside the header", other_kind(with(56, "00 00 00 04"))},
        {"the first record inside the record list", other_kind(with(78, "00 00 00 57"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(pdb::header_facts(c.file), std::nullopt);
    }
    // The bounds that still read: app info and the first record right at the list's end (78 + 16).
    EXPECT_TRUE(pdb::header_facts(other_kind(with(52, "00 00 00 5E"))));
    // 0x5E is 94, the end of the list without the 2-byte gap. The gap is therefore not demanded,
    // and 94 is the lowest offset accepted, where 0x57 (87) was refused above.
    EXPECT_TRUE(pdb::header_facts(other_kind(with(78, "00 00 00 5E"))));
    // Bytes from 0x80 up in the name are windows-1252 letters.
    EXPECT_EQ(pdb::header_facts(with(1, "E9"))->name, "d\u00E9c");
}

// A header that names a document is one whatever its record count says: a count damaged past
// the records puts the list's end beyond the offsets, which stay those of a document.
TEST(PdbHeaderFacts, ADocumentsHeaderWithADamagedCount) {
    const auto base = two_record_file();  // TEXt REAd, 2 records
    const auto kind_and_count = [&](const char* type_creator, const char* count) {
        auto f = base;
        const auto kind = hex(type_creator);
        std::copy(kind.begin(), kind.end(), f.begin() + 60);
        const auto n = hex(count);
        std::copy(n.begin(), n.end(), f.begin() + 76);
        return f;
    };
    // The first record stands at 96. A count of 3 ends the list at 78 + 24 = 102, and 65535 ends
    // it at 524358, both past that offset, so an ordinary database is refused. A document is
    // recognised by SDoc together with VorI, or by TEXt with any creator in these cases, and its
    // count is returned as it stands, not corrected.
    const struct {
        const char* label;
        const char* type_creator;
        const char* count;
        std::optional<pdb::HeaderFacts> facts;
    } cases[] = {
        {"a dErev document, count 65535", "53 44 6F 63 56 6F 72 49", "FF FF", pdb::HeaderFacts{"doc", SDOC, VORI, 65535}},
        {"a dErev document, count 3", "53 44 6F 63 56 6F 72 49", "00 03", pdb::HeaderFacts{"doc", SDOC, VORI, 3}},
        {"a Palm Doc text, count 300", "54 45 58 74 52 45 41 64", "01 2C", pdb::HeaderFacts{"doc", TEXT, READ, 300}},
        {"a Palm Doc text of another creator", "54 45 58 74 41 42 43 44", "FF FF",
         pdb::HeaderFacts{"doc", TEXT, {'A', 'B', 'C', 'D'}, 65535}},
        // Neither: the count decides, as for any database.
        {"SDoc of another creator", "53 44 6F 63 41 42 43 44", "FF FF", std::nullopt},
        {"another type of creator VorI", "44 41 54 41 56 6F 72 49", "FF FF", std::nullopt},
        {"another kind, count right", "44 41 54 41 41 42 43 44", "00 02",
         pdb::HeaderFacts{"doc", {'D', 'A', 'T', 'A'}, {'A', 'B', 'C', 'D'}, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(pdb::header_facts(kind_and_count(c.type_creator, c.count)), c.facts);
    }
    // What makes no header makes none of a document's either.
    auto no_nul = kind_and_count("53 44 6F 63 56 6F 72 49", "FF FF");
    // Fills the name with printable letters, so the missing NUL is the only fault in it.
    std::fill_n(no_nul.begin(), 32, std::uint8_t{'d'});
    EXPECT_EQ(pdb::header_facts(no_nul), std::nullopt);
    auto next_list = kind_and_count("53 44 6F 63 56 6F 72 49", "FF FF");
    // Byte 75 is the lowest of the next list field at 72, which must be zero.
    next_list[75] = 1;
    EXPECT_EQ(pdb::header_facts(next_list), std::nullopt);
}

TEST(PdbWrite, ReadBackByAnIndependentReader) {
    // pdbdump (libpalm-perl, installed by scripts/setup) reads Palm databases on its own; a
    // machine without it skips this check.
    if (!quorbel::test::pdbdump_installed()) GTEST_SKIP() << "libpalm-perl is not installed";
    pdb::PalmDatabase db;
    db.name = "Caf\u00E9 \u2192 notes";
    db.type = SDOC;
    db.creator = VORI;
    db.fixed_stamps = true;
    qf::Bytes long_record(300);
    // The cast keeps the low 8 bits. As 7 is odd, the first 256 steps give each byte value once,
    // so the tool's reading is tried on NULs, line feeds and high bytes alike.
    for (std::size_t i = 0; i < long_record.size(); ++i) long_record[i] = static_cast<std::uint8_t>(i * 7);
    db.records = {qf::seal_record(0x00, bytes_of("abc")), {}, long_record, bytes_of("xyz")};
    const auto file = written(db);

    quorbel::test::TempDir dir;
    const auto run = quorbel::test::run_pdbdump(dir, std::string(file.begin(), file.end()));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto dump = quorbel::test::read_pdbdump(run.out);

    // The whole 32-byte field: the windows-1252 name, then zeros.
    EXPECT_EQ(dump.all("Name"), std::vector<std::string>{"Caf\xE9 -> notes" + std::string(19, '\0')});
    EXPECT_EQ(dump.all("Type"), std::vector<std::string>{"SDoc"});
    EXPECT_EQ(dump.all("Creator"), std::vector<std::string>{"VorI"});
    EXPECT_EQ(dump.all("Unique ID seed"), std::vector<std::string>{"0"});
    ASSERT_EQ(dump.all("Ctime").size(), 1u);
    // Only the number and the tab after it are compared, which pins the stamp to exactly 1 and
    // leaves the rest of the line open.
    EXPECT_EQ(dump.all("Ctime")[0].substr(0, 2), "1\t");
    EXPECT_EQ(dump.all("Mtime")[0].substr(0, 2), "1\t");
    EXPECT_EQ(dump.all("# records"), std::vector<std::string>{"4"});
    // Four records put the data at 78 + 32 + 2 = 112. The sealed "abc" takes 7 bytes, so the next
    // offset is 119; the empty record repeats it, and the 300 bytes after that lead to 419.
    EXPECT_EQ(dump.all("Offset"), (std::vector<std::string>{"112", "119", "119", "419"}));
    EXPECT_EQ(dump.all("ID"), (std::vector<std::string>{"0x000000", "0x000001", "0x000002", "0x000003"}));
    EXPECT_EQ(dump.records, db.records);
}
