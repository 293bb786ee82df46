#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>

#include "quorbel_format/seal.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
using quorbel::test::bytes_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

TEST(Seal, KnownRecords) {
    EXPECT_EQ(to_hex(qf::seal_record(0x00, bytes_of("abc"))), "04 00 BE 3D 61 62 63");
    EXPECT_EQ(qf::seal_check(bytes_of("a")), 0x41BC);
    EXPECT_EQ(to_hex(qf::seal_record(0x07, {})), "04 07 FF FF");
}

TEST(Seal, CheckIsOfThePayloadOnly) {
    auto a = qf::seal_record(0x02, bytes_of("payload"));
    auto b = qf::seal_record(0x11, bytes_of("payload"));
    EXPECT_EQ(a[2], b[2]);
    EXPECT_EQ(a[3], b[3]);
}

TEST(Seal, CheckIsComplementOfLowCrc32Bits) {
    std::mt19937 rng(7);
    for (std::size_t len : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 4096u, 65537u}) {
        SCOPED_TRACE(len);
        std::vector<std::uint8_t> data(len);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        auto z = ::crc32(0L, data.data(), static_cast<uInt>(data.size()));
        EXPECT_EQ(qf::crc_register(data), static_cast<std::uint32_t>(~z));
        EXPECT_EQ(qf::seal_check(data), static_cast<std::uint16_t>(~z & 0xFFFF));
    }
}

// Runs of 64 bytes and more take the folding path where the processor has it, the bytes past
// their last whole 16 the tables: every length across those bounds, from any register and at
// any alignment, gives the register of zlib's bytewise answer. The same run given in pieces of
// 63 bytes goes by the tables alone, on any processor, and gives it too.
TEST(Seal, RegisterOfEveryLengthAndStart) {
    std::mt19937 rng(11);
    std::vector<std::uint8_t> data(1600);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    for (std::size_t start : {0u, 1u, 5u, 8u}) {
        for (std::size_t len = 0; len <= 1512; len += (len < 300 ? 1 : 101)) {
            for (const std::uint32_t reg : {0u, 0xFFFFFFFFu, static_cast<std::uint32_t>(rng())}) {
                SCOPED_TRACE(testing::Message() << start << " " << len << " " << reg);
                const auto z = ::crc32(~reg & 0xFFFFFFFFu, data.data() + start, static_cast<uInt>(len));
                EXPECT_EQ(qf::crc_register(reg, qf::ByteView(data).subspan(start, len)), static_cast<std::uint32_t>(~z));
                std::uint32_t pieces = reg;
                for (std::size_t at = 0; at < len; at += 63)
                    pieces = qf::crc_register(pieces, qf::ByteView(data).subspan(start + at, std::min<std::size_t>(63, len - at)));
                EXPECT_EQ(pieces, static_cast<std::uint32_t>(~z));
            }
        }
    }
}

TEST(Seal, RegisterCarriesAcrossPieces) {
    std::vector<std::uint8_t> data(100);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const std::uint32_t whole = qf::crc_register(data);
    for (std::size_t cut : {0u, 1u, 7u, 8u, 13u, 99u, 100u}) {
        SCOPED_TRACE(cut);
        const qf::ByteView all(data);
        EXPECT_EQ(qf::crc_register(qf::crc_register(all.first(cut)), all.subspan(cut)), whole);
    }
}
