/*
 * Checks how a table of pages and their anchors is written out as export name records. The tests
 * build a table, by hand or through Table, pass it to write_records, and decode the sealed records
 * again to compare names, counts and chunk borders. Two limits shape the results: a chunk holds at
 * most 4096 bytes, and a record at most eight chunks, pages and anchors together. Anchors that
 * find no room go on in the next record, where their page is entered again with the count of the
 * anchors held there. The last test checks the encoding of a single name by itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "conv/export_names.hpp"
#include "format/name_record_reader.hpp"
#include "quorbel_format/names.hpp"
#include "support/results.hpp"

namespace {

namespace en = quorbel::conv::export_names;
namespace out = quorbel::conv::out;
namespace qf = quorbel_format;
namespace test = quorbel::test;
using quorbel::test::error_of;

// An export table made by hand: pages in the order given, each with its anchors (positions
// 0, 1, 2 ...).
struct Table {
    out::ExportTable table;
    // The page entry must be added before its anchors, since the current size of the anchor list
    // becomes the page's first anchor. Pages of 2 and then 3 anchors start at 0 and 2, while their
    // positions run 0, 1 and again 0, 1, 2.
    void page(const std::string& name, const std::vector<std::string>& anchors) {
        const qf::Bytes bytes(name.begin(), name.end());
        table.pages.push_back({bytes, table.anchors.size(), anchors.size(), qf::names::name_key(bytes)});
        std::uint32_t position = 0;
        for (const auto& a : anchors) {
            const qf::Bytes anchor(a.begin(), a.end());
            table.anchors.push_back({anchor, position++, qf::names::name_key(anchor)});
        }
    }
};

// Gives distinct names of exactly `length` bytes: the letter, the index, then dots, so named(2, 4,
// 'p') is "p0..", "p1..". The length must be at least the digits of the last index plus one;
// otherwise the unsigned subtraction wraps round and the string constructor throws.
std::vector<std::string> named(std::size_t count, std::size_t length, char letter = 'a') {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        names.push_back(std::string(1, letter) + n + std::string(length - n.size() - 1, '.'));
    }
    return names;
}

struct ReadRecord {
    qf::Bytes header;
    std::vector<test::ReadChunk> pages;
    std::vector<test::ReadChunk> anchors;
    std::vector<std::size_t> sizes;  // raw chunk sizes, pages first
};

// Decodes the records in order and checks the kind and the limit of eight chunks for each. It
// returns a value, so it cannot use ASSERT: at an unreadable record it returns what it has so far,
// and the caller's check of the record count then fails too.
std::vector<ReadRecord> read_back(const std::vector<qf::SealedRecord>& records) {
    std::vector<ReadRecord> out;
    for (const auto& record : records) {
        const auto read = test::read_name_record(record, 10, 2);
        EXPECT_TRUE(read);
        if (!read) return out;
        EXPECT_EQ(read->kind, 0x0F);
        EXPECT_LE(read->levels[0].size() + read->levels[1].size(), 8u);
        ReadRecord r;
        r.header = read->header;
        for (const auto& chunk : read->levels[0]) {
            // The two levels differ in layout: a page chunk carries an anchor count for each name,
            // an anchor chunk a four-byte position.
            r.pages.push_back(test::read_chunk(chunk, test::ChunkForm::Keyed));
            r.sizes.push_back(chunk.size());
        }
        for (const auto& chunk : read->levels[1]) {
            r.anchors.push_back(test::read_chunk(chunk, test::ChunkForm::Anchors));
            r.sizes.push_back(chunk.size());
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Names per chunk, in chunk order, which shows where the writer closed one chunk and began the
// next.
std::vector<std::size_t> counts(const std::vector<test::ReadChunk>& chunks) {
    std::vector<std::size_t> n;
    for (const auto& c : chunks) n.push_back(c.names.size());
    return n;
}

TEST(ExportNames, OneSmallPageGivesOneRecordOfOnePageChunkAndOneAnchorChunk) {
    out::ExportTable table;
    table.pages.push_back({{'a', '.', 'h', 't', 'm'}, 0, 2, 0xB59D});
    // "Top" stands before the anchor at position 0, and the anchor chunk below keeps this table
    // order rather than sorting by position.
    table.anchors.push_back({{'T', 'o', 'p'}, 3, 0xA6D5});
    table.anchors.push_back({{}, 0, 0xFFFF});
    const auto records = en::write_records(table);
    ASSERT_TRUE(records) << error_of(records);
    ASSERT_EQ(records->size(), 1u);
    const auto read = test::read_name_record(records->front(), 10, 2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, 0x0F);
    // The leading length is stored low byte first, the keys high byte first. With a single page
    // the smallest and largest page keys are the same.
    EXPECT_EQ(read->header, (qf::Bytes{0x0C, 0x00,     // the header length the written record gets
                                       0xB5, 0x9D,     // smallest page key
                                       0xB5, 0x9D,     // largest page key
                                       0xA6, 0xD5,     // smallest anchor key
                                       0xFF, 0xFF}));  // largest anchor key
    EXPECT_EQ(read->chunk_counts, (std::vector<std::uint8_t>{1, 1}));
    ASSERT_EQ(read->levels[0].size(), 1u);
    // The head takes 12 bytes. Each page then costs 2 bytes for its anchor count plus its name
    // entry: length, name and closing 0. Here that is 12 + 2 + 7 = 21 bytes.
    EXPECT_EQ(read->levels[0][0], (qf::Bytes{0x0C, 0x00,                          // page chunk
                                             0x00, 0x01,                          // one page
                                             0xB5, 0x9D, 0xB5, 0x9D,              // its key range
                                             0x00, 0x02,                          // anchor total
                                             0x00, 0x00,                          //
                                             0x00, 0x02,                          // anchors of the page
                                             0x05, 'a', '.', 'h', 't', 'm', 0x00}));
    ASSERT_EQ(read->levels[1].size(), 1u);
    // The head takes 8 bytes, then come all positions of 4 bytes each, then all name entries: 8 +
    // 8 + 5 + 2 = 23 bytes.
    EXPECT_EQ(read->levels[1][0], (qf::Bytes{0x08, 0x00,                          // anchor chunk
                                             0x00, 0x02,                          // two anchors
                                             0xA6, 0xD5, 0xFF, 0xFF,              // their key range
                                             0x00, 0x00, 0x00, 0x03,              // position of "Top"
                                             0x00, 0x00, 0x00, 0x00,              // position of the top
                                             0x03, 'T', 'o', 'p', 0x00,           //
                                             0x00, 0x00}));                       // the empty name
}

// An empty table is a success with no records, not an error.
TEST(ExportNames, NoPageNoRecord) {
    const auto records = en::write_records(out::ExportTable{});
    ASSERT_TRUE(records) << error_of(records);
    EXPECT_TRUE(records->empty());
}

TEST(ExportNames, ChunksCloseBeforePassing4096Bytes) {
    struct Case {
        const char* what;
        std::size_t pages, page_length, anchors, anchor_length;
        std::vector<std::size_t> page_chunks, anchor_chunks;
    };
    // At 1017 bytes four pages would need 12 + 4 x 1022 = 4100, so three fit. Names of 127 bytes
    // cost 131 each: 31 make 4073 and another would pass the limit. Names of 128 cost 133, and 30
    // make 4002.
    const Case cases[] = {
        // 12 + 4 x (1016 + 5) = 4096: four fit exactly.
        {"page entries filling 4096", 5, 1016, 1, 4, {4, 1}, {5}},
        {"one byte more", 5, 1017, 1, 4, {3, 2}, {5}},
        // 8 + 8 x (504 + 7) = 4096.
        {"anchor entries filling 4096", 1, 4, 9, 504, {1}, {8, 1}},
        {"one byte more", 1, 4, 9, 505, {1}, {7, 2}},
        // Names of 127 bytes take one length byte, of 128 two.
        {"one-byte lengths", 32, 127, 1, 4, {31, 1}, {32}},
        {"two-byte lengths", 32, 128, 1, 4, {30, 2}, {32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table t;
        const auto page_names = named(c.pages, c.page_length, 'p');
        for (std::size_t p = 0; p < c.pages; ++p) {
            t.page(page_names[p], named(c.anchors, c.anchor_length, static_cast<char>('a' + p)));
        }
        const auto records = en::write_records(t.table);
        ASSERT_TRUE(records) << error_of(records);
        const auto read = read_back(*records);
        // No case needs more than three chunks, so the split into records plays no part here.
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(counts(read[0].pages), c.page_chunks);
        EXPECT_EQ(counts(read[0].anchors), c.anchor_chunks);
        for (std::size_t size : read[0].sizes) EXPECT_LE(size, 4096u);
    }
}

TEST(ExportNames, APageWhoseAnchorsOverflowTheGroupGoesOnInTheNextRecord) {
    Table t;
    // 8 anchors fill an anchor chunk; 7 anchor chunks and the page chunk fill a group.
    t.page("p", named(60, 504));
    const auto records = en::write_records(t.table);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read[0].pages.size(), 1u);
    EXPECT_EQ(read[0].pages[0].names, std::vector<std::string>{"p"});
    // The count covers only the anchors in this record, 7 x 8 = 56, not the page's 60. A reader
    // can thus match page entries to anchors within one record.
    EXPECT_EQ(read[0].pages[0].numbers, std::vector<std::uint32_t>{56});
    EXPECT_EQ(read[0].pages[0].sum, 56u);
    EXPECT_EQ(counts(read[0].anchors), (std::vector<std::size_t>{8, 8, 8, 8, 8, 8, 8}));
    ASSERT_EQ(read[1].pages.size(), 1u);
    EXPECT_EQ(read[1].pages[0].names, std::vector<std::string>{"p"});
    EXPECT_EQ(read[1].pages[0].numbers, std::vector<std::uint32_t>{4});
    ASSERT_EQ(read[1].anchors.size(), 1u);
    // Positions go on from the first record instead of starting again at 0.
    EXPECT_EQ(read[1].anchors[0].numbers, (std::vector<std::uint32_t>{56, 57, 58, 59}));
}

TEST(ExportNames, APageWithNoAnchorInAGroupIsTakenBackOut) {
    Table t;
    t.page("p", named(56, 504));
    t.page("q", {""});  // its one anchor overflows the seventh anchor chunk
    const auto records = en::write_records(t.table);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    ASSERT_EQ(read.size(), 2u);
    ASSERT_EQ(read[0].pages.size(), 1u);
    // "q" must not be listed here: its anchor would need a ninth chunk, and its entry would be
    // left with a count of 0.
    EXPECT_EQ(read[0].pages[0].names, std::vector<std::string>{"p"});
    EXPECT_EQ(read[0].anchors.size(), 7u);
    ASSERT_EQ(read[1].pages.size(), 1u);
    EXPECT_EQ(read[1].pages[0].names, std::vector<std::string>{"q"});
    EXPECT_EQ(read[1].pages[0].numbers, std::vector<std::uint32_t>{1});
    EXPECT_EQ(counts(read[1].anchors), std::vector<std::size_t>{1});
}

TEST(ExportNames, ManyPagesEachAnchorOnceInOrderAndNoRecordOver8Chunks) {
    Table t;
    // The multipliers vary the sizes without randomness: 1 to 23 anchors a page, 0 to 299 dashes
    // in its name, and anchor names of 4 to 203 bytes. Four bytes are enough for the letter and a
    // two-digit index.
    for (std::size_t p = 0; p < 1500; ++p) {
        const std::size_t anchors = 1 + (p * 7) % 23;
        t.page("page" + std::to_string(p) + std::string((p * 37) % 300, '-'),
               named(anchors, 4 + (p * 13) % 200, static_cast<char>('a' + p % 26)));
    }
    const auto records = en::write_records(t.table);
    ASSERT_TRUE(records) << error_of(records);
    const auto read = read_back(*records);
    EXPECT_GT(read.size(), 10u);

    // Walk the records: each page in table order, its anchors spread over consecutive records.
    std::size_t page = 0;
    std::uint64_t given = 0;  // anchors of `page` met so far
    for (const auto& r : read) {
        // The anchor chunks are joined first, because the page entries share them out in sequence
        // whatever the chunk borders.
        std::vector<std::string> anchors;
        for (const auto& chunk : r.anchors) anchors.insert(anchors.end(), chunk.names.begin(), chunk.names.end());
        std::size_t next_anchor = 0;
        for (const auto& chunk : r.pages) {
            for (std::size_t i = 0; i < chunk.names.size(); ++i) {
                // If the current page has all its anchors, this entry must be the next page;
                // otherwise it continues the same one. This works because each page in the table
                // has at least one anchor.
                if (given == t.table.pages[page].anchor_count) {
                    ++page;
                    given = 0;
                }
                ASSERT_LT(page, t.table.pages.size());
                const auto& expected = t.table.pages[page];
                EXPECT_EQ(chunk.names[i], std::string(expected.name.begin(), expected.name.end()));
                ASSERT_GT(chunk.numbers[i], 0u);
                for (std::uint32_t k = 0; k < chunk.numbers[i]; ++k) {
                    const auto& a = t.table.anchors[expected.first_anchor + given + k];
                    ASSERT_LT(next_anchor, anchors.size());
                    EXPECT_EQ(anchors[next_anchor++], std::string(a.name.begin(), a.name.end()));
                }
                given += chunk.numbers[i];
            }
        }
        // Together the page entries must account for exactly the anchors in this record.
        EXPECT_EQ(next_anchor, anchors.size());
    }
    // `page` moves on only when a further entry is met, so after the last record it still stands
    // on the last page, with all its anchors given.
    EXPECT_EQ(page, t.table.pages.size() - 1);
    EXPECT_EQ(given, t.table.pages.back().anchor_count);
}

TEST(ExportNames, ATableOutsideTheLimitsIsRefused) {
    Table t;
    t.page(std::string(1025, 'x'), {""});
    EXPECT_EQ(error_of(en::write_records(t.table)), "0xffffffff");
    Table runs;
    runs.page("p", {""});
    // The table holds one anchor, so a count of 2 makes the page's run reach past the end of the
    // list.
    runs.table.pages[0].anchor_count = 2;
    EXPECT_EQ(error_of(en::write_records(runs.table)), "0xffffffff");
}

TEST(ExportNames, NameEntries) {
    struct Case {
        std::size_t length;
        qf::Bytes head;
    };
    // Up to 127 the length is one byte. Longer ones take two, high byte first with the top bit
    // set: 2048 is 0x0800 and becomes 0x88 0x00.
    const Case cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {2048, {0x88, 0x00}}, {4096, {0x90, 0x00}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // A byte already in the chunk shows that the entry is appended and leaves earlier content
        // alone.
        qf::Bytes chunk{0xAA};
        en::push_name_entry(chunk, qf::Bytes(c.length, 'n'));
        qf::Bytes expected;
        expected.reserve(c.length + 4);
        expected.push_back(0xAA);
        for (const std::uint8_t h : c.head) expected.push_back(h);
        expected.resize(expected.size() + c.length, 'n');
        expected.push_back(0);
        EXPECT_EQ(chunk, expected);
    }
}

}  // namespace
