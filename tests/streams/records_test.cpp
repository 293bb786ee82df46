/*
 * Checks how builder records are read and written: groups by handle, table records by stream
 * offset, cell formats by number. A table record is held in a pending copy, and a dirty flag says
 * whether that copy must go back to the stream before another record replaces it. Failures come
 * back as values, a DLL code or the refusal below, and the tests tell the two apart.
 */
#include "streams/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

#include "quorbel_format/error.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace s = quorbel::streams;
using quorbel_format::ConversionError;
using quorbel_format::DllCode;
using quorbel_format::PortRefusal;

const ConversionError RECORDS_REFUSAL =
    PortRefusal{"FUN_10022e30", "a builder slot met a case whose code is not established (css/builder)"};

TEST(StyleRecords, GroupsByHandle) {
    b::DocumentBuilder builder;
    ASSERT_EQ(builder.open_group(0), 1U);
    ASSERT_EQ(builder.open_group(2), 2U);
    const b::GroupRecord second = builder.groups.records[1];

    // Handles advance by 20 a record, so 20 names records[1], 10 falls inside a record, and 40 is
    // the end of the two opened groups.
    auto read = s::read_group(builder, 20);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, second);

    b::GroupRecord changed = second;
    changed.paragraph = 7;
    ASSERT_TRUE(s::write_group(builder, 20, changed));
    EXPECT_EQ(builder.groups.records[1], changed);

    struct Case {
        const char* name;
        std::uint32_t handle;
        ConversionError error;
    };
    const Case cases[] = {
        {"at the end", 40, DllCode{0x85010010}},
        {"past the end", 400, DllCode{0x85010010}},
        {"misaligned", 10, RECORDS_REFUSAL},
        {"none", b::NONE, RECORDS_REFUSAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s::read_group(builder, c.handle).error(), c.error);
        EXPECT_EQ(s::write_group(builder, c.handle, changed).error(), c.error);
    }
    // The refused writes carried paragraph 7; a zero here shows that handle 10 was not rounded
    // down to the first record.
    EXPECT_EQ(builder.groups.records[0].paragraph, 0U);
}

TEST(StyleRecords, PendingRecordsMadeCurrent) {
    b::DocumentBuilder builder;
    auto& t = builder.tables;
    t.stream.resize(40);
    std::iota(t.stream.begin(), t.stream.end(), std::uint8_t{0});
    t.cell_head.fill(0xEE);
    t.cell_head_offset = 0;
    t.dirty = b::DIRTY_CELL_HEAD;

    // Another offset: the pending record is written back, then the one at 16 is read.
    ASSERT_TRUE(s::load_cell_head(builder, 16));
    // The 0xEE copy went back to bytes 0 to 15. The new copy holds 16 to 31 because iota made each
    // stream byte equal to its offset.
    EXPECT_EQ(t.stream[0], 0xEE);
    EXPECT_EQ(t.stream[15], 0xEE);
    EXPECT_EQ(t.cell_head[0], 16);
    EXPECT_EQ(t.cell_head[15], 31);
    EXPECT_EQ(t.cell_head_offset, 16U);
    EXPECT_EQ(t.dirty, 0);

    // The same offset keeps the pending copy, changes and all.
    t.cell_head[0] = 0x55;
    ASSERT_TRUE(s::load_cell_head(builder, 16));
    EXPECT_EQ(t.cell_head[0], 0x55);

    // A record that does not lie wholly in the stream is refused.
    EXPECT_EQ(s::load_cell_head(builder, 30).error(), RECORDS_REFUSAL);
    EXPECT_EQ(s::load_row(builder, 20).error(), RECORDS_REFUSAL);
    EXPECT_EQ(s::load_table(builder, b::NONE - 3).error(), RECORDS_REFUSAL);

    // A pending record that cannot be written back answers 0x8007000B.
    t.row_offset = 100;
    // Asking for row 0 first needs the pending row written at 100, beyond the 40-byte stream.
    t.dirty = b::DIRTY_ROW;
    EXPECT_EQ(s::load_row(builder, 0).error(), ConversionError{DllCode{0x8007000B}});
    ASSERT_TRUE(s::load_cell_head(builder, 0));  // the row's failure is its own
}

TEST(StyleRecords, CellFormatsByNumber) {
    b::DocumentBuilder builder;
    b::CellFormat centred{};
    centred[35] = 0x30;
    ASSERT_EQ(builder.tables.cell_formats.intern(centred).index, 0U);

    // The none number gives a zeroed format, not an error; 1 is refused because the single
    // interned format has number 0.
    EXPECT_EQ(s::cell_format(builder, b::NONE), b::CellFormat{});
    EXPECT_EQ(s::cell_format(builder, 0), centred);
    EXPECT_EQ(s::cell_format(builder, 1).error(), RECORDS_REFUSAL);
}

}  // namespace
