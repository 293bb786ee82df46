/*
 * Writes export records from small lists of pages and reads them back to check order, counts, key
 * ranges and the split into several records. read_exports turns a record into flat lists, and the
 * tests compare those with values worked out by hand or through name_key and key_order. Besides
 * its anchors, each exported page has an entry with the empty name that holds the page's own
 * position, which is why the expected counts are one higher than the number of anchors kept. The
 * last test compares the record byte for byte, and so fixes the coding as well as the content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "format/name_record_reader.hpp"
#include "quorbel_format/names.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace names = quorbel_format::names;
using names::ExportedAnchor;
using names::ExportedPage;
using quorbel::test::bytes_of;
using quorbel::test::ChunkForm;
using quorbel::test::hex;
using quorbel::test::read_chunk;
using quorbel::test::read_name_record;
using quorbel::test::to_hex;

namespace {

// Two names whose key is 0xFFFF, as the empty name's.
const std::string KEY_FFFF = "ebi";
// Begins with byte FF, so it sorts after "ebi" only if bytes are compared as unsigned. As a signed
// char FF would be -1 and come first.
const std::string KEY_FFFF_HIGH = "\xFF=d";

std::uint16_t key_of(std::string_view s) { return names::name_key(qf::as_bytes(s)); }

// Names are joined across the chunks of a level. pages runs parallel to page_counts and anchors to
// values, while page_ranges has one entry for each page chunk.
struct Exports {
    std::uint16_t first_page = 0, last_page = 0, low_anchor = 0, high_anchor = 0;
    std::vector<std::uint8_t> chunk_counts;
    std::vector<std::string> pages;
    std::vector<std::uint32_t> page_counts;
    std::vector<std::vector<std::uint16_t>> page_ranges;
    std::vector<std::string> anchors;
    std::vector<std::uint32_t> values;
};

Exports read_exports(const qf::Bytes& record) {
    Exports out;
    // The header is 10 bytes, 0C 00 and four 16-bit keys, and there are two levels, pages and then
    // anchors. If the record cannot be read the failure has already been reported, and the empty
    // result makes the later comparisons fail too.
    const auto read = read_name_record(record, 10, 2);
    if (!read) return out;
    EXPECT_EQ(read->kind, 0x0F);
    EXPECT_EQ(read->header[0], 0x0C);
    EXPECT_EQ(read->header[1], 0x00);
    out.first_page = qf::get_u16be(read->header, 2);
    out.last_page = qf::get_u16be(read->header, 4);
    out.low_anchor = qf::get_u16be(read->header, 6);
    out.high_anchor = qf::get_u16be(read->header, 8);
    out.chunk_counts = read->chunk_counts;
    for (const auto& chunk : read->levels[0]) {
        const auto c = read_chunk(chunk, ChunkForm::Keyed);
        EXPECT_EQ(c.type, 12);
        out.page_ranges.push_back(c.keys);
        out.pages.insert(out.pages.end(), c.names.begin(), c.names.end());
        out.page_counts.insert(out.page_counts.end(), c.numbers.begin(), c.numbers.end());
    }
    for (const auto& chunk : read->levels[1]) {
        const auto c = read_chunk(chunk, ChunkForm::Anchors);
        EXPECT_EQ(c.type, 8);
        std::vector<std::uint16_t> keys;
        for (const auto& n : c.names) keys.push_back(key_of(n));
        // The key range of an anchor chunk must be exactly the lowest and highest key of its own
        // names. Page ranges are only collected here, because their upper end can be the key of a
        // page that is in the next record.
        EXPECT_EQ(c.keys, (std::vector<std::uint16_t>{*std::min_element(keys.begin(), keys.end()),
                                                      *std::max_element(keys.begin(), keys.end())}));
        out.anchors.insert(out.anchors.end(), c.names.begin(), c.names.end());
        out.values.insert(out.values.end(), c.numbers.begin(), c.numbers.end());
    }
    return out;
}

}  // namespace

TEST(KeyOrder, KeyThenUnsignedBytesPrefixFirst) {
    // The cases below depend on these two keys. If either were not 0xFFFF, the keys would decide
    // the order and the comparison of bytes would not be tested.
    ASSERT_EQ(key_of(KEY_FFFF), 0xFFFF);
    ASSERT_EQ(key_of(KEY_FFFF_HIGH), 0xFFFF);
    const auto before = [](std::string_view a, std::string_view b) { return names::key_order(qf::as_bytes(a), qf::as_bytes(b)); };
    EXPECT_TRUE(before("a", ""));  // 0x41BC before 0xFFFF
    EXPECT_FALSE(before("", "a"));
    EXPECT_TRUE(before("", KEY_FFFF));  // equal keys: a prefix first
    EXPECT_TRUE(before(KEY_FFFF, KEY_FFFF_HIGH));  // 'e' before 0xFF
    EXPECT_FALSE(before(KEY_FFFF_HIGH, KEY_FFFF));
    // Equal names must not come before each other; std::stable_sort, used below with this
    // function, requires such a strict order.
    EXPECT_FALSE(before("abc", "abc"));
}

// Capital letters become small and escapes use small hex digits, one escape for each UTF-8 byte,
// so the two bytes of an accented letter give two. "%" is left as it is, which keeps a name that
// is already escaped from being escaped again.
TEST(NormalisePageName, Cases) {
    const std::pair<std::string, std::string> cases[] = {
        {"Docs/My Page.HTM", "docs/my%20page.htm"},
        {"caf\xC3\xA9.html", "caf%c3%a9.html"},
        {"100%25!'()*-._~", "100%25!'()*-._~"},
        {"a+b=c?d#e&f\"g", "a%2bb%3dc%3fd%23e%26f%22g"},
        {std::string("\x00\x7F", 2), "%00%7f"},
        {"", ""},
    };
    for (const auto& [in, want] : cases) {
        SCOPED_TRACE(in);
        const auto got = names::normalise_page_name(in);
        EXPECT_EQ(std::string(got.begin(), got.end()), want);
    }
}

TEST(WriteRecords, NoPageNoRecord) { EXPECT_TRUE(names::write_records({}, 2).empty()); }

// The count of 3 is "top", "a" and the page's own entry. That entry has the empty name and the
// value 5, the position of the page.
TEST(WriteRecords, OnePageTwoAnchors) {
    const std::vector<ExportedPage> pages = {{"Index.html", 5, {{"top", 7}, {"a", 9}}}};
    const auto records = names::write_records(pages, 2);
    ASSERT_EQ(records.size(), 1u);
    const auto r = read_exports(records[0]);
    EXPECT_EQ(r.chunk_counts, (std::vector<std::uint8_t>{1, 1}));
    EXPECT_EQ(r.pages, (std::vector<std::string>{"index.html"}));
    EXPECT_EQ(r.page_counts, (std::vector<std::uint32_t>{3}));
    const std::uint16_t page_key = key_of("index.html");
    EXPECT_EQ(r.page_ranges, (std::vector<std::vector<std::uint16_t>>{{page_key, page_key}}));
    EXPECT_EQ(r.first_page, page_key);
    EXPECT_EQ(r.last_page, page_key);
    // By key: "a" (0x41BC) and "top", then the empty name (0xFFFF) last.
    std::vector<std::string> want = {"a", "top"};
    // The expected order is taken from the computed keys, and the values below follow whichever
    // name comes first.
    if (key_of("top") < key_of("a")) std::swap(want[0], want[1]);
    want.push_back("");
    EXPECT_EQ(r.anchors, want);
    EXPECT_EQ(r.values, (std::vector<std::uint32_t>{want[0] == "a" ? 9u : 7u, want[0] == "a" ? 7u : 9u, 5u}));
    EXPECT_EQ(r.low_anchor, std::min(key_of("a"), key_of("top")));
    EXPECT_EQ(r.high_anchor, 0xFFFF);
}

// The anchors are given out of order, and their values must move with them. Three names have the
// key 0xFFFF: the empty one leads as a prefix of the others, then 'e' comes before FF.
TEST(WriteRecords, EmptyNameFirstAmongKeyFFFF) {
    const std::vector<ExportedPage> pages = {{"p", 1, {{KEY_FFFF_HIGH, 3}, {KEY_FFFF, 2}, {"a", 4}}}};
    const auto r = read_exports(names::write_records(pages, 2).at(0));
    EXPECT_EQ(r.anchors, (std::vector<std::string>{"a", "", KEY_FFFF, KEY_FFFF_HIGH}));
    EXPECT_EQ(r.values, (std::vector<std::uint32_t>{4, 1, 2, 3}));
}

TEST(WriteRecords, DuplicateAndEmptyAnchors) {
    // Names are compared once encoded: the euro sign, which Latin-1 lacks, becomes "?", and a
    // later "?" is then a duplicate.
    const std::vector<ExportedPage> pages = {
        {"p", 1, {{"x", 10}, {"", 11}, {"x", 12}, {"\xE2\x82\xAC", 13}, {"?", 14}}}};
    const auto r = read_exports(names::write_records(pages, 0).at(0));
    std::vector<std::pair<std::string, std::uint32_t>> got;
    for (std::size_t i = 0; i < r.anchors.size(); ++i) got.emplace_back(r.anchors[i], r.values[i]);
    // The first of two equal names wins, so "x" keeps 10 and "?" keeps 13. The page's own entry
    // takes the place of the empty anchor given with 11. Five anchors thus leave two, and with the
    // own entry the count is 3.
    std::vector<std::pair<std::string, std::uint32_t>> want = {{"x", 10}, {"?", 13}};
    if (key_of("?") < key_of("x")) std::swap(want[0], want[1]);
    want.emplace_back("", 1);
    EXPECT_EQ(got, want);
    EXPECT_EQ(r.page_counts, (std::vector<std::uint32_t>{3}));
}

// Names are compared after normalising, and the first page of a name is kept. The later b.HTML is
// dropped whole: its anchor "two" is not added to the page already there, whose count stays at
// "one" plus its own entry.
TEST(WriteRecords, PagesDifferingInCaseExportedOnce) {
    const std::vector<ExportedPage> pages = {
        {"B.html", 1, {{"one", 10}}},
        {"A.HTML", 2, {}},
        {"b.HTML", 3, {{"two", 20}}},
    };
    const auto r = read_exports(names::write_records(pages, 2).at(0));
    std::vector<std::string> want = {"a.html", "b.html"};
    if (key_of("b.html") < key_of("a.html")) std::swap(want[0], want[1]);
    EXPECT_EQ(r.pages, want);
    EXPECT_EQ(std::count(r.anchors.begin(), r.anchors.end(), "one"), 1);
    EXPECT_EQ(std::count(r.anchors.begin(), r.anchors.end(), "two"), 0);
    const auto b = std::find(r.pages.begin(), r.pages.end(), "b.html") - r.pages.begin();
    EXPECT_EQ(r.page_counts[static_cast<std::size_t>(b)], 2u);
}

TEST(WriteRecords, PageSplitBetweenRecords) {
    // Anchors of 2000 bytes: two to a chunk. With the open page chunk, the 7th closed anchor
    // chunk ends the record: 14 of the page's anchors there, the rest in the next record.
    std::vector<ExportedAnchor> anchors;
    // The numbers from 100 to 119 make the names differ in their first three bytes, so none is
    // dropped as a duplicate when the rest is filled with dashes.
    for (int i = 0; i < 20; ++i) {
        std::string name = std::to_string(100 + i);
        name.resize(2000, '-');
        anchors.push_back({name, static_cast<std::uint32_t>(i)});
    }
    const std::vector<ExportedPage> pages = {{"page", 99, anchors}};
    const auto records = names::write_records(pages, 2);
    ASSERT_EQ(records.size(), 2u);
    const auto first = read_exports(records[0]);
    const auto second = read_exports(records[1]);
    EXPECT_EQ(first.chunk_counts, (std::vector<std::uint8_t>{1, 7}));
    EXPECT_EQ(first.pages, (std::vector<std::string>{"page"}));
    EXPECT_EQ(first.page_counts, (std::vector<std::uint32_t>{14}));
    EXPECT_EQ(first.last_page, key_of("page"));
    EXPECT_EQ(second.pages, (std::vector<std::string>{"page"}));
    EXPECT_EQ(second.page_counts, (std::vector<std::uint32_t>{7}));  // 6 and the page's own entry
    // 20 anchors and the page's own entry make 21: 14 in the first record and 7 in the second. The
    // page is listed in both, each time with only the entries that are in that record.
    EXPECT_EQ(first.anchors.size() + second.anchors.size(), 21u);
    EXPECT_EQ(second.anchors.back(), "");
    EXPECT_EQ(second.values.back(), 99u);
}

TEST(WriteRecords, PageMovedOnCarriesTheContinuationKey) {
    // Each page: one anchor of 2000 bytes and its own entry, two pages to an anchor chunk.
    // The 15th page's first anchor closes the 7th anchor chunk: the record is full before
    // any anchor of that page, which moves on to the next record.
    std::vector<ExportedPage> pages;
    for (int i = 0; i < 20; ++i) {
        std::string anchor = "anchor" + std::to_string(i);
        anchor.resize(2000, '-');
        // With another key the long anchor sorts before the page's empty entry. With 0xFFFF the
        // empty entry would come first, and the record would fill up at a different point.
        ASSERT_NE(key_of(anchor), 0xFFFF);
        pages.push_back({"p" + std::to_string(i), static_cast<std::uint32_t>(i), {{anchor, 1000u + static_cast<std::uint32_t>(i)}}});
    }
    std::vector<std::string> order;
    for (const auto& p : pages) order.push_back(p.name);
    // The pages are written in key order and not as p0, p1, p2, so the expected lists have to be
    // sorted with the same function.
    std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) {
        return names::key_order(qf::as_bytes(a), qf::as_bytes(b));
    });

    const auto records = names::write_records(pages, 2);
    ASSERT_EQ(records.size(), 2u);
    const auto first = read_exports(records[0]);
    const auto second = read_exports(records[1]);
    EXPECT_EQ(first.chunk_counts, (std::vector<std::uint8_t>{1, 7}));
    EXPECT_EQ(first.pages, std::vector<std::string>(order.begin(), order.begin() + 14));
    EXPECT_EQ(first.page_counts, std::vector<std::uint32_t>(14, 2));
    EXPECT_EQ(first.first_page, key_of(order[0]));
    // order[14] is the page that moved on. It is not among the 14 pages of this record, yet its
    // key ends the range, both in the header and in the page chunk, and the next record starts
    // with that same key.
    EXPECT_EQ(first.last_page, key_of(order[14]));
    EXPECT_EQ(first.page_ranges.back(), (std::vector<std::uint16_t>{key_of(order[0]), key_of(order[14])}));
    EXPECT_EQ(second.pages, std::vector<std::string>(order.begin() + 14, order.end()));
    EXPECT_EQ(second.first_page, key_of(order[14]));
    EXPECT_EQ(second.last_page, key_of(order[19]));
    // Six pages are left, each with one long anchor and its own entry.
    EXPECT_EQ(second.anchors.size(), 12u);
}

TEST(WriteRecords, WholeRecordOfOnePage) {
    // "a" has key 41 BC, "x" E9 7C, the empty name FF FF.
    const std::vector<ExportedPage> pages = {{"A", 5, {{"x", 7}}}};
    // The layout adds up to 80 bytes: 4 of seal, 10 of header, 2 counts and 8 bytes of length
    // words reach offset 24, already a multiple of 4, and each level then takes 20 bytes of
    // description and 8 of coded chunk.
    const auto records = names::write_records(pages, 2);
    ASSERT_EQ(records.size(), 1u);
    // The page chunk: 0C 00, 1 name, key range 41BC-41BC, count sum 2, 00 00, count 2, "a".
    // The anchor chunk: 08 00, 2 names, key range E97C-FFFF, values 7 and 5, "x" and "".
    EXPECT_EQ(to_hex(records[0]), to_hex(hex("04 0F 98 82 "                     // seal
                                             "0C 00 41 BC 41 BC E9 7C FF FF "  // header
                                             "01 01 "                          // chunks per level
                                             "00 14 00 08 00 14 00 08 "        // length words
                                             // pages: description, then the chunk of 17 bytes coded
                                             "00 26 38 20 18 41 80 00 0A 67 B8 56 DC 44 F8 29 9E 6E 38 12 "
                                             "0C 32 CA 07 35 01 E5 58 "
                                             // anchors: description, then the chunk of 21 bytes coded
                                             "01 B8 38 81 20 80 80 00 C9 42 24 B8 C5 56 1A 1E D7 01 98 F1 "
                                             "01 23 BE 05 3F FA C2 F9")));
    const auto read = read_name_record(records[0], 10, 2);
    ASSERT_TRUE(read);
    // Checking the decoded chunks as well shows whether a difference above lies in the content or
    // only in its coding. The name "a" is 01 61 00: length, byte and closing zero.
    EXPECT_EQ(to_hex(read->levels[0].at(0)), "0C 00 00 01 41 BC 41 BC 00 02 00 00 00 02 01 61 00");
    EXPECT_EQ(to_hex(read->levels[1].at(0)), "08 00 00 02 E9 7C FF FF 00 00 00 07 00 00 00 05 01 78 00 00 00");
}
