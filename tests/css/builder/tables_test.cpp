#include <gtest/gtest.h>

#include <cstdint>

#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "support/bytes.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel::test::hex;
using quorbel_format::Bytes;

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

}  // namespace
