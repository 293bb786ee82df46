#include "conv/walk_state.hpp"

#include <gtest/gtest.h>

namespace {

// A page walk starts with no table, cell, saved group or last cell group, and with a line
// feed as the last byte written, so the first block writes no empty line.
TEST(PageWalkState, StartsOutsideTablesAndAtALineStart) {
    const quorbel::conv::PageWalkState walk;
    EXPECT_EQ(walk.table_offset, 0xFFFFFFFFU);
    EXPECT_EQ(walk.cell_offset, 0xFFFFFFFFU);
    EXPECT_EQ(walk.last_cell_group, 0xFFFFFFFFU);
    EXPECT_EQ(walk.saved_group.offset, 0xFFFFFFFFU);
    EXPECT_EQ(walk.last_byte, 10);
    EXPECT_EQ(walk.walk_flags, 0U);
}

}  // namespace
