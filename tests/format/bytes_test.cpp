#include "quorbel_format/bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qf = quorbel_format;

TEST(ByteReader, ReadsBigEndianInOrderAndRefusesPastTheEnd) {
    const std::vector<std::uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    qf::ByteReader in(data);
    EXPECT_EQ(in.u8(), 0x01);
    EXPECT_EQ(in.u16be(), 0x0203);
    EXPECT_EQ(in.u32be(), 0x04050607u);
    EXPECT_EQ(in.offset(), 7u);
    // Two bytes are left: a 32-bit read and a 3-byte read answer nothing and take nothing.
    EXPECT_EQ(in.u32be(), std::nullopt);
    EXPECT_EQ(in.bytes(3), std::nullopt);
    EXPECT_EQ(in.offset(), 7u);
    EXPECT_EQ(in.remaining(), 2u);
    const auto rest = in.bytes(2);
    ASSERT_TRUE(rest);
    EXPECT_EQ(std::vector<std::uint8_t>(rest->begin(), rest->end()), (std::vector<std::uint8_t>{0x08, 0x09}));
    EXPECT_EQ(in.u8(), std::nullopt);
    EXPECT_TRUE(in.bytes(0));  // nothing is always there
    // A length that would wrap the offset is refused like any other overrun.
    EXPECT_EQ(qf::ByteReader(data).bytes(SIZE_MAX), std::nullopt);
}
