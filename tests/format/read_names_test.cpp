#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "format/read_fixture.hpp"
#include "quorbel_format/names.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/other_documents.hpp"
#include "quorbel_format/seal.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
namespace names = quorbel_format::names;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::outcome;

namespace {

// A 04 0f record of raw chunks: one page "Index" with the anchors "ab" and "top".
qf::Bytes exports_record() {
    return hex(
        "04 0F 00 00"                    // 0 seal: kind 0x0F, check (not verified)
        "0C 00"                          // 4 12, then a byte not read
        "00 01 00 02 00 03 00 04"        // 6 four header values
        "01 01"                          // 14 one page chunk, one anchor chunk
        "00 00 00 15"                    // 16 level 0: no description, a chunk of 21 bytes (raw)
        "00 00 00 19"                    // 20 level 1: no description, a chunk of 25 bytes (raw)
        // 24 the page chunk: tag 12, one name, key range and sum (not read), anchor count 2
        "0C 00 00 01 | 00 00 00 00 | 00 00 00 00 | 00 02"
        "05 49 6E 64 65 78 00"           // 38 "Index"
        "00 00 00"                       // 45 to a multiple of 4
        // 48 the anchor chunk: tag 8, two names, key range (not read), two u32 positions
        "08 00 00 02 | 00 00 00 00 | 00 00 00 05 | 00 01 02 03"
        "02 61 62 00"                    // 64 "ab"
        "03 74 6F 70 00"                 // 68 "top"
        "00 00 00");                     // 73
}

// A 04 10 record of raw chunks, its targets numbered from 16: documents "none" (no target)
// and "doc" (3), pages "skips" (0), "p1" (2) and "p2" (1), anchors "", "a1" and "a2" after an
// anchor chunk of 5 bytes that names nothing.
qf::Bytes targets_record() {
    return hex(
        "04 10 00 00"                    // 0 seal: kind 0x10
        "10 00 00 00"                    // 4 16, then three bytes not read
        "00 00 00 10"                    // 8 first target 16
        "00 00 00 12"                    // 12 last target (not read)
        "01 01 02 00"                    // 16 chunks per level, a byte to an even offset
        "00 00 00 17"                    // 20 level 0: no description, 23 bytes
        "00 00 00 1D"                    // 24 level 1: no description, 29 bytes
        "00 00 00 05 00 0E"              // 28 level 2: no description, 5 and 14 bytes
        "00 00"                          // 34 to a multiple of 4
        // 36 documents: tag 8, two names, sum and zero (not read), counts 0 and 3
        "08 00 00 02 | 00 00 00 00 | 00 00 00 03"
        "04 6E 6F 6E 65 00 | 03 64 6F 63 00"  // 48 "none", "doc"
        "00"                             // 59
        // 60 pages: tag 8, three names, counts 0, 2, 1
        "08 00 00 03 | 00 00 00 00 | 00 00 00 02 00 01"
        "05 73 6B 69 70 73 00 | 02 70 31 00 | 02 70 32 00"  // 74 "skips", "p1", "p2"
        "00 00 00"                       // 89
        "04 00 00 00 EE | 00 00 00"      // 92 an anchor chunk naming nothing, padded to 8
        // 100 anchors: tag 4, three names
        "04 00 00 03 | 00 00 | 02 61 31 00 | 02 61 32 00"
        "00 00");                        // 114
}

std::string text_of(qf::ByteView b) { return std::string(b.begin(), b.end()); }

// A dErev database: record 0, the name records (section 16, from record 1), the bookmark
// record, then the two closing records of 8 bytes, the bookmark record named in place of the
// second.
struct Layout {
    std::vector<qf::Bytes> names;
    qf::Bytes bookmarks = hex("00 08 00 00 00 00 00 00");
    std::uint16_t flags = 0;
    std::uint16_t mib = 2252;
};

qf::Bytes database(const Layout& l) {
    std::vector<qf::Bytes> records = l.names;
    records.push_back(l.bookmarks);
    const auto n = static_cast<std::uint16_t>(l.names.size());
    return quorbel::test::derev_database(records, [&](qf::Bytes& r0) {
        qf::set_u16be(r0, 0x22, static_cast<std::uint16_t>(n + 1));
        qf::set_u16be(r0, 0x24, l.flags);
        qf::set_u16be(r0, 0x3A, l.mib);
        qf::set_u16be(r0, 0x8C + 2 * 16, 1);
        qf::set_u16be(r0, 0xB0 + 2 * 16, n);
    });
}

qf::Document names_document(const Layout& l) {
    auto doc = qf::read(database(l));
    EXPECT_TRUE(doc) << qf::to_text(doc.error());
    return std::move(*doc);
}

// "document/page#anchor" of an external target, or what else the number leads to.
std::string lookup(const qf::Document& doc, std::uint32_t number) {
    const auto found = reader::link_target(doc, number);
    if (std::holds_alternative<reader::TargetNotFound>(found)) return "not found";
    if (const auto* p = std::get_if<reader::InternalPosition>(&found)) return "position " + std::to_string(p->position);
    const auto& t = std::get<reader::ExternalTarget>(found);
    return text_of(t.document) + "/" + text_of(t.page) + "#" + text_of(t.anchor);
}

// The targets of a record as "number document/page#anchor" lines.
std::string targets_text(const qf::LinkTargets& t) {
    std::string out;
    for (std::size_t i = 0; i < t.targets.size(); ++i) {
        const auto& x = t.targets[i];
        out += std::to_string(t.first + i) + " " + text_of(t.name(t.documents.at(x.document))) + "/" +
               text_of(t.name(t.pages.at(x.page))) + "#" + text_of(t.name(x.anchor)) + "\n";
    }
    return out;
}

// The pages of a record as "page: anchor@position ..." lines.
std::string exports_text(const qf::ExportedNames& e) {
    std::string out;
    for (const auto& page : e.pages) {
        out += text_of(e.name(page.name)) + ":";
        for (const auto& a : e.anchors_of(page)) out += " " + text_of(e.name(a.name)) + "@" + std::to_string(a.position);
        out += "\n";
    }
    return out;
}

struct Corruption {
    const char* name;
    std::function<void(qf::Bytes&)> change;
    const char* want;  // the error's display text
};

}  // namespace

TEST(ExportedNames, RawRecord) {
    const auto e = reader::exported_names(exports_record());
    ASSERT_TRUE(e) << qf::to_text(e.error());
    EXPECT_EQ(exports_text(*e), "Index: ab@5 top@66051\n");
    EXPECT_EQ(e->header, (std::array<std::uint16_t, 4>{1, 2, 3, 4}));
}

TEST(ExportedNames, Corruptions) {
    const Corruption cases[] = {
        {"under 4 bytes", [](qf::Bytes& b) { b.resize(3); }, "truncated file: name record"},
        {"no seal byte", [](qf::Bytes& b) { b[0] = 0x05; }, "damaged file: not a 04 0f or 04 10 record"},
        {"another kind", [](qf::Bytes& b) { b[1] = 0x11; }, "damaged file: not a 04 0f or 04 10 record"},
        {"header cut", [](qf::Bytes& b) { b.resize(13); }, "truncated file: name record"},
        {"header byte", [](qf::Bytes& b) { b[4] = 16; }, "damaged file: name record header"},
        {"chunk counts cut", [](qf::Bytes& b) { b.resize(15); }, "truncated file: name record"},
        {"length words cut", [](qf::Bytes& b) { b.resize(21); }, "truncated file: name record"},
        {"description past the end", [](qf::Bytes& b) { b[16] = 0x01; }, "truncated file: name record"},
        {"empty chunk", [](qf::Bytes& b) { b[19] = 0; }, "damaged file: empty name chunk"},
        {"padding of the last chunk cut", [](qf::Bytes& b) { b.resize(74); }, "truncated file: name record"},
        {"page chunk tag", [](qf::Bytes& b) { b[24] = 8; }, "damaged file: name chunk header"},
        {"page chunk short for its names", [](qf::Bytes& b) { b[27] = 4; }, "damaged file: name chunk"},
        {"name without its NUL", [](qf::Bytes& b) { b[44] = 'x'; }, "damaged file: name chunk name"},
        {"name past its chunk", [](qf::Bytes& b) { b[38] = 0x10; }, "damaged file: name chunk name"},
        {"anchor chunk tag", [](qf::Bytes& b) { b[48] = 12; }, "damaged file: name chunk header"},
        {"anchor values past the chunk", [](qf::Bytes& b) { b[51] = 5; }, "damaged file: name chunk"},
        {"page asks for 3 of 2 anchors", [](qf::Bytes& b) { b[37] = 3; }, "damaged file: 04 0f leaf count"},
        {"an anchor left over", [](qf::Bytes& b) { b[37] = 1; }, "damaged file: 04 0f leaf count"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qf::Bytes record = exports_record();
        c.change(record);
        EXPECT_EQ(outcome(reader::exported_names(record)), c.want);
    }
    EXPECT_EQ(outcome(reader::exported_names(targets_record())), "damaged file: not a 04 0f record");
}

TEST(LinkRecord, RawRecord) {
    const auto t = qf::parse_link_record(targets_record());
    ASSERT_TRUE(t) << qf::to_text(t.error());
    // Page "skips" and document "none" take no target.
    EXPECT_EQ(targets_text(*t), "16 doc/p1#\n17 doc/p1#a1\n18 doc/p2#a2\n");
    EXPECT_EQ(t->last(), 18u);
    EXPECT_EQ(t->documents.size(), 2u);
    EXPECT_EQ(t->pages.size(), 3u);
}

TEST(LinkRecord, Corruptions) {
    const Corruption cases[] = {
        {"document count under its pages'", [](qf::Bytes& b) { b[47] = 2; }, "damaged file: 04 10 leaf count"},
        {"document count left at the end", [](qf::Bytes& b) { b[47] = 4; }, "damaged file: 04 10 leaf count"},
        {"out of documents", [](qf::Bytes& b) { b[47] = 0; }, "damaged file: 04 10 leaf count"},
        {"too few anchors", [](qf::Bytes& b) { b[47] = 4; b[73] = 2; }, "damaged file: 04 10 leaf count"},
        {"an anchor left over", [](qf::Bytes& b) { b[47] = 2; b[73] = 0; }, "damaged file: 04 10 leaf count"},
        {"document chunk of tag 12", [](qf::Bytes& b) { b[36] = 12; }, "damaged file: name chunk header"},
        {"anchor chunk of tag 8", [](qf::Bytes& b) { b[100] = 8; }, "damaged file: name chunk header"},
        {"page chunk short for its counts", [](qf::Bytes& b) { b[63] = 12; }, "damaged file: name chunk"},
        {"anchor without its NUL", [](qf::Bytes& b) { b[109] = 'x'; }, "damaged file: name chunk name"},
        // A length of 8 is a coded chunk, and this level's description is empty.
        {"chunk of 8 bytes", [](qf::Bytes& b) { b[31] = 8; }, "damaged file: text record Huffman code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qf::Bytes record = targets_record();
        c.change(record);
        EXPECT_EQ(outcome(qf::parse_link_record(record)), c.want);
    }
    EXPECT_EQ(outcome(qf::parse_link_record(exports_record())), "damaged file: not a 04 10 record");
}

TEST(NameRecords, CodedRecordsOfTheWriters) {
    // Whole records typed by hand in the writers' tests: each chunk coded.
    const auto e = reader::exported_names(hex(
        "04 0F 98 82 0C 00 41 BC 41 BC E9 7C FF FF 01 01 00 14 00 08 00 14 00 08 "
        "00 26 38 20 18 41 80 00 0A 67 B8 56 DC 44 F8 29 9E 6E 38 12 0C 32 CA 07 35 01 E5 58 "
        "01 B8 38 81 20 80 80 00 C9 42 24 B8 C5 56 1A 1E D7 01 98 F1 01 23 BE 05 3F FA C2 F9"));
    ASSERT_TRUE(e) << qf::to_text(e.error());
    EXPECT_EQ(exports_text(*e), "a: x@7 @5\n");
    EXPECT_EQ(e->header, (std::array<std::uint16_t, 4>{0x41BC, 0x41BC, 0xE97C, 0xFFFF}));
    const auto t = qf::parse_link_record(hex(
        "04 10 D3 4F 10 00 00 00 00 00 00 00 00 00 00 00 01 01 01 00 00 14 00 08 00 10 00 04 00 10 00 04 "
        "01 46 38 81 20 41 80 00 FF A5 C5 76 DF FF BB AC 3A 00 81 2A CE 5D 53 0B AC 9D 56 F1 "
        "01 36 38 81 18 40 00 00 EB 9E 6E D6 08 12 93 FF 06 5B EF 01 "
        "01 A0 38 20 10 40 00 00 E9 45 9B 06 20 1F C2 5F 00 03 8D 03"));
    ASSERT_TRUE(t) << qf::to_text(t.error());
    EXPECT_EQ(targets_text(*t), "0 doc/p#a\n");
}

TEST(NameRecords, RawAndCodedChunksOfTwoAndThreeLevels) {
    // Of the writer's chunks, one of a long repeated name codes; one of all 256 byte values,
    // and a small one whose bytes its level's code makes long, stay raw. The name of 256 bytes
    // has the length bytes 81 00.
    const qf::Bytes long_name(256, 'L');
    const std::vector<names::CountedName> pages = {{bytes_of("short"), 1}, {long_name, 1}};
    const qf::Bytes page_chunk = names::keyed_chunk(12, pages, names::KeyRange{1, 2});
    ASSERT_EQ(quorbel::test::to_hex(page_chunk.data() + 23, 2), "81 00");
    // Anchors "x" at 9 and "y" at 16.
    const qf::Bytes anchor_chunk = hex("08 00 00 02 | 00 00 00 00 | 00 00 00 09 | 00 00 00 10 | 01 78 00 | 01 79 00");
    const std::vector<std::vector<qf::Bytes>> levels = {{page_chunk}, {anchor_chunk}};
    const auto exports = names::write_name_record(0x0F, hex("0C 00 00 00 00 00 00 00 00 00"), levels);
    EXPECT_EQ(qf::get_u16be(exports, 18) % 4, 0u);  // coded
    const auto e = reader::exported_names(exports);
    ASSERT_TRUE(e) << qf::to_text(e.error());
    EXPECT_EQ(exports_text(*e), "short: x@9\n" + std::string(256, 'L') + ": y@16\n");

    qf::Bytes all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<std::uint8_t>(b));
    const std::vector<names::CountedName> documents = {{bytes_of("d"), 4}};
    const std::vector<names::CountedName> target_pages = {{bytes_of("p"), 4}};
    const std::vector<std::vector<qf::Bytes>> three = {
        {names::keyed_chunk(8, documents, std::nullopt)},
        {names::keyed_chunk(8, target_pages, std::nullopt)},
        {names::plain_chunk(std::vector<qf::Bytes>{long_name, bytes_of("b")}),
         names::plain_chunk(std::vector<qf::Bytes>{all}), names::plain_chunk(std::vector<qf::Bytes>{{}})}};
    const auto record = names::write_name_record(0x10, hex("10 00 00 00 00 00 00 07 00 00 00 0A"), three);
    EXPECT_EQ(qf::get_u16be(record, 30) % 4, 0u);  // coded
    EXPECT_EQ(qf::get_u16be(record, 32), 263u);    // raw: 4 + 2 + 256 + 1 bytes
    EXPECT_EQ(qf::get_u16be(record, 34), 6u);      // raw: 4 + 2
    const auto t = qf::parse_link_record(record);
    ASSERT_TRUE(t) << qf::to_text(t.error());
    EXPECT_EQ(targets_text(*t),
              "7 d/p#" + std::string(256, 'L') + "\n8 d/p#b\n9 d/p#" + text_of(all) + "\n10 d/p#\n");
}

// A coded chunk that decodes to more than 4096 bytes (more than a writer puts in one chunk)
// is read whole all the same, up to the window of 33024 bytes.
TEST(NameRecords, CodedChunkPastFourKibibytesReadsWhole) {
    const std::vector<qf::Bytes> anchors = {qf::Bytes(5000, 'a'), qf::Bytes(5000, 'b')};
    const std::vector<names::CountedName> documents = {{bytes_of("d"), 2}};
    const std::vector<names::CountedName> pages = {{bytes_of("p"), 2}};
    const std::vector<std::vector<qf::Bytes>> levels = {{names::keyed_chunk(8, documents, std::nullopt)},
                                                        {names::keyed_chunk(8, pages, std::nullopt)},
                                                        {names::plain_chunk(anchors)}};
    const auto record = names::write_name_record(0x10, hex("10 00 00 00 00 00 00 07 00 00 00 08"), levels);
    EXPECT_EQ(qf::get_u16be(record, 30) % 4, 0u);  // the anchors' chunk is coded
    const auto t = qf::parse_link_record(record);
    ASSERT_TRUE(t) << qf::to_text(t.error());
    EXPECT_EQ(targets_text(*t), "7 d/p#" + std::string(5000, 'a') + "\n8 d/p#" + std::string(5000, 'b') + "\n");
}

TEST(NameRecords, CodedChunkOverItsWindow) {
    const std::vector<qf::Bytes> anchors = {qf::Bytes(20000, 'a'), qf::Bytes(20000, 'b')};
    const std::vector<names::CountedName> one = {{bytes_of("d"), 2}};
    std::vector<std::vector<qf::Bytes>> levels = {{names::keyed_chunk(8, one, std::nullopt)},
                                                  {names::keyed_chunk(8, one, std::nullopt)},
                                                  {names::plain_chunk(anchors)}};
    const auto record = names::write_name_record(0x10, hex("10 00 00 00 00 00 00 00 00 00 00 01"), levels);
    EXPECT_EQ(outcome(qf::parse_link_record(record)), "damaged file: coded segment longer than its maximum");
}

TEST(ReadChunk, NamesAsText) {
    struct Case {
        const char* name;
        qf::Bytes chunk;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"under 4 bytes", hex("0C 00 00"), {}},
        {"no name", hex("08 00 00 00 00 00 00 00 01 61 00"), {}},
        {"tag 12: names after 12 bytes and the values",
         hex("0C 00 00 02 | 00 00 00 00 00 00 00 00 | 00 01 00 02 | 01 80 00 | 00 00"), {"\xE2\x82\xAC", ""}},
        {"tag 8: names after 8 bytes and the values", hex("08 00 00 01 | 00 00 00 00 | 00 05 | 02 61 62 00"), {"ab"}},
        {"two-byte length", [] {
             qf::Bytes c = hex("08 00 00 01 00 00 00 00 00 00 81 00");
             c.insert(c.end(), 256, 'z');
             c.push_back(0);
             return c;
         }(), {std::string(256, 'z')}},
        {"stops at a name past the end", hex("08 00 00 03 | 00 00 00 00 | 00 00 00 00 00 00 | 01 61 00 | 05 62 63 00"), {"a"}},
        {"values past the end", hex("08 00 00 09 00 00 00 00 01 61 00"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names::read_chunk(c.chunk), c.want);
    }
}

TEST(LinkTargets, MergedInTheOrderOfFirstNumbers) {
    qf::Bytes at_zero = targets_record();
    at_zero[11] = 0;                      // targets 0 to 2
    qf::Bytes again = targets_record();  // one more record numbered from 16: left out
    again[55] = 'D';
    qf::Bytes broken = targets_record();
    broken[36] = 12;
    const auto doc = names_document({{targets_record(), exports_record(), broken, at_zero, again}});
    const auto& table = reader::link_targets(doc);
    ASSERT_EQ(table.records.size(), 2u);
    EXPECT_EQ(table.records[0].first, 0u);
    EXPECT_EQ(table.records[1].first, 16u);
    ASSERT_EQ(table.errors.size(), 1u);
    EXPECT_EQ(table.errors[0].record, 3u);
    EXPECT_EQ(qf::to_text(table.errors[0].error), "damaged file: name chunk header");

    struct Case {
        std::uint32_t number;
        const char* want;
    };
    const Case cases[] = {
        {0, "position 0"},
        {0x3FFFFFFF, "position 1073741823"},
        {0x40000000, "doc/p1#"},
        {0x40000002, "doc/p2#a2"},
        {0x40000003, "not found"},  // between the records
        {0x40000010, "doc/p1#"},    // the first record numbered 16, not the later one
        {0x40000012, "doc/p2#a2"},
        {0x40000013, "not found"},
        {0x80000000, "not found"},
        {0xFFFFFFFF, "not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(lookup(doc, c.number), c.want);
    }
}

// A document's 04 0f records are decoded once: every reader after the first is answered what
// the first decoded, names or error, as reading the record's bytes answers them; a record of
// another kind, and a number past the records, answer nothing.
TEST(ExportedNames, DecodedOncePerDocument) {
    const std::vector<names::CountedName> pages = {{qf::Bytes(300, 'P'), 1}};
    const std::vector<std::vector<qf::Bytes>> levels = {
        {names::keyed_chunk(12, pages, names::KeyRange{1, 2})},
        {hex("08 00 00 01 | 00 00 00 00 | 00 00 00 09 | 01 78 00")}};
    const auto coded = names::write_name_record(0x0F, hex("0C 00 00 00 00 00 00 00 00 00"), levels);
    ASSERT_EQ(qf::get_u16be(coded, 18) % 4, 0u);  // coded
    qf::Bytes broken = exports_record();
    broken[24] = 9;
    const std::vector<qf::Bytes> records = {exports_record(), targets_record(), coded, broken};
    const auto doc = names_document({records});
    const auto text = [](const tl::expected<qf::ExportedNames, qf::ReadError>& e) {
        return e ? exports_text(*e) : qf::to_text(e.error());
    };
    EXPECT_EQ(text(*reader::exported_names(doc, 3)), "P" + std::string(299, 'P') + ": x@9\n");
    EXPECT_EQ(text(*reader::exported_names(doc, 4)), "damaged file: name chunk header");
    for (const bool again : {false, true}) {
        for (std::size_t k = 0; k < records.size(); ++k) {
            const std::size_t i = again ? records.size() - k : k + 1;  // records 1 to 4
            SCOPED_TRACE(std::to_string(i) + (again ? " again" : ""));
            const auto decoded = reader::exported_names(doc, i);
            if (i == 2) {
                EXPECT_EQ(decoded, nullptr);
                continue;
            }
            ASSERT_NE(decoded, nullptr);
            EXPECT_EQ(decoded, reader::exported_names(doc, i));  // the same value, kept
            EXPECT_EQ(text(*decoded), text(reader::exported_names(records[i - 1])));
        }
    }
    EXPECT_EQ(reader::exported_names(doc, 0), nullptr);  // record 0
    EXPECT_EQ(reader::exported_names(doc, 5), nullptr);  // the bookmark record
    EXPECT_EQ(reader::exported_names(doc, 9), nullptr);  // past the records
}

// Names that decode to more than 32 bytes per byte of the file are not kept: each reader has
// them decoded anew, whole, and the records that fit beside them stay kept.
TEST(ExportedNames, NamesOverTheBudgetDecodedForEachReader) {
    std::vector<names::CountedName> eight;
    std::vector<qf::Bytes> anchors;
    for (int i = 0; i < 8; ++i) {
        eight.push_back({qf::Bytes(1, static_cast<std::uint8_t>('a' + i)), 1});
        anchors.push_back(qf::Bytes(32767, static_cast<std::uint8_t>('a' + i)));
    }
    std::vector<std::vector<qf::Bytes>> levels(2);
    levels[0].push_back(names::keyed_chunk(12, eight, names::KeyRange{1, 2}));
    for (const auto& a : anchors) {  // one anchor at 5 each, its length in two bytes
        qf::Bytes chunk = hex("08 00 00 01 | 00 00 00 00 | 00 00 00 05 | FF FF");
        chunk.insert(chunk.end(), a.begin(), a.end());
        chunk.push_back(0);
        levels[1].push_back(std::move(chunk));
    }
    const auto large = names::write_name_record(0x0F, hex("0C 00 00 00 00 00 00 00 00 00"), levels);
    const auto file = database({{exports_record(), large}});
    ASSERT_LT(file.size() * 32, 8u * 32767u);
    const auto doc = qf::read(file);
    ASSERT_TRUE(doc);
    const auto first = reader::exported_names(*doc, 2);
    const auto second = reader::exported_names(*doc, 2);
    ASSERT_TRUE(first && second && *first && *second);
    EXPECT_NE(first, second);
    EXPECT_EQ(exports_text(**first), exports_text(**second));
    ASSERT_EQ((*first)->anchors.size(), 8u);
    EXPECT_EQ(text_of((*first)->name((*first)->anchors[7].name)), text_of(anchors[7]));
    EXPECT_EQ(reader::exported_names(*doc, 1), reader::exported_names(*doc, 1));
}

TEST(LinkTargets, RecordOverTheBudgetLeftOut) {
    // Eight anchors of 32767 bytes each, coded into a few bytes: far more than 32 bytes of
    // names per byte of the file.
    std::vector<std::vector<qf::Bytes>> levels(3);
    const std::vector<names::CountedName> eight = {{bytes_of("d"), 8}};
    levels[0].push_back(names::keyed_chunk(8, eight, std::nullopt));
    levels[1].push_back(names::keyed_chunk(8, eight, std::nullopt));
    for (int i = 0; i < 8; ++i) levels[2].push_back(names::plain_chunk(std::vector<qf::Bytes>{qf::Bytes(32767, 'a')}));
    const auto large = names::write_name_record(0x10, hex("10 00 00 00 00 00 00 40 00 00 00 47"), levels);
    const auto file = database({{targets_record(), large}});
    ASSERT_LT(file.size() * 32, 8u * 32767u);
    const auto doc = qf::read(file);
    ASSERT_TRUE(doc);
    const auto& table = reader::link_targets(*doc);
    ASSERT_EQ(table.errors.size(), 1u);
    EXPECT_EQ(table.errors[0].record, 2u);
    EXPECT_EQ(qf::to_text(table.errors[0].error), "damaged file: 04 10 names larger than the budget");
    ASSERT_EQ(table.records.size(), 1u);
    EXPECT_EQ(table.records[0].first, 16u);
    // Alone in a record read without the budget, the names are whole.
    const auto t = qf::parse_link_record(large);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->targets.size(), 8u);
}

TEST(LinkTargets, RoundTripOfTheLegacyPacker) {
    // Enough long pages for several records (of letters that code poorly: names that code
    // well may pass the reader's budget); every leaf number leads back to its key.
    const std::vector<std::string> documents = {"other.pdb"};
    std::vector<names::ExternalKey> keys;
    std::mt19937 random(40);
    for (int i = 0; i < 60; ++i) {
        std::string page = "page" + std::to_string(i);
        while (page.size() < 700) page += static_cast<char>('a' + random() % 26);
        keys.push_back({page, i % 3 == 0 ? "" : "a" + std::to_string(i), names::DocumentRef{names::DocumentRef::Index{0}}});
        keys.push_back({"p", "x" + std::to_string(i), names::DocumentRef{names::DocumentRef::Name{"named"}}});
    }
    const auto tables = names::build_tables(documents, keys, 2);
    ASSERT_GE(tables.records.size(), 2u);
    const auto doc = names_document({tables.records});
    for (const auto& e : reader::link_targets(doc).errors) ADD_FAILURE() << e.record << ": " << qf::to_text(e.error);
    for (const auto& [key, number] : tables.leaves) {
        const std::string document = std::holds_alternative<names::DocumentRef::Index>(key.document.value)
                                         ? "other.pdb"
                                         : std::get<names::DocumentRef::Name>(key.document.value).text;
        EXPECT_EQ(lookup(doc, 0x40000000 + number), document + "/" + key.page + "#" + key.anchor);
    }
}

TEST(ExportedNames, RoundTripOfTheLegacyPacker) {
    // Page names as exported (lowered), each page with its anchors and its own entry "".
    std::vector<names::ExportedPage> pages;
    std::string want;
    for (int i = 0; i < 30; ++i) {
        names::ExportedPage page{"page" + std::to_string(i), static_cast<std::uint32_t>(i), {}};
        for (int j = 0; j < 3; ++j) {
            std::string anchor = "anchor" + std::to_string(j);
            anchor.resize(400, '-');
            page.anchors.push_back({anchor, static_cast<std::uint32_t>(100 * i + j)});
        }
        pages.push_back(page);
    }
    const auto records = names::write_records(pages, 2);
    ASSERT_GE(records.size(), 2u);
    std::map<std::string, std::set<std::pair<std::string, std::uint32_t>>> read;
    for (const auto& r : records) {
        const auto e = reader::exported_names(r);
        ASSERT_TRUE(e) << qf::to_text(e.error());
        for (const auto& page : e->pages) {
            auto& set = read[text_of(e->name(page.name))];
            for (const auto& a : e->anchors_of(page)) set.insert({text_of(e->name(a.name)), a.position});
        }
    }
    ASSERT_EQ(read.size(), pages.size());
    for (const auto& page : pages) {
        std::set<std::pair<std::string, std::uint32_t>> expected = {{"", page.value}};
        for (const auto& a : page.anchors) expected.insert({a.name, a.value});
        EXPECT_EQ(read[page.name], expected) << page.name;
    }
}

TEST(Bookmarks, ReadWithTheirTargets) {
    const auto doc = names_document({.names = {}, .bookmarks = hex("00 08 00 00 | 00 02 | 00 05 | 61 62 00 63 64 | 00 | 00 00 00 07 | 40 00 00 01")});
    const auto b = reader::bookmarks(doc);
    ASSERT_TRUE(b) << qf::to_text(b.error());
    EXPECT_EQ(std::vector<qf::Bookmark>(b->begin(), b->end()),
              (std::vector<qf::Bookmark>{{"ab", 7}, {"cd", 0x40000001}}));
    EXPECT_TRUE(reader::bookmarks(names_document({}))->empty());  // the closing record form: no bookmark
    // A PalmDoc document has none, nor link targets.
    const auto palmdoc = qf::read(*qf::pdb::write(qf::palmdoc::database("Text", bytes_of("text"), 0)));
    ASSERT_TRUE(palmdoc);
    EXPECT_TRUE(reader::bookmarks(*palmdoc)->empty());
    EXPECT_TRUE(reader::link_targets(*palmdoc).records.empty());
}

TEST(Bookmarks, Faults) {
    struct Case {
        const char* name;
        const char* record;
        const char* want;
    };
    const Case cases[] = {
        {"not 8", "00 09 00 00 00 00 00 00", "damaged file: bookmark record"},
        {"values past the end", "00 08 00 00 00 01 00 02 61 00", "truncated file: bookmark record"},
        {"names used up before the second", "00 08 00 00 00 02 00 01 61 00 | 00 00 00 01 00 00 00 02",
         "damaged file: bookmark record"},
        {"no name area", "00 08 00 00 00 01 00 00 00 00 00 01", "damaged file: bookmark record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome(reader::bookmarks(names_document({.names = {}, .bookmarks = hex(c.record)}))), c.want);
    }
}

TEST(Bookmarks, NamesByTheDocumentCharset) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        std::uint16_t mib;
        const char* bytes;
        const char* want;
    };
    const Case cases[] = {
        {"windows-1252", 0, 2252, "93", "\xE2\x80\x9C"},
        {"MIB 0 as windows-1252", 0, 0, "93", "\xE2\x80\x9C"},
        {"an unknown MIB as Latin-1", 0, 9999, "93", "\xC2\x93"},
        {"UTF-8 flag", 0x0008, 2252, "C3 A9 FF", "\xC3\xA9\xEF\xBF\xBD"},
        {"UTF-8 MIB", 0, 106, "C3 A9", "\xC3\xA9"},
        {"ISO 8859-2", 0, 5, "A1", "\xC4\x84"},
        {"Shift_JIS", 0, 17, "82 A0", "\xE3\x81\x82"},
        {"UTF-16BE flag", 0x0018, 106, "00 41", "unsupported document format: bookmark names of a UTF-16 document"},
        {"UTF-16BE MIB", 0, 1013, "00 41", "unsupported document format: bookmark names of a UTF-16 document"},
        {"UTF-16LE", 0, 1014, "41 00", "unsupported document format: bookmark names in this charset"},
        {"UTF-16", 0, 1015, "41 00", "unsupported document format: bookmark names in this charset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qf::Bytes name = hex(c.bytes);
        qf::Bytes record = hex("00 08 00 00 00 01");
        qf::put_u16be(record, static_cast<std::uint16_t>(name.size()));  // the last name without NUL
        qf::put_bytes(record, name);
        if (name.size() % 2 == 1) record.push_back(0);
        qf::put_u32be(record, 3);
        const auto doc = names_document({.names = {}, .bookmarks = record, .flags = c.flags, .mib = c.mib});
        const auto b = reader::bookmarks(doc);
        EXPECT_EQ(b ? b->front().name : qf::to_text(b.error()), c.want);
    }
}

// The longest 04 0f record whose every byte its reading uses: a head of 16 bytes, two levels of
// 255 chunks after a description of 65,535 bytes each, every chunk raw and 65,535 bytes long
// (padded to 65,536). The last page chunk names "Index" with one anchor, the last anchor chunk
// "ab" at position 7; the other chunks name nothing.
qf::Bytes longest_exports_record() {
    qf::Bytes r = hex("04 0F 00 00 0C 00 00 01 00 02 00 03 00 04 FF FF");
    r.reserve(reader::EXPORTED_NAMES_MOST_READ + 4096);
    for (int level = 0; level < 2; ++level) {
        for (int i = 0; i < 256; ++i) qf::put_u16be(r, 0xFFFF);  // the description, then 255 chunks
    }
    const qf::Bytes last_chunks[] = {hex("0C 00 00 01 00 00 00 00 00 00 00 00 00 01 05 49 6E 64 65 78 00"),
                                     hex("08 00 00 01 00 00 00 00 00 00 00 07 02 61 62 00")};
    const qf::Bytes empty_chunks[] = {hex("0C 00 00 00"), hex("08 00 00 00")};
    for (int level = 0; level < 2; ++level) {
        r.resize(r.size() + 0xFFFF, 0);
        for (int i = 0; i < 255; ++i) {
            const qf::Bytes& chunk = i == 254 ? last_chunks[level] : empty_chunks[level];
            const std::size_t at = r.size();
            r.resize(at + 0x10000, 0);
            std::copy(chunk.begin(), chunk.end(), r.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    return r;
}

// A record's reading uses no byte past EXPORTED_NAMES_MOST_READ, and the longest record uses
// its last: the record cut there reads as the whole, cut one byte shorter it is truncated.
TEST(NameRecords, AnExportsRecordIsReadWithinItsMostBytes) {
    EXPECT_EQ(reader::EXPORTED_NAMES_MOST_READ, 33'555'470u);
    qf::Bytes record = longest_exports_record();
    ASSERT_EQ(record.size(), reader::EXPORTED_NAMES_MOST_READ);
    record.resize(record.size() + 4096, 0x55);  // a record that runs on, as the last of a file does
    const auto names_of = [](qf::ByteView bytes) {
        const auto names = reader::exported_names(bytes);
        if (!names) return qf::to_text(names.error());
        std::string out;
        for (const auto& page : names->pages) {
            out += text_of(names->name(page.name)) + ":";
            for (const auto& anchor : names->anchors_of(page))
                out += " " + text_of(names->name(anchor.name)) + "@" + std::to_string(anchor.position);
        }
        return out;
    };
    const qf::ByteView whole(record);
    EXPECT_EQ(names_of(whole), "Index: ab@7");
    EXPECT_EQ(names_of(whole.first(reader::EXPORTED_NAMES_MOST_READ)), "Index: ab@7");
    EXPECT_EQ(names_of(whole.first(reader::EXPORTED_NAMES_MOST_READ - 1)), "truncated file: name record");
}

TEST(NameRecords, SweepOfTruncationsAndFlippedBytes) {
    const qf::Bytes file = database({{exports_record(), targets_record()},
                                     hex("00 08 00 00 00 02 00 05 61 62 00 63 64 00 00 00 00 07 40 00 00 10")});
    // Every variant answers errors or values, never a fault.
    const auto check = [](const qf::Bytes& bytes) {
        const auto doc = qf::read(bytes);
        if (!doc) return;
        const auto section = doc->fields().sections[reader::NAME_SECTION];
        for (std::size_t i = section.first; i < std::size_t{section.first} + section.count; ++i) {
            if (const auto r = doc->record(i)) {
                (void)reader::exported_names(*r);
                (void)qf::parse_link_record(*r);
            }
        }
        for (const std::uint32_t n : {0x40000000u, 0x40000010u, 0x40000012u}) (void)lookup(*doc, n);
        (void)reader::bookmarks(*doc);
    };
    quorbel::test::sweep(file, check);
}

TEST(OtherDocuments, ReadForTheirExportedNames) {
    using Names = qf::ExternalNames;
    const auto unreadable = [](std::string text) { return Names{Names::Unreadable{std::move(text)}}; };
    EXPECT_EQ(qf::read_external_document(qf::Bytes(10, 0)), unreadable("truncated file: PDB header"));
    qf::Bytes other = database({});
    std::copy_n("DATAABCD", 8, other.begin() + 60);
    EXPECT_EQ(qf::read_external_document(other), unreadable("not an dErev document (type/creator DATAABCD)"));
    EXPECT_EQ(qf::read_external_document(database({{targets_record()}})), Names{Names::NoNames{}});

    // Page names lowered in ASCII only; anchors as stored; each name once.
    qf::Bytes upper = exports_record();
    std::copy_n("INDEX", 5, upper.begin() + 39);
    upper[69] = 'T';  // "Top"
    qf::Bytes accented = exports_record();
    std::copy_n("CAF\xC9S", 5, accented.begin() + 39);
    const Names names = qf::read_external_document(database({{exports_record(), targets_record(), upper, accented}}));
    EXPECT_EQ(names, (Names{Names::Names{{{"caf\xC9s", {"ab", "top"}}, {"index", {"Top", "ab", "top"}}}}}));

    // One damaged 04 0f record makes the whole document unreadable.
    std::vector<qf::Bytes> records(6, exports_record());
    records.push_back(exports_record());
    records.back()[24] = 8;
    EXPECT_EQ(qf::read_external_document(database({records})),
              unreadable("04 0f record 7: damaged file: name chunk header"));
}

// The names are read from the parts of the file they need: the header, the record list, the
// head of record 0, two bytes of each record of the name section and each 04 0f record (as far
// as its reading can use it); never the 04 10 record past its kind, nor a large record after
// the name section.
// A Palm Doc text exports no name, its records never read; a part that cannot be read makes
// the document unreadable with the reader's error.
TEST(OtherDocuments, ReadOnlyAsFarAsTheNamesNeed) {
    using Names = qf::ExternalNames;
    Layout layout{{exports_record(), targets_record()}};
    layout.bookmarks = qf::Bytes(1 << 20, 0x55);  // a large last record
    const qf::Bytes file = database(layout);
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    const qf::PartialFile partial{file.size(), [&](std::uint64_t offset, std::size_t count) {
                                      reads.emplace_back(offset, count);
                                      return tl::expected<qf::Bytes, std::string>(
                                          qf::Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                                    file.begin() + static_cast<std::ptrdiff_t>(offset + count)));
                                  }};
    const Names names = qf::read_external_document(partial);
    EXPECT_EQ(names, qf::read_external_document(file));
    EXPECT_TRUE(std::holds_alternative<Names::Names>(names.value));
    const auto offsets = qf::reader::record_offsets(file);
    ASSERT_TRUE(offsets);
    const std::size_t exports_size = (*offsets)[2] - (*offsets)[1];
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{
                         {0, 78},                      // the database header
                         {78, 8 * 6},                  // the list of its 6 records
                         {(*offsets)[0], 212},         // the head of record 0
                         {(*offsets)[1], 2},           // the kind of record 1: 04 0f
                         {(*offsets)[1], exports_size},  // record 1 whole
                         {(*offsets)[2], 2},           // the kind of record 2: 04 10
                     }));

    reads.clear();
    const qf::Bytes text = *qf::pdb::write(qf::palmdoc::database("Text", bytes_of("text"), 0));
    const qf::PartialFile palm_doc{text.size(), [&](std::uint64_t offset, std::size_t count) {
                                       reads.emplace_back(offset, count);
                                       return tl::expected<qf::Bytes, std::string>(
                                           qf::Bytes(text.begin() + static_cast<std::ptrdiff_t>(offset),
                                                     text.begin() + static_cast<std::ptrdiff_t>(offset + count)));
                                   }};
    EXPECT_EQ(qf::read_external_document(palm_doc), Names{Names::NoNames{}});
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 78}}));

    const qf::PartialFile failing{file.size(), [&](std::uint64_t offset, std::size_t count) {
                                      if (offset > 0) return tl::expected<qf::Bytes, std::string>(tl::unexpect, "EIO");
                                      return tl::expected<qf::Bytes, std::string>(qf::Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(count)));
                                  }};
    EXPECT_EQ(qf::read_external_document(failing), Names{Names::Unreadable{"EIO"}});
}

// A 04 0f record read through a fake file of about 2^40 bytes, as a sparse file gives it: as
// the last record of the file it runs to the file's end, yet no read asks for more of it than
// its head, which tells where its names end, and the names are those of the small file.
TEST(OtherDocuments, ALastNameRecordIsReadOnlyAsFarAsItsNamesCanReach) {
    using Names = qf::ExternalNames;
    qf::Bytes r0(212, 0);
    r0[1] = 0x80;
    r0[2] = 0x03;
    qf::set_u16be(r0, 0x20, 1);  // the closing records 1 and 2
    qf::set_u16be(r0, 0x22, 2);
    qf::set_u16be(r0, 0x3A, 2252);
    qf::set_u16be(r0, 0x8C + 2 * 16, 3);  // section 16: record 3, the last
    qf::set_u16be(r0, 0xB0 + 2 * 16, 1);
    qf::pdb::PalmDatabase db;
    db.name = "Text";
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    db.records = {r0, qf::Bytes(8, 0), qf::Bytes(8, 0), exports_record()};
    const auto small = qf::pdb::write(db);
    ASSERT_TRUE(small);
    const Names want{Names::Names{{{"index", {"ab", "top"}}}}};
    ASSERT_EQ(qf::read_external_document(*small), want);

    std::size_t largest = 0;
    const qf::PartialFile huge{std::uint64_t{1} << 40, [&](std::uint64_t offset, std::size_t count) {
                                   largest = std::max(largest, count);
                                   if (count > reader::EXPORTED_NAMES_MOST_READ)  // never allocated
                                       return tl::expected<qf::Bytes, std::string>(tl::unexpect, "a read too large");
                                   qf::Bytes bytes(count, 0);  // past the small file: zeros
                                   for (std::size_t i = 0; i < count && offset + i < small->size(); ++i)
                                       bytes[i] = (*small)[static_cast<std::size_t>(offset + i)];
                                   return tl::expected<qf::Bytes, std::string>(std::move(bytes));
                               }};
    EXPECT_EQ(qf::read_external_document(huge), want);
    EXPECT_EQ(largest, reader::EXPORTED_NAMES_HEAD);
}

// How far a record's head says its names reach: the exports record of these tests to its last
// padded chunk; a head that does not tell, its own size; the longest record, every byte.
TEST(NameRecords, TheHeadOfAnExportsRecordTellsItsExtent) {
    const qf::Bytes record = exports_record();
    EXPECT_EQ(reader::exported_names_extent(record), 76u);  // 24 of head and lengths, chunks of 24 and 28
    EXPECT_EQ(reader::exported_names_extent(qf::ByteView(record).first(19)), 19u);  // lengths cut short
    EXPECT_EQ(reader::exported_names_extent(targets_record()), targets_record().size());  // no 04 0f record
    const qf::Bytes longest = longest_exports_record();
    EXPECT_EQ(reader::exported_names_extent(qf::ByteView(longest).first(reader::EXPORTED_NAMES_HEAD)),
              reader::EXPORTED_NAMES_MOST_READ);
}

// 120 exports records 32 MiB apart in a file of about 4 GB, as a sparse file of a few KB gives
// it: each runs on to the next, yet each is read to where its names end, and the names are those
// of the records side by side. The records read of one document are capped: past the cap, the
// document is unreadable with an error that names the record and the cap.
TEST(OtherDocuments, RecordsFarApartAreReadAsFarAsTheirNames) {
    using Names = qf::ExternalNames;
    constexpr std::size_t COUNT = 120;
    constexpr std::uint64_t APART = std::uint64_t{32} << 20;
    const qf::Bytes side_by_side = database({std::vector<qf::Bytes>(COUNT, exports_record())});
    const auto offsets = qf::reader::record_offsets(side_by_side);
    ASSERT_TRUE(offsets);
    ASSERT_GT(offsets->size(), COUNT + 2);  // record 0, the exports, the records after them, the end
    // Where each record stands in the sparse file, and the bytes that are not zeros.
    qf::Bytes head(side_by_side.begin(), side_by_side.begin() + static_cast<std::ptrdiff_t>((*offsets)[1]));
    std::vector<std::pair<std::uint64_t, qf::ByteView>> pieces;
    std::uint64_t size = 0;
    for (std::size_t i = 1; i + 1 < offsets->size(); ++i) {
        const std::uint64_t at = (*offsets)[1] + (i - 1) * APART;
        qf::set_u32be(head, 78 + 8 * i, static_cast<std::uint32_t>(at));
        const qf::ByteView record = qf::ByteView(side_by_side).subspan((*offsets)[i], (*offsets)[i + 1] - (*offsets)[i]);
        pieces.emplace_back(at, record);
        size = at + record.size();
    }
    pieces.emplace_back(0, qf::ByteView(head));
    std::uint64_t read = 0;
    const qf::PartialFile sparse{size, [&](std::uint64_t offset, std::size_t count) {
                                     read += count;
                                     qf::Bytes bytes(count, 0);
                                     for (const auto& [at, piece] : pieces) {
                                         for (std::size_t k = 0; k < piece.size(); ++k) {
                                             if (at + k >= offset && at + k < offset + count)
                                                 bytes[static_cast<std::size_t>(at + k - offset)] = piece[k];
                                         }
                                     }
                                     return tl::expected<qf::Bytes, std::string>(std::move(bytes));
                                 }};
    EXPECT_EQ(qf::read_external_document(sparse), qf::read_external_document(side_by_side));
    EXPECT_LE(read, std::uint64_t{COUNT} * (2 + reader::EXPORTED_NAMES_HEAD) + 4096);

    EXPECT_EQ(qf::read_external_document(sparse, 3 * 76),
              (Names{Names::Unreadable{"04 0f record 4: the names the document exports pass the 228 bytes read of one "
                                       "document at most"}}));
}

TEST(OtherDocuments, CacheByPathComponents) {
    qf::OtherDocumentCache cache;
    const qf::Bytes without = database({});
    const qf::Bytes with = database({{exports_record()}});
    (void)qf::external_document(cache, "x.pdb", without);
    (void)qf::external_document(cache, "out/a.pdb", without);
    (void)qf::external_document(cache, "/y.pdb", without);
    const auto& entered = qf::external_document(cache, "out//a.pdb/", with);
    EXPECT_TRUE(std::holds_alternative<qf::ExternalNames::Names>(entered.value));
    ASSERT_NE(cache.find("out/a.pdb"), nullptr);
    EXPECT_EQ(*cache.find("out/a.pdb"), entered);
    EXPECT_EQ(cache.find("y.pdb"), nullptr);  // not the same path as /y.pdb
    EXPECT_EQ(cache.order(), (std::vector<std::filesystem::path>{"x.pdb", "/y.pdb", "out//a.pdb/"}));
}
