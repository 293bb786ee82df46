// The table pass of the writer close over table streams built with the builder's operations.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/state.hpp"
#include "css/cells/tables.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"
#include "support/table_stream.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace qf = quorbel_format;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::TableCell;
using quorbel::test::TableShape;
using quorbel::test::to_hex;

// A builder with two cell formats and the tables given.
struct TableDocument {
    b::DocumentBuilder builder;
    explicit TableDocument(const std::vector<TableShape>& tables) {
        // The shapes name cell formats by number, so formats 0 and 1 are added to the builder
        // before the tables.
        quorbel::test::add_cell_formats(builder, 2);
        quorbel::test::TableStream stream(builder);
        for (const TableShape& shape : tables) stream.add(shape);
        // The ASSERT macros return from the function and cannot be used in a constructor, so a
        // failed build is recorded here and the test goes on.
        EXPECT_TRUE(stream.ok());
    }
};

// The state is changed in place: the pass fills its cell_format_uses, which tests read afterwards.
// The document is taken as const, so a test edits the stream before this call.
qf::ConvResult<cells::TablePassResult> pass(const TableDocument& d, cells::WriterState& state,
                                            std::uint32_t options = 0) {
    return cells::table_pass(d.builder, options, state);
}

// Here i is a position in order of insertion, not a handle: the first entry is 0 here, while its
// handle is 4112.
std::string entry_hex(const cells::StringPool& pool, std::size_t i) {
    const auto bytes = qf::as_bytes(pool.entries()[i].bytes);
    return to_hex(bytes.data(), bytes.size());
}

// The 2 x 2 table: format 1, text 5 to 30, cells of formats 0 and 1 in columns 0 and 1.
TableShape two_by_two() {
    TableShape t;
    t.columns = 2;
    t.format = 1;
    t.start = 5;
    t.end = 30;
    // The flags differ so that their order shows: C1 D1 E1 come out in the layout as D1 E1 C1.
    t.flags[0] = 0xC1;  // record byte 12
    t.flags[1] = 0xD1;
    t.flags[2] = 0xE1;
    // A cell is written as column, text start and cell format, optionally followed by column span,
    // row span and a mark for a skipped place. The two rows differ in their starts alone, which a
    // row group does not hold, so both give the same row group.
    t.rows = {{{0, 10, 0}, {1, 14, 1}}, {{0, 20, 0}, {1, 25, 1}}};
    return t;
}

TEST(TablePass, TwoByTwoTableGivesOneLayoutOneRowGroupOneInstance) {
    const TableDocument d({two_by_two()});
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    const cells::TablePassResult& r = *result;

    ASSERT_EQ(r.row_groups.size(), 1u);
    EXPECT_EQ(r.row_groups.entries()[0].uses, 1);  // the second row repeats the first: one use
    EXPECT_EQ(entry_hex(r.row_groups, 0),
              to_hex(hex("00 00  02 00  01 00  00 00  00 00"    // cells 2, rows 1, runs and longest 0
                         "01 00  00 00  01 00  01 00  00 00"    // largest column 1, row offset 0, spans 1 and 1
                         "00 00 00 00  00 00  00 00  01 00 01 00"     // format 0, column 0, row 0, span 1 x 1
                         "01 00 00 00  01 00  00 00  01 00 01 00")));  // format 1, column 1
    ASSERT_EQ(r.table_layouts.size(), 1u);
    EXPECT_EQ(entry_hex(r.table_layouts, 0),
              to_hex(hex("00 00  02 00  02 00 00 00  02 00 00 00  04 00 00 00"  // columns, rows, groups, cells
                         "00 00 00 00  01 00 00 00  02 00 00 00"               // runs 1, longest run 2
                         "00 00 00 00  01 00 00 00  D1 E1 C1 00"               // largest number, format 1, flags
                         "00 00 00 00  00 00 00 00")));                        // row group 0, twice

    ASSERT_EQ(r.instances.size(), 1u);
    // The text range 5 to 30 ends in 1E. The value 14 is 20, the start of the last row's first
    // cell. Inside the rows the starts lie 14 - 10 = 4 and 25 - 20 = 5 apart, and 5 is what the
    // instance keeps.
    EXPECT_EQ(to_hex(r.instances[0].data(), r.instances[0].size()),
              to_hex(hex("00 00 00 00  02 00 00 00  04 00 00 00  05 00 00 00  1E 00 00 00"  // layout 0, 2, 4, text
                         "14 00 00 00  05 00 00 00  00 00 00 00"  // first starts up to 20, distance 5, cell starts at 0
                         "00 00 00 00  00 00 00 00  00 00  00 00 00 00 00 00 00 00 00 00  00 00 00 00")));
    // Starts are kept per occurrence of a row group, as a two-byte cell count and four bytes per
    // start. The shared row group therefore still has two blocks of 2 + 2 * 4 = 10 bytes, with 10,
    // 14 and 20, 25.
    EXPECT_EQ(r.cell_starts, hex("02 00 0A 00 00 00 0E 00 00 00  02 00 14 00 00 00 19 00 00 00"));
    // The orders hold pool handles, and the first entry's handle is 4096 + 16 = 4112.
    EXPECT_EQ(r.row_group_order, (std::vector<std::uint32_t>{4112}));
    EXPECT_EQ(r.layout_order, (std::vector<std::uint32_t>{4112}));
    EXPECT_EQ(r.layout_count, 1u);
    EXPECT_EQ(r.row_group_count, 1u);
    EXPECT_EQ(r.level_count, 1u);
    // The row group counts formats 0 and 1 once, the layout its format 1.
    EXPECT_EQ(state.cell_format_uses, (std::vector<cells::FormatUse>{{1, 0}, {2, 0}}));
}

TEST(TablePass, TablesWithoutColumnsOrRowsAreNotLaidOut) {
    TableShape no_columns = two_by_two();
    no_columns.columns = 0;
    TableShape no_rows;
    no_rows.columns = 3;
    TableDocument d({no_columns, no_rows});
    // Nothing else of them is read: a first row outside the stream does not matter.
    qf::set_u32le(d.builder.tables.stream, 40, 0x7FFFFFF0);
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->instances.empty());
    EXPECT_EQ(result->table_layouts.size(), 0u);
    EXPECT_TRUE(result->cell_starts.empty());
    EXPECT_EQ(result->level_count, 0u);
    // The list still gets one item per cell format of the builder, with no uses, which keeps it in
    // step with the format table.
    EXPECT_EQ(state.cell_format_uses, (std::vector<cells::FormatUse>{{0, 0}, {0, 0}}));
}

TEST(TablePass, ATableWithoutAFirstRowHasAnEmptyLayout) {
    TableShape t = two_by_two();
    t.rows.clear();
    TableDocument d({t});
    // Offset 36 is the row count, while the first-row link stays unset. The layout counts the rows
    // actually walked, so it says 0 and not 4.
    qf::set_u32le(d.builder.tables.stream, 36, 4);  // rows counted, but none linked
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->table_layouts.size(), 1u);
    // Without row groups the layout is just its 40-byte head. The longest run is 1 even with 0
    // runs, and the table still keeps its format and gets an instance.
    EXPECT_EQ(entry_hex(result->table_layouts, 0),
              to_hex(hex("00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"  // counts, runs 0
                         "01 00 00 00  00 00 00 00  01 00 00 00  D1 E1 C1 00")));  // longest run 1, format 1
    ASSERT_EQ(result->instances.size(), 1u);
    EXPECT_EQ(qf::get_u32le(result->instances[0], cells::INSTANCE_GROUPS), 0u);
    EXPECT_TRUE(result->cell_starts.empty());
}

TEST(TablePass, IdenticalTablesShareTheirLayout) {
    TableDocument d({two_by_two(), two_by_two()});
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->layout_count, 1u);
    // A repeated table adds a use to its layout, unlike the repeated row in the 2 x 2 test, which
    // left its row group at one use.
    EXPECT_EQ(result->table_layouts.entries()[0].uses, 2);
    ASSERT_EQ(result->instances.size(), 2u);
    for (const auto& instance : result->instances) {
        EXPECT_EQ(qf::get_u32le(instance, cells::INSTANCE_LAYOUT), 0u);
        EXPECT_EQ(qf::get_u16le(instance, cells::INSTANCE_NUMBER), 0u);
    }
    // The second table's groups begin after the first's 20 bytes of cell starts.
    EXPECT_EQ(qf::get_u32le(result->instances[1], cells::INSTANCE_CELL_STARTS), 20u);
    // Its layout's format is counted once.
    EXPECT_EQ(state.cell_format_uses, (std::vector<cells::FormatUse>{{1, 0}, {2, 0}}));
}

TEST(TablePass, ThreeEqualRowsMakeOneRunOfThree) {
    TableShape t;
    t.rows = {{{0, 1}}, {{0, 2}}, {{0, 3}}};
    TableDocument d({t});
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->row_groups.size(), 1u);
    EXPECT_EQ(result->row_groups.entries()[0].uses, 1);
    const auto layout = qf::as_bytes(result->table_layouts.entries()[0].bytes);
    // The head of 40 bytes is followed by a four-byte number per row group, repeats included: 40 +
    // 3 * 4 = 52.
    ASSERT_EQ(layout.size(), 52u);
    EXPECT_EQ(qf::get_u32le(layout, 8), 3u);   // row groups
    EXPECT_EQ(qf::get_u32le(layout, 20), 1u);  // runs
    EXPECT_EQ(qf::get_u32le(layout, 24), 3u);  // longest run
    EXPECT_EQ(to_hex(layout.data() + 40, 12), "00 00 00 00 00 00 00 00 00 00 00 00");
}

TEST(TablePass, RowSpansBindRowsIntoOneGroup) {
    TableShape t;
    t.columns = 2;
    // The last value marks a place covered by a span from above. It takes part in the row but
    // makes no cell.
    TableCell covered{0, 0, 0, 1, 1, true};
    // The span of 3 in column 0 reaches the last row, so the group cannot end earlier. It has 2 +
    // 1 + 1 = 4 cells, as covered places are not counted.
    t.rows = {{{0, 10, 0, 1, 3}, {1, 12}}, {covered, {1, 20}}, {covered, {1, 30}}};
    TableDocument d({t});
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->row_groups.size(), 1u);
    EXPECT_EQ(entry_hex(result->row_groups, 0),
              to_hex(hex("00 00  04 00  03 00  00 00  00 00  01 00  02 00  01 00  03 00  00 00"
                         "00 00 00 00  00 00  00 00  01 00 03 00"    // the spanning cell
                         "00 00 00 00  01 00  00 00  01 00 01 00"
                         "00 00 00 00  01 00  01 00  01 00 01 00"    // rows 2 and 3: row offsets 1 and 2
                         "00 00 00 00  01 00  02 00  01 00 01 00")));
    EXPECT_EQ(result->cell_starts, hex("04 00  0A 00 00 00  0C 00 00 00  14 00 00 00  1E 00 00 00"));
    // The distance from the first cell: 30 - 10.
    EXPECT_EQ(qf::get_u32le(result->instances[0], cells::INSTANCE_DISTANCE), 20u);
}

TEST(TablePass, ARowOfSkippedPlacesShortensTheSpansOverIt) {
    TableShape t;
    t.columns = 2;
    TableCell covered{0, 0, 0, 1, 1, true};
    // The second row has just the covered place and so yields no cell. The third row lies past the
    // span of 2 and opens a group of its own.
    t.rows = {{{0, 10, 0, 1, 2}, {1, 12}}, {covered}, {{0, 30}}};
    TableDocument d({t});
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->row_groups.size(), 2u);
    // The first group keeps one row; its spanning cell loses the row it covered, its largest
    // row span stays 2.
    EXPECT_EQ(entry_hex(result->row_groups, 0),
              to_hex(hex("00 00  02 00  01 00  00 00  00 00  01 00  00 00  01 00  02 00  00 00"
                         "00 00 00 00  00 00  00 00  01 00 01 00"
                         "00 00 00 00  01 00  00 00  01 00 01 00")));
    // The row of skipped places does not count: the next group starts at row offset 0.
    EXPECT_EQ(entry_hex(result->row_groups, 1),
              to_hex(hex("00 00  01 00  01 00  00 00  00 00  00 00  00 00  01 00  01 00  00 00"
                         "00 00 00 00  00 00  00 00  01 00 01 00")));
    EXPECT_EQ(result->cell_starts, hex("02 00  0A 00 00 00  0C 00 00 00  01 00  1E 00 00 00"));
    const auto layout = qf::as_bytes(result->table_layouts.entries()[0].bytes);
    EXPECT_EQ(qf::get_u32le(layout, 4), 2u);  // rows
}

TEST(TablePass, AGroupOfSkippedPlacesOnlyLeavesNoTrace) {
    TableShape t;
    // The first row has no cells, so it may leave neither a row group nor a block with count 0 in
    // the cell starts.
    t.rows = {{{0, 0, 0, 1, 1, true}}, {{0, 7}}};
    TableDocument d({t});
    cells::WriterState state;
    const auto result = pass(d, state);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->row_groups.size(), 1u);
    EXPECT_EQ(result->cell_starts, hex("01 00  07 00 00 00"));
}

TEST(TablePass, InstanceLevelsKindsAndValues) {
    struct Case {
        const char* name;
        std::uint16_t depth;
        std::uint32_t end;
        std::uint32_t a, b;
        std::uint8_t kind_bit;
        std::uint16_t level;
        std::uint8_t kind;
    };
    // An end keeps the depth as the level and gives kind 0, even with kind_bit set. Without an end
    // the level is one less than the depth, but not below 0, and kind_bit picks kind 1 or 2.
    const std::vector<Case> cases = {
        {"depth 2 with an end", 2, 9, 4, 4, 1, 2, 0},
        {"depth 2 without an end", 2, 0, 4, 5, 0, 1, 1},
        {"depth 0 without an end", 0, 0, 4, 5, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableShape t;
        t.depth = c.depth;
        t.end = c.end;
        t.a = c.a;
        t.b = c.b;
        t.flags[3] = c.kind_bit;
        t.rows = {{{0, 1}}};
        TableDocument d({t});
        cells::WriterState state;
        const auto result = pass(d, state);
        ASSERT_TRUE(result.has_value());
        const auto& instance = result->instances.at(0);
        EXPECT_EQ(qf::get_u16le(instance, cells::INSTANCE_LEVEL), c.level);
        EXPECT_EQ(instance[cells::INSTANCE_KIND], c.kind);
        // Equal values are stored as two zeros, so 4 and 4 give 0 and 0, while 4 and 5 are kept.
        EXPECT_EQ(qf::get_u32le(instance, cells::INSTANCE_A), c.a == c.b ? 0 : c.a);
        EXPECT_EQ(qf::get_u32le(instance, cells::INSTANCE_B), c.a == c.b ? 0 : c.b);
        // Levels count from 0, so a single table at level 2 makes the count 3.
        EXPECT_EQ(result->level_count, c.level + 1u);
    }
}

TEST(TablePass, IgnoreTablesWalksNothing) {
    TableDocument d({two_by_two()});
    d.builder.tables.stream.clear();  // not even read
    cells::WriterState state;
    const auto result = pass(d, state, cells::IGNORE_TABLES);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->table_layouts.size(), 0u);
    EXPECT_EQ(result->row_groups.size(), 0u);
    EXPECT_TRUE(result->instances.empty());
    EXPECT_TRUE(result->layout_order.empty());
    // The use list is sized for the two formats even though the walk is skipped.
    EXPECT_EQ(state.cell_format_uses, (std::vector<cells::FormatUse>{{0, 0}, {0, 0}}));
}

TEST(TablePass, CellsOfOneGroupAreCountedTo65535) {
    struct Case {
        const char* name;
        std::vector<std::size_t> rows;  // cells per row, no spans: one group per row
        const char* result;
    };
    // A row group stores its cell count in two bytes, so 65535 is the limit for one group and not
    // for the table: 2 * 32768 = 65536 cells pass when they are split over two rows.
    const std::vector<Case> cases = {
        {"65535 in one row", {65535}, "ok"},
        {"65536 in one row", {65536}, "0x85160003"},
        {"65536 in two rows", {32768, 32768}, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableShape t;
        for (const std::size_t n : c.rows) {
            std::vector<TableCell> row(n);
            // For 65536 cells the highest column is 65535, so the cast loses nothing.
            for (std::size_t i = 0; i < n; ++i) row[i].column = static_cast<std::uint16_t>(i);
            t.rows.push_back(std::move(row));
        }
        TableDocument d({t});
        cells::WriterState state;
        EXPECT_EQ(error_of(pass(d, state)), c.result);
    }
}

TEST(TablePass, InconsistentStreams) {
    struct Case {
        const char* name;
        std::size_t at;  // a u32 of the stream overwritten
        std::uint32_t value;
        const char* result;
    };
    // The table at 0, the scratch row at 76, the first row at 100 with its cell at 124.
    const std::vector<Case> cases = {
        {"a row past the stream", 40, 150, "0xffffffff"},
        {"a negative row", 40, 0x80000000, "0xffffffff"},
        {"a cell past the stream", 108, 140, "0xffffffff"},
        {"a table leading back to itself", 0, 0, "0xffffffff"},
        {"a cell leading back to itself", 124, 124, "0xffffffff"},
        {"a cell format past the builder's", 128, 2, "0x80000000"},
        {"a table format past the builder's", 8, 7, "0x80000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableShape t;
        t.rows = {{{0, 1}}};
        TableDocument d({t});
        // The cases write to fixed offsets, so the size is checked first: 76 bytes for the table,
        // 24 each for the two rows and 20 for the cell make 144.
        ASSERT_EQ(d.builder.tables.stream.size(), 144u);
        // One field is broken per case. A cell at 140 starts inside the 144 bytes, but its 20
        // bytes do not fit. A table or cell linked to itself would be walked without end, so it
        // has to be refused. Bad links give 0xffffffff, while format numbers past the two added,
        // here 2 and 7, give 0x80000000.
        qf::set_u32le(d.builder.tables.stream, c.at, c.value);
        cells::WriterState state;
        EXPECT_EQ(error_of(pass(d, state)), c.result);
    }
}

}  // namespace
