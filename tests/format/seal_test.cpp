#include <gtest/gtest.h>
#include <zlib.h>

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
