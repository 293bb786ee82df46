// The handlers of table, caption, row groups, columns, rows and cells: the records they leave
// in the builder's table stream, the cell formats of table parts, and their refusals.

#include "conv/image/tables.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "conv/image/tags.hpp"
#include "conv/imgout.hpp"
#include "css/builder.hpp"
#include "css/cells/close.hpp"
#include "dom/names.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/cells.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/page.hpp"
#include "quorbel_format/read/tables.hpp"
#include "sdoc/assemble.hpp"
#include "support/builder.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"
#include "support/run_cli.hpp"
#include "support/style_walk.hpp"
#include "support/tag_page.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace qf = quorbel_format;
namespace tf = b::table_field;
using quorbel::test::hex;
using quorbel::test::TagPage;
using quorbel::test::to_hex;

// The answer several handlers give when they read a table state field that nothing has set yet.
// The tests below provoke it by resetting such a field or by calling an end handler first.
constexpr const char* UNWRITTEN = "FUN_100205c0: a field of conv+0x165c..+0x1688 read before any table handler wrote it";

// Offsets are bytes from the start of the table stream. Links between records are offsets of the
// same kind, so a value read here can be passed straight back as the next position.
std::uint32_t u32(const TagPage& p, std::uint32_t at) { return qf::get_u32le(p.builder.tables.stream, at); }
std::uint16_t u16(const TagPage& p, std::uint32_t at) { return qf::get_u16le(p.builder.tables.stream, at); }

// The cells of the row at `row` as "column+colspan" (a continuation cell marked "~"), from
// the stream alone.
std::string row_cells(const TagPage& p, std::uint32_t row) {
    std::string out;
    // A row keeps its first cell at +8, and a cell keeps its successor at +0. The bound of 100
    // ends the walk if a broken link forms a loop, so the test fails on the text instead of
    // hanging.
    for (std::uint32_t cell = u32(p, row + 8), n = 0; cell != b::NONE && n < 100; cell = u32(p, cell), ++n) {
        if (!out.empty()) out += " ";
        // A cell holds its continuation mark at +8, column at +10, column span at +12 and row span
        // at +14. A continuation in column 0 of a cell spanning two rows prints as "~0+1x2"; a row
        // span of 1 is left out.
        if (u16(p, cell + 8) != 0) out += "~";
        out += std::to_string(u16(p, cell + 10)) + "+" + std::to_string(u16(p, cell + 12));
        if (u16(p, cell + 14) != 1) out += "x" + std::to_string(u16(p, cell + 14));
    }
    return out;
}

// Every row of the table at `table`, "|" between rows.
std::string table_cells(const TagPage& p, std::uint32_t table) {
    std::string out;
    // The table's first row is linked at +40, and a row links to the next at +0. Rows made in
    // advance by a rowspan appear here as well, even when no markup row follows for them.
    for (std::uint32_t row = u32(p, table + 40), n = 0; row != b::NONE && n < 100; row = u32(p, row), ++n) {
        if (!out.empty()) out += " | ";
        out += row_cells(p, row);
    }
    return out;
}

// A u32 as its four little-endian bytes in hex, and a blank.
std::string le32(std::uint32_t v) {
    qf::Bytes bytes;
    qf::put_u32le(bytes, v);
    return to_hex(bytes) + " ";
}

// The cell format of a number, as hex.
std::string format_hex(const TagPage& p, std::uint32_t number) {
    // Formats are addressed by the number that table, row, cell and group records store in their
    // format field.
    const auto& format = p.builder.tables.cell_formats[number];
    return to_hex(format.data(), format.size());
}

TEST(TableHandlers, TheWholeStreamOfATwoByTwoTableWithARowspanAndACaption) {
    TagPage p("<table border><caption>C</caption><tr><td rowspan=2>a</td><td>b</td></tr><tr><td>c</td></tr>"
              "</table>");
    ASSERT_EQ(p.walk(), "ok");
    EXPECT_EQ(p.text(), "\nCabc\n");
    // The rows made in advance start at the first position word of the rowspan.
    const auto rowspan = quorbel::dom::find_attribute(p.tree, p.element(4), "rowspan");
    ASSERT_TRUE(rowspan.has_value());
    // This position depends on how the tree stored the attribute, so it is looked up and spliced
    // into the expected bytes rather than written as a constant.
    const std::uint32_t k = p.tree.attributes[*rowspan].first_chunk;
    // Records lie in the order they were made: the row made in advance at 136 comes before the
    // second cell of the first row at 180, so neighbours in the stream are not neighbours in the
    // table. That row carries format 1, the cells' format, while the row read from markup carries
    // 0.
    const std::string expected =
        // table at 0
        "FF FF FF FF  FF FF FF FF  00 00 00 00 "  // next, parent, format 0
        "00 01 01 00 "                            // spacing 0, rules all, border code 1, caption top
        "00 00 00 00  06 00 00 00 "               // start 0, end 6
        "01 00 00 00  02 00 00 00 "               // caption 1-2
        "00 00 02 00 "                            // number 0, 2 columns
        "02 00 00 00  5C 00 00 00  88 00 00 00 "  // 2 rows, first 92, last 136
        "00 00 00 00  FF FF FF FF "               // none ahead
        "00 00 00 00 "                            // no declared columns, two bytes left
        "FF FF FF FF  4C 00 00 00  4C 00 00 00 "  // no column item, row groups 76 to 76
        "00 00 00 00 "                            // no nested table
        // row group at 76: tbody, 2 rows
        "FF FF FF FF  00 00 00 00  00 00 00 00  02 00 00 00 "
        // row at 92: next 136, format 0, first cell 116, 2 columns, 0xFFFC free after 180, start 2
        "88 00 00 00  00 00 00 00  74 00 00 00  02 00 FC FF  B4 00 00 00  02 00 00 00 "
        // cell at 116: next 180, format 1, column 0, 1 x 2, start 2
        "B4 00 00 00  01 00 00 00  00 00 00 00  01 00 02 00  02 00 00 00 "
        // row at 136, made in advance: next none, first cell 160, 2 columns, free after 200
        "FF FF FF FF  01 00 00 00  A0 00 00 00  02 00 FC FF  C8 00 00 00 " +
        le32(k) +
        // cell at 160: the continuation of 116
        "C8 00 00 00  01 00 00 00  01 00 00 00  01 00 02 00  74 00 00 00 "
        // cell at 180: column 1, start 3
        "FF FF FF FF  01 00 00 00  00 00 01 00  01 00 01 00  03 00 00 00 "
        // cell at 200: column 1, start 4
        "FF FF FF FF  01 00 00 00  00 00 01 00  01 00 01 00  04 00 00 00";
    // Both sides pass through to_hex, so the spacing of the literal above does not matter.
    EXPECT_EQ(to_hex(p.builder.tables.stream), to_hex(hex(expected)));
    // The sum of the record sizes: 76 for the table, 16 for the row group, 2 rows of 24 and 4
    // cells of 20 make 220.
    EXPECT_EQ(p.builder.tables.rows_end, 220u);

    // Two cell formats: the table's four frame sides (style flags, width 1, style 4), and the
    // cells' with their padding of 1 on each side.
    ASSERT_EQ(p.builder.tables.cell_formats.size(), 2u);
    EXPECT_EQ(format_hex(p, 0), to_hex(hex("00 00 0F 00  00 00 00 00 00 00 00 00  01 01 01 01 "
                                           "00 00 00 00 00 00 00 00 00 00 00 00  04 04 04 04 "
                                           "00 00 00 00 00 00 00 00 00 00 00 00")));
    EXPECT_EQ(format_hex(p, 1), to_hex(hex("F0 00 0F 00  01 00 01 00 01 00 01 00  01 01 01 01 "
                                           "00 00 00 00 00 00 00 00 00 00 00 00  04 04 04 04 "
                                           "00 00 00 00 00 00 00 00 00 00 00 00")));
    // Each went to the record stream as a record of its 44 bytes.
    const auto& records = p.builder.records;
    const auto last = records.read(records.last_record());
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(to_hex(last->data(), last->size()), format_hex(p, 1));
    // A record is a u16 length followed by its bytes, so 44 bytes of format take 46. The record 46
    // bytes earlier has length 44 too, which shows the two formats lying back to back.
    EXPECT_EQ(records.bytes().size(), records.last_record() + 46u);
    EXPECT_EQ(qf::get_u16le(records.bytes(), records.last_record() - 46), 44u);

    // The total keeps counting closed tables, while the counter returns to 0 when the last open
    // table ends.
    EXPECT_EQ(p.builder.tables.table_total, 1u);
    EXPECT_EQ(p.builder.tables.table_counter, 0u);
    EXPECT_EQ(p.builder.tables.current_table, b::NONE);
    EXPECT_EQ(p.builder.page.flags & b::PAGE_CLASS, b::PAGE_CLASS);
    EXPECT_EQ(p.state.table_depth, 0u);
    EXPECT_EQ(p.state.table_offset, b::NONE);
    EXPECT_TRUE(p.state.table_saves.empty());
}

// Runs the start handlers one by one and compares what the attributes leave in the table record,
// in the table's format and in the format of a cell.
TEST(TableHandlers, TableAttributes) {
    struct Case {
        const char* markup;
        const char* bytes_12_to_15;  // spacing, rules code, border width code, caption alignment
        std::uint32_t rules_kind;
        const char* format;          // the table's cell format: flags, widths, styles
        const char* padding;         // the padding a cell gets, "-" without a cellpadding
    };
    // A bit in the third flag byte goes with the width and style byte of the same position: 0A has
    // bits 1 and 3, so the second and fourth bytes are filled. Units after a number are dropped,
    // so 10% and 2* give spacings of 10 and 2. A cellpadding of 200 is held at 127, and an empty
    // repeat leaves the earlier 3 in place.
    const std::vector<Case> cases = {
        {"<table>", "00 00 00 00", 0, "00 00 00 00|00 00 00 00|00 00 00 00", "-"},
        {"<table border>", "00 01 01 00", 2, "00 00 0F 00|01 01 01 01|04 04 04 04", "-"},
        {"<table border=yes>", "00 01 01 00", 2, "00 00 0F 00|01 01 01 01|04 04 04 04", "-"},
        {"<table border=0>", "00 00 00 00", 0, "00 00 00 00|00 00 00 00|00 00 00 00", "-"},
        {"<table border=0 rules=rows>", "00 03 00 00", 57, "00 00 00 00|00 00 00 00|00 00 00 00", "-"},
        {"<table border=300>", "00 01 BF 00", 2, "00 00 0F 00|BF BF BF BF|04 04 04 04", "-"},
        {"<table border=4 frame=hsides>", "00 01 03 00", 2, "00 00 0A 00|00 03 00 03|00 04 00 04", "-"},
        {"<table border=4 frame=vsides>", "00 01 03 00", 2, "00 00 05 00|03 00 03 00|04 00 04 00", "-"},
        {"<table border=4 frame=lhs>", "00 01 03 00", 2, "00 00 08 00|00 00 00 03|00 00 00 04", "-"},
        {"<table border=4 frame=void>", "00 01 03 00", 2, "00 00 00 00|00 00 00 00|00 00 00 00", "-"},
        {"<table border=4 frame=box frame=above>", "00 01 03 00", 2, "00 00 01 00|03 00 00 00|04 00 00 00", "-"},
        {"<table border=2 frame=hsides border=0>", "00 00 00 00", 0, "00 00 00 00|00 00 00 00|00 00 00 00", "-"},
        {"<table border rules=groups>", "00 02 01 00", 28, "00 00 0F 00|01 01 01 01|04 04 04 04", "-"},
        {"<table border rules=none>", "00 00 01 00", 41, "00 00 0F 00|01 01 01 01|04 04 04 04", "-"},
        {"<table border rules=cols>", "00 04 01 00", 19, "00 00 0F 00|01 01 01 01|04 04 04 04", "-"},
        {"<table border rules=rubbish>", "00 01 01 00", 2, "00 00 0F 00|01 01 01 01|04 04 04 04", "-"},
        {"<table rules=groups>", "00 02 00 00", 28, "00 00 00 00|00 00 00 00|00 00 00 00", "-"},
        {"<table cellpadding=200 cellspacing=10%>", "0A 00 00 00", 0, "00 00 00 00|00 00 00 00|00 00 00 00", "127"},
        {"<table cellpadding=3 cellpadding=\"\" cellspacing=2*>", "02 00 00 00", 0,
         "00 00 00 00|00 00 00 00|00 00 00 00", "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.markup);
        TagPage p(std::string(c.markup) + "<tr><td></table>");
        const auto e = p.elements();  // table, tbody, tr, td
        // Only the table's start runs first, so that rules_kind is read as the attributes left it.
        // No end handler runs in this test, which keeps the table's state readable for the checks
        // further down.
        ASSERT_EQ(p.run(e[0]), "ok");
        EXPECT_EQ(p.state.table.rules_kind, c.rules_kind);
        for (std::size_t i = 1; i < e.size(); ++i) ASSERT_EQ(p.run(e[i]), "ok");
        const auto& stream = p.builder.tables.stream;
        EXPECT_EQ(to_hex(stream.data() + 12, 4), c.bytes_12_to_15);
        // The first table lies at offset 0, so a field constant serves directly as its stream
        // offset.
        const auto& table = p.builder.tables.cell_formats[u32(p, tf::FORMAT)];
        EXPECT_EQ(to_hex(table.data(), 4) + "|" + to_hex(table.data() + 12, 4) + "|" + to_hex(table.data() + 28, 4),
                  c.format);
        const bool given = std::string(c.padding) != "-";
        // This word records that a cellpadding was given, not its amount. The amount shows up in
        // the cell's format below.
        EXPECT_EQ(p.state.table.padding_word, given ? quorbel::conv::TABLE_PADDING_GIVEN : 0u);
        // The cell's format: its paddings are the table's cellpadding, else 1.
        const auto& cell = p.builder.tables.cell_formats[p.builder.tables.cell_formats.size() - 1];
        // Byte 4 is the low byte of the first of four u16 paddings, enough for the capped maximum
        // of 127.
        EXPECT_EQ(std::to_string(cell[4]), given ? c.padding : "1");
    }
}

TEST(TableHandlers, CaptionAlignmentIsTheLastKnownWord) {
    struct Case {
        const char* caption;
        std::uint8_t alignment;
    };
    // An unknown word leaves the earlier choice standing (right, then foo, gives 3), while a known
    // one replaces it (right, then top, gives 0). Case does not matter, as LEFT shows.
    const std::vector<Case> cases = {
        {"<caption>", 0},
        {"<caption align=bottom>", 1},
        {"<caption align=LEFT>", 2},
        {"<caption align=right align=foo>", 3},
        {"<caption align=right align=top>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TagPage p(std::string("<table>") + c.caption + "Title</caption></table>");
        ASSERT_EQ(p.walk(), "ok");
        EXPECT_EQ(p.builder.tables.stream.at(tf::CAPTION_ALIGN), c.alignment);
        // The table puts one line feed into the text before the caption, so Title runs from 1 to
        // 6.
        EXPECT_EQ(u32(p, tf::CAPTION_START), 1u);
        EXPECT_EQ(u32(p, tf::CAPTION_END), 6u);
    }
}

TEST(TableHandlers, CellsTakeTheirColumnsAndRowspansMakeRowsInAdvance) {
    // The expected text for a rowspan of 50: one row with two cells, then 49 rows holding nothing
    // but the continuation. The cases keep a pointer into this string, so it must outlive them.
    std::string fifty_rows = "0+1x50 1+1";
    for (int i = 1; i < 50; ++i) fifty_rows += " | ~0+1x50";
    struct Case {
        const char* rows;
        const char* cells;  // per row: column+colspan, xN a rowspan, ~ a continuation
        std::uint32_t row_count;
        std::uint16_t columns;
    };
    // Numbers out of range are not handled alike: a rowspan of 50 is honoured but 51 counts as 1,
    // while a colspan of 40000 is cut to 32000. A rowspan of 0 and an unreadable colspan both give
    // 1. A new cell takes the first free column after the continuations, so with spans of 2 and 3
    // the second row's own cell lands in column 2 and a third row exists without any markup.
    const std::vector<Case> cases = {
        {"<tr><td><td><td><tr><td colspan=3><td>", "0+1 1+1 2+1 | 0+3 3+1", 2, 4},
        {"<tr><td rowspan=2><td><tr><td>", "0+1x2 1+1 | ~0+1x2 1+1", 2, 2},
        {"<tr><td><td rowspan=2><td><tr><td><td>", "0+1 1+1x2 2+1 | 0+1 ~1+1x2 2+1", 2, 3},
        {"<tr><td rowspan=3><td rowspan=2><td><tr><td><tr><td><td>",
         "0+1x3 1+1x2 2+1 | ~0+1x3 ~1+1x2 2+1 | ~0+1x3 1+1 2+1", 3, 3},
        {"<tr><td colspan=2 rowspan=2><tr><td>", "0+2x2 | ~0+2x2 2+1", 2, 3},
        {"<tr><td rowspan=2><td rowspan=3><tr><td>", "0+1x2 1+1x3 | ~0+1x2 ~1+1x3 2+1 | ~1+1x3", 3, 3},
        {"<tr><td rowspan=51><td>", "0+1 1+1", 1, 2},
        {"<tr><td rowspan=50><td>", fifty_rows.c_str(), 50, 2},
        {"<tr><td colspan=40000><td>", "0+32000 32000+1", 1, 32001},
        {"<tr><td rowspan=0 colspan=x>", "0+1", 1, 1},
        {"<tr><td rowspan=2><tr><tr><td>", "0+1x2 | ~0+1x2 | 0+1", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        TagPage p(std::string("<table>") + c.rows + "</table>");
        ASSERT_EQ(p.walk(), "ok");
        EXPECT_EQ(table_cells(p, 0), c.cells);
        // The count includes rows that exist because of a rowspan alone, and columns reached by
        // continuations count as well.
        EXPECT_EQ(u32(p, tf::ROW_COUNT), c.row_count);
        EXPECT_EQ(u16(p, tf::COLUMN_COUNT), c.columns);
    }
}

TEST(TableHandlers, AnEmptyRowGetsALineFeed) {
    TagPage p("<table><tr></tr><tr><td>x</td></tr></table>");
    ASSERT_EQ(p.walk(), "ok");
    // The line feeds are the table's opening one, the one standing in for the empty row, and the
    // closing one. With the x that makes a length of 4, which is also the table's end.
    EXPECT_EQ(p.text(), "\n\nx\n");
    EXPECT_EQ(u32(p, tf::END), 4u);
}

TEST(TableHandlers, ARowsStartUnknownToARowspanRefusesAtItsEnd) {
    const std::string refusal =
        "FUN_1001a8b0: a row pre-created by a rowspan whose cell's last attribute is a colspan or rowspan of a first "
        "word of 0xf1 bytes or more: FUN_10075b50 overwrote its start +0x14 (buffer +0xf0), B15f";
    // 240 bytes is 0xF0, the longest word that still leaves the row's start known; the next string
    // is one byte longer.
    const std::string word240(240, '2');
    const std::string word241 = "2" + std::string(240, '0');
    struct Case {
        std::string cell;
        std::string walk;
    };
    // The order of attributes matters. With rowspan last the row's start is known, but a class or
    // nowrap after it makes the end of the second row refuse. A colspan in last place is accepted
    // up to 240 bytes.
    const std::vector<Case> cases = {
        {"<td rowspan=3 class=x>", refusal},
        {"<td class=x rowspan=3>", "ok"},
        {"<td rowspan=2 colspan=" + word240 + ">", "ok"},
        {"<td rowspan=2 colspan=" + word241 + ">", refusal},
        {"<td rowspan=2 nowrap>", refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell.substr(0, 24));
        // The second row is the one the rowspan made in advance, so the refusal comes when that
        // row ends.
        TagPage p("<table><tr>" + c.cell + "a<tr><td>b</table>");
        EXPECT_EQ(p.walk(), c.walk);
    }
}

TEST(TableHandlers, NestedTablesAndTheNextTableChain) {
    // Three tables inside one another and a fourth beside them. A table with one row and one cell
    // takes 76 + 16 + 24 + 20 = 136 bytes, which gives the offsets below.
    TagPage p("<table><tr><td><table><tr><td><table><tr><td>x</table></table></table><table></table>");
    ASSERT_EQ(p.walk(), "ok");
    // Tables at 0, then (after a row group, a row and a cell each) 136 and 272; the last at 408.
    const std::vector<std::uint32_t> tables = {0, 136, 272, 408};
    // The number is the nesting depth, so it starts again at 0 for the fourth table.
    const std::vector<std::uint16_t> numbers = {0, 1, 2, 0};
    // A table's lowest nested number takes the nested one while it is still its own number.
    const std::vector<std::uint16_t> lowest = {2, 2, 2, 0};
    // Values move outwards step by step: table 1 has already taken 2 from the innermost table when
    // it hands its own on, so the outermost holds 2 and not 1.
    const std::vector<std::uint16_t> highest = {2, 2, 2, 0};
    const std::vector<std::uint32_t> parents = {b::NONE, 0, 136, b::NONE};
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(i);
        const std::uint32_t t = tables[i];
        // The next link follows the order in which tables start, whatever their nesting; the
        // parent link carries the nesting.
        EXPECT_EQ(u32(p, t + tf::NEXT), i + 1 < tables.size() ? tables[i + 1] : b::NONE);
        EXPECT_EQ(u32(p, t + tf::PARENT), parents[i]);
        EXPECT_EQ(u16(p, t + tf::NUMBER), numbers[i]);
        EXPECT_EQ(u16(p, t + tf::LOWEST_NESTED), lowest[i]);
        EXPECT_EQ(u16(p, t + tf::HIGHEST_NESTED), highest[i]);
    }
    EXPECT_EQ(p.builder.tables.table_total, 4u);
    EXPECT_EQ(p.builder.tables.last_table, 408u);
    EXPECT_EQ(p.state.table_flags & quorbel::conv::TABLE_CLOSED_INSIDE, quorbel::conv::TABLE_CLOSED_INSIDE);
}

TEST(TableHandlers, ColumnGroupsDeclareTheirColumns) {
    struct Case {
        const char* columns;
        std::uint16_t declared;
        const char* items;  // the chain of items from the table: count/span
    };
    // A group spans the larger of its own span and the sum of its columns: span 3 with two columns
    // stays 3, span 2 with one column of 5 becomes 5. A column outside a group is an item of its
    // own with count 0. Spans are capped at 65534, and a span of 0 stays 0 and adds nothing to the
    // declared columns.
    const std::vector<Case> cases = {
        {"<colgroup span=3><col><col></colgroup>", 3, "2/3"},
        {"<colgroup span=1><col><col><col></colgroup>", 3, "3/3"},
        {"<colgroup span=2><col span=5></colgroup>", 5, "1/5"},
        {"<col><col span=4><colgroup><col span=2></colgroup><col>", 8, "0/1 0/4 1/2 0/1"},
        {"<col span=70000><col span=0>", 0xFFFE, "0/65534 0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        TagPage p(std::string("<table>") + c.columns + "<tr><td></table>");
        ASSERT_EQ(p.walk(), "ok");
        EXPECT_EQ(u16(p, tf::DECLARED_COLUMNS), c.declared);
        std::string items;
        // An item has the link to its successor at +0, the number of col elements at +8 and the
        // span at +10. The count limit keeps a looping chain from hanging the test.
        for (std::uint32_t item = u32(p, tf::FIRST_ITEM), n = 0; item != b::NONE && n < 10; item = u32(p, item), ++n) {
            if (!items.empty()) items += " ";
            items += std::to_string(u16(p, item + 8)) + "/" + std::to_string(u16(p, item + 10));
        }
        EXPECT_EQ(items, c.items);
    }
}

TEST(TableHandlers, ASecondColgroupEndFindsNoGroupOpen) {
    TagPage p("<table><colgroup></colgroup></table>");
    const std::uint32_t table = p.element(0);
    const std::uint32_t group = p.element(1);
    EXPECT_EQ(p.run(table), "ok");
    // The passing of true selects the end handler. Two states are told apart: a group field never
    // written, refused with the text above, and a group already closed, which gives the error code
    // checked last.
    EXPECT_EQ(p.run(group, true), UNWRITTEN);  // before any colgroup start
    EXPECT_EQ(p.run(group), "ok");
    EXPECT_EQ(p.run(group, true), "ok");
    EXPECT_EQ(p.run(group, true), "0x8501000a");
}

TEST(TableHandlers, RulesByGroupsDrawTheRulesOfGroupsWithoutBordersOfTheirOwn) {
    TagPage p("<table rules=groups><colgroup></colgroup><tbody><tr><td></table>");
    ASSERT_EQ(p.walk(), "ok");
    // The column group's item at 76 and the row group at 88: rules of width 1 and style 4,
    // right and left for columns, top and bottom for row groups, without flags.
    const auto widths_styles = [&](std::uint32_t format) {
        const auto& f = p.builder.tables.cell_formats[format];
        return to_hex(f.data(), 4) + "|" + to_hex(f.data() + 12, 4) + "|" + to_hex(f.data() + 28, 4);
    };
    EXPECT_EQ(widths_styles(u32(p, 76 + 4)), "00 00 00 00|00 01 00 01|00 04 00 04");
    // The column item takes 12 bytes after the 76 of the table, so the first row group starts at
    // 88.
    EXPECT_EQ(u32(p, tf::FIRST_ROW_GROUP), 88u);
    EXPECT_EQ(widths_styles(u32(p, 88 + 4)), "00 00 00 00|01 01 01 01|04 04 04 04");
    EXPECT_EQ(u16(p, 88 + 12), 1u);  // the row group's row count
}

TEST(TableHandlers, OutsideATableThePartsDoNothing) {
    namespace dom = quorbel::dom;
    // The handler is picked by the kind passed in, not by the node, so a plain b element can stand
    // in for each part. Start and end are both tried, and neither may write a record or any text.
    for (const std::uint32_t kind : {dom::TAG_TD, dom::TAG_TH, dom::TAG_TR, dom::TAG_CAPTION, dom::tag_of("col"),
                                     dom::TAG_COLGROUP, dom::TAG_THEAD, dom::TAG_TBODY, dom::TAG_TFOOT}) {
        // Tag kinds count from one while the name table counts from zero.
        SCOPED_TRACE(dom::TAG_NAMES[kind - 1]);
        TagPage p("<b>");
        const std::uint32_t node = p.element(0);
        EXPECT_EQ(p.run_kind(node, kind), "ok");
        EXPECT_EQ(p.run_kind(node, kind, true), "ok");
        EXPECT_TRUE(p.builder.tables.stream.empty());
        EXPECT_TRUE(p.builder.text.empty());
    }
    TagPage p("<b>");
    EXPECT_EQ(p.run_kind(p.element(0), quorbel::dom::TAG_TABLE, true), "ok");
    // A table end with no table open must not add its closing line feed.
    EXPECT_TRUE(p.builder.text.empty());
}

TEST(TableHandlers, ACellsTrailingSpaceIsCutAtItsEnd) {
    struct Case {
        const char* name;
        std::uint32_t charset;
        std::vector<std::uint8_t> text;
        std::vector<std::uint8_t> left;
        std::string end;
    };
    // The width of a space follows the charset: one byte in the 8-bit case, two in UTF-16, where
    // the byte order decides whether 20 00 or 00 20 is a space. Charset 1015 is cut like
    // little-endian. At most one space goes, and half a unit in UTF-16 refuses with the text
    // unchanged.
    const std::vector<Case> cases = {
        {"8-bit", 0, {'a', ' '}, {'a'}, "ok"},
        {"8-bit, one space only", 0, {'a', ' ', ' '}, {'a', ' '}, "ok"},
        {"8-bit, no space", 0, {'a'}, {'a'}, "ok"},
        {"UTF-16LE", 1014, {'a', 0, 0x20, 0}, {'a', 0}, "ok"},
        {"UTF-16LE, 00 20 kept", 1014, {'a', 0, 0, 0x20}, {'a', 0, 0, 0x20}, "ok"},
        {"UTF-16BE", 1013, {0, 'a', 0, 0x20}, {0, 'a'}, "ok"},
        {"UTF-16BE, 20 00 kept", 1013, {0, 'a', 0x20, 0}, {0, 'a', 0x20, 0}, "ok"},
        {"UTF-16", 1015, {0x20, 0}, {}, "ok"},
        {"UTF-16, one byte", 1014, {0x20}, {0x20}, "FUN_1001aed0: a builder slot met a case whose code is not "
                                                  "established (css/builder)"},
        {"UTF-8, empty", 106, {}, {}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagPage p("<table><tr><td></table>");
        const auto elements = p.elements();
        ASSERT_EQ(p.run(elements[0]), "ok");
        // Set after the table's start has run, because that start puts a line feed of its own into
        // the text. The cell's start is skipped, so the end handler sees exactly these bytes.
        p.builder.document_charset = c.charset;
        p.builder.text = c.text;
        EXPECT_EQ(p.run(elements.back(), true), c.end);
        EXPECT_EQ(p.builder.text, c.left);
    }
}

TEST(TableHandlers, Refusals) {
    const std::string established = "a builder slot met a case whose code is not established (css/builder)";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. A fatal
        // assertion inside one leaves that lambda, not the test.
        void (*set)(TagPage&);
        std::size_t element;  // table 0, tbody 1, tr 2, td 3
        bool end;
        std::string answer;
    };
    // The first two cases fix the nesting limit: a counter of 32000 still lets a table start,
    // 32001 does not. The rest put the builder or the converter state out of step by hand, one
    // inconsistency per case.
    const std::vector<Case> cases = {
        {"table inside 32000 tables", [](TagPage& p) { p.builder.tables.table_counter = 32001; }, 0, false,
         "0x85010006"},
        {"table inside 32000 tables, at the limit", [](TagPage& p) { p.builder.tables.table_counter = 32000; }, 0,
         false, "ok"},
        {"table end with no table counted",
         [](TagPage& p) {
             // Without a depth above 0 the handler would return "ok" at once, as it does outside a
             // table, and never reach the check. Other cases below set the depth for the same
             // reason.
             p.state.table_depth = 1;
             p.builder.tables.table_counter = 0;
         },
         0, true, "0x85010007"},
        {"table end with no saved state",
         [](TagPage& p) {
             // A real table start fills the state first, so the missing saved state is the one
             // thing wrong when the table ends.
             ASSERT_EQ(p.run(p.element(0)), "ok");
             p.state.table_saves.clear();
         },
         0, true, "FUN_100205c0: a table closing with no saved state at conv+0x54"},
        {"table end of a table outside the stream",
         [](TagPage& p) {
             p.state.table_depth = 1;
             p.builder.tables.table_counter = 1;
             // The stream is still empty, so no table record can be read at this offset.
             p.builder.tables.current_table = 8;
         },
         0, true, "FUN_1001a260: " + established},
        {"table start after a table outside the stream", [](TagPage& p) { p.builder.tables.last_table = 0; }, 0,
         false, "FUN_1001a0a0: " + established},
        {"table start with a paragraph format past the table",
         [](TagPage& p) { p.builder.style.paragraph = 7; }, 0, false, "FUN_10019c20: " + established},
        {"row group before any table",
         [](TagPage& p) {
             p.state.table_depth = 1;
             p.state.table.started = 0;
         },
         1, false, UNWRITTEN},
        {"row group of a table outside the stream",
         [](TagPage& p) {
             p.state.table_depth = 1;
             // Marking the table as started gets past the check for unwritten fields. The refusal
             // then comes from the record itself, which the empty stream does not have.
             p.state.table.started = 1;
         },
         1, false, "FUN_1001a620: " + established},
        {"row of a table outside the stream", [](TagPage& p) { p.state.table_depth = 1; }, 2, false,
         "FUN_1001a6f0: " + established},
        {"row end of a table outside the stream", [](TagPage& p) { p.state.table_depth = 1; }, 2, true,
         "FUN_1001a8b0: a row pre-created by a rowspan whose cell's last attribute is a colspan or rowspan of a "
         "first word of 0xf1 bytes or more: FUN_10075b50 overwrote its start +0x14 (buffer +0xf0), B15f"},
        {"cell before any table",
         [](TagPage& p) {
             p.state.table_depth = 1;
             p.state.table.table = 0;
         },
         3, false, UNWRITTEN},
        {"cell of a table whose padding flag was never set",
         [](TagPage& p) {
             p.state.table_depth = 1;
             p.state.table.table = 1;
             p.state.table.padding_word = quorbel::conv::TABLE_PADDING_GIVEN;
         },
         3, false, UNWRITTEN},
        {"cell outside a row",
         [](TagPage& p) {
             ASSERT_EQ(p.run(p.element(0)), "ok");
             // The table has started but no row has, and the cell's start finds no place to link
             // the new cell to.
             p.state.cell_offset = b::NONE;
         },
         3, false, "FUN_1001a920: " + established},
        {"cell end before any cell",
         [](TagPage& p) {
             p.state.table_depth = 1;
             p.state.table.cell = 0;
         },
         3, true, UNWRITTEN},
        {"a pending row written back outside the stream",
         [](TagPage& p) {
             ASSERT_EQ(p.run(p.element(0)), "ok");
             p.builder.tables.row_offset = 4000;
             // The flag says that a changed row is waiting to be stored. The next row's start
             // writes it back first, and offset 4000 lies beyond the stream.
             p.builder.tables.dirty |= b::DIRTY_ROW;
         },
         2, false, "0x8007000b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TagPage p("<table><tbody><tr><td></table>");
        c.set(p);
        EXPECT_EQ(p.run(p.element(c.element), c.end), c.answer);
    }
}

TEST(TableHandlers, AContinuationOverlappingACellOfARowMadeInAdvanceIsRefused) {
    // Both cells of the row span two rows, so each needs a continuation in the row below. The test
    // stops between the two cells to widen the first continuation.
    TagPage p("<table><tr><td rowspan=2><td rowspan=2></table>");
    const auto e = p.elements();  // table, tbody, tr, td, td
    ASSERT_EQ(p.run(e[0]), "ok");
    ASSERT_EQ(p.run(e[1]), "ok");
    ASSERT_EQ(p.run(e[2]), "ok");
    ASSERT_EQ(p.run(e[3]), "ok");
    // The continuation cell of the first cell, in the row made in advance, made to cover
    // column 1 too.
    const std::uint32_t row = qf::get_u32le(p.builder.tables.table, tf::LAST_ROW_AHEAD);
    const std::uint32_t continuation = u32(p, row + 8);
    b::CellRecord cell{};
    std::copy_n(p.builder.tables.stream.begin() + continuation, cell.size(), cell.begin());
    // Offset 12 is the column span. Raised from 1 to 2, the continuation in column 0 now covers
    // column 1 as well.
    qf::set_u16le(cell, 12, 2);
    ASSERT_EQ(p.builder.write_cell(continuation, cell), 0u);
    // The second cell sits in column 1 and its rowspan needs that column in the next row, which
    // the widened continuation already takes.
    EXPECT_EQ(p.run(e[4]), "0x85010009");
}

TEST(TableHandlers, ATableReadBackWithItsCellsSpansAndCaption) {
    // The page read, styled and walked with the style and tag handlers, then the document
    // finished, closed, assembled and read back, and its table instance read as a table.
    quorbel::test::StyledPage styled;
    ASSERT_EQ(quorbel::test::error_of(quorbel::test::style_page(
                  styled, "<table border><caption>C</caption><tr><td rowspan=2>a</td><td>b</td></tr>"
                          "<tr><td>c</td></tr></table>")),
              "ok");
    quorbel::conv::Converter converter(quorbel::ListOptions::defaults());
    b::DocumentBuilder& builder = converter.builder;
    // The target has to be registered and the page begun before the walk, since the handlers write
    // into the builder's open page.
    quorbel::test::register_target(builder, quorbel::test::TAG_PAGE_URL);
    ASSERT_EQ(builder.begin_page(qf::as_bytes(quorbel::test::TAG_PAGE_URL), 0), 0u);
    ASSERT_EQ(quorbel::test::error_of(quorbel::test::walk_page(styled, converter)), "ok");
    ASSERT_EQ(quorbel::test::error_of(converter.finish(std::nullopt)), "ok");
    auto closed = quorbel::css::cells::close_writer(builder, 0, quorbel::conv::imgout::image_writer(builder, 0));
    ASSERT_TRUE(closed.has_value()) << quorbel::test::error_of(closed);
    // The text is put into the closed document here, before assembling, so that the cells' offsets
    // have something to point into.
    closed->text = builder.text;
    quorbel::sdoc::AssembleOptions options;
    options.text_mode = 2;
    options.charset_mib = 106;
    // The closed document is moved from and must not be used after this call; later checks go back
    // to the builder's text.
    auto assembled = quorbel::sdoc::assemble(std::move(*closed), options, 0);
    ASSERT_TRUE(assembled.has_value()) << qf::to_text(assembled.error());
    qf::pdb::PalmDatabase db;
    db.name = "Table";
    db.type = qf::DEREV_TYPE;
    db.creator = qf::DEREV_CREATOR;
    db.fixed_stamps = true;
    db.records = std::move(assembled->records);
    auto file = qf::pdb::write(db);
    ASSERT_TRUE(file.has_value());
    auto read = qf::read(*file);
    ASSERT_TRUE(read.has_value()) << qf::to_text(read.error());

    // The table instance of level 0, read as a table.
    const auto rows = qf::reader::table_instance_rows(*read, 0, 0, 0xFFFFFFFF);
    ASSERT_TRUE(rows.has_value()) << qf::to_text(rows.error());
    ASSERT_EQ(rows->size(), 1u);
    const auto read_table = qf::reader::table(*read, rows->front());
    ASSERT_TRUE(read_table.has_value()) << qf::to_text(read_table.error());
    const qf::Table& table = *read_table;
    EXPECT_TRUE(table.errors.empty());
    EXPECT_EQ(table.start, 0u);
    // Nothing surrounds the table on this page, so it covers the text from 0 to its full length.
    EXPECT_EQ(table.end, builder.text.size());
    EXPECT_EQ(table.columns, 2);
    EXPECT_EQ(table.rows, 2u);
    EXPECT_EQ(table.has_caption, 1u);
    // row, start, column, column span, row span
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t>> cells;
    for (const qf::TableCell& cell : table.cells)
        cells.emplace_back(cell.row, cell.start, cell.column, cell.column_span, cell.row_span);
    // Three cells come back although the stream holds four: the continuation is not listed, and
    // the rowspan of 2 stands on the first cell. The starts 3, 5 and 7 allow for the line end
    // after the caption and after each cell, which the walk without styles does not write.
    EXPECT_EQ(cells, (std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint16_t, std::uint16_t, std::uint16_t>>{
                         {0, 3, 0, 1, 2}, {0, 5, 1, 1, 1}, {1, 7, 1, 1, 1}}));
    // The text the cells start at: the table's anchor, the caption and its line end, then each
    // cell's text and its line end.
    EXPECT_EQ(std::string(builder.text.begin(), builder.text.begin() + 8), "\nC\na\nb\nc");
}

}  // namespace

namespace {

// The nodes of a range of a page's item tree as text: each item's text in quotes, each table as
// {caption | cell | cell}, down to `depth` tables deep ("{table}" below).
std::string nodes_text(const qf::Page& page, qf::NodeRange range, int depth) {
    // Walks one range of nodes and calls itself for a table's caption and cells, so nested tables
    // print inside the cell that holds them.
    std::string out;
    for (const qf::TreeNode& node : page.tree.of(range)) {
        if (node.kind == qf::TreeNode::Kind::Item) {
            const qf::TextItem& item = page.items.at(node.index);
            // Item positions count from the start of the document, while the page's text begins at
            // page.start, so the page start is subtracted.
            const auto from = page.text.begin() + (item.start - page.start);
            out += "'" + std::string(from, from + (item.end - item.start)) + "'";
        } else if (depth == 0) {
            // Stops the recursion. The test calls with 2, so the outer table opens at 2 and a
            // table inside its cell at 1.
            out += "{table}";
        } else {
            const qf::PageTable& table = page.tree.tables.at(node.index);
            // The caption comes before the first bar. A table without one has an empty range
            // there, which prints as "{ | 'a".
            out += "{" + nodes_text(page, table.caption, depth - 1);
            // The page tree keeps the cell ranges of its tables in one list, and first_cell says
            // where this table's part begins. Entry c there belongs to cell c of the table.
            for (std::size_t c = 0; c < table.table.cells.size(); ++c)
                out += " | " + nodes_text(page, page.tree.cells.at(table.first_cell + c), depth - 1);
            out += "}";
        }
    }
    return out;
}

// The command converts a page with a table with the css engine; its report line counts the
// table and no read error, and the document read back nests each cell's text into its cell,
// whether the cells hold paragraphs (blocks that end at the cells' edges) or bare text (no block
// at all: the cell layout alone cuts the text).
TEST(TableHandlers, ThePageOfATableConvertsWithTheCssEngineAndReadsBackCellByCell) {
    struct Case {
        const char* name;
        const char* page;
        const char* tables;  // the report's count
        const char* tree;
    };
    // Cells of paragraphs and of bare text must give the same tree. Text before the table gets a
    // line end of its own ('x\n'), text after it does not ('y').
    const Case cases[] = {
        {"a caption, a rowspan, cells of paragraphs",
         "<html><body><table border=1><caption>Prices</caption>"
         "<tr><td rowspan=2><p>bread</p></td><td><p>2</p></td></tr><tr><td><p>3</p></td></tr>"
         "</table></body></html>",
         "\"tables\":1,", "{'Prices\n' | 'bread\n' | '2\n' | '3\n'}"},
        {"two by two cells of paragraphs",
         "<table><tr><td><p>a</p></td><td><p>b</p></td></tr><tr><td><p>c</p></td><td><p>d</p></td></tr></table>",
         "\"tables\":1,", "{ | 'a\n' | 'b\n' | 'c\n' | 'd\n'}"},
        {"two by two cells of bare text",
         "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>",
         "\"tables\":1,", "{ | 'a\n' | 'b\n' | 'c\n' | 'd\n'}"},
        {"one row of bare text",
         "<table><tr><td>a</td><td>b</td></tr></table>", "\"tables\":1,", "{ | 'a\n' | 'b\n'}"},
        {"bare text before and after the table",
         "x<table><tr><td>a</td><td>b</td></tr></table>y", "\"tables\":1,",
         "'x\n'{ | 'a\n' | 'b\n'}'y'"},
        {"a table in a cell of bare text",
         "<table><tr><td>a<table><tr><td>b</td><td>e</td></tr></table></td><td>c</td></tr></table>",
         "\"tables\":2,", "{ | 'a\n'{ | 'b\n' | 'e\n'} | 'c\n'}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quorbel::test::TempDir dir;
        dir.write("t.html", c.page);
        const auto run = quorbel::test::run_cli({(dir / "t.html").string(), "-o", (dir / "t.pdb").string(), "--engine",
                                                 "css", "--report", "json", "-q"});
        EXPECT_EQ(run.status, 0) << run.err;
        // The fields are searched as plain substrings. The comma after the count matters: without
        // it, a count of 1 would also match 10 or 12.
        for (const char* field : {c.tables, "\"read_errors\":[],", "\"engine\":\"css\""})
            EXPECT_NE(run.out.find(field), std::string::npos) << field << " in " << run.out;

        const std::string file = quorbel::test::read_file(dir / "t.pdb");
        auto read = qf::read(qf::Bytes(file.begin(), file.end()));
        ASSERT_TRUE(read.has_value()) << qf::to_text(read.error());
        const auto page = qf::reader::page(*read, 0);
        ASSERT_TRUE(page.has_value()) << qf::to_text(page.error());
        EXPECT_TRUE(page->errors.empty());
        // Compared as a single string, so a cell's text landing in a neighbouring cell or outside
        // the table fails the test.
        EXPECT_EQ(nodes_text(*page, page->tree.top, 2), c.tree);
    }
}

}  // namespace
