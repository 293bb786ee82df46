/*
 * Builds small documents in memory, has sdoc::assemble turn them into numbered records and
 * compares these with records sealed here from written-out bytes. Sections come from text_only or
 * store_case and are then adjusted. Tests that go through assembled() also have the records
 * written as a database and read back, while those that expect a refusal or pass in ready name
 * records call sdoc::assemble directly. Record 0 works as the index: the tests take section and
 * record numbers from its fields and follow them to the records. Assembly consumes the sections,
 * so what is compared afterwards has to be copied first.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/text.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "quorbel_format/text_record.hpp"
#include "sdoc/assemble.hpp"
#include "sdoc/class_entries.hpp"
#include "sdoc/classes.hpp"
#include "support/bytes.hpp"
#include "support/pdbdump.hpp"
#include "support/temp_dir.hpp"

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
namespace sdoc = quorbel::sdoc;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

std::uint16_t u16_at(const qf::Bytes& b, std::size_t at) { return qf::get_u16be(b, at); }
std::uint32_t u32_at(const qf::Bytes& b, std::size_t at) { return qf::get_u32be(b, at); }

// Record 0 holds two parallel tables of big-endian 16-bit words: the first record of each section
// from 0x8C and the record counts from 0xB0. The first has room for 18 sections, since 0x8C + 36 =
// 0xB0. Section 16, for example, is read at 0xAC and 0xD0.
sdoc::Section section_of(const qf::Bytes& record0, std::size_t section) {
    return {u16_at(record0, 0x8C + 2 * section), u16_at(record0, 0xB0 + 2 * section)};
}

// A text-only document: the text and one page per start.
sdoc::WriterSections text_only(std::string text, std::vector<sdoc::PageStart> pages = {{0, 0}}) {
    sdoc::WriterSections s;
    s.text = bytes_of(text);
    s.pages = std::move(pages);
    return s;
}

// A document of several text records compresses them on several threads.
quorbel_format::WorkerPool& four_threads() {
    // The pool is static, so it is started once, at first use, and the pointer handed out in the
    // options stays valid across tests.
    static quorbel_format::WorkerPool pool(4);
    return pool;
}

sdoc::AssembleOptions utf8_options() {
    sdoc::AssembleOptions o;
    o.text_mode = 2;
    o.charset_mib = 106;
    o.workers = &four_threads();
    return o;
}

// The low 16 bits hold the year and each byte above them one part: month at 16, day at 24, hour at
// 32, minute at 40, second at 48. The ull suffixes are needed because shifts of 32 and more would
// overflow an int.
constexpr std::uint64_t DATE = 2024 | 3ull << 16 | 5ull << 24 | 14ull << 32 | 7ull << 40 | 9ull << 48;

// The assembled records as a dErev Palm database of fixed stamps.
auto written_database(std::string name, const sdoc::AssembledDocument& doc) {
    qf::pdb::PalmDatabase db;
    db.name = std::move(name);
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    // The records are copied, so the caller can still compare its own document with what is read
    // back.
    db.records = doc.records;
    return qf::pdb::write(db);
}

// The document the reader makes of assembled records.
std::optional<qf::Document> read_back(const sdoc::AssembledDocument& doc) {
    auto file = written_database("Read back", doc);
    EXPECT_TRUE(file.has_value());
    // When writing failed, an empty file is handed on in place of the missing value, so the reader
    // reports an error and nothing is dereferenced that is not there.
    auto read = qf::read(file ? *file : qf::Bytes{});
    if (!read) {
        ADD_FAILURE() << qf::to_text(read.error());
        return std::nullopt;
    }
    return std::move(*read);
}

// Every document assembled here that a database can hold is also read back: it opens, its
// whole text reads as written, and its name records and bookmarks read without an error.
sdoc::AssembledDocument assembled(sdoc::WriterSections s, const sdoc::AssembleOptions& o = utf8_options()) {
    // The text is copied now because the sections are moved into assemble below, and the copy is
    // what the text read back is compared with.
    const qf::Bytes text = s.text;
    auto doc = sdoc::assemble(std::move(s), o, DATE);
    EXPECT_TRUE(doc.has_value());
    // gtest's ASSERT macros need a function returning void, so the failure is recorded by the
    // EXPECT above and an empty document is returned.
    if (!doc) return sdoc::AssembledDocument{};
    // Documents at the limit of the record numbers come through here too. With 0x10000 records the
    // count no longer fits the 16-bit field of a Palm database, so such a document is returned
    // without being read back.
    if (doc->records.size() > qf::pdb::MAX_RECORDS) return std::move(*doc);
    if (const auto read = read_back(*doc)) {
        qf::Bytes all;
        const auto whole = qf::reader::text_range(*read, 0, read->fields().text_length, all);
        EXPECT_TRUE(whole) << qf::to_text(whole.error());
        EXPECT_EQ(all, text);
        const qf::Section names = read->fields().sections[qf::reader::NAME_SECTION];
        for (std::size_t i = names.first; i < std::size_t{names.first} + names.count; ++i) {
            // Section 16 holds exported names first and link targets after them. Asking for the
            // one kind skips the target records, which the link_targets call below reads.
            if (const auto r = qf::reader::name_record(*read, i, qf::RecordKind::EXPORTED_NAMES)) {
                const auto exported = qf::reader::exported_names(*r);
                EXPECT_TRUE(exported) << qf::to_text(exported.error());
            }
        }
        // link_targets gathers its errors instead of stopping at the first, so each bad record is
        // reported with its number.
        for (const auto& e : qf::reader::link_targets(*read).errors) ADD_FAILURE() << e.record << ": " << qf::to_text(e.error);
        const auto bookmarks = qf::reader::bookmarks(*read);
        EXPECT_TRUE(bookmarks) << qf::to_text(bookmarks.error());
    }
    return std::move(*doc);
}

// The eight bytes of a closing record that lists nothing, spelled the way to_hex prints them.
std::string closing() { return "00 08 00 00 00 00 00 00"; }

}  // namespace

TEST(Assemble, EmptyTextOnePageNothingElse) {
    const auto doc = assembled(text_only(""));
    ASSERT_EQ(doc.records.size(), 7u);
    EXPECT_EQ(doc.link_count, 0u);
    const auto& r0 = doc.records[0];
    // 212 is the end of the section counts: 0xB0 plus 18 words of two bytes.
    ASSERT_EQ(r0.size(), 212u);
    // record 0, class-2 header, class-2 entries, page table, directory, closing, closing
    EXPECT_EQ(to_hex(doc.records[1]), to_hex(qf::seal_record(0x07, hex("02 02 00 00 00 01"))));
    EXPECT_EQ(to_hex(doc.records[2]),
              to_hex(qf::seal_record(0x08, hex("06 02 00 00 00 01 00 00 00 06  06 00 00 00 00 00"))));
    EXPECT_EQ(doc.records[3][1], 0x02);  // a table record
    EXPECT_EQ(doc.records[3][5], 4);     // of mode 4
    EXPECT_EQ(to_hex(doc.records[4]), to_hex(qf::seal_record(0x06, hex("04 00 00 08"))));
    EXPECT_EQ(to_hex(doc.records[5]), closing());
    EXPECT_EQ(to_hex(doc.records[6]), closing());

    // The seven bytes from 0x0C are DATE, taken apart again: the year as the big-endian word 07
    // E8, then 03 05 0E 07 09 from month to second.
    EXPECT_EQ(to_hex(r0.data(), 20), "00 80 03 00 03 00 69 73 53 69 6C 6F 07 E8 03 05 0E 07 09 00");
    EXPECT_EQ(u32_at(r0, 0x14), 0u);
    EXPECT_EQ(u16_at(r0, 0x1E), 1u);
    // The closing records are the last two of the document, and 0x20 and 0x22 hold their numbers,
    // here 5 and 6.
    EXPECT_EQ(u16_at(r0, 0x20), 5u);
    EXPECT_EQ(u16_at(r0, 0x22), doc.records.size() - 1);
    EXPECT_EQ(u16_at(r0, 0x24), 0x0008);
    EXPECT_EQ(u16_at(r0, 0x3A), 106u);
    EXPECT_EQ(u16_at(r0, 0x82), 4u);
    // 0 in a record-number field means that there is no such record. It cannot be mistaken for a
    // number, because record 0 is the header itself. The three fields here are for the paragraph
    // groups, the table groups and the messages.
    EXPECT_EQ(u16_at(r0, 0x84), 0u);
    EXPECT_EQ(u16_at(r0, 0x86), 0u);
    EXPECT_EQ(u16_at(r0, 0x88), 0u);
    // These two fields are counts, not numbers: the exported-name records and the link-target
    // records of section 16.
    EXPECT_EQ(u16_at(r0, 0x3C), 0u);
    EXPECT_EQ(u16_at(r0, 0x40), 0u);
    EXPECT_EQ(section_of(r0, 0), (sdoc::Section{0, 0}));
    EXPECT_EQ(section_of(r0, 13), (sdoc::Section{1, 2}));
    EXPECT_EQ(section_of(r0, 1), (sdoc::Section{3, 1}));
    // The list leaves out 0, 1 and 13, which are checked above. A section without records has 0
    // for its first record as well, not the number where it would have stood.
    for (std::size_t i : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 14u, 15u, 16u, 17u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(section_of(r0, i), (sdoc::Section{0, 0}));
    }
}

TEST(Assemble, TextIsCutIntoRecordsOf32768Bytes) {
    for (std::size_t size : {std::size_t{32768}, std::size_t{32769}}) {
        SCOPED_TRACE(size);
        std::string text;
        // The letters keep changing their pattern, so a piece that is lost, doubled or moved shows
        // in the comparison. The first letters are a, h, o, and every 13 bytes the sequence slips
        // by one.
        for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + (i * 7 + i / 13) % 26));
        const auto doc = assembled(text_only(text));
        const auto& r0 = doc.records[0];
        const std::size_t records = size == 32768 ? 1 : 2;
        EXPECT_EQ(section_of(r0, 0), (sdoc::Section{1, static_cast<std::uint16_t>(records)}));
        EXPECT_EQ(u32_at(r0, 0x14), size);
        std::string back;
        for (std::size_t i = 0; i < records; ++i) {
            auto piece = qf::deflate::inflate_text_record(doc.records[1 + i], 4096);
            ASSERT_TRUE(piece.has_value());
            back.append(piece->begin(), piece->end());
            // 32769 bytes leave a single byte for the second record, so the cut is exactly at
            // 32768 and the remainder is not joined to the first record.
            if (i == 1) {
                EXPECT_EQ(piece->size(), 1u);
            }
        }
        EXPECT_EQ(back, text);
        // The class-2 records follow the text directly, so their first number moves from 2 to 3
        // when the text needs a second record.
        EXPECT_EQ(section_of(r0, 13).first, 1 + records);
    }
}

// The flag used by the most pages becomes class 0, and on a tie the flag seen first does. With
// flags 1, 0, 1, 0 each is used twice, so flag 1 is class 0 and the column reads 00 01 00 01. With
// 0, 1, 1 flag 1 wins by count although it comes second, which gives 01 00 00.
TEST(Assemble, PageClassesByCountThenFirstAppearance) {
    // Pages start every 10 bytes of a 40-byte text. Record 3 is the class-2 entry record
    // (06 02, count, 00 00, the end of each 6-byte entry, the entries); record 4 the page table
    // (mode 4, key differences 9 padded to 4, one byte per class index).
    struct Case {
        const char* name;
        std::vector<std::uint32_t> flags;
        const char* entry_record;
        const char* page_table;
    };
    const Case cases[] = {
        {"all flag 1", {1, 1, 1},
         "06 02 00 00 00 01 00 00 00 06 | 06 02 00 00 00 00",
         "10 04 00 00 00 18 00 03 00 00 00 00 00 00 00 28 | 09 09 00 00 | 00 00 00"},
        {"tie, first page's flag first", {1, 0, 1, 0},
         "06 02 00 00 00 02 00 00 00 06 00 0C | 06 02 00 00 00 00 06 00 00 00 00 00",
         "10 04 00 00 00 18 00 04 00 00 00 00 00 00 00 28 | 09 09 09 00 | 00 01 00 01"},
        {"more pages of flag 1", {0, 1, 1},
         "06 02 00 00 00 02 00 00 00 06 00 0C | 06 02 00 00 00 00 06 00 00 00 00 00",
         "10 04 00 00 00 18 00 03 00 00 00 00 00 00 00 28 | 09 09 00 00 | 01 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sdoc::PageStart> pages;
        for (std::size_t i = 0; i < c.flags.size(); ++i) pages.push_back({static_cast<std::uint32_t>(10 * i), c.flags[i]});
        const auto doc = assembled(text_only(std::string(40, 'x'), pages));
        EXPECT_EQ(to_hex(doc.records[3]), to_hex(qf::seal_record(qf::RecordKind::CLASS_ENTRIES, hex(c.entry_record))));
        EXPECT_EQ(to_hex(doc.records[4]), to_hex(qf::seal_record(qf::RecordKind::TABLE, hex(c.page_table))));
    }
}

TEST(Assemble, PageTableIsCutAt1024Pages) {
    // Pages every 2 bytes of a 2100-byte text, all of class 0.
    std::vector<sdoc::PageStart> pages;
    // 1025 pages are one more than a page-table record takes, so the second record is as short as
    // it can be. The last page starts at 2048, still inside the text.
    for (std::uint32_t i = 0; i < 1025; ++i) pages.push_back({2 * i, 0});
    const auto doc = assembled(text_only(std::string(2100, 'y'), pages));
    const auto& r0 = doc.records[0];
    EXPECT_EQ(section_of(r0, 1), (sdoc::Section{4, 2}));  // after one text record and class 2
    EXPECT_EQ(u16_at(r0, 0x1E), 1025u);  // the page count
    // The first record: 1024 keys from 0, ending at the start of page 1024 (2048); 1023
    // differences of 1 and one pad byte, so the column starts at 20 + 1024 = 0x414.
    qf::Bytes first = hex("10 04 00 00 04 14 04 00 00 00 00 00 00 00 08 00");
    // A difference is stored as the gap less one, so pages two bytes apart give 01. The first key
    // stands in the header, which leaves 1023 differences for 1024 pages.
    first.insert(first.end(), 1023, 0x01);
    first.push_back(0x00);
    first.insert(first.end(), 1024, 0x00);
    EXPECT_EQ(to_hex(doc.records[4]), to_hex(qf::seal_record(qf::RecordKind::TABLE, first)));
    // The second: page 1024 alone, ending at the text length (2100).
    EXPECT_EQ(to_hex(doc.records[5]),
              to_hex(qf::seal_record(qf::RecordKind::TABLE, hex("10 04 00 00 00 14 00 01 00 00 08 00 00 00 08 34 | 00"))));
}

TEST(Assemble, LinksNamedThenResolved) {
    auto s = text_only(std::string(100, 'z'));
    s.name_map = {{"p0:", 3}, {"p0:top", 7}};
    // Document, page and anchor of an external name are separated by \x01, and the leading `w` is
    // not part of the document name read back below. Take care when changing these literals: a hex
    // escape runs on through hex digits, so an anchor beginning with a to f would be swallowed by
    // the \x01 before it.
    s.named_links = {
        {10, 1, "##p0:top"},                           // a name of this document
        {20, 1, "#p9:"},                               // found nowhere: dropped
        {30, 1, std::string("ext:wother\x01page\x01here")},  // an external target: its leaf
        {40, 1, std::string("ext:wother\x01page\x01gone")},  // another leaf of the same page
    };
    s.links = {{50, 2, 9}};
    const auto doc = assembled(std::move(s));
    // Four named links and one numbered link go in. The name found nowhere is left out of the
    // count as well as out of the table.
    EXPECT_EQ(doc.link_count, 4u);
    const auto& r0 = doc.records[0];
    const auto links = section_of(r0, 5);
    ASSERT_EQ(links.count, 1u);
    // Mode 2, two columns of form 1: the starts 10, 30, 40, 50 (differences 19, 9, 9), the
    // lengths 1, 1, 1, 2 and the targets 7, 0x40000000, 0x40000001, 9 (class 3: the two leaves
    // with bit 15 set and their extension words 0x8000), ending at 52.
    EXPECT_EQ(to_hex(doc.records[links.first]),
              to_hex(qf::seal_record(qf::RecordKind::TABLE,
                                     hex("10 02 00 03 00 18 00 04 00 00 00 0A 00 00 00 34 | 13 09 09 00 |"
                                         "04 01 00 08 | 01 01 01 02 | 00 07 80 00 80 01 00 09 80 00 80 00"))));
    // The external targets come last in section 16.
    EXPECT_EQ(u16_at(r0, 0x3C), 0u);
    // Both leaves share one target record, and nothing is exported, so section 16 consists of this
    // record alone.
    EXPECT_EQ(u16_at(r0, 0x40), 1u);
    const auto names = section_of(r0, 16);
    EXPECT_EQ(names.count, 1u);
    EXPECT_EQ(doc.records[names.first][1], 0x10);
    // Read back, the link entries' numbers lead to the targets named.
    const auto read = read_back(doc);
    ASSERT_TRUE(read);
    // An external target's link number is 0x40000000 plus the index of its leaf, in the order the
    // leaves were first named: `here` is 0 and `gone` is 1.
    for (const auto& [number, want] : {std::pair{0x40000000u, "other/page#here"}, std::pair{0x40000001u, "other/page#gone"}}) {
        const auto found = qf::reader::link_target(*read, number);
        // The variant is checked with ASSERT because std::get on another alternative would throw,
        // and the test would then end without showing which number failed.
        ASSERT_TRUE(std::holds_alternative<qf::reader::ExternalTarget>(found)) << number;
        const auto& t = std::get<qf::reader::ExternalTarget>(found);
        const auto text = [](qf::ByteView b) { return std::string(b.begin(), b.end()); };
        EXPECT_EQ(text(t.document) + "/" + text(t.page) + "#" + text(t.anchor), want);
    }
}

TEST(Assemble, GivenTargetRecordsReplaceTheBuiltOnes) {
    auto s = text_only("abc");
    s.named_links = {{0, 1, std::string("ext:wx\x01p")}};
    const std::vector<qf::SealedRecord> given{qf::seal_record(0x10, hex("01 02")), qf::seal_record(0x10, hex("03"))};
    // The given records hold arbitrary bytes that are only compared, not read as targets. They go
    // in as an argument that assembled() does not offer, hence the direct call.
    auto doc = sdoc::assemble(std::move(s), utf8_options(), DATE, given);
    ASSERT_TRUE(doc.has_value());
    const auto& r0 = doc->records[0];
    EXPECT_EQ(doc->link_count, 1u);  // the leaf map is used all the same
    EXPECT_EQ(u16_at(r0, 0x40), 2u);
    const auto names = section_of(r0, 16);
    EXPECT_EQ(to_hex(doc->records[names.first + 1]), to_hex(given[1]));
}

TEST(Assemble, PropertyRecordsAreSortedOnlyWithLinks) {
    // Each entry carries one byte of its own, whose first digit repeats the kind. The bytes are
    // read back later to tell which entry a record came from.
    auto entry = [](std::uint8_t kind, const char* byte) { return sdoc::PropertyKindEntry{{hex(byte)}, kind, {}}; };
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked);
        auto s = text_only("some text");
        // Kind 3 comes before and after kind 1, so a sort would be noticed. Without links the
        // order given is kept, 31 11 32. With links the two lists are merged by kind and entries
        // of equal kind keep their order, the document's own before those of the links: 11 12 21
        // 31 32.
        s.kind_records = {entry(3, "31"), entry(1, "11"), entry(3, "32")};
        s.link_kind_records = {entry(2, "21"), entry(1, "12")};
        if (linked) s.links = {{0, 2, 1}};
        const auto doc = assembled(std::move(s));
        // text record, class 2 (2), page table, then the property records
        std::string order;
        // The link entries are written only when the document has links, so two of the five
        // records are missing otherwise.
        const std::size_t count = linked ? 5 : 3;
        for (std::size_t i = 0; i < count; ++i) {
            const auto& r = doc.records[5 + i];
            ASSERT_EQ(r[1], 0x01);
            // The byte of the entry is the last but one of the sealed record.
            order += to_hex(r.data() + r.size() - 2, 1) + " ";
        }
        EXPECT_EQ(order, linked ? "11 12 21 31 32 " : "31 11 32 ");
        // The record after the expected ones must be of another kind, which rules out extra
        // property records in either case.
        EXPECT_NE(doc.records[5 + count][1], 0x01);
    }
}

TEST(Assemble, OptionalRecordsAndTheirHeaderFields) {
    auto s = text_only("0123456789", {{0, 0}, {5, 1}});
    s.paragraph_groups = {{{0, 4, 1}, {5, 5, 2}}};
    s.name_map = {{"p0:", 11}, {"p1:", 12}, {"p1:a", 13}};
    auto o = utf8_options();
    o.messages_record = qf::seal_record(0x0B, hex("4D 53"));
    o.export_names = 1;
    o.export_sources = {"first", "second"};
    const auto doc = assembled(std::move(s), o);
    const auto& r0 = doc.records[0];
    // Field 0x84 leads to the paragraph groups. They take two records here, a head of kind 03 and,
    // right after it, a table of kind 02 for the one level of groups.
    const std::uint16_t groups = u16_at(r0, 0x84);
    ASSERT_NE(groups, 0u);
    EXPECT_EQ(doc.records[groups][1], 0x03);
    EXPECT_EQ(doc.records[groups + 1][1], 0x02);
    EXPECT_EQ(u16_at(r0, 0x86), 0u);
    const std::uint16_t directory = u16_at(r0, 0x82);
    EXPECT_EQ(doc.records[directory][1], 0x06);
    // The messages record comes straight after the directory, and section 16 straight after the
    // messages, so one record more or less shifts everything behind it.
    EXPECT_EQ(u16_at(r0, 0x88), directory + 1);
    EXPECT_EQ(to_hex(doc.records[directory + 1]), to_hex(*o.messages_record));
    const auto names = section_of(r0, 16);
    EXPECT_EQ(names.first, directory + 2);
    // No link target is written here, so the exported-name records are the whole of section 16.
    EXPECT_EQ(u16_at(r0, 0x3C), names.count);
    EXPECT_GE(names.count, 1u);
    EXPECT_EQ(doc.records[names.first][1], 0x0F);
    EXPECT_EQ(u16_at(r0, 0x40), 0u);
    // Read back: each page with its own entry and its anchors.
    const auto exported = qf::reader::exported_names(doc.records[names.first]);
    ASSERT_TRUE(exported) << qf::to_text(exported.error());
    std::string pages;
    // The readable text built here puts one page on a line, with name@position for each anchor, so
    // one comparison covers pages, order and positions.
    for (const auto& page : exported->pages) {
        const auto name = exported->name(page.name);
        pages += std::string(name.begin(), name.end()) + ":";
        for (const auto& a : exported->anchors_of(page)) {
            const auto anchor = exported->name(a.name);
            pages += " " + std::string(anchor.begin(), anchor.end()) + "@" + std::to_string(a.position);
        }
        pages += "\n";
    }
    // The sources give the page names by index. `p0:` and `p1:` have no anchor part and appear as
    // the unnamed entries @11 and @12, and the named anchor of a page comes before its unnamed
    // one.
    EXPECT_EQ(pages, "first: @11\nsecond: a@13 @12\n");
    // The first closing record follows the last name record, so nothing stands between section 16
    // and the end of the document.
    EXPECT_EQ(u16_at(r0, 0x20), names.first + names.count);

    // Given exported-name records replace the built ones; without export none are built.
    auto given = sdoc::assemble(text_only("x"), utf8_options(), DATE, std::nullopt,
                                std::vector<qf::SealedRecord>{qf::seal_record(0x0F, hex("AA"))});
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(u16_at(given->records[0], 0x3C), 1u);
}

namespace {

// Writes one cell-layout record through the store and answers it with one table-instance record.
class FakeCellLayout : public sdoc::CellLayoutWriter {
public:
    // The writer itself is moved into the sections and consumed by assembly. The shared pointer
    // lets the test still see which number it was called with.
    explicit FakeCellLayout(std::shared_ptr<std::optional<std::uint16_t>> called_with)
        : called_with_(std::move(called_with)) {}
    qf::ConvResult<sdoc::CellLayoutRecords> write(st::Store& store, std::uint16_t next_number) override {
        *called_with_ = next_number;
        // The record is created with 12 bytes, more than it needs, and sealing it with length 8
        // settles the final size.
        auto number = store.create(12);
        if (!number) return tl::unexpected(number.error());
        auto record = store.open(*number);
        if (!record) return tl::unexpected(record.error());
        // The payload starts at 4, behind the four bytes at the front that belong to the sealed
        // record's head. With four payload bytes this gives the length 8 passed to seal.
        if (auto ok = store.write_at(*record, 4, hex("C0 C1 C2 C3")); !ok) return tl::unexpected(ok.error());
        if (auto ok = store.seal(*record, 0x09, 8); !ok) return tl::unexpected(ok.error());
        store.close(std::move(*record));
        // The layout is taken from the store, the instance table is sealed here. The assembler has
        // to place them apart: the instances come later, after the image table.
        return sdoc::CellLayoutRecords{{store.record_bytes(*number)},
                                       {qf::seal_record(0x05, hex("06 01 00 00 00 00 00 06 01 00 00 00 00 07"))}};
    }

private:
    std::shared_ptr<std::optional<std::uint16_t>> called_with_;
};

// A document with images and tables, checked against the store.
struct StoreCase {
    // The images are kept a second time because the sections, with their own copies, are moved
    // into assembly before the records are compared.
    sdoc::WriterSections sections;
    std::shared_ptr<std::optional<std::uint16_t>> called_with = std::make_shared<std::optional<std::uint16_t>>();
    std::vector<qf::SealedRecord> images;
};

StoreCase store_case() {
    StoreCase c;
    auto& s = c.sections;
    // The first text record stores its blocks (noise does not compress), so it is larger than
    // the 16384 bytes its trace creates the record with; the second one codes them.
    std::uint32_t noise = 1;
    for (int i = 0; i < 32768; ++i) {
        // Unsigned arithmetic wraps without undefined behaviour, so the sequence is the same on
        // each run. The byte is taken from high bits because the low bits of such a generator
        // repeat after a few steps.
        noise = noise * 1103515245u + 12345u;
        s.text.push_back(static_cast<std::uint8_t>(noise >> 23));
    }
    // 32768 bytes of noise fill the first text record exactly, and the remaining 7232 equal bytes
    // form the second.
    s.text.resize(40000, 'q');
    s.pages = {{0, 0}, {20000, 1}, {30000, 1}};
    s.runs_a_keys = {0, 100};
    s.runs_a_values = {1, 2};
    s.runs_b_keys = {5};
    s.runs_b_values = {300};
    s.paragraph_groups = {{{0, 10, 1}}, {{2, 3, 4}}};
    s.kind_records = {sdoc::PropertyKindEntry{{hex("01 02 03")}, 0, {}}};
    s.objects = {{7, 70}, {9, 90}};
    s.links = {{100, 4, 1}};
    s.table_regions = {{200, 10, 2}};
    s.image_table_records = {qf::seal_record(0x05, hex("06 00 00 00"))};

    c.images = {qf::seal_record(0x04, hex("00 01 02 03 04 05")), qf::seal_record(0x04, qf::Bytes(700, 0x5A))};
    sdoc::ImageSections images;
    images.records = c.images;
    // One trace covers all images, so the parts are appended in the order of the records.
    for (const auto& r : c.images) {
        auto t = st::sealed_record_trace(r);
        images.trace.insert(images.trace.end(), t.begin(), t.end());
    }
    images.first_number = 3;  // two text records
    s.images = std::move(images);

    const std::vector<qf::Bytes> shapes{hex("05 01 00 00")};
    const std::vector<qf::Bytes> rows{hex("AA BB"), hex("CC")};
    sdoc::TableSections tables;
    tables.class0_records = {sdoc::class_header_record(0, 1), sdoc::class_entry_record(0, shapes)};
    tables.class1_records = {sdoc::class_header_record(1, 2), sdoc::class_entry_record(1, rows)};
    // One start, at entry 0, means that all entries of the class go into a single entry record,
    // which matches the one class_entry_record built for each class above.
    const std::uint16_t starts[] = {0};
    // The traces of class 0 and class 1 form one sequence. It has to follow the order of the
    // records, class 0 first, and to be built from the same entries, otherwise the comparison with
    // the records fails.
    tables.class_trace = quorbel::css::cells::indexed_record(0, starts, shapes);
    auto rows_trace = quorbel::css::cells::indexed_record(1, starts, rows);
    tables.class_trace.insert(tables.class_trace.end(), rows_trace.begin(), rows_trace.end());
    tables.table_groups = {{{200, 10, 0}}};
    tables.cell_layout_writer = std::make_unique<FakeCellLayout>(c.called_with);
    s.tables = std::move(tables);
    return c;
}

}  // namespace

TEST(Assemble, StoreModeNumbersAgreeWithTheTraces) {
    auto c = store_case();
    const auto called_with = c.called_with;
    auto doc = sdoc::assemble(std::move(c.sections), utf8_options(), DATE);
    ASSERT_TRUE(doc.has_value()) << qf::to_text(doc.error());
    const auto& r = doc->records;
    const auto& r0 = r[0];
    EXPECT_EQ(section_of(r0, 0), (sdoc::Section{1, 2}));
    // Noise is stored, not compressed, so the record is larger than the 32768 bytes of text it
    // holds.
    EXPECT_GT(r[1].size(), 32768u);
    EXPECT_EQ(to_hex(r[3]), to_hex(c.images[0]));
    EXPECT_EQ(to_hex(r[4]), to_hex(c.images[1]));
    // Two text records and two images come first, so class 2 starts at 5. Classes 0 and 1 take two
    // records each, header and entries, with class 1 directly after class 0.
    EXPECT_EQ(section_of(r0, 13), (sdoc::Section{5, 2}));
    EXPECT_EQ(section_of(r0, 11).count, 2u);
    EXPECT_EQ(section_of(r0, 12).first, section_of(r0, 11).first + 2);
    ASSERT_TRUE(called_with->has_value());
    const std::uint16_t layout = **called_with;
    // The number passed to the layout writer must be the one its record finally gets, the next
    // after the two class-1 records. A record added in between without adjusting that number would
    // break this.
    EXPECT_EQ(layout, section_of(r0, 12).first + 2);
    EXPECT_EQ(to_hex(r[layout]), to_hex(qf::seal_record(0x09, hex("C0 C1 C2 C3"))));
    // The table groups follow the cell layout; section 6 follows them.
    EXPECT_EQ(u16_at(r0, 0x86), layout + 1);
    // The table groups take two records, a head of kind 03 at layout + 1 and its table after it,
    // which is why section 6 begins at layout + 3.
    EXPECT_EQ(r[layout + 1][1], 0x03);
    EXPECT_EQ(section_of(r0, 6).first, layout + 3);
    // The image table, then the table instances, listed in the directory.
    EXPECT_EQ(r[layout + 4][1], 0x05);
    EXPECT_EQ(to_hex(r[layout + 5]), to_hex(qf::seal_record(0x05, hex("06 01 00 00 00 00 00 06 01 00 00 00 00 07"))));
    EXPECT_EQ(u16_at(r0, 0x82), layout + 6);
    EXPECT_NE(u16_at(r0, 0x84), 0u);
}

TEST(Assemble, RecordsAreTheSameOnOneAndOnFourThreads) {
    // A mixed text of eleven records: words, noise that is stored, long runs, UTF-8.
    std::string text;
    std::uint32_t noise = 7;
    const char* words[] = {"<p>", "garden ", "of ", "caf\xC3\xA9 ", "</p>\n", "window ", "the "};
    while (text.size() < 10 * 32768 + 100) {
        noise = noise * 1103515245u + 12345u;
        // The two top bits are zero for about a quarter of the values, which then add 600 bytes of
        // noise. The inner loop advances the generator too, so the next choice is a new one.
        if (noise >> 30 == 0) {
            for (int i = 0; i < 600; ++i, noise = noise * 1103515245u + 12345u) text.push_back(static_cast<char>(noise >> 23));
        } else if (noise >> 28 == 4) {
            // A top digit of 4 is reached by about one value in sixteen. It adds a run that
            // compresses well, so neighbouring records differ in how long they take and the
            // threads can finish out of order.
            text.append(300, 'z');
        } else {
            text += words[(noise >> 16) % std::size(words)];
        }
    }
    std::vector<sdoc::PageStart> pages;
    // 4096 leaves 1 when divided by 3, so each third page gets flag 1 and both page classes are in
    // use.
    for (std::uint32_t at = 0; at < text.size(); at += 4096) pages.push_back({at, at % 3 == 0 ? 1u : 0u});
    const auto on = [](std::size_t threads, sdoc::WriterSections s) {
        auto options = utf8_options();
        // A null pool makes assembly work without the threads, and that result is the reference.
        // The sections are taken by value because each run consumes its own.
        options.workers = threads > 1 ? &four_threads() : nullptr;
        return assembled(std::move(s), options);
    };
    const auto one = on(1, text_only(text, pages));
    // The text ends at least 100 bytes past ten full records. One step adds at most 600 bytes, so
    // there are eleven records whichever piece comes last.
    EXPECT_EQ(section_of(one.records[0], 0), (sdoc::Section{1, 11}));
    EXPECT_EQ(on(4, text_only(text, pages)).records, one.records);
    // Store mode too: its text records are checked against their traces.
    EXPECT_EQ(on(4, store_case().sections).records, on(1, store_case().sections).records);
}

TEST(Assemble, StoreModeRefusals) {
    struct Case {
        const char* name;
        // The cases change the sections or the options through plain function pointers, so their
        // lambdas cannot capture anything.
        void (*spoil)(sdoc::WriterSections&, sdoc::AssembleOptions&);
        const char* function;
        std::string reason;
    };
    const Case cases[] = {
        {"a tampered image trace",
         [](sdoc::WriterSections& s, sdoc::AssembleOptions&) {
             // One bit of a traced write is flipped while the sealed record stays as it was, so
             // the two no longer agree. Element 2 must be a Write, since std::get throws for
             // another kind of step; keep this in mind when the form of a trace changes.
             std::get<st::Write>(s.images->trace[2]).bytes[0] ^= 1;
         },
         "FUN_100c1040", std::string(st::TRACE_MISMATCH)},
        {"a tampered class trace",
         [](sdoc::WriterSections& s, sdoc::AssembleOptions&) {
             // The same is done to the class trace. Index 2 is still within class 0, whose part
             // comes first.
             std::get<st::Write>(s.tables->class_trace[2]).bytes[1] ^= 1;
         },
         "FUN_100c4650", std::string(st::TRACE_MISMATCH)},
        {"a wrong first image number",
         [](sdoc::WriterSections& s, sdoc::AssembleOptions&) { s.images->first_number = 2; },
         "FUN_100c28d0", "the first image record is not numbered \xC3\xA9" "crivain+0x4b4 after the text records"},
        {"the swapped code page",
         [](sdoc::WriterSections&, sdoc::AssembleOptions& o) { o.charset_mib = 1015; },
         "FUN_100acca0",
         "the writer code page 0x3f7: FUN_100acca0 swaps the bytes of each text block before compressing it "
         "(vErazODL.dll l. 102867), which the text writer and its trace do not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sc = store_case();
        // Sections and options are built anew for each case, so the damage of one does not reach
        // the next.
        auto o = utf8_options();
        c.spoil(sc.sections, o);
        auto doc = sdoc::assemble(std::move(sc.sections), o, DATE);
        ASSERT_FALSE(doc.has_value());
        // Function and reason are compared together, so a refusal raised by some other check does
        // not pass for the expected one.
        EXPECT_EQ(doc.error(), qf::ConversionError(qf::PortRefusal{c.function, c.reason}));
    }
}

TEST(Assemble, CellLayoutErrorIsTheAssemblersOwn) {
    class Failing : public sdoc::CellLayoutWriter {
    public:
        qf::ConvResult<sdoc::CellLayoutRecords> write(st::Store&, std::uint16_t) override {
            return qf::fail_code(qf::E_PAST_END);
        }
    };
    auto c = store_case();
    // Only the writer is exchanged. The rest of the document is the one that assembles without
    // error above, so the error can come only from the writer, and it must arrive unchanged.
    c.sections.tables->cell_layout_writer = std::make_unique<Failing>();
    auto doc = sdoc::assemble(std::move(c.sections), utf8_options(), DATE);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), qf::ConversionError(qf::DllCode{qf::E_PAST_END}));
}

TEST(Assemble, CellLayoutsPastTheLastRecordNumberFillTheStore) {
    // A writer that answers `count` cell-layout records: the records after them (the directory,
    // the two closing records ...) must still be numbered within 16 bits.
    class Many : public sdoc::CellLayoutWriter {
    public:
        explicit Many(std::size_t count) : count_(count) {}
        qf::ConvResult<sdoc::CellLayoutRecords> write(st::Store&, std::uint16_t) override {
            sdoc::CellLayoutRecords out;
            out.cell_layouts.assign(count_, qf::seal_record(0x09, {}));
            return out;
        }

    private:
        std::size_t count_;
    };
    std::size_t fits = 0;
    {
        auto c = store_case();
        c.sections.tables->cell_layout_writer = std::make_unique<Many>(0);
        auto doc = sdoc::assemble(std::move(c.sections), utf8_options(), DATE);
        ASSERT_TRUE(doc.has_value());
        // The room left is measured, not written down: a document with no cell layouts is
        // assembled, and its record count is taken from the maximum. The number thus follows when
        // store_case gains or loses records.
        fits = sdoc::MAX_DOCUMENT_RECORDS - doc->records.size();
    }
    for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(extra);
        auto c = store_case();
        // With `fits` layouts the document has exactly the maximum number of records, and one more
        // must fail. Both sides of the limit are tried, so a check that is off by one fails in one
        // of the two rounds.
        c.sections.tables->cell_layout_writer = std::make_unique<Many>(fits + extra);
        auto doc = sdoc::assemble(std::move(c.sections), utf8_options(), DATE);
        if (extra == 0) {
            ASSERT_TRUE(doc.has_value());
            EXPECT_EQ(doc->records.size(), sdoc::MAX_DOCUMENT_RECORDS);
        } else {
            ASSERT_FALSE(doc.has_value());
            // A full store is reported as an error value, not as a fault of the program, because
            // the number of layouts comes from the writer.
            EXPECT_EQ(doc.error(), qf::ConversionError(qf::DllCode{qf::E_STORE_FULL}));
        }
    }
}

TEST(Assemble, ReaderChecksThroughThePalmDatabase) {
    auto doc = assembled(text_only("A short text of one page."));
    auto file = written_database("Short", doc);
    ASSERT_TRUE(file.has_value());
    auto parsed = qf::pdb::parse(*file);
    ASSERT_TRUE(parsed.has_value());
    const auto& records = parsed->records;
    ASSERT_GE(records.size(), 2u);
    ASSERT_GT(records[0].size(), 211u);
    EXPECT_EQ(to_hex(records[0].data(), 4), "00 80 03 00");
    // The two fields name the closing records. Each number must lie inside the database and lead
    // to a record with at least the eight bytes of an empty closing record.
    for (std::size_t at : {std::size_t{0x20}, std::size_t{0x22}}) {
        const std::uint16_t n = u16_at(records[0], at);
        ASSERT_LT(n, records.size());
        EXPECT_GE(records[n].size(), 8u);
    }
    EXPECT_EQ(records, doc.records);
}

TEST(Assemble, TextRangesReadBack) {
    std::string text;
    for (std::size_t i = 0; text.size() < 80000; ++i) text += "Paragraph " + std::to_string(i * 7919 % 1000) + ".\n";
    // assembled() reads its own copy back. This is a second, new document, so its count of decoded
    // records starts at zero.
    const auto read = read_back(assembled(text_only(text)));
    ASSERT_TRUE(read);
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
    };
    const std::vector<Case> cases = {
        {"inside a block", 5000, 5100},
        {"across a block", 8000, 8300},
        {"across a record", 32000, 33000},
        {"again across the record", 32000, 33000},
    };
    // Blocks end at multiples of 4096 and records at multiples of 32768. So 5000 to 5100 lies in
    // one block, 8000 to 8300 crosses 8192, and 32000 to 33000 crosses the end of the first text
    // record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qf::Bytes out;
        ASSERT_TRUE(qf::reader::text_range(*read, c.start, c.end, out));
        EXPECT_EQ(std::string(out.begin(), out.end()), text.substr(c.start, c.end - c.start));
    }
    // The last range is asked for twice and the count still stays at 2, so a decoded record is
    // kept and used again. The text has a third record, which no range touches and which is not
    // decoded.
    EXPECT_EQ(read->records_decoded(), 2u);  // records 0 and 1, each once
}

TEST(Assemble, ReadBackByAnIndependentReader) {
    // pdbdump (libpalm-perl, installed by scripts/setup) reads Palm databases on its own; a
    // machine without it skips this check.
    if (!quorbel::test::pdbdump_installed()) GTEST_SKIP() << "libpalm-perl is not installed";
    std::string text;
    for (std::size_t i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i) + " of a page\n";
    const auto doc = assembled(text_only(text, {{0, 0}, {20000, 1}}));
    // record 0, two text records, class 2 (two records), page table, directory, two closing records
    ASSERT_EQ(doc.records.size(), 9u);
    auto file = written_database("Read back", doc);
    ASSERT_TRUE(file.has_value());

    quorbel::test::TempDir dir;
    const auto run = quorbel::test::run_pdbdump(dir, std::string(file->begin(), file->end()));
    ASSERT_EQ(run.status, 0) << run.err;
    // Messages on the error output fail the test even when the exit status is 0.
    EXPECT_EQ(run.err, "");
    const auto dump = quorbel::test::read_pdbdump(run.out);
    EXPECT_EQ(dump.all("Type"), std::vector<std::string>{"SDoc"});
    EXPECT_EQ(dump.all("Creator"), std::vector<std::string>{"VorI"});
    EXPECT_EQ(dump.all("# records"), std::vector<std::string>{"9"});
    EXPECT_EQ(dump.records, doc.records);
}

TEST(Assemble, LegacyTablesWithoutAStore) {
    auto s = text_only(std::string(30, 't'));
    sdoc::LegacyTables t;
    // The braces after the shape bytes list its row groups as indexes into class1, here entry 0.
    t.class0 = {sdoc::Class0Entry{hex("05 01"), {0}}};
    t.class1 = {sdoc::Class1Entry{hex("AA BB"), {}}};
    t.cell_layout = hex("01 02");
    t.instances = {{0, 1, 5}, {0, 1, 6}};
    // The first region ends where the second begins, 10 + 5 = 15. Section 6 joins such neighbours
    // into one region from 10 to 18, while the table groups keep a key for each table.
    t.regions = {{10, 5}, {15, 3}};
    s.legacy_tables = std::move(t);
    s.table_regions = {{99, 1, 2}};  // not written: the legacy tables replace section 6
    auto o = utf8_options();
    o.text_mode = 0;
    o.charset_mib = 0;
    const auto doc = assembled(std::move(s), o);
    const auto& r = doc.records;
    const auto& r0 = r[0];
    EXPECT_EQ(section_of(r0, 11).count, 2u);
    EXPECT_EQ(section_of(r0, 12).count, 2u);
    const std::uint16_t c = section_of(r0, 12).first + 2;
    EXPECT_EQ(to_hex(r[c]), to_hex(qf::seal_record(0x09, hex("01 02"))));
    EXPECT_EQ(u16_at(r0, 0x86), c + 1);
    // The table-group record keeps two keys, 10 and 15, ending at 18.
    EXPECT_EQ(u16_at(r[c + 2], 10), 2u);
    // Offsets here count from the start of the sealed record, whose head takes four bytes. The key
    // count of the table is at 10, the first key at 12 and the end of the last range at 16.
    EXPECT_EQ(u32_at(r[c + 2], 12), 10u);
    EXPECT_EQ(u32_at(r[c + 2], 16), 18u);
    // Section 6 holds the merged region: key 10, end 18.
    const auto regions = section_of(r0, 6);
    ASSERT_EQ(regions.count, 1u);
    // Only one key is left after joining. A count of 2 would mean that the regions were written as
    // given.
    EXPECT_EQ(u16_at(r[regions.first], 10), 1u);
    EXPECT_EQ(u32_at(r[regions.first], 12), 10u);
    EXPECT_EQ(u32_at(r[regions.first], 16), 18u);
    EXPECT_EQ(r[regions.first + 1][1], 0x05);  // the table instances
    EXPECT_EQ(u16_at(r0, 0x82), regions.first + 2);
    EXPECT_EQ(u16_at(r0, 0x3A), 0u);
}

// A legacy document's tables read back: the table group's rows name the instances, and each
// instance's cells have the rows, columns, spans and text ranges written.
TEST(Assemble, LegacyTablesReadBack) {
    auto s = text_only(std::string(80, 't'));
    sdoc::LegacyTables t;
    // Shape 0: 2 columns, 2 rows, 2 row groups, 4 cells, one row-group byte per group (flags
    // 04). Shape 1: one row group of one cell over 2 columns, in a table of 2 columns and 1 row.
    t.class0 = {sdoc::Class0Entry{hex("0E 04 00 00 00 00 | 00 02 | 00 02 | 00 02 | 00 04"), {0, 0}},
                sdoc::Class0Entry{hex("0E 04 00 00 00 00 | 00 02 | 00 01 | 00 01 | 00 01"), {1}}};
    // Row group 0: 2 cells in 1 row, one format byte per cell, no span list. Row group 1: 1
    // cell with its format byte, a padding byte and a span of 1-byte values.
    t.class1 = {sdoc::Class1Entry{hex("04 14 02 01 | 00 00"), {}},
                sdoc::Class1Entry{hex("04 04 01 01 | 00 00 | 00 00 02 01"), {}}};
    // Instance 0 (flags 03) at payload offset 0: group start 10 from the table's start, cell
    // starts 3 and 4 from their group's start. Instance 1 (flags 00) at offset 4: no values.
    t.cell_layout = hex("00 0A 03 04");
    // The last number is where an instance's values begin, counted from the start of the sealed
    // record. 4 is therefore the first payload byte and 8 the payload offset 4, the end of the
    // data, for an instance without values.
    t.instances = {{0, 0x03, 4}, {1, 0x00, 8}};
    // Start and length of each table: 10 to 40 and 50 to 56. The gap between them keeps the two
    // regions apart in section 6.
    t.regions = {{10, 30}, {50, 6}};
    s.legacy_tables = std::move(t);
    auto o = utf8_options();
    o.text_mode = 0;
    o.charset_mib = 0;
    const auto doc = assembled(std::move(s), o);
    const auto read = read_back(doc);
    ASSERT_TRUE(read.has_value());
    // The bounds 0 to 0xFFFFFFFF let every row of the group through, so both tables are found.
    const auto rows = qf::reader::table_instance_rows(*read, 0, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows) << qf::to_text(rows.error());
    ASSERT_EQ(rows->size(), 2u);

    const auto first = qf::reader::table(*read, (*rows)[0]);
    ASSERT_TRUE(first) << qf::to_text(first.error());
    EXPECT_EQ(first->start, 10u);
    EXPECT_EQ(first->end, 40u);
    std::string cells;
    // Each cell is printed as row,column, then column span x row span, then its text range with
    // the end left out.
    for (const auto& c : first->cells) {
        cells += std::to_string(c.row) + "," + std::to_string(c.column) + " " + std::to_string(c.column_span) + "x" +
                 std::to_string(c.row_span) + " [" + std::to_string(c.start) + "," + std::to_string(c.end) + ") ";
    }
    // The cells begin one byte inside the table, at 11, and end one byte before its end, at 39.
    // The stored values give the cuts between: 11 + 3 = 14 for the second cell, 10 + 10 = 20 for
    // the second row group and 20 + 4 = 24 for its second cell.
    EXPECT_EQ(cells, "0,0 1x1 [11,14) 0,1 1x1 [14,20) 1,0 1x1 [20,24) 1,1 1x1 [24,39) ");
    EXPECT_TRUE(first->errors.empty());
    ASSERT_EQ(first->regions.size(), 1u);  // the region of the second table lies after it
    EXPECT_EQ(first->regions[0], (qf::Section6Region{10, 40, 2}));

    const auto second = qf::reader::table(*read, (*rows)[1]);
    ASSERT_TRUE(second) << qf::to_text(second.error());
    ASSERT_EQ(second->cells.size(), 1u);
    const auto& cell = second->cells[0];
    // The cell spans both columns of its shape, and its text again lies one byte inside the table
    // on each side: 50 to 56 gives 51 to 55.
    EXPECT_EQ(std::make_tuple(cell.row, cell.column, cell.column_span, cell.row_span, cell.start, cell.end),
              std::make_tuple(0u, std::uint16_t{0}, std::uint16_t{2}, std::uint16_t{1}, 51u, 55u));
}

// Property tables whose offsets pass 16 bits come only from legacy documents whose shapes
// refer to more row groups than their 8-bit fields hold; such a document ends with the
// refusal of the shape builder, not with a fault of the property record.
TEST(Assemble, LegacyShapeRefusalComesBeforeOversizedPropertyRecords) {
    auto s = text_only(std::string(30, 't'));
    sdoc::PropertyKindEntry cells;
    cells.kind = 8;
    cells.main.assign(20000, hex("10 00"));
    // 20000 values of four bytes make 80000, more than a 16-bit offset can reach. The record of
    // this entry could not be written if assembly got that far.
    cells.extra = {std::vector<qf::Bytes>(20000, hex("01 01 00 2A"))};
    s.kind_records = {cells};
    sdoc::LegacyTables t;
    // Row groups 0 to 299 go past 255, the highest index the shape can hold.
    std::vector<std::uint64_t> groups(300);
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = i;
    t.class0 = {sdoc::Class0Entry{hex("0E 04"), groups}};
    // There is one class-1 entry for each index, so no index points at nothing and the size of the
    // indexes is the only thing wrong with the shape.
    t.class1.resize(groups.size());
    t.cell_layout = hex("01 02");
    t.instances = {{0, 3, 4}};
    t.regions = {{10, 5}};
    s.legacy_tables = std::move(t);
    auto o = utf8_options();
    o.text_mode = 0;
    o.charset_mib = 0;
    auto doc = sdoc::assemble(std::move(s), o, DATE);
    ASSERT_FALSE(doc.has_value());
    EXPECT_EQ(doc.error(), qf::ConversionError(qf::PortRefusal{
                               "class0_bytes", "the row-group index of a table is over the 255 its 8-bit field holds"}));
}

TEST(Assemble, RecordNumbersEndAtSixteenBits) {
    // Record 0, the two class-2 records, the page table, n image-table records, the directory
    // and the two closing records: the last closing record is numbered n + 6.
    const qf::SealedRecord table = qf::seal_record(qf::RecordKind::TYPED_TABLE, {});
    const auto with_image_tables = [&](std::size_t n) {
        auto s = text_only("");
        s.image_table_records.assign(n, table);
        return s;
    };
    // 0xFFF9 + 6 = 0xFFFF, the highest 16-bit number, so this document is the largest that can be
    // numbered. assembled() does not read it back, since 0x10000 records are too many for a
    // database.
    const auto doc = assembled(with_image_tables(0xFFF9));
    ASSERT_EQ(doc.records.size(), 0x10000u);
    const auto& r0 = doc.records[0];
    // The image tables take the numbers from 4 to 0xFFFC, and the directory comes next.
    EXPECT_EQ(u16_at(r0, 0x82), 0xFFFDu);  // the directory
    EXPECT_EQ(u16_at(r0, 0x20), 0xFFFEu);  // the closing records
    EXPECT_EQ(u16_at(r0, 0x22), 0xFFFFu);
    // One more record would be numbered 0x10000: a program fault, never a wrapped number.
    const qf::SilentInternalErrors silent;
    EXPECT_THROW((void)sdoc::assemble(with_image_tables(0xFFFA), utf8_options(), DATE), qf::InternalError);
}

TEST(Assemble, PreformattedBlocksWithoutACountAreAProgramFault) {
    auto s = text_only("");
    // One record together with a count of 0 contradicts itself. This is answered by an exception,
    // not by an error value, as it can come only from the calling code.
    s.pre_blocks = sdoc::PreBlocks{10, {qf::seal_record(qf::RecordKind::TYPED_TABLE, {})}, 0};
    const qf::SilentInternalErrors silent;
    EXPECT_THROW((void)sdoc::assemble(std::move(s), utf8_options(), DATE), qf::InternalError);
}

TEST(Assemble, RecordBoundCountsTheRecordsAssembled) {
    const qf::SealedRecord table = qf::seal_record(qf::RecordKind::TYPED_TABLE, {});
    const struct {
        const char* name;
        std::function<void(sdoc::WriterSections&, sdoc::AssembleOptions&)> change;
    } cases[] = {
        {"text only", [](sdoc::WriterSections&, sdoc::AssembleOptions&) {}},
        {"three text records and 1025 pages",
         [](sdoc::WriterSections& s, sdoc::AssembleOptions&) {
             // One byte more than two full records makes three text records, and 1025 pages make
             // two page-table records, so the bound has to round up in both places.
             s.text.assign(2 * 0x8000 + 1, 'a');
             s.pages.clear();
             for (std::uint32_t i = 0; i < 1025; ++i) s.pages.push_back({i, 0});
         }},
        {"runs, groups of two levels, objects and regions",
         [](sdoc::WriterSections& s, sdoc::AssembleOptions&) {
             s.text.assign(3000, 'a');
             // The keys run from 0 to 2048 and so stay within the 3000 bytes of text.
             for (std::uint32_t i = 0; i < 2049; ++i) {
                 s.runs_a_keys.push_back(i);
                 s.runs_a_values.push_back(0);
             }
             s.runs_b_keys = {0};
             s.runs_b_values = {0};
             s.paragraph_groups = {{{0, 4, 1}, {5, 5, 2}}, {{1, 1, 0}}};
             s.objects = {{3, 1}, {7, 2}};
             s.table_regions = {{0, 10, 1}};
         }},
        {"messages and given name records",
         [&](sdoc::WriterSections&, sdoc::AssembleOptions& o) { o.messages_record = table; }},
        {"image tables to the last record number",
         [&](sdoc::WriterSections& s, sdoc::AssembleOptions&) { s.image_table_records.assign(0xFFF7, table); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = text_only("text");
        auto o = utf8_options();
        c.change(s, o);
        // The target record is passed in all cases and takes a number too. Header, text, two
        // class-2 records, page table, directory, targets and two closing records make 9, so the
        // last case with 0xFFF7 image tables has exactly 0x10000 records.
        const std::vector<qf::SealedRecord> given = {qf::seal_record(qf::RecordKind::LINK_TARGETS, hex("00"))};
        // The bound is taken before assembly, which moves the sections away.
        const std::size_t bound = sdoc::record_bound(s, o, given.size());
        auto doc = sdoc::assemble(std::move(s), o, DATE, given);
        ASSERT_TRUE(doc.has_value());
        // Equality is asked for, so a bound that is too high fails as well as one that is too low.
        // A kind of record added to assembly has to be counted in record_bound too.
        EXPECT_EQ(bound, doc->records.size());
    }
}
