#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/builder.hpp"
#include "support/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::test::hex;
using quorbel_format::as_bytes;
using quorbel_format::ByteView;
using quorbel_format::Bytes;
constexpr std::uint32_t NO_TABLE_KEY = b::NONE;

Bytes operator+(Bytes a, const Bytes& c) {
    a.insert(a.end(), c.begin(), c.end());
    return a;
}

// Each flush writes its own pending record under its own dirty bit.
TEST(TableFlush, WritesEachPendingRecordUnderItsBit) {
    b::DocumentBuilder builder;
    auto& t = builder.tables;
    t.stream = hex("aa bb cc dd");
    t.table.fill(0x11);
    t.cell_head.fill(0x22);
    t.row.fill(0x33);
    t.table_offset = 0;
    t.cell_head_offset = 2;
    t.row_offset = 4;

    // Nothing is dirty: nothing is written, even at offsets that are fine.
    EXPECT_EQ(builder.flush_table(), 0U);
    EXPECT_EQ(builder.flush_cell_head(), 0U);
    EXPECT_EQ(builder.flush_pending_row(), 0U);
    EXPECT_EQ(t.stream, hex("AA BB CC DD"));

    // The row (bit 4) goes at the end of the stream; the others stay pending.
    t.dirty = b::DIRTY_TABLE | b::DIRTY_CELL_HEAD | b::DIRTY_ROW | b::ITEM_OPEN;
    EXPECT_EQ(builder.flush_pending_row(), 0U);
    EXPECT_EQ(t.stream, hex("AA BB CC DD") + Bytes(24, 0x33));
    EXPECT_EQ(t.dirty, b::DIRTY_TABLE | b::DIRTY_CELL_HEAD | b::ITEM_OPEN);

    // The 16-byte record (bit 2) overwrites within the stream, which does not grow.
    EXPECT_EQ(builder.flush_cell_head(), 0U);
    EXPECT_EQ(t.stream, hex("AA BB") + Bytes(16, 0x22) + Bytes(10, 0x33));
    EXPECT_EQ(t.dirty, b::DIRTY_TABLE | b::ITEM_OPEN);

    // The 76-byte table (bit 1) at 0 grows the stream up to its end with its own bytes.
    EXPECT_EQ(builder.flush_table(), 0U);
    EXPECT_EQ(t.stream, Bytes(76, 0x11));
    EXPECT_EQ(t.dirty, b::ITEM_OPEN);

    // Clean now: a second flush writes nothing.
    t.table.fill(0x44);
    EXPECT_EQ(builder.flush_table(), 0U);
    EXPECT_EQ(t.stream, Bytes(76, 0x11));
}

// A negative offset (NONE among them) or one past the end answers 1, writes nothing and
// leaves the record pending.
TEST(TableFlush, RefusesOffsetsOutsideTheStream) {
    struct Case {
        const char* name;
        std::uint32_t offset;
    };
    for (const Case c : {Case{"none", b::NONE}, Case{"negative", 0x80000000}, Case{"past the end", 5}}) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        auto& t = builder.tables;
        t.stream = hex("01 02 03 04");
        t.table_offset = c.offset;
        t.cell_head_offset = c.offset;
        t.row_offset = c.offset;
        t.dirty = b::DIRTY_TABLE | b::DIRTY_CELL_HEAD | b::DIRTY_ROW;
        EXPECT_EQ(builder.flush_table(), 1U);
        EXPECT_EQ(builder.flush_cell_head(), 1U);
        EXPECT_EQ(builder.flush_pending_row(), 1U);
        EXPECT_EQ(t.stream, hex("01 02 03 04"));
        EXPECT_EQ(t.dirty, b::DIRTY_TABLE | b::DIRTY_CELL_HEAD | b::DIRTY_ROW);
    }
}

// ---- Cells and items ----

TEST(TableCells, WriteAtTheEndGrowsTheStreamPastItRefuses) {
    b::DocumentBuilder builder;
    builder.tables.stream = hex("01 02");
    b::CellRecord cell{};
    cell.fill(0x5A);
    EXPECT_EQ(builder.write_cell(2, cell), 0u);
    EXPECT_EQ(builder.tables.stream, hex("01 02") + Bytes(20, 0x5A));
    EXPECT_EQ(builder.write_cell(23, cell), 1u);
    EXPECT_EQ(builder.write_cell(NO_TABLE_KEY, cell), 1u);
    EXPECT_EQ(builder.tables.stream.size(), 22u);
}

// An open item at offset 4 of a 16-byte stream, height 3; the pending table's height is 100.
b::DocumentBuilder with_open_item(std::uint16_t running) {
    b::DocumentBuilder builder;
    auto& t = builder.tables;
    t.stream = Bytes(16, 0);
    t.item = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 3, 0};
    t.item_offset = 4;
    t.dirty = b::ITEM_OPEN;
    t.running_height = running;
    t.remaining_height = 50;
    quorbel_format::set_u16le(t.table, 56, 100);
    return builder;
}

TEST(TableItems, CloseRaisesTheItemToTheRunningHeightAndAddsItToTheTable) {
    struct Case {
        const char* name;
        std::uint16_t running;
        std::uint16_t height;  // the item's, as closed
    };
    for (const Case c : {Case{"item higher than the running height", 2, 3}, Case{"running height higher", 7, 7}}) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder = with_open_item(c.running);
        auto& t = builder.tables;
        EXPECT_EQ(builder.close_table_item(4), 0u);
        EXPECT_EQ(t.stream, Bytes(4, 0) + hex("01 02 03 04 05 06 07 08 09 00") + Bytes({static_cast<std::uint8_t>(c.height), 0}));
        EXPECT_EQ(quorbel_format::get_u16le(t.table, 56), 100 + c.height);
        EXPECT_EQ(t.remaining_height, 50 - c.running);
        EXPECT_EQ(t.dirty, b::DIRTY_TABLE);
        // No item is open any more.
        EXPECT_EQ(builder.close_table_item(4), b::E_NO_ITEM_OPEN);
    }
}

TEST(TableItems, CloseFailuresLeaveTheItemOpen) {
    {
        SCOPED_TRACE("another offset");
        b::DocumentBuilder builder = with_open_item(2);
        EXPECT_EQ(builder.close_table_item(8), b::E_OTHER_ITEM_OPEN);
        EXPECT_EQ(builder.tables.dirty, b::ITEM_OPEN);
        EXPECT_EQ(builder.tables.stream, Bytes(16, 0));
        EXPECT_EQ(quorbel_format::get_u16le(builder.tables.table, 56), 100);
        EXPECT_EQ(builder.close_table_item(4), 0u);
    }
    {
        SCOPED_TRACE("an item past the end of the stream");
        b::DocumentBuilder builder = with_open_item(2);
        builder.tables.item_offset = 17;
        EXPECT_EQ(builder.close_table_item(17), 0x8007000Bu);
        EXPECT_EQ(builder.tables.dirty & b::ITEM_OPEN, b::ITEM_OPEN);
        EXPECT_EQ(builder.tables.stream, Bytes(16, 0));
    }
    {
        SCOPED_TRACE("no item open");
        b::DocumentBuilder builder;
        EXPECT_EQ(builder.close_table_item(0), 0x8501000Au);
    }
}

// ---- Rows made in advance ----

// A stream with the table at 0 (76 bytes: 2 rows, 5 made in advance, no last row, rows chain
// to the record at 76) and a row record at 76 that leads nowhere yet; the table is pending.
b::DocumentBuilder with_table() {
    b::DocumentBuilder builder;
    auto& t = builder.tables;
    t.table.fill(0);
    quorbel_format::set_u32le(t.table, 36, 2);
    quorbel_format::set_u32le(t.table, 44, 76);
    quorbel_format::set_u32le(t.table, 48, 5);
    quorbel_format::set_u32le(t.table, 52, NO_TABLE_KEY);
    t.table_offset = 0;
    t.stream.assign(t.table.begin(), t.table.end());
    t.stream.resize(100, 0xEE);
    return builder;
}

b::CellRecord cell_template(std::uint16_t column, std::uint16_t span) {
    b::CellRecord cell{};
    quorbel_format::set_u32le(cell, 0, 0x11111111);
    quorbel_format::set_u32le(cell, 4, 5);
    quorbel_format::set_u16le(cell, 10, column);
    quorbel_format::set_u16le(cell, 12, span);
    quorbel_format::set_u16le(cell, 14, 1);
    quorbel_format::set_u32le(cell, 16, 0x40);
    return cell;
}

TEST(TableRows, ThreeRowsWithoutAKnownValue) {
    b::DocumentBuilder builder = with_table();
    auto& t = builder.tables;
    const auto added = builder.add_rows(0, cell_template(2, 3), 100, 3, 7, 0, 9);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(*added, 7u);

    // The record at 76 is the pending row now, leading to the first new row.
    EXPECT_EQ(t.row_offset, 76u);
    EXPECT_EQ(quorbel_format::get_u32le(t.row, 0), 100u);
    EXPECT_EQ(t.dirty, b::DIRTY_ROW | b::DIRTY_TABLE);
    // The table counts three more rows; its last row is 100 + 88.
    EXPECT_EQ(quorbel_format::get_u32le(t.table, 36), 5u);
    EXPECT_EQ(quorbel_format::get_u32le(t.table, 48), 8u);
    EXPECT_EQ(quorbel_format::get_u32le(t.table, 52), 188u);

    const Bytes cell = hex("FF FF FF FF  05 00 00 00  00 00  02 00  03 00  01 00  40 00 00 00");
    ASSERT_EQ(t.stream.size(), 232u);
    EXPECT_EQ(Bytes(t.stream.begin() + 100, t.stream.end()),
              // row at 100: next 144, -1, its cell at 124, column + span 5, column 2, -1, value 0
              hex("90 00 00 00  FF FF FF FF  7C 00 00 00  05 00  02 00  FF FF FF FF  00 00 00 00") + cell +
                  // row at 144: next 188, cell at 168
                  hex("BC 00 00 00  FF FF FF FF  A8 00 00 00  05 00  02 00  FF FF FF FF  00 00 00 00") + cell +
                  // row at 188: the last, cell at 212
                  hex("FF FF FF FF  FF FF FF FF  D4 00 00 00  05 00  02 00  FF FF FF FF  00 00 00 00") + cell);
    EXPECT_EQ(t.unknown_rows, (std::set<std::uint32_t>{100, 144, 188}));
    EXPECT_EQ(t.rows_end, 232u);
}

TEST(TableRows, AKnownValueAColumnZeroAndAChainToTheLastRow) {
    b::DocumentBuilder builder = with_table();
    auto& t = builder.tables;
    // The table has a last row now: the row at 76 stays as it is, the new row chains to 100.
    ASSERT_TRUE(builder.add_rows(0, cell_template(2, 3), 100, 1, 0, 0, 0));
    ASSERT_EQ(builder.flush_pending_row(), 0u);
    const auto added = builder.add_rows(0, cell_template(0, 2), 144, 1, 0, 1, 0xA1B2C3D4);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(t.row_offset, 100u);
    EXPECT_EQ(quorbel_format::get_u32le(t.row, 0), 144u);
    EXPECT_EQ(quorbel_format::get_u32le(t.table, 52), 144u);
    // column + span 2, 0xFFFE - span, the cell's own offset, the value
    EXPECT_EQ(Bytes(t.stream.begin() + 144, t.stream.begin() + 168),
              hex("FF FF FF FF  FF FF FF FF  A8 00 00 00  02 00  FC FF  A8 00 00 00  D4 C3 B2 A1"));
    EXPECT_EQ(t.unknown_rows, (std::set<std::uint32_t>{100}));
}

TEST(TableRows, Failures) {
    {
        SCOPED_TRACE("the chained row lies past the stream");
        b::DocumentBuilder builder = with_table();
        quorbel_format::set_u32le(builder.tables.table, 44, 90);
        const auto added = builder.add_rows(0, cell_template(1, 1), 100, 1, 0, 0, 0);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), 0xFFFFFFFFu);
    }
    {
        SCOPED_TRACE("the table lies past the stream");
        b::DocumentBuilder builder = with_table();
        const auto added = builder.add_rows(40, cell_template(1, 1), 100, 1, 0, 0, 0);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), 0xFFFFFFFFu);
    }
    {
        SCOPED_TRACE("the first row past the end");
        b::DocumentBuilder builder = with_table();
        const auto added = builder.add_rows(0, cell_template(1, 1), 101, 1, 0, 0, 0);
        ASSERT_FALSE(added.has_value());
        EXPECT_EQ(added.error(), 0x8007000Bu);
    }
}

// ---- Image maps ----

std::string table_text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

struct Area {
    std::uint32_t shape;
    std::vector<std::uint32_t> coordinates;
    std::optional<std::string_view> address = "a.htm";
    std::optional<std::string_view> fragment = std::nullopt;
};

std::uint32_t add(b::DocumentBuilder& builder, const Area& area) {
    std::optional<ByteView> address, fragment;
    if (area.address) address = as_bytes(*area.address);
    if (area.fragment) fragment = as_bytes(*area.fragment);
    return builder.add_map_area(area.shape, address, fragment, area.coordinates);
}

TEST(ImageMaps, CoordinatesAnAreaKeeps) {
    struct Case {
        const char* name;
        Area area;
        std::optional<std::vector<std::uint32_t>> kept;  // none: ignored
    };
    const std::vector<Case> cases = {
        {"default keeps none", {0, {1, 2, 3}}, std::vector<std::uint32_t>{}},
        {"rectangle of 3", {1, {1, 2, 3}}, std::nullopt},
        {"rectangle of 5 keeps 4", {1, {1, 2, 3, 4, 5}}, std::vector<std::uint32_t>{1, 2, 3, 4}},
        {"circle of 2", {2, {1, 2}}, std::nullopt},
        {"circle of 3", {2, {1, 2, 3}}, std::vector<std::uint32_t>{1, 2, 3}},
        {"circle of 5 keeps 4", {2, {1, 2, 3, 4, 5}}, std::vector<std::uint32_t>{1, 2, 3, 4}},
        {"polygon of 5", {3, {0, 0, 10, 0, 10}}, std::nullopt},
        {"polygon of 7 loses its odd one", {3, {0, 0, 10, 0, 10, 10, 4}}, std::vector<std::uint32_t>{0, 0, 10, 0, 10, 10}},
        {"closing point dropped", {3, {0, 0, 10, 0, 10, 10, 0, 0}}, std::vector<std::uint32_t>{0, 0, 10, 0, 10, 10}},
        {"closing point of 6 given", {3, {0, 0, 10, 0, 0, 0}}, std::nullopt},
        {"closing point after an odd one", {3, {0, 0, 10, 0, 10, 10, 0, 0, 9}}, std::vector<std::uint32_t>{0, 0, 10, 0, 10, 10}},
        {"shape 4", {4, {1, 2, 3, 4}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        builder.pending_map.emplace();
        EXPECT_EQ(add(builder, c.area), 0u);
        if (!c.kept) {
            EXPECT_TRUE(builder.pending_map->areas.empty());
            continue;
        }
        ASSERT_EQ(builder.pending_map->areas.size(), 1u);
        EXPECT_EQ(builder.pending_map->areas[0].coordinates, *c.kept);
    }
}

TEST(ImageMaps, AddressAndFragmentAndNoPendingMap) {
    b::DocumentBuilder builder;
    // Ignored areas answer 0 even without a map; kept ones -1.
    EXPECT_EQ(add(builder, {1, {1, 2, 3}}), 0u);
    EXPECT_EQ(add(builder, {1, {1, 2, 3, 4}}), NO_TABLE_KEY);

    builder.pending_map.emplace();
    EXPECT_EQ(add(builder, {0, {}, "a.htm", "top"}), 0u);
    EXPECT_EQ(add(builder, {0, {}, std::nullopt, "top"}), 0u);
    const auto& areas = builder.pending_map->areas;
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(table_text_of(areas[0].address), "a.htm");
    EXPECT_EQ(table_text_of(areas[0].fragment), "top");
    EXPECT_EQ(areas[0].spec, NO_TABLE_KEY);
    // Without an address the fragment is not kept.
    EXPECT_TRUE(areas[1].address.empty());
    EXPECT_TRUE(areas[1].fragment.empty());
}

// A builder on page a.htm with a map-name list of two names, "one" and "two".
b::DocumentBuilder on_page_with_map_names() {
    b::DocumentBuilder builder;
    quorbel::test::register_target(builder, "a.htm");
    EXPECT_EQ(builder.begin_page(as_bytes("a.htm"), 0), 0u);
    b::NameList names;
    names.entries.push_back({quorbel::test::bytes_of("one"), NO_TABLE_KEY});
    names.entries.push_back({quorbel::test::bytes_of("two"), NO_TABLE_KEY});
    builder.name_lists.push_back(std::move(names));
    builder.page.map_name_list = 1;
    builder.page.map_count = 2;
    return builder;
}

void make_map(b::DocumentBuilder& builder, std::uint32_t name, const std::vector<Area>& areas) {
    builder.pending_map = b::PendingMap{{}, name};
    for (const Area& area : areas) EXPECT_EQ(add(builder, area), 0u);
    EXPECT_EQ(builder.end_map(), 0u);
    EXPECT_FALSE(builder.pending_map.has_value());
}

TEST(ImageMaps, AKeptMapAreaLinksItsKeyAndTheNextKey) {
    b::DocumentBuilder builder = on_page_with_map_names();
    // An open link of the page is set aside and comes back.
    ASSERT_EQ(builder.begin_link(as_bytes("a.htm"), true, std::nullopt, NO_TABLE_KEY), 0u);
    const b::OpenLink open = builder.link;

    make_map(builder, 0, {{1, {0, 0, 5, 5}, "a.htm"}, {0, {}, std::nullopt}});
    ASSERT_EQ(builder.maps.size(), 1u);
    EXPECT_EQ(builder.maps[0].key, 0u);
    EXPECT_EQ(builder.maps[0].use_count, 0u);
    // The area without address or fragment has no link.
    EXPECT_EQ(builder.maps[0].links, (std::vector<std::uint32_t>{0, NO_TABLE_KEY}));
    ASSERT_EQ(builder.links.size(), 1u);
    const b::LinkEntry& link = builder.links[0];
    EXPECT_EQ(link.target, 0u);
    EXPECT_EQ(link.fragment, NO_TABLE_KEY);
    EXPECT_EQ(link.page, NO_TABLE_KEY);
    EXPECT_EQ(link.start, 0u);
    EXPECT_EQ(link.end, 0x60000u);
    EXPECT_EQ(link.destination, NO_TABLE_KEY);
    EXPECT_EQ(builder.link_total, 28u);
    EXPECT_EQ(builder.link, open);
    EXPECT_EQ(builder.name_lists[0].entries[0].value, 0u);

    // 16 + 4 x 2 areas + (20 + 4 x 4 + 5) + (20 + 0): the next key is 85.
    make_map(builder, 1, {{2, {1, 2, 3}, "", "top"}});
    ASSERT_EQ(builder.maps.size(), 2u);
    EXPECT_EQ(builder.maps[1].key, 85u);
    EXPECT_EQ(builder.name_lists[0].entries[1].value, 85u);
    // An empty address with a fragment leads into the open page, the area's number in the end.
    ASSERT_EQ(builder.links.size(), 2u);
    EXPECT_EQ(builder.links[1].target, 0u);
    EXPECT_NE(builder.links[1].fragment, NO_TABLE_KEY);
    EXPECT_EQ(builder.links[1].previous, 0u);
    EXPECT_EQ(builder.links[1].start, 85u);
    EXPECT_EQ(builder.links[1].end, 0x60000u);
    EXPECT_EQ(builder.maps[1].links, (std::vector<std::uint32_t>{28}));
}

TEST(ImageMaps, TheKeyAfterOneRectangleIs61) {
    b::DocumentBuilder builder = on_page_with_map_names();
    make_map(builder, 0, {{1, {1, 2, 3, 4}, "a.htm"}});
    make_map(builder, 1, {{1, {1, 2, 3, 5}, "a.htm"}});
    ASSERT_EQ(builder.maps.size(), 2u);
    EXPECT_EQ(builder.maps[1].key, 61u);
}

TEST(ImageMaps, EqualMapsAreKeptOnceAndLinkedOnce) {
    b::DocumentBuilder builder = on_page_with_map_names();
    const std::vector<Area> areas = {{1, {1, 2, 3, 4}, "a.htm", "x"}, {2, {5, 5, 2}, "b.htm"}};
    make_map(builder, 0, areas);
    builder.end_page();
    quorbel::test::register_target(builder, "c.htm");
    ASSERT_EQ(builder.begin_page(as_bytes("c.htm"), 0), 0u);
    builder.page.map_name_list = 1;
    make_map(builder, 1, areas);
    EXPECT_EQ(builder.maps.size(), 1u);
    EXPECT_EQ(builder.links.size(), 2u);
    EXPECT_EQ(builder.name_lists[0].entries[1].value, 0u);

    // Another fragment makes another map; a map without areas is dropped.
    make_map(builder, 1, {{1, {1, 2, 3, 4}, "a.htm", "y"}, {2, {5, 5, 2}, "b.htm"}});
    make_map(builder, 0, {{1, {1, 2, 3}, "a.htm"}});
    EXPECT_EQ(builder.maps.size(), 2u);
    EXPECT_EQ(builder.links.size(), 4u);
}

TEST(ImageMaps, AMapIsSharedOnlyWithOneOfTheSameAreas) {
    // Each case's map against a kept map of one rectangle 1,2,3,4 to a.htm#xy: only the same
    // areas share its key, whatever the bytes of their fields would make run together.
    struct Case {
        const char* name;
        std::vector<Area> areas;
        bool shared;
    };
    const std::vector<Case> cases = {
        {"the same", {{1, {1, 2, 3, 4}, "a.htm", "xy"}}, true},
        {"address and fragment cut elsewhere", {{1, {1, 2, 3, 4}, "a.htmx", "y"}}, false},
        {"another shape", {{2, {1, 2, 3, 4}, "a.htm", "xy"}}, false},
        {"another coordinate", {{1, {1, 2, 3, 5}, "a.htm", "xy"}}, false},
        {"an area more", {{1, {1, 2, 3, 4}, "a.htm", "xy"}, {0, {}, "a.htm"}}, false},
        {"no fragment", {{1, {1, 2, 3, 4}, "a.htm"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder = on_page_with_map_names();
        make_map(builder, 0, {{1, {1, 2, 3, 4}, "a.htm", "xy"}});
        make_map(builder, 1, c.areas);
        EXPECT_EQ(builder.maps.size(), c.shared ? 1u : 2u);
        EXPECT_EQ(builder.name_lists[0].entries[1].value, c.shared ? 0u : builder.maps.back().key);
    }
    // A map equal to the first of several kept ones takes its key.
    b::DocumentBuilder builder = on_page_with_map_names();
    make_map(builder, 0, {{1, {1, 2, 3, 4}, "a.htm"}});
    make_map(builder, 0, {{1, {5, 6, 7, 8}, "a.htm"}});
    make_map(builder, 1, {{1, {1, 2, 3, 4}, "a.htm"}});
    EXPECT_EQ(builder.maps.size(), 2u);
    EXPECT_EQ(builder.name_lists[0].entries[1].value, 0u);
}

TEST(ImageMaps, AreaLinksAreCutAt2048Bytes) {
    b::DocumentBuilder builder = on_page_with_map_names();
    const std::string address = "b" + std::string(2046, 'x') + "c";  // 2048 bytes, and more
    const std::string longer = address + "dd";
    make_map(builder, 0, {{0, {}, longer, "frag"}, {0, {}, "e.htm", std::string(2048, 'f')}});
    ASSERT_EQ(builder.links.size(), 2u);
    // The address loses its last two bytes and the fragment all of it.
    EXPECT_EQ(builder.targets.size(), 3u);
    EXPECT_EQ(table_text_of(builder.target_names[builder.links[0].target]), address);
    EXPECT_EQ(builder.links[0].fragment, NO_TABLE_KEY);
    const auto fragment = builder.records.read(builder.links[1].fragment);
    ASSERT_TRUE(fragment.has_value());
    EXPECT_EQ(fragment->size(), 2048u - 5u);
}

TEST(ImageMaps, ALinkFailureEndsTheMapAndRestoresTheOpenLink) {
    b::DocumentBuilder builder;  // no page open: an area leading into the page has no target
    builder.pending_map = b::PendingMap{{}, std::nullopt};
    ASSERT_EQ(add(builder, {0, {}, "", "top"}), 0u);
    const b::OpenLink open = builder.link;
    EXPECT_EQ(builder.end_map(), 0xFFFFFFFFu);
    EXPECT_TRUE(builder.maps.empty());
    EXPECT_FALSE(builder.pending_map.has_value());
    EXPECT_EQ(builder.link, open);
}

}  // namespace
