/*
 * Tests how preformatted items, column spans, group levels and format runs are worked out, and how
 * the items are packed into records. Paragraph and character runs go through pre_items to give
 * items, which pre_item_table turns into records. The last test sends such records through
 * assembly and the database writer, then reads them back as blocks. Each test builds its own
 * state, so the tests do not depend on each other's order. Results and failures of pre_items are
 * both compared as short strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/columns.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/blocks.hpp"
#include "quorbel_format/read/document.hpp"
#include "sdoc/assemble.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace qf = quorbel_format;
using b::NONE;
using quorbel::test::error_of;
using quorbel::test::to_hex;

namespace {

constexpr std::uint32_t PLAIN = 0;
constexpr std::uint32_t PRE = 1;      // paragraph format 1: preformatted
constexpr std::uint32_t BIG = 1;      // character format 1: 12 points

// Gives each case a new builder holding one preformatted paragraph format and one 12 point
// character format. Index 0 needs no interning here, because the first format interned in each
// table gets index 1.
struct Formats {
    b::DocumentBuilder builder;
    Formats() {
        b::ParagraphFormat pre{};
        pre[0] = cells::PARAGRAPH_PRE;
        // The run tables below use PRE and BIG as plain numbers, so these checks tie the constants
        // to the indices the builder hands out. Interning another format first would shift them.
        EXPECT_EQ(builder.intern_paragraph_format(pre), PRE);
        b::CharacterFormat big{};
        big[4] = 12;
        EXPECT_EQ(builder.intern_character_format(big), BIG);
    }
};

// Writes each item as (start,end,longest line,line count,font size) with nothing between items. A
// failure gives its error code instead, and a result without items gives the empty string, so one
// expected string covers all three outcomes.
std::string items_of(const qf::ConvResult<std::vector<cells::PreItem>>& result) {
    if (!result) return error_of(result);
    std::string out;
    for (const auto& i : *result) {
        out += "(" + std::to_string(i.start) + "," + std::to_string(i.end) + "," + std::to_string(i.longest_line) + "," +
               std::to_string(i.line_count) + "," + std::to_string(i.font_size) + ")";
    }
    return out;
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The default size of 10 is what pre_items reports when no character run sets another one.
cells::PreItem item(std::uint32_t start, std::uint32_t end, std::uint16_t longest, std::uint16_t lines,
                    std::uint8_t size = 10) {
    return {start, end, longest, lines, size};
}

}  // namespace

TEST(PreItems, LinesLongestLineAndFontSize) {
    // A run is a start offset and a format index, and it reaches to the next run's start or the
    // end of the text. For "ab\ncd\nxyz" with PRE at 0 and PLAIN at 6, the item is 0 to 6 with two
    // lines of 2 bytes. Its font size comes from the last character run that starts at or before
    // the item's start, so a run beginning inside the item has no effect.
    struct Case {
        const char* name;
        std::string text;
        std::vector<b::FormatRun> paragraphs;
        std::vector<b::FormatRun> characters;
        std::string expected;
    };
    const Case cases[] = {
        {"lines of 2 and 3 bytes, each ended", "ab\ncde\n", {{0, PRE}}, {{0, 0}}, "(0,7,3,2,10)"},
        {"the last line without its line feed", "ab\ncde", {{0, PRE}}, {{0, 0}}, "(0,6,3,2,10)"},
        {"empty lines count, their length is 0", "\n\n", {{0, PRE}}, {}, "(0,2,0,2,10)"},
        {"an item ends at the next run", "ab\ncd\nxyz", {{0, PRE}, {6, PLAIN}}, {}, "(0,6,2,2,10)"},
        {"an empty item keeps 0 and 0", "x", {{0, PRE}, {0, PLAIN}}, {}, "(0,0,0,0,10)"},
        {"two pre runs give two items", "ab\ncd", {{0, PRE}, {3, PRE}}, {}, "(0,3,2,1,10)(3,5,2,1,10)"},
        {"paragraph format NONE is not pre", "ab", {{0, NONE}}, {}, ""},
        {"the character run starting at the item", "xxab", {{0, PLAIN}, {2, PRE}}, {{0, 0}, {2, BIG}}, "(2,4,2,1,12)"},
        {"the character run before the item", "xxab", {{0, PLAIN}, {2, PRE}}, {{0, BIG}, {3, 0}}, "(2,4,2,1,12)"},
        {"a character run after the item only", "xxab", {{0, PRE}}, {{2, BIG}}, "(0,4,4,1,10)"},
        {"character format NONE", "ab", {{0, PRE}}, {{0, NONE}}, "(0,2,2,1,10)"},
        {"300 lines", repeat("abcde\n", 300), {{0, PRE}}, {}, "(0,1800,5,300,10)"},
        {"a line over 0x7FFF bytes is clamped", std::string(40000, 'a'), {{0, PRE}}, {}, "(0,40000,32767,1,10)"},
        {"a paragraph index past the formats", "ab", {{0, 2}}, {}, "0xffffffff"},
        {"a character index past the formats", "ab", {{0, PRE}}, {{0, 2}}, "0xffffffff"},
        {"an item ending past the text", "ab", {{0, PRE}, {5, PLAIN}}, {}, "0xffffffff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Formats f;
        f.builder.text.assign(c.text.begin(), c.text.end());
        // With no sealed slices given, the whole text is passed as the unsealed part.
        EXPECT_EQ(items_of(cells::pre_items(c.paragraphs, f.builder, c.characters, cells::DocumentText{{}, f.builder.text})), c.expected);
    }
}

// Once the builder has sealed slices of its text, the lines of the pre items are counted on
// the slices decoded again: the items are those of the whole text, wherever an item or a
// line starts and ends against the slices.
TEST(PreItems, SealedSlicesCountAsTheWholeText) {
    constexpr std::uint32_t S = qf::deflate::TEXT_SLICE;
    std::string text;
    // Line lengths vary from 0 to 210 bytes, so line feeds fall at changing places within the
    // slices.
    for (std::size_t i = 0; text.size() < 10 * S + 20000; ++i) text += std::string(i * 7 % 211, 'x') + "\n";
    text[S - 1] = '\n';  // a line that ends at a slice's last byte
    text[2 * S] = '\n';  // and one at the next slice's first
    // 50000 bytes replace 50000, so the length and all later offsets stay the same. The line is
    // longer than 0x7FFF, which makes its item report 32767.
    text.replace(4 * S - 50000 / 2, 50000, 50000, 'y');  // a line across two slice ends
    // With S at 32768, the run at S - 10 gives an item from 32758 to 32778. The line feed at 32767
    // splits it into lines of 9 and 10 bytes, hence a longest line of 10 and a count of 2. The two
    // runs at 7 * S make an empty item that starts exactly on a slice end.
    const std::vector<b::FormatRun> paragraphs = {
        {0, PRE},          {100, PLAIN},          {S - 10, PRE},         {S + 10, PLAIN},  {2 * S - 1, PRE},
        {2 * S + 1, PLAIN}, {3 * S, PRE},         {6 * S + 7, PLAIN},    {7 * S, PRE},     {7 * S, PLAIN},
        {9 * S - 1, PRE},   {10 * S + 5000, PRE},
    };
    // The item at S - 10 starts before the 12 point run and keeps size 10, although it reaches
    // past S. The items after it get 12.
    const std::vector<b::FormatRun> characters = {{0, 0}, {S, BIG}};
    Formats whole;
    whole.builder.text.assign(text.begin(), text.end());
    const std::string expected =
        items_of(cells::pre_items(paragraphs, whole.builder, characters, cells::DocumentText{{}, whole.builder.text}));
    Formats sealed;
    sealed.builder.text.assign(text.begin(), text.end());
    sealed.builder.seal_text(nullptr);
    // The text is 347848 bytes long: ten full slices and 20168 bytes over. The last two items
    // therefore draw on the remaining text as well as on slices, or on that text alone.
    ASSERT_EQ(sealed.builder.sealed_text.size(), 10u);
    EXPECT_EQ(items_of(cells::pre_items(paragraphs, sealed.builder, characters,
                                        cells::DocumentText{sealed.builder.sealed_text, sealed.builder.text})),
              expected);
    // Among them: a line feed at each side of a slice end, and the long line clamped.
    EXPECT_EQ(expected,
              "(0,100,28,6,10)(32758,32778,10,2,10)(65535,65537,1,1,12)(98304,196615,32767,463,12)"
              "(229376,229376,0,0,12)(294911,332680,210,356,12)(332680,347848,210,139,12)");
}

TEST(ColumnSpans, MergeInStartOrder) {
    // The input ranges are start and end, but a span is start, length and flags: 1 for pre, 2 for
    // instances, 3 for both. So 10 to 20 and 20 to 30 become {10, 20, 3}, a length of 20. In the
    // case with 0xFFFFFFFF, the range 50 to 60 behind that start is not read.
    struct Case {
        const char* name;
        std::vector<cells::TextRange> pre;
        std::vector<cells::TextRange> instances;
        std::vector<cells::ColumnSpan> expected;
    };
    const Case cases[] = {
        {"touching ranges merge", {{10, 20}}, {{20, 30}}, {{10, 20, 3}}},
        {"a gap of one keeps two spans", {{10, 20}}, {{21, 30}}, {{10, 10, 1}, {21, 9, 2}}},
        {"equal starts, pre first", {{5, 8}}, {{5, 20}}, {{5, 15, 3}}},
        {"an instance inside a pre range", {{0, 100}}, {{10, 20}, {30, 40}}, {{0, 100, 3}}},
        {"pre only, one after another", {{0, 5}, {5, 9}, {12, 14}}, {}, {{0, 9, 1}, {12, 2, 1}}},
        {"a start of 0xFFFFFFFF ends a list", {{1, 2}, {0xFFFFFFFF, 0}, {50, 60}}, {}, {{1, 1, 1}}},
        {"both empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cells::column_spans(c.pre, c.instances), c.expected);
    }
}

TEST(PreItemTable, RecordBytes) {
    // Keys 4 and 20, lengths 5 and 1800; the second item has 300 lines (0x12C): flag 0x10,
    // low bytes 05 2C, and its high bytes 00 01 after the entries.
    const std::vector<cells::PreItem> items = {item(4, 9, 3, 2, 12), item(20, 1820, 5, 300)};
    const auto records = cells::pre_item_table(items);
    ASSERT_EQ(records.size(), 1u);
    const std::vector<std::uint8_t> payload(records[0].begin() + 4, records[0].end());
    EXPECT_EQ(to_hex(payload), to_hex(quorbel::test::hex("10 02 08 00 00 18 00 02 00 00 00 04 00 00 07 1C"
                                                          "| 0F 00 00 00"
                                                          "| 04 03 00 08 | 00 05 07 08 |"
                                                          "00 08 | 00 0C 03 02 | 10 0A 05 2C | 00 01")));
}

TEST(PreItemTable, PiecesOf1024) {
    std::vector<cells::PreItem> items;
    // The number of items is chosen to fill two records and leave a partial third: 2500 is 1024 +
    // 1024 + 452.
    for (std::uint32_t i = 0; i < 2500; ++i) items.push_back(item(2 * i, 2 * i + 1, 1, 1));
    const auto records = cells::pre_item_table(items);
    ASSERT_EQ(records.size(), 3u);
    const std::uint32_t counts[] = {1024, 1024, 452};
    for (std::size_t r = 0; r < 3; ++r) {
        // The count is stored high byte first, and header byte 6 lies at record byte 10 because of
        // the seal.
        SCOPED_TRACE(r);
        // The key count of the header (after the 4-byte seal, at header byte 6).
        EXPECT_EQ(static_cast<std::uint32_t>(records[r][10] << 8 | records[r][11]), counts[r]);
    }
}

TEST(GroupLevels, ListsPerLevelAndTheirFailures) {
    cells::WriterState state;
    // A group's paragraph number selects an entry here, and that entry's second value ends up in
    // the level list: paragraph 1 gives 5 and paragraph 2 gives 9.
    state.paragraph_uses = {{1, 0}, {2, 5}, {1, 9}};
    EXPECT_EQ(cells::group_levels(state).value().size(), 0u);

    // The second field holds the level, and its flag bit has to be masked off before it selects a
    // list. The group from 2 to 4 has level 1 and so goes to the second list as start 2, length 2,
    // value 9. The other two have level 0 and share the first list.
    state.groups = {{NONE, 0, 0, 10, 1}, {NONE, 1 | cells::GROUP_HAS_KEPT_CHILD, 2, 4, 2}, {NONE, 0, 12, 20, 2}};
    state.group_stats.levels = 2;
    const std::vector<quorbel::sdoc::GroupLevel> expected = {{{0, 10, 5}, {12, 8, 9}}, {{2, 2, 9}}};
    EXPECT_EQ(cells::group_levels(state).value(), expected);

    // A level without groups still gets its own empty list, so a list's position remains its
    // level.
    state.group_stats.levels = 3;
    EXPECT_EQ(cells::group_levels(state).value().back().size(), 0u);
    state.group_stats.levels = 257;
    EXPECT_EQ(error_of(cells::group_levels(state)), "0x80000000");
    state.group_stats.levels = 2;
    // The three uses have indices 0 to 2, so 3 is the first index out of range.
    state.groups[1].paragraph = 3;
    EXPECT_EQ(error_of(cells::group_levels(state)), "0xffffffff");
}

TEST(RunColumns, PropertyIndicesThenTwoColumns) {
    cells::WriterState state;
    state.paragraph_runs = {{0, 1}, {5, 0}};
    state.paragraph_uses = {{1, 3}, {1, 4}};
    state.character_runs = {{0, 0}};
    state.character_uses = {{1, 1}};
    // The runs are rewritten in place: format 1 at offset 0 becomes 4, the second value of use 1,
    // and format 0 at offset 5 becomes 3. A state should be converted only once, since a second
    // pass would take these property indices for format indices.
    ASSERT_TRUE(cells::runs_to_properties(state).has_value());
    const auto [starts, values] = cells::split_pairs(state.paragraph_runs);
    EXPECT_EQ(starts, (std::vector<std::uint32_t>{0, 5}));
    EXPECT_EQ(values, (std::vector<std::uint32_t>{4, 3}));
    EXPECT_EQ(state.character_runs, (std::vector<b::FormatRun>{{0, 1}}));

    state.character_runs = {{0, 1}};
    EXPECT_FALSE(cells::runs_to_properties(state).has_value());
}

// The pre-item tables of the writer close read back as the document's preformatted blocks:
// 2500 items in three records, every seventh with 300 lines (high bytes in the extension area).
TEST(Assemble, PreItemTablesReadBackAsPreformattedBlocks) {
    std::vector<cells::PreItem> items;
    for (std::uint32_t i = 0; i < 2500; ++i) {
        const auto lines = static_cast<std::uint16_t>(i % 7 == 0 ? 300 : i % 200);
        // The line figures are made up and do not fit the one-byte ranges, so they can come back
        // only from the table and not from counting the text. The sizes cycle through 10, 11 and
        // 12.
        items.push_back({2 * i, 2 * i + 1, static_cast<std::uint16_t>(i % 90), lines, static_cast<std::uint8_t>(10 + i % 3)});
    }
    quorbel::sdoc::WriterSections s;
    // The text must cover the items, the last of which ends at 4999.
    s.text = qf::Bytes(6000, std::uint8_t{0x70});
    s.pages = {{0, 0}};
    quorbel::sdoc::PreBlocks blocks;
    blocks.records = cells::pre_item_table(items);
    // This counts records, not items, and is taken before the blocks are moved into the sections.
    blocks.count = static_cast<std::uint16_t>(blocks.records.size());
    s.pre_blocks = std::move(blocks);
    quorbel::sdoc::AssembleOptions options;
    options.text_mode = 2;
    options.charset_mib = 106;
    const auto doc = quorbel::sdoc::assemble(std::move(s), options, 2024);
    ASSERT_TRUE(doc) << qf::to_text(doc.error());
    qf::pdb::PalmDatabase db;
    db.name = "Pre items";
    db.type = {'S', 'D', 'o', 'c'};
    db.creator = {'V', 'o', 'r', 'I'};
    db.fixed_stamps = true;
    db.records = doc->records;
    const auto file = qf::pdb::write(db);
    ASSERT_TRUE(file);
    const auto read = qf::read(*file);
    ASSERT_TRUE(read) << qf::to_text(read.error());
    const auto found = qf::reader::preformatted_blocks(*read, 0, 6000);
    ASSERT_TRUE(found) << qf::to_text(found.error());
    // Stops the test on a size mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(found->size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& block = (*found)[i];
        const auto& item = items[i];
        // An assertion rather than an expectation, so the first differing item ends the test
        // instead of up to 2500 failures being reported.
        ASSERT_EQ(std::make_tuple(block.start, block.end, block.longest_line, block.line_count, block.font_size),
                  std::make_tuple(item.start, item.end, item.longest_line, item.line_count, item.font_size))
            << "item " << i;
    }
}
