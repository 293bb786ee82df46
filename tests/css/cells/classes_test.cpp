// Class records of tables, their packing and the instance table.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/cells/classes.hpp"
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

// The flag byte chooses how a list of numbers is stored: 0x02 stores one value when all are equal,
// 0x04 the plain list, neither bit the (value, length) pairs behind their count, and 0x08 makes
// the entries two bytes wide. 5 5 5 7 needs four bytes as pairs and four as a list, and the pairs
// win the tie; 1 2 3 would need six as pairs, so it stays a list with one byte of padding.
TEST(ValueList, FlagsAndBytes) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> values;
        std::uint32_t runs, longest, largest;
        std::uint8_t flags;
        const char* bytes;
    };
    const std::vector<Case> cases = {
        {"three equal: the single value", {9, 9, 9}, 1, 3, 9, 0x02, "00 09"},
        {"5 5 5 7: equal sizes take the pairs", {5, 5, 5, 7}, 2, 3, 7, 0x00, "00 02 05 03 07 01"},
        {"1 2 3: the plain list, padded", {1, 2, 3}, 3, 1, 3, 0x04, "01 02 03 00"},
        {"wide values: plain u16", {300, 300, 1}, 2, 2, 300, 0x0C, "01 2C 01 2C 00 01"},
        {"a run of 300: wide pairs", std::vector<std::uint32_t>(300, 2), 2, 300, 3, 0x08, ""},
        {"no values", {}, 0, 0, 0, 0x00, "00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint8_t flags = cells::value_list_flags(c.values.size(), c.runs, c.longest, c.largest);
        EXPECT_EQ(flags, c.flags);
        // An entry without expected bytes checks the flags alone; comparing bytes needs values
        // that really have the stated runs, as the list built below does.
        if (*c.bytes == 0) continue;
        qf::Bytes out;
        cells::put_value_list(out, flags, c.runs, c.values);
        EXPECT_EQ(to_hex(out), to_hex(hex(c.bytes)));
    }
    // 300 twos then a three: the run count of the record, then (2, 300) and (3, 1).
    std::vector<std::uint32_t> values(300, 2);
    values.push_back(3);
    qf::Bytes out;
    // Both values fit a byte but the run length 300 does not, and one such number widens values
    // and lengths alike: 300 comes out as 01 2C and the 3 as 00 03.
    cells::put_value_list(out, cells::value_list_flags(values.size(), 2, 300, 3), 2, values);
    EXPECT_EQ(to_hex(out), "00 02 00 02 01 2C 00 03 00 01");
}

// A row-group record as the table pass and the cell formats leave it.
struct Cell {
    std::uint32_t property;
    std::uint16_t column, row, span, row_span;
};
// Builds a header of 20 bytes and then 12 bytes for each cell, all little-endian. The cell count
// comes from the list, while the row count is taken as given and not compared with the cells'
// rows.
qf::Bytes row_group(std::uint16_t rows, const std::vector<Cell>& items) {
    qf::Bytes b(20, 0);
    qf::set_u16le(b, 2, static_cast<std::uint16_t>(items.size()));
    qf::set_u16le(b, 4, rows);
    std::uint16_t runs = 0, longest = 0, run = 0, column = 0, row = 0, span = 0, row_span = 0, largest = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Cell& c = items[i];
        // A run goes on while the property equals that of the cell before; properties 1 1 2 give 2
        // runs and a longest run of 2.
        run = i > 0 && c.property == items[i - 1].property ? static_cast<std::uint16_t>(run + 1) : 1;
        if (run == 1) ++runs;
        longest = std::max(longest, run);
        largest = std::max<std::uint16_t>(largest, static_cast<std::uint16_t>(c.property));
        column = std::max(column, c.column);
        row = std::max(row, c.row);
        span = std::max(span, c.span);
        row_span = std::max(row_span, c.row_span);
        qf::put_u32le(b, c.property);
        qf::put_u16le(b, c.column);
        qf::put_u16le(b, c.row);
        qf::put_u16le(b, c.span);
        qf::put_u16le(b, c.row_span);
    }
    // The sums and maxima are known only after the loop, so they are written over the zero bytes
    // that the header reserved at the start.
    for (const auto& [at, v] : {std::pair<std::size_t, std::uint16_t>{6, runs}, {8, longest}, {10, column},
                                {12, row}, {14, span}, {16, row_span}, {18, largest}}) {
        qf::set_u16le(b, at, v);
    }
    return b;
}

// A table-layout record after the renumbering: row-group numbers and the format's property.
qf::Bytes layout(std::uint16_t columns, std::uint32_t rows, std::uint32_t cells_count, std::uint32_t property,
                 std::array<std::uint8_t, 3> flags, const std::vector<std::uint32_t>& groups) {
    // Builds a header of 40 bytes followed by one little-endian u32 for each row group. Rows,
    // cells and columns are taken as given, so a case has to pass counts that agree with its group
    // list.
    qf::Bytes t(40, 0);
    qf::set_u16le(t, 2, columns);
    qf::set_u32le(t, 4, rows);
    qf::set_u32le(t, 8, static_cast<std::uint32_t>(groups.size()));
    qf::set_u32le(t, 12, cells_count);
    std::uint32_t runs = 0, longest = 0, run = 0, largest = 0;
    for (std::size_t j = 0; j < groups.size(); ++j) {
        run = j > 0 && groups[j] == groups[j - 1] ? run + 1 : 1;
        if (run == 1) ++runs;
        longest = std::max(longest, run);
        largest = std::max(largest, groups[j]);
        qf::put_u32le(t, groups[j]);
    }
    qf::set_u32le(t, 20, runs);
    // Without groups the loop leaves the longest run at 0, but the record then holds 1, while the
    // run count at 20 stays 0.
    qf::set_u32le(t, 24, std::max<std::uint32_t>(longest, 1));
    qf::set_u32le(t, 28, largest);
    qf::set_u32le(t, 32, property);
    t[36] = flags[0];
    t[37] = flags[1];
    t[38] = flags[2];
    return t;
}

// A table-pass result holding the records given, each once, numbered in the order given.
cells::TablePassResult pools(const std::vector<qf::Bytes>& layouts, const std::vector<qf::Bytes>& groups) {
    cells::TablePassResult r;
    for (const auto& t : layouts) r.layout_order.push_back(r.table_layouts.intern(t, 0));
    // The order list keeps the key that intern returns; a record's number is its place in that
    // list, not its place in the pool.
    for (const auto& g : groups) r.row_group_order.push_back(r.row_groups.intern(g, 0));
    return r;
}

TEST(TableClassRecords, TableLayoutsAndRowGroups) {
    struct Case {
        const char* name;
        qf::Bytes record;
        bool layout;  // class 0, else class 1
        const char* bytes;
    };
    // The input records are little-endian and the class records big-endian. In the first case 02
    // is the value-list flag for three equal groups, 02 11 22 are the layout bytes and 05 the
    // property; then come 2 columns, 3 rows, 3 groups and 6 cells as u16, and last the single
    // value 0. The wide case adds flag 0x01 and splits property 0x105 into 05 in its usual place
    // and 00 01 among the eight extra bytes.
    const std::vector<Case> cases = {
        {"a layout of three equal row groups", layout(2, 3, 6, 5, {2, 0x11, 0x22}, {0, 0, 0}), true,
         "0E 02 02 11 22 05  00 02 00 03 00 03 00 06  00 00"},
        {"a layout byte past 4 is 0; groups 5 5 5 7 in pairs", layout(1, 4, 4, 1, {5, 0, 0}, {5, 5, 5, 7}), true,
         "0E 00 00 00 00 01  00 01 00 04 00 04 00 04  00 02 05 03 07 01"},
        {"groups 1 2 3 in a plain list", layout(1, 3, 3, 1, {0, 0, 0}, {1, 2, 3}), true,
         "0E 04 00 00 00 01  00 01 00 03 00 03 00 03  01 02 03 00"},
        {"a format property past a byte: wide", layout(1, 1, 1, 0x105, {4, 0, 0}, {0}), true,
         "0E 03 04 00 00 05  00 01 00 01 00 01 00 01  00 01 00 00 00 00 00 00  00 00"},
        {"a table without row groups", layout(0, 0, 0, 0, {0, 0, 0}, {}), true,
         "0E 00 00 00 00 00  00 00 00 00 00 00 00 00  00 00"},
        {"a plain single row: no cell data", row_group(1, {{1, 0, 0, 1, 1}, {1, 1, 0, 1, 1}, {1, 2, 0, 1, 1}, {1, 3, 0, 1, 1}}),
         false, "04 12 04 01  00 01"},
        {"two rows: the cells' places as bytes", row_group(2, {{1, 0, 0, 1, 1}, {2, 0, 1, 1, 1}}), false,
         "04 04 02 02  01 02  00 00 01 01  00 01 01 01"},
        {"a column past a byte: the places as u16", row_group(1, {{3, 300, 0, 2, 1}}), false,
         "04 22 01 01  00 03  01 2C 00 00 00 02 00 01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case fills one pool and leaves the other empty, so exactly one class record is
        // expected.
        const cells::TablePassResult r = c.layout ? pools({c.record}, {}) : pools({}, {c.record});
        const auto records = c.layout ? cells::layout_class_records(r) : cells::group_class_records(r);
        ASSERT_TRUE(records.has_value()) << error_of(records);
        ASSERT_EQ(records->size(), 1u);
        EXPECT_EQ(to_hex(records->at(0)), to_hex(hex(c.bytes)));
    }
}

TEST(TableClassRecords, RecordsInNumberOrderAndTheirFaults) {
    cells::TablePassResult r = pools({}, {row_group(1, {{1, 0, 0, 1, 1}}), row_group(1, {{2, 0, 0, 1, 1}})});
    // Only the order is swapped and the pool stays as it was, so record 0 must now be the group
    // with property 2.
    std::swap(r.row_group_order[0], r.row_group_order[1]);
    const auto records = cells::group_class_records(r);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(to_hex(records->at(0)), "04 12 01 01 00 02");
    EXPECT_EQ(to_hex(records->at(1)), "04 12 01 01 00 01");

    // No interned record has this key. One bad key fails the whole call, though the two entries
    // before it are good.
    r.row_group_order.push_back(12345);
    EXPECT_EQ(error_of(cells::group_class_records(r)), "0xffffffff");
    qf::Bytes short_group = row_group(1, {{1, 0, 0, 1, 1}});
    // One cell makes 20 + 12 = 32 bytes; at 31 the record no longer has the size its cell count
    // asks for.
    short_group.pop_back();
    EXPECT_EQ(error_of(cells::group_class_records(pools({}, {short_group}))), "0xffffffff");
    qf::Bytes short_layout = layout(1, 2, 2, 0, {0, 0, 0}, {0, 0});
    short_layout.pop_back();
    EXPECT_EQ(error_of(cells::layout_class_records(pools({short_layout}, {}))), "0xffffffff");
    // One byte less than the header itself, so the length has to be checked before a header field
    // is read.
    EXPECT_EQ(error_of(cells::layout_class_records(pools({qf::Bytes(39, 0)}, {}))), "0xffffffff");
}

TEST(TableClassPacking, PiecesOfAtMost16384Bytes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> sizes;
        const char* index;  // the sealed index record's payload, or the error
    };
    // After the two leading bytes, the index lists the number of the first record in each piece
    // and closes with the record count. 10000 + 7000 passes 16384, so record 1 opens a new piece,
    // and 7000 + 9000 = 16000 fits there: 0, 1, 3. An empty list leaves a lone 0.
    const std::vector<Case> cases = {
        {"10000, 7000, 9000", {10000, 7000, 9000}, "02 01  00 00 00 01  00 03"},
        {"16384 fills a piece alone", {16384, 1}, "02 01  00 00 00 01  00 02"},
        {"16385 is too long", {10, 16385}, "0x85160007"},
        {"no records", {}, "02 01  00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qf::Bytes> records;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) records.emplace_back(c.sizes[i], static_cast<std::uint8_t>(i + 1));
        const auto sealed = cells::seal_class_records(1, records);
        const auto trace = cells::class_record_trace(1, records);
        // The trace has to refuse the same input with the same error, since the two results are
        // used together.
        if (!sealed) {
            EXPECT_EQ(error_of(sealed), c.index);
            EXPECT_EQ(error_of(trace), c.index);
            continue;
        }
        ASSERT_TRUE(trace.has_value());
        const qf::Bytes& index = sealed->at(0);
        // The first four bytes are the seal, so only the payload after them is compared.
        EXPECT_EQ(to_hex(qf::Bytes(index.begin() + 4, index.end())), to_hex(hex(c.index)));
        // The trace creates exactly the sealed records.
        qf::store::Store store;
        EXPECT_EQ(error_of(qf::store::check_trace(store, "FUN_100c4650", *trace, *sealed, 0)), "ok");
    }
}

TEST(TableClassPacking, GroupRecordsHoldTheirRecordsEnds) {
    const std::vector<qf::Bytes> records = {hex("0E 01"), hex("AA BB CC")};
    const auto sealed = cells::seal_class_records(0, records);
    ASSERT_TRUE(sealed.has_value());
    ASSERT_EQ(sealed->size(), 2u);
    // The ends add up over the record data: the first record ends at 2 and the second at 2 + 3 =
    // 5. The data then follows without gaps.
    const qf::Bytes payload = hex("06 00  00 00 00 02  00 00  00 02 00 05  0E 01 AA BB CC");
    EXPECT_EQ(sealed->at(1), qf::seal_record(0x08, payload));
    EXPECT_EQ(to_hex(sealed->at(1)).substr(0, 5), "04 08");
}

TEST(TableClassPacking, TracesAppendInOrder) {
    qf::store::Trace first{qf::store::Close{0}};
    cells::append_trace(first, qf::store::Trace{qf::store::Close{1}, qf::store::Close{2}});
    EXPECT_EQ(first, (qf::store::Trace{qf::store::Close{0}, qf::store::Close{1}, qf::store::Close{2}}));
}

// An instance at a level with a text range.
cells::InstanceRecord instance(std::uint16_t level, std::uint32_t start, std::uint32_t end) {
    // The fields not set here stay zero.
    cells::InstanceRecord r{};
    qf::set_u16le(r, cells::INSTANCE_LEVEL, level);
    qf::set_u32le(r, cells::INSTANCE_START, start);
    qf::set_u32le(r, cells::INSTANCE_END, end);
    return r;
}

TEST(InstanceTable, LevelsLeaveOutEmptyRanges) {
    cells::TablePassResult r;
    r.instances = {instance(0, 10, 50), instance(1, 20, 30), instance(0, 60, 60), instance(0, 70, 80)};
    r.level_count = 2;
    const auto levels = cells::instance_levels(r);
    ASSERT_TRUE(levels.has_value());
    // Each entry is start, length and instance number. The empty range 60 to 60 is dropped but
    // keeps its number 2, so the next instance is listed as 3.
    EXPECT_EQ(*levels, (std::vector<quorbel::sdoc::GroupLevel>{{{10, 40, 0}, {70, 10, 3}}, {{20, 10, 1}}}));
    EXPECT_EQ(cells::instance_ranges(r.instances),
              (std::vector<cells::TextRange>{{10, 50}, {20, 30}, {60, 60}, {70, 80}}));

    EXPECT_EQ(cells::instance_levels(cells::TablePassResult{})->size(), 0u);
    // 256 levels are the most that is accepted. The levels are counted from level_count, so those
    // without an instance still appear as empty lists.
    r.level_count = 257;
    EXPECT_EQ(error_of(cells::instance_levels(r)), "0x80000000");
    r.level_count = 256;
    EXPECT_EQ(cells::instance_levels(r)->size(), 256u);
}

}  // namespace
