/*
 * Tests how the text keys of external links are parsed and how the parsed keys become name records
 * of three levels: documents, pages and anchors. The record tests share one path: build_tables
 * turns a list of keys into records and a map from key to leaf number, read_targets decodes a
 * record into Levels, and the test compares names, counts and leaf ranges. Each distinct key has
 * one leaf, numbered through all records in document, page, anchor order. The last test compares a
 * whole record byte for byte, so it also pins the coding that the readers undo.
 */
#include <gtest/gtest.h>

#include <string>

#include "format/name_record_reader.hpp"
#include "quorbel_format/names.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace names = quorbel_format::names;
using names::DocumentRef;
using names::ExternalKey;
using quorbel::test::bytes_of;
using quorbel::test::ChunkForm;
using quorbel::test::read_chunk;
using quorbel::test::read_name_record;

namespace {

// The index may lie past the end of the document list; such a document is kept with an empty name,
// as index 9 is in DocumentsByRankThenFirstKey.
DocumentRef index_ref(std::uint64_t i) { return DocumentRef{DocumentRef::Index{i}}; }
DocumentRef name_ref(std::string s) { return DocumentRef{DocumentRef::Name{std::move(s)}}; }
DocumentRef root_ref() { return DocumentRef{DocumentRef::FileRoot{}}; }

// A refused key gives nullopt, so one table of cases can state both refusals and results.
std::optional<ExternalKey> parse(std::string_view key) { return names::parse_key(qf::as_bytes(key)); }

// One record's names, level by level, read back from its chunks.
struct Levels {
    // The names of all chunks of a level run together here; how many chunks held them shows only
    // in chunk_counts.
    std::vector<std::string> documents, pages, anchors;
    // Entry i belongs to name i of the same level and counts the leaves below it, not the names on
    // the next level: a document whose two pages have 3 and 1 anchors has 4.
    std::vector<std::uint32_t> document_counts, page_counts;
    // Both ends are included, so a record with leaves 0 to 23 holds 24 of them.
    std::uint32_t first_leaf = 0, last_leaf = 0;
    std::vector<std::uint8_t> chunk_counts;
};

// A record that cannot be read as 12 header bytes and 3 levels gives empty lists, which do not
// match the names or chunk counts the callers expect. The checks inside are EXPECTs, so a wrong
// kind or chunk type is reported and the decoding goes on.
Levels read_targets(const qf::Bytes& record) {
    Levels out;
    const auto read = read_name_record(record, 12, 3);
    if (!read) return out;
    EXPECT_EQ(read->kind, 0x10);
    EXPECT_EQ(quorbel::test::to_hex(qf::Bytes(read->header.begin(), read->header.begin() + 4)), "10 00 00 00");
    // After four fixed bytes the header holds the first and the last leaf as big-endian 32-bit
    // numbers, at 4 and 8.
    out.first_leaf = qf::get_u32be(read->header, 4);
    out.last_leaf = qf::get_u32be(read->header, 8);
    out.chunk_counts = read->chunk_counts;
    for (const auto& chunk : read->levels[0]) {
        const auto c = read_chunk(chunk, ChunkForm::Keyed);
        EXPECT_EQ(c.type, 8);
        // Names and numbers are appended together, chunk after chunk, which keeps the two lists in
        // step.
        out.documents.insert(out.documents.end(), c.names.begin(), c.names.end());
        out.document_counts.insert(out.document_counts.end(), c.numbers.begin(), c.numbers.end());
    }
    for (const auto& chunk : read->levels[1]) {
        const auto c = read_chunk(chunk, ChunkForm::Keyed);
        EXPECT_EQ(c.type, 8);
        out.pages.insert(out.pages.end(), c.names.begin(), c.names.end());
        out.page_counts.insert(out.page_counts.end(), c.numbers.begin(), c.numbers.end());
    }
    // Anchors are the leaves themselves, so their chunks have the plain form: type 4 and no
    // counts.
    for (const auto& chunk : read->levels[2]) {
        const auto c = read_chunk(chunk, ChunkForm::Plain);
        EXPECT_EQ(c.type, 4);
        out.anchors.insert(out.anchors.end(), c.names.begin(), c.names.end());
    }
    return out;
}

// Takes the fields in the order of the key text, while the braces follow the member order of
// ExternalKey: page, anchor, document. Page and anchor are both strings, so the compiler would not
// notice a swap.
ExternalKey key(DocumentRef doc, std::string page, std::string anchor) {
    return ExternalKey{std::move(page), std::move(anchor), std::move(doc)};
}

}  // namespace

// After the prefix, which must be in lower case, come document, page and anchor, separated by the
// byte 01. The first letter of the document field picks its kind: s with a decimal index, w with a
// name, x for the file root. The page field must be present but may be empty.
TEST(ParseKey, Cases) {
    struct Case {
        std::string key;
        std::optional<ExternalKey> want;
    };
    const std::string k = "ext:";
    // An index may have one plus sign and leading zeros, so s007 is 7; a minus sign, a trailing
    // letter or a value above 2^64 - 1 refuses the key. A third separator ends the anchor and the
    // rest is dropped. The literals are split before "a" because a hex escape takes in the hex
    // digits that follow it: 01 and "a" would become the one byte 1A.
    const Case cases[] = {
        {k + "s3", std::nullopt},                          // one field only
        {k + "\x01p", std::nullopt},                       // empty document field
        {k, std::nullopt},
        {"ext", std::nullopt},
        {"EXT:s0\x01p", std::nullopt},
        {k + "s0\x01p", key(index_ref(0), "p", "")},       // no anchor separator
        {k + "s0\x01p\x01", key(index_ref(0), "p", "")},
        {k + "s+5\x01page\x01top", key(index_ref(5), "page", "top")},
        {k + "s007\x01p\x01" "a", key(index_ref(7), "p", "a")},
        {k + "s-5\x01p\x01" "a", std::nullopt},
        {k + "s+\x01p", std::nullopt},
        {k + "s\x01p", std::nullopt},
        {k + "s++5\x01p", std::nullopt},
        {k + "s5x\x01p", std::nullopt},
        {k + "s18446744073709551615\x01p", key(index_ref(18446744073709551615ull), "p", "")},
        {k + "s18446744073709551616\x01p", std::nullopt},  // 2^64
        {k + "x1\x01p\x01" "a", key(root_ref(), "p", "a")},
        {k + "w\x01p", key(name_ref(""), "p", "")},
        {k + "wother.pdb\x01p\x01" "a\x01" "ignored", key(name_ref("other.pdb"), "p", "a")},
        {k + "s1\x01\x01", key(index_ref(1), "", "")},
    };
    for (const auto& c : cases) {
        // The keys contain control bytes, so the trace shows them in hex.
        SCOPED_TRACE(quorbel::test::to_hex(bytes_of(c.key)));
        EXPECT_EQ(parse(c.key), c.want);
    }
}

TEST(BuildTables, NoKeysNoRecord) {
    // The third argument is the charset of the written names; 2 is UTF-8, which keeps their bytes
    // as they are.
    const auto tables = names::build_tables({}, {}, 2);
    EXPECT_TRUE(tables.records.empty());
    EXPECT_TRUE(tables.leaves.empty());
}

// Indexed documents come first, by index, then named ones in the order of their first keys, then
// the file root. So the root goes from second key to last place, and "b" stays before "a".
TEST(BuildTables, DocumentsByRankThenFirstKey) {
    const std::vector<std::string> documents = {"zero.pdb"};
    const std::vector<ExternalKey> keys = {
        key(name_ref("b"), "p", "x"), key(root_ref(), "p", "x"), key(index_ref(0), "p", "x"),
        key(name_ref("a"), "p", "x"), key(index_ref(9), "q", ""),  // past the list: empty name
    };
    const auto tables = names::build_tables(documents, keys, 2);
    ASSERT_EQ(tables.records.size(), 1u);
    const auto levels = read_targets(tables.records[0]);
    EXPECT_EQ(levels.documents, (std::vector<std::string>{"zero.pdb", "", "b", "a", "file:///"}));
    EXPECT_EQ(levels.document_counts, (std::vector<std::uint32_t>{1, 1, 1, 1, 1}));
    // Page "p" is written again under each document that has it; pages are not merged across
    // documents.
    EXPECT_EQ(levels.pages, (std::vector<std::string>{"p", "q", "p", "p", "p"}));
    EXPECT_EQ(levels.anchors, (std::vector<std::string>{"x", "", "x", "x", "x"}));
    EXPECT_EQ(levels.first_leaf, 0u);
    EXPECT_EQ(levels.last_leaf, 4u);
    // The map leads from a key to its place in the records, whatever its place in the input:
    // keys[2] is the third key but the first leaf.
    EXPECT_EQ(tables.leaves.at(keys[2]), 0u);
    EXPECT_EQ(tables.leaves.at(keys[4]), 1u);
    EXPECT_EQ(tables.leaves.at(keys[0]), 2u);
    EXPECT_EQ(tables.leaves.at(keys[3]), 3u);
    EXPECT_EQ(tables.leaves.at(keys[1]), 4u);
}

// Five keys give four leaves, because "b" of p1 is named twice. The leaves of a page stand
// together, so "z" of p2, though the second key, follows all of p1 as leaf 3.
TEST(BuildTables, LeavesOfAPage) {
    const auto doc = name_ref("d");
    const std::vector<ExternalKey> keys = {
        key(doc, "p1", "b"), key(doc, "p2", "z"), key(doc, "p1", "a"), key(doc, "p1", "b"), key(doc, "p1", ""),
    };
    const auto tables = names::build_tables({}, keys, 2);
    ASSERT_EQ(tables.records.size(), 1u);
    const auto levels = read_targets(tables.records[0]);
    EXPECT_EQ(levels.documents, (std::vector<std::string>{"d"}));
    EXPECT_EQ(levels.document_counts, (std::vector<std::uint32_t>{4}));
    EXPECT_EQ(levels.pages, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(levels.page_counts, (std::vector<std::uint32_t>{3, 1}));
    // The empty anchor first, then by the last key that named each: a (2) before b (3).
    EXPECT_EQ(levels.anchors, (std::vector<std::string>{"", "a", "b", "z"}));
    EXPECT_EQ(tables.leaves.size(), 4u);
    EXPECT_EQ(tables.leaves.at(keys[4]), 0u);
    EXPECT_EQ(tables.leaves.at(keys[2]), 1u);
    EXPECT_EQ(tables.leaves.at(keys[0]), 2u);  // named twice, one number
    EXPECT_EQ(tables.leaves.at(keys[1]), 3u);
}

// Charset 1 is windows-1252: U+00E9 becomes E9, the euro sign becomes 80, and U+0100, which it
// lacks, becomes a question mark. Names from the document list are converted just like those from
// the keys.
TEST(BuildTables, NamesInTheDocumentCharset) {
    const std::vector<std::string> documents = {"caf\xC3\xA9"};
    const std::vector<ExternalKey> keys = {key(index_ref(0), "\xE2\x82\xAC", "\xC4\x80")};
    const auto levels = read_targets(names::build_tables(documents, keys, 1).records.at(0));
    EXPECT_EQ(levels.documents, (std::vector<std::string>{"caf\xE9"}));
    EXPECT_EQ(levels.pages, (std::vector<std::string>{"\x80"}));
    EXPECT_EQ(levels.anchors, (std::vector<std::string>{"?"}));
}

TEST(BuildTables, FullRecordContinuesWithTheSameDocument) {
    // Pages of 1000 bytes: four to a chunk. With the open document and anchor chunks, the
    // sixth closed page chunk brings the record to 8 chunks, at the 25th page.
    const auto doc = name_ref("other.pdb");
    std::vector<ExternalKey> keys;
    // The number in front keeps the padded names distinct and identifies them below: 124 is the
    // page at index 24. A page entry takes 1005 bytes: two for the length, 1000 of text, a zero
    // byte and two for the count.
    for (int i = 0; i < 30; ++i) {
        std::string page = std::to_string(100 + i);
        page.resize(1000, '.');
        keys.push_back(key(doc, page, "a" + std::to_string(i)));
    }
    const auto tables = names::build_tables({}, keys, 2);
    ASSERT_EQ(tables.records.size(), 2u);
    const auto first = read_targets(tables.records[0]);
    const auto second = read_targets(tables.records[1]);
    // 1 + 6 + 1 makes the 8 chunks; the six page chunks hold the 24 pages of this record.
    EXPECT_EQ(first.chunk_counts, (std::vector<std::uint8_t>{1, 6, 1}));
    EXPECT_EQ(first.first_leaf, 0u);
    EXPECT_EQ(first.last_leaf, 23u);
    EXPECT_EQ(first.documents, (std::vector<std::string>{"other.pdb"}));
    EXPECT_EQ(first.document_counts, (std::vector<std::uint32_t>{24}));
    EXPECT_EQ(first.pages.size(), 24u);
    EXPECT_EQ(second.first_leaf, 24u);
    EXPECT_EQ(second.last_leaf, 29u);
    // The document is named again so that the pages of this record have their parent in it. Its
    // count covers this record alone: 24 + 6 = 30.
    EXPECT_EQ(second.documents, (std::vector<std::string>{"other.pdb"}));
    EXPECT_EQ(second.document_counts, (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(second.pages.front().substr(0, 3), "124");
    EXPECT_EQ(second.anchors.front(), "a24");
    // Leaf numbers run on from one record to the next, so the first leaf here is 24 and not 0.
    EXPECT_EQ(tables.leaves.at(keys[24]), 24u);
}

TEST(BuildTables, PageSplitBetweenRecordsIsNamedInBoth) {
    // Anchors of 1000 bytes: four to a chunk. One page with 40 of them: the 6th closed anchor
    // chunk (with the open document and page chunks) ends the record after 24 leaves.
    const auto doc = name_ref("d");
    std::vector<ExternalKey> keys;
    for (int i = 0; i < 40; ++i) {
        std::string anchor = std::to_string(100 + i);
        anchor.resize(1000, '-');
        keys.push_back(key(doc, "page", anchor));
    }
    const auto tables = names::build_tables({}, keys, 2);
    ASSERT_EQ(tables.records.size(), 2u);
    const auto first = read_targets(tables.records[0]);
    const auto second = read_targets(tables.records[1]);
    EXPECT_EQ(first.chunk_counts, (std::vector<std::uint8_t>{1, 1, 6}));
    EXPECT_EQ(first.last_leaf, 23u);
    EXPECT_EQ(first.pages, (std::vector<std::string>{"page"}));
    // The 40 anchors of the page are divided, 24 here and 16 in the second record, and each count
    // covers the anchors of its own record.
    EXPECT_EQ(first.page_counts, (std::vector<std::uint32_t>{24}));
    EXPECT_EQ(second.first_leaf, 24u);
    EXPECT_EQ(second.last_leaf, 39u);
    EXPECT_EQ(second.documents, (std::vector<std::string>{"d"}));
    EXPECT_EQ(second.pages, (std::vector<std::string>{"page"}));
    EXPECT_EQ(second.page_counts, (std::vector<std::uint32_t>{16}));
    EXPECT_EQ(second.anchors.front().substr(0, 3), "124");
}

TEST(BuildTables, DocumentChunksIgnoreTheRecordLimit) {
    // Document names of 1000 bytes: four to a level-0 chunk; the chunk count of the record
    // plays no part when a document opens a new chunk.
    std::vector<ExternalKey> keys;
    for (int i = 0; i < 40; ++i) {
        std::string doc = std::to_string(100 + i);
        doc.resize(1000, '_');
        // Page and anchor are so short that 40 of each fit in one chunk, and just the document
        // level grows. The record reaches 10 + 1 + 1 = 12 chunks without being ended, where the
        // two tests above end theirs at 8.
        keys.push_back(key(name_ref(doc), "p", ""));
    }
    const auto tables = names::build_tables({}, keys, 2);
    ASSERT_EQ(tables.records.size(), 1u);
    const auto levels = read_targets(tables.records[0]);
    EXPECT_EQ(levels.chunk_counts, (std::vector<std::uint8_t>{10, 1, 1}));
    EXPECT_EQ(levels.last_leaf, 39u);
}

TEST(BuildTables, WholeRecordOfOneLink) {
    const std::vector<std::string> documents = {"doc"};
    const auto parsed = names::parse_key(qf::as_bytes(std::string_view("ext:s0\x01p\x01" "a")));
    ASSERT_TRUE(parsed);
    const std::vector<ExternalKey> keys = {*parsed};
    const auto tables = names::build_tables(documents, keys, 2);
    ASSERT_EQ(tables.records.size(), 1u);
    EXPECT_EQ(tables.leaves.at(*parsed), 0u);
    // Each level has a pair of length words, for its description and its one chunk: 00 14 and 00
    // 08 are the 20 and 8 bytes of the documents. A change in the coding shows here even if the
    // record still reads back correctly.
    EXPECT_EQ(quorbel::test::to_hex(tables.records[0]),
              quorbel::test::to_hex(quorbel::test::hex(
                  "04 10 D3 4F "                          // seal
                  "10 00 00 00 00 00 00 00 00 00 00 00 "  // header: leaves 0 to 0
                  "01 01 01 00 "                          // chunks per level, then a zero byte
                  "00 14 00 08 00 10 00 04 00 10 00 04 "  // length words
                  // documents: description, then 08 00 00 01 00 01 00 00 00 01 "doc" coded
                  "01 46 38 81 20 41 80 00 FF A5 C5 76 DF FF BB AC 3A 00 81 2A "
                  "CE 5D 53 0B AC 9D 56 F1 "
                  // pages: description, then 08 00 00 01 00 01 00 00 00 01 "p" coded
                  "01 36 38 81 18 40 00 00 EB 9E 6E D6 08 12 93 FF "
                  "06 5B EF 01 "
                  // anchors: description, then 04 00 00 01 "a" coded: 03 8D 03, pad 00, reversed
                  "01 A0 38 20 10 40 00 00 E9 45 9B 06 20 1F C2 5F "
                  "00 03 8D 03")));
}
