// The code-page tables are built on first use; threads that arrive together must all see the
// whole table (this test also runs under ThreadSanitizer).

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "quorbel_format/mbcs.hpp"
#include "support/bytes.hpp"

namespace {

namespace qf = quorbel_format;
using Class = qf::TextCharset::Class;

TEST(CodePageTables, FirstUseFromManyThreads) {
    const auto text = quorbel::test::hex("81 30 81 30 41 82 A0 A1 A9 B0 A1 8F A2 B7 C6 A1");
    std::vector<qf::TextCharset> charsets;
    for (std::uint8_t t = 0; t < qf::SINGLE_BYTE_TABLES; ++t) charsets.push_back({Class::SingleByte, t});
    for (std::uint8_t t = 0; t < qf::MULTI_BYTE_TABLES; ++t) charsets.push_back({Class::MultiByte, t});

    constexpr std::size_t DECODING_THREADS = 8;
    std::vector<std::vector<std::string>> decoded(DECODING_THREADS);
    std::vector<std::vector<std::size_t>> changes(DECODING_THREADS);
    std::latch start(DECODING_THREADS);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < DECODING_THREADS; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                for (const qf::TextCharset& c : charsets) decoded[i].push_back(qf::mbcs::decode_text(c, text));
                for (std::uint8_t t = 0; t < qf::MULTI_BYTE_TABLES; ++t) {
                    changes[i].push_back(qf::mbcs::length_changes(t, text, 0).size());
                }
            });
        }
    }
    for (std::size_t i = 1; i < DECODING_THREADS; ++i) {
        EXPECT_EQ(decoded[i], decoded[0]);
        EXPECT_EQ(changes[i], changes[0]);
    }
    // Whole tables, not half-built ones: EUC-KR reads A1 A9 as "&", GB 18030 reads the four-byte
    // 81 30 81 30 as U+0080.
    EXPECT_NE(decoded[0][qf::SINGLE_BYTE_TABLES + 2].find('&'), std::string::npos);
    EXPECT_NE(decoded[0][qf::SINGLE_BYTE_TABLES + 3].find("\u0080"), std::string::npos);
}

}  // namespace
