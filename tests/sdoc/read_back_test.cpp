// Documents the assembler writes, read back: every key table and property record comes out as
// it went in.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/kinds.hpp"
#include "quorbel_format/read/tables.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/assemble.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace reader = quorbel_format::reader;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// The first number takes the low 16 bits and each later one a byte of its own from bit 16 up. The
// ull suffix is needed: shifting a 32-bit int by 32 or more is undefined.
constexpr std::uint64_t DATE = 2024 | 3ull << 16 | 5ull << 24 | 14ull << 32 | 7ull << 40 | 9ull << 48;

// One row as written: key, first column, and the second column when there is one.
struct WrittenBack {
    std::uint32_t key = 0;
    std::uint32_t value = 0;
    std::optional<std::uint32_t> second;
};

// Both overloads must print a row alike, as in "5=7/2 " for key 5, value 7 and second 2, because
// range answers are compared as these strings.
std::string text_of(std::span<const WrittenBack> rows) {
    std::string s;
    for (const auto& r : rows) {
        s += std::to_string(r.key) + "=" + std::to_string(r.value);
        if (r.second) s += "/" + std::to_string(*r.second);
        s += " ";
    }
    return s;
}

std::string text_of(const tl::expected<std::vector<qf::SectionRow>, qf::ReadError>& rows) {
    // A failed read turns into its error text, so the comparison shows the reason in place of
    // rows.
    if (!rows) return qf::to_text(rows.error());
    std::string s;
    for (const auto& r : *rows) {
        s += std::to_string(r.key) + "=" + std::to_string(r.value);
        if (r.has_second) s += "/" + std::to_string(r.second);
        s += " ";
    }
    return s;
}

// What a range should answer, by a scan of every row written: the last row whose key is at most
// `from`, then the rows whose keys lie in (from, to).
std::string scanned(const std::vector<WrittenBack>& all, std::uint32_t from, std::uint32_t to) {
    if (from >= to) return "";
    // Stays 0 when the range begins before the first key, so the answer then starts at the first
    // row. With keys 10, 20 and 30, the range 15 to 30 gives rows 10 and 20: 10 is the last key
    // not above 15, and 30 is the excluded end.
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].key <= from) start = i;
    }
    std::vector<WrittenBack> out;
    for (std::size_t i = start; i < all.size() && all[i].key < to; ++i) out.push_back(all[i]);
    return text_of(out);
}

// A random number below n.
std::uint32_t below(std::mt19937& random, std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); }

// Strictly increasing keys with gaps of every coding width.
std::vector<std::uint32_t> keys(std::mt19937& random, std::size_t n) {
    std::vector<std::uint32_t> k;
    std::uint32_t at = below(random, 50);
    for (std::size_t i = 0; i < n; ++i) {
        k.push_back(at);
        const std::uint32_t kind = below(random, 10);
        // The 1 keeps keys strictly increasing even when the draw is 0. Six gaps in ten stay
        // within 100, three within 20000 and one within 3000000, about 153000 on average, so 3000
        // keys end near 460 million and fit in 32 bits.
        at += 1 + (kind < 6 ? below(random, 100) : kind < 9 ? below(random, 20000) : below(random, 3000000));
    }
    return k;
}

std::vector<std::uint32_t> values(std::mt19937& random, std::size_t n, std::uint32_t limit) {
    std::vector<std::uint32_t> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(below(random, limit));
    return v;
}

std::vector<WrittenBack> rows_of(std::span<const std::uint32_t> k, std::span<const std::uint32_t> v) {
    std::vector<WrittenBack> rows;
    for (std::size_t i = 0; i < k.size(); ++i) rows.push_back({k[i], v[i], std::nullopt});
    return rows;
}

std::vector<WrittenBack> rows_of(std::span<const sdoc::Triple> triples) {
    std::vector<WrittenBack> rows;
    // The length lands in the first column and the value in the second, the order in which the
    // reader gives them back.
    for (const auto& t : triples) rows.push_back({t.start, t.length, t.value});
    return rows;
}

std::vector<sdoc::Triple> triples(std::mt19937& random, std::size_t n) {
    std::vector<sdoc::Triple> t;
    // Gaps can be as small as 1 while lengths go up to 50, so regions may overlap. The braces fix
    // the order of the two draws, length before value.
    for (const std::uint32_t k : keys(random, n)) t.push_back({k, 1 + below(random, 50), below(random, 4)});
    return t;
}

// The property kinds of a small document, serialised as the writer close does: each entry's
// header with its column flags, then its columns.
std::vector<sdoc::PropertyKindEntry> kind_records() {
    // Kinds 3 and 8 get no entry, and the test below expects them to read back empty. References
    // count from 1: pair (1, 2) names the two colours of kind 1. The four sides have empty
    // columns, so the one colour, width and style in their header serve each side.
    return {
        {{hex("12 0A")}, 0, {}},                            // font: family 2 with 0x10, size 10
        {{hex("00 FF 00 00"), hex("00 20 40 A0")}, 1, {}},  // two colours
        {{hex("10 01")}, 2, {{hex("00 02")}, {}}},          // pair (1, 2)
        {{hex("30 05")}, 4, {{hex("07")}, {hex("06 07")}}},  // padding 5 7 6 7
        {{hex("00 01 01 90")}, 5, {{}, {}}},                // four sides of colour 1, width 1, style 0x90
        // paragraph: alignment 2, flags 1, pair 1, borders 1, padding 1, X 5, N 6, U 0x0102
        {{hex("52 01 01 00")}, 6, {{hex("01 01 05 06")}, {}, {hex("01 02 00 00")}}},
        {{hex("01 02 01 01")}, 7, {{}, {}}},  // run: O 1, P 2, font 1, pair 1
    };
}

// Two images; the first takes a pool-1 item.
qf::SealedRecord image_table_record() {
    // The last group supplies high bytes for the first image: 01 and 02 join its 03 and 04 as
    // 0x0103 and 0x0204. The second image has no such item, so its 05 and 06 read back as 5 and 6.
    return qf::seal_record(0x05, hex("06 00 | 00 00 00 01 | 00 10 00 14"
                                     "| 11 04 03 04 00 0A 00 02 | 01 02 05 06 00 0C 00 01"
                                     "| 01 02 AA BB"));
}

// Keeps the rows beside the document, so that a test knows what a read should give. The
// initialiser in written fills the fields by position, so their order matters.
struct WrittenDocument {
    std::vector<WrittenBack> runs_a, runs_b, objects, regions;
    std::vector<std::vector<WrittenBack>> levels;
    std::vector<std::uint32_t> page_starts;
    std::optional<qf::Document> doc;
};

// Builds one document from a seed by way of the assembler, the database writer and the reader. The
// tables draw from one generator in turn, so adding or moving a draw changes what comes after it
// for the same seed.
WrittenDocument written(std::uint32_t seed) {
    std::mt19937 random(seed);
    sdoc::WriterSections s;
    s.text = qf::Bytes(5000, 'x');
    for (std::uint32_t p = 0; p < 5000; p += 1 + below(random, 7)) s.pages.push_back({p, static_cast<std::uint8_t>(below(random, 2))});
    // With 1500 to 3000 rows, each of the four tables from here to the regions needs several
    // pieces of 1024. The keys run far beyond the 5000 bytes of text, since the tests compare rows
    // and not text positions.
    s.runs_a_keys = keys(random, 3000);
    s.runs_a_values = values(random, 3000, 1u << 20);
    s.runs_b_keys = keys(random, 1500);
    s.runs_b_values = values(random, 1500, 300);
    const auto object_keys = keys(random, 2100);
    const auto object_values = values(random, 2100, 70000);
    for (std::size_t i = 0; i < object_keys.size(); ++i) s.objects.push_back({object_keys[i], object_values[i]});
    s.table_regions = triples(random, 2500);
    s.paragraph_groups = {triples(random, 1500), triples(random, 10), {}};
    s.kind_records = kind_records();
    s.image_table_records.push_back(image_table_record());
    // These copies have to be taken before s is moved into the assembler, after which its vectors
    // can no longer be relied on.
    WrittenDocument w{rows_of(s.runs_a_keys, s.runs_a_values), rows_of(s.runs_b_keys, s.runs_b_values),
                      rows_of(object_keys, object_values), rows_of(s.table_regions), {}, {}, std::nullopt};
    for (const auto& level : s.paragraph_groups) w.levels.push_back(rows_of(level));
    for (const auto& p : s.pages) w.page_starts.push_back(p.start);
    sdoc::AssembleOptions o;
    o.text_mode = 2;
    o.charset_mib = 106;
    auto assembled = sdoc::assemble(std::move(s), o, DATE);
    EXPECT_TRUE(assembled);
    qf::pdb::PalmDatabase db;
    db.name = "Tables";
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    db.records = assembled->records;
    auto doc = qf::read(*qf::pdb::write(db));
    // The streamed message is evaluated only on failure, so error() is not called on a document
    // that was read.
    EXPECT_TRUE(doc) << qf::to_text(doc.error());
    w.doc.emplace(std::move(*doc));
    return w;
}

}  // namespace

TEST(ReadBack, KeyTablesAnswerEveryRangeAsAScanOfTheRowsWritten) {
    const auto w = written(41);
    const struct {
        const char* name;
        std::size_t section;
        const std::vector<WrittenBack>& rows;
    } sections[] = {{"runs a", 2, w.runs_a}, {"runs b", 3, w.runs_b}, {"objects", 4, w.objects},
                    {"regions", 6, w.regions}};
    std::mt19937 random(7);
    for (const auto& s : sections) {
        SCOPED_TRACE(s.name);
        // The whole table, written in pieces of 1024 rows, reads back row for row.
        EXPECT_EQ(text_of(reader::section_rows(*w.doc, s.section, 0, 0xFFFFFFFF)), text_of(s.rows));
        const std::uint32_t last = s.rows.back().key;
        for (int i = 0; i < 200; ++i) {
            // The bound last + 100 lets a range start past the last key, where the last row alone
            // is the answer. Freely drawn ends often lie at or before the start, which has to give
            // nothing. Bounds set on a key check that the start takes in its row and the end
            // leaves it out.
            std::uint32_t from = below(random, last + 100);
            std::uint32_t to = i % 4 == 0 ? from + 1 + below(random, 50) : below(random, last + 100);
            if (i % 5 == 0) from = s.rows[below(random, static_cast<std::uint32_t>(s.rows.size()))].key;  // on a key
            if (i % 7 == 0) to = s.rows[below(random, static_cast<std::uint32_t>(s.rows.size()))].key;
            SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to));
            ASSERT_EQ(text_of(reader::section_rows(*w.doc, s.section, from, to)), scanned(s.rows, from, to));
        }
    }
    for (std::size_t level = 0; level < w.levels.size(); ++level) {
        SCOPED_TRACE("paragraph group level " + std::to_string(level));
        const auto& rows = w.levels[level];
        EXPECT_EQ(text_of(reader::group_rows(*w.doc, 0, level, 0, 0xFFFFFFFF)), text_of(rows));
        // The empty level has no last row for back() to read, so the loop must not run; the
        // comparison above still expects empty text from it.
        for (int i = 0; i < 50 && !rows.empty(); ++i) {
            const std::uint32_t from = below(random, rows.back().key + 100);
            const std::uint32_t to = from + below(random, 100000);
            ASSERT_EQ(text_of(reader::group_rows(*w.doc, 0, level, from, to)), scanned(rows, from, to));
        }
    }
    // The page starts are the keys of section 1.
    const auto pages = reader::section_rows(*w.doc, 1, 0, 0xFFFFFFFF);
    ASSERT_TRUE(pages);
    std::vector<std::uint32_t> starts;
    for (const auto& r : *pages) starts.push_back(r.key);
    EXPECT_EQ(starts, w.page_starts);
    // Section 6 as regions.
    const auto regions = reader::section6_regions(*w.doc, 0, 0xFFFFFFFF);
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), w.regions.size());
    // A region comes back as start and end, so the length is added to the key here; the second
    // column is its value.
    EXPECT_EQ((*regions)[5], (qf::Section6Region{w.regions[5].key, w.regions[5].key + w.regions[5].value,
                                                 *w.regions[5].second}));
}

TEST(ReadBack, PropertyRecordsReadBackWithTheirEntriesAndFormats) {
    const auto w = written(5);
    const auto& kinds = w.doc->property_kinds();
    ASSERT_TRUE(kinds) << qf::to_text(kinds.error());
    EXPECT_TRUE(kinds->errors.empty());
    // The entries as the writer close lays them out (16-bit references little-endian).
    const std::vector<std::string> entries = {
        "12 0A",
        "00 FF 00 00 00 20 40 A0",
        "00 00 01 00 02 00",
        "",
        "00 05 07 06 07",
        "00 00 01 00 01 00 01 00 01 00 01 01 01 01 90 90 90 90",
        "02 01 01 00 00 00 01 00 01 00 05 06 02 01 00 00",
        "01 02 01 00 01 00 00 00 00 00 00 00",
        "",
    };
    for (std::size_t k = 0; k < entries.size(); ++k) {
        SCOPED_TRACE("kind " + std::to_string(k));
        EXPECT_EQ(to_hex(kinds->entries[k].bytes), entries[k]);
    }
    // The formats hold resolved values, not references: the paragraph and the run both name pair
    // 1, which leads to colours 1 and 2, and all four sides take colour 1.
    const qf::ColourPair colours{qf::Rgb{0xFF, 0, 0}, qf::Rgb{0x20, 0x40, 0xA0}};
    const qf::BorderSide side{qf::Rgb{0xFF, 0, 0}, 1, 0x90};
    qf::ParagraphFormat paragraph;
    paragraph.alignment = 2;
    paragraph.flag = true;
    paragraph.colours = colours;
    paragraph.borders = {side, side, side, side};
    paragraph.padding = {5, 7, 6, 7};
    paragraph.byte10 = 5;
    paragraph.byte11 = 6;
    paragraph.value12 = 0x0102;
    // One entry was written, yet two formats are expected: the written one is number 1, in step
    // with references that count from 1.
    ASSERT_EQ(kinds->paragraphs.size(), 2u);
    EXPECT_EQ(kinds->paragraphs[1], paragraph);
    qf::RunFormat run;
    run.style_low = 1;
    run.style_high = 2;
    run.font_family = 2;
    run.font_flag = true;
    run.font_byte = 0x0A;
    run.colours = colours;
    ASSERT_EQ(kinds->runs.size(), 2u);
    EXPECT_EQ(kinds->runs[1], run);

    const auto& images = reader::image_table(*w.doc);
    EXPECT_FALSE(images.stop);
    EXPECT_EQ(images.items, (std::vector<qf::ImageTableItem>{{0x0103, 0x0204, 10, 2, {0xAA, 0xBB}, 0x11, 4, 0},
                                                             {5, 6, 12, 1, {0, 0}, 0x01, 2, 0}}));
}
