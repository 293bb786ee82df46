// Cell layouts of table instances written into a record store, and the table-instance records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "css/cells/layouts.hpp"
#include "css/cells/tables.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"

namespace {

namespace cells = quorbel::css::cells;
namespace qf = quorbel_format;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

// A table instance as the table pass gives it: its text start, whether its values A and B are
// equal, the text starts of the cells of each row group, its layout number and kind.
struct Instance {
    std::uint32_t start = 0;
    bool equal = true;
    // Each group needs at least one cell, and none may start before the first, because tables_of
    // measures distances from that one.
    std::vector<std::vector<std::uint32_t>> groups;
    std::uint16_t number = 0;
};

struct Tables {
    std::vector<cells::InstanceRecord> instances;
    qf::Bytes cell_starts;
};

Tables tables_of(const std::vector<Instance>& list) {
    Tables t;
    for (const Instance& i : list) {
        cells::InstanceRecord r{};
        std::uint32_t cells_count = 0, first_starts = 0, distance = 0;
        // Notes where this instance's part of the shared buffer begins, before its groups are
        // added. A group is a 16-bit count and then 32-bit starts, so three cells take 14 bytes
        // and the next instance begins at 14.
        qf::set_u32le(r, cells::INSTANCE_CELL_STARTS, static_cast<std::uint32_t>(t.cell_starts.size()));
        for (const auto& g : i.groups) {
            qf::put_u16le(t.cell_starts, static_cast<std::uint16_t>(g.size()));
            for (const std::uint32_t s : g) qf::put_u32le(t.cell_starts, s);
            cells_count += static_cast<std::uint32_t>(g.size());
            // The largest first start among the groups is an absolute position; distance is the
            // furthest a cell lies from the first cell of its own group. For {200, 210} and {300}
            // these are 300 and 10.
            first_starts = std::max(first_starts, g.front());
            for (const std::uint32_t s : g) distance = std::max(distance, s - g.front());
        }
        qf::set_u32le(r, cells::INSTANCE_GROUPS, static_cast<std::uint32_t>(i.groups.size()));
        qf::set_u32le(r, cells::INSTANCE_CELLS, cells_count);
        qf::set_u32le(r, cells::INSTANCE_START, i.start);
        qf::set_u32le(r, cells::INSTANCE_END, i.start + 1);
        qf::set_u32le(r, cells::INSTANCE_FIRST_STARTS, first_starts);
        qf::set_u32le(r, cells::INSTANCE_DISTANCE, distance);
        // The record starts zeroed, so equal values need no write: A and B are both 0. Unequal
        // ones get 1 and 2, with kind 1.
        if (!i.equal) {
            qf::set_u32le(r, cells::INSTANCE_A, 1);
            qf::set_u32le(r, cells::INSTANCE_B, 2);
            r[cells::INSTANCE_KIND] = 1;
        }
        qf::set_u32le(r, cells::INSTANCE_LAYOUT, i.number);
        qf::set_u16le(r, cells::INSTANCE_NUMBER, i.number);
        t.instances.push_back(r);
    }
    return t;
}

struct Written {
    qf::ConvResult<quorbel::sdoc::CellLayoutRecords> records;
    std::vector<cells::InstanceRecord> instances;
};

Written write(const std::vector<Instance>& list, qf::store::Store& store, std::uint16_t next) {
    Tables t = tables_of(list);
    cells::CellLayouts writer(std::move(t.instances), std::move(t.cell_starts));
    // Must run before instances() is read, because write fills in the layout fields of the
    // instances that the writer holds.
    auto records = writer.write(store, next);
    return {std::move(records), writer.instances()};
}

Written write(const std::vector<Instance>& list) {
    qf::store::Store store;
    return write(list, store, 0);
}

// A sealed cell-layout record of a payload.
std::string layout_record(const qf::Bytes& payload) { return to_hex(qf::seal_record(0x09, payload)); }

// The layout fields of an instance: record, offset or start records, first cell record, cell
// records, flags.
std::string fields(const cells::InstanceRecord& r) {
    // Nine bytes: four 16-bit values, low byte first, and one flag byte. An offset shown as 24 0E
    // is therefore 0x0E24, or 3620.
    return to_hex(r.data() + cells::INSTANCE_RECORD, 9);
}

TEST(CellLayouts, SmallInstancesShareOneRecordAtEvenOffsets) {
    const auto w = write({
        {100, true, {{100, 101, 103}}},      // no row-group start; offsets 1 and 3
        {150, false, {{200, 210}, {300}}},   // starts 50 and 150 in 16 bits; offset 10, padded
        {400, true, {{400}}},                // nothing, at an even place
    });
    ASSERT_TRUE(w.records.has_value()) << error_of(w.records);
    ASSERT_EQ(w.records->cell_layouts.size(), 1u);
    // The first instance writes 101 - 100 and 103 - 100 as bytes; the first cell of a group needs
    // none. The second writes its starts as 00 32 and 00 96, high byte first, then 210 - 200 as 0A
    // and a zero to make the length even. Counting from 4, past the record header, the instances
    // lie at 4, 6 and 12.
    EXPECT_EQ(to_hex(w.records->cell_layouts[0]), layout_record(hex("01 03  00 32 00 96 0A 00")));
    EXPECT_EQ(fields(w.instances[0]), "00 00 04 00 00 00 00 00 03");
    EXPECT_EQ(fields(w.instances[1]), "00 00 06 00 00 00 00 00 03");
    EXPECT_EQ(fields(w.instances[2]), "00 00 0C 00 00 00 00 00 03");
    // The second instance has values A and B: its layout kind makes it wide.
    ASSERT_EQ(w.records->table_instances.size(), 1u);
    // The header ends with the first number 0, the last number 2 and 0x12, the 18 bytes of three
    // 6-byte entries, after which the extensions start. An entry holds flags, the low byte of the
    // layout number, the record and the offset. The wide one has 0x10 added to its flags and an
    // extension at the end.
    EXPECT_EQ(to_hex(w.records->table_instances[0]),
              to_hex(qf::seal_record(0x05, hex("06 01 00 00 00 02 00 12"
                                               "03 00 00 00 00 04  13 00 00 00 00 06  03 00 00 00 00 0C"
                                               "01 00 00 00 00 00"))));
}

TEST(CellLayouts, NarrowestWidths) {
    struct Case {
        const char* name;
        Instance instance;
        const char* payload;
        std::uint8_t flags;
    };
    // The flags show the widths: 1 for 16-bit row-group starts, 2 for byte offsets, 4 for 16-bit
    // offsets, and neither 2 nor 4 for 32-bit cells. Cells 70000 apart store the absolute start,
    // 71000 or 0x11558, and not the distance.
    const std::vector<Case> cases = {
        {"cells 255 apart: a byte", {1000, true, {{1000, 1255}}}, "FF 00", 0x03},
        {"cells 300 apart: 16 bits", {1000, true, {{1000, 1300}}}, "01 2C", 0x05},
        {"cells 70000 apart: their 32-bit starts", {1000, true, {{1000, 71000}}}, "00 01 15 58", 0x01},
        {"a group 0x10000 past the start: a 32-bit start", {0, false, {{0x20000}}}, "00 02 00 00", 0x02},
        {"a group 0xFFFF past the start: 16 bits", {0, false, {{0xFFFF}}}, "FF FF", 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto w = write({c.instance});
        ASSERT_TRUE(w.records.has_value()) << error_of(w.records);
        ASSERT_EQ(w.records->cell_layouts.size(), 1u);
        EXPECT_EQ(to_hex(w.records->cell_layouts[0]), layout_record(hex(c.payload)));
        EXPECT_EQ(w.instances[0][cells::INSTANCE_FLAGS], c.flags);
    }
}

TEST(CellLayouts, ALargeInstanceHasRecordsOfItsOwn) {
    std::vector<std::uint32_t> big;
    // Offsets stay below 200 and fit a byte, so the size of this instance comes from its number of
    // cells.
    for (std::uint32_t i = 0; i < 20000; ++i) big.push_back(10 + i % 200);
    qf::store::Store store;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.create(8).has_value());  // records 0-2 come first
    const auto w = write({{0, true, {{0, 1}}}, {10, false, {big}}, {30000, true, {{30000, 30002}}}}, store, 3);
    ASSERT_TRUE(w.records.has_value()) << error_of(w.records);

    // Record 3: the first instance, closed before the large one. Record 4: its one row-group
    // start. Records 5 and 6: its 19999 cell offsets, 16384 a record; record 6 stays open for
    // the third instance at 3620 (3615 offsets and a pad byte past the header).
    const auto& records = w.records->cell_layouts;
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(to_hex(records[0]), layout_record(hex("01 00")));
    EXPECT_EQ(to_hex(records[1]), layout_record(hex("00 00")));
    qf::Bytes full, rest;
    for (std::uint32_t i = 1; i <= 16384; ++i) full.push_back(static_cast<std::uint8_t>(i % 200));
    for (std::uint32_t i = 16385; i < 20000; ++i) rest.push_back(static_cast<std::uint8_t>(i % 200));
    rest.push_back(0);
    rest.insert(rest.end(), {0x02, 0x00});
    EXPECT_EQ(records[2], qf::seal_record(0x09, full));
    EXPECT_EQ(records[3], qf::seal_record(0x09, rest));
    EXPECT_EQ(store.record_count(), 7u);
    EXPECT_EQ(store.record_bytes(6), records[3]);

    EXPECT_EQ(fields(w.instances[0]), "03 00 04 00 00 00 00 00 03");
    // Here the second value is a count, one record of row-group starts, and not an offset. Then
    // come first cell record 5, two cell records, and flags 3 with 8 added for an instance with
    // its own records.
    EXPECT_EQ(fields(w.instances[1]), "04 00 01 00 05 00 02 00 0B");
    EXPECT_EQ(fields(w.instances[2]), "06 00 24 0E 00 00 00 00 03");
    EXPECT_EQ(to_hex(w.records->table_instances[0]),
              to_hex(qf::seal_record(0x05, hex("06 01 00 00 00 02 00 12"
                                               "03 00 00 03 00 04  1B 00 00 04 00 01  03 00 00 06 0E 24"
                                               "01 00 00 05 00 02"))));
}

TEST(CellLayouts, InstanceRecordsOf512AndWideNumbers) {
    // 1100 instances fill two records of 512 and leave 76 for the third. Number 300 does not fit
    // the one byte of an entry, so that instance alone becomes wide.
    std::vector<Instance> list(1100, Instance{5, true, {{5}}});
    list[1].number = 300;
    const auto w = write(list);
    ASSERT_TRUE(w.records.has_value()) << error_of(w.records);
    const auto& t = w.records->table_instances;
    ASSERT_EQ(t.size(), 3u);
    // Each byte takes three characters, so position 12 is byte 4, just past the sealed header, and
    // 23 characters cover the eight bytes that hold the first number, the last number and the
    // length of the entries.
    EXPECT_EQ(to_hex(t[0]).substr(12, 23), "06 01 00 00 01 FF 0C 00");  // the extensions follow at 6 x 512
    EXPECT_EQ(to_hex(t[1]).substr(12, 23), "06 01 02 00 03 FF 0C 00");
    EXPECT_EQ(to_hex(t[2]).substr(12, 23), "06 01 04 00 04 4B 01 C8");
    EXPECT_EQ(t[0].size(), 4u + 8 + 6 * 512 + 6);
    EXPECT_EQ(t[2].size(), 4u + 8 + 6 * 76);
    // Layout 300: 0x2C in its entry, 0x01 in its extension.
    EXPECT_EQ(to_hex(qf::Bytes(t[0].begin() + 18, t[0].begin() + 24)), "13 2C 00 00 00 04");
    EXPECT_EQ(to_hex(qf::Bytes(t[0].end() - 6, t[0].end())), "00 01 00 00 00 00");
}

TEST(CellLayouts, Failures) {
    {
        SCOPED_TRACE("cell starts too short for the groups");
        Tables t = tables_of({{0, true, {{0, 1}}}, {5, true, {{5, 6}}}});
        // Leaves three bytes for the last cell start while its group still counts two cells.
        t.cell_starts.resize(t.cell_starts.size() - 1);
        cells::CellLayouts writer(std::move(t.instances), std::move(t.cell_starts));
        qf::store::Store store;
        EXPECT_EQ(error_of(writer.write(store, 0)), "0xffffffff");
    }
    {
        SCOPED_TRACE("a record number other than the one expected");
        qf::store::Store store;
        // A fresh store hands out number 0, but the call expects 1.
        EXPECT_EQ(error_of(write({{0, true, {{0, 1}}}}, store, 1).records), "0x80000000");
    }
    {
        SCOPED_TRACE("no instance: no record");
        const auto w = write({});
        ASSERT_TRUE(w.records.has_value());
        EXPECT_TRUE(w.records->cell_layouts.empty());
        EXPECT_TRUE(w.records->table_instances.empty());
    }
}

}  // namespace
