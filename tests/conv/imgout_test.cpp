#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conv/imgout.hpp"
#include "quorbel_format/seal.hpp"
#include "support/bytes.hpp"
#include "support/results.hpp"

namespace imgout = quorbel::conv::imgout;
namespace qf = quorbel_format;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

imgout::ImageTableEntry entry(std::uint16_t width, std::uint16_t height, std::uint16_t first, std::uint16_t tiles,
                              std::uint16_t shape, std::uint8_t scale = 0) {
    return {0, width, height, first, tiles, shape, scale, static_cast<std::uint8_t>(tiles >= 2 && shape != 0)};
}

// The payloads of the records, each after checking its seal (kind 5).
std::vector<std::string> payloads(const std::vector<imgout::ImageTableEntry>& entries) {
    const auto records = imgout::image_table_records(entries);
    EXPECT_EQ(error_of(records), "ok");
    std::vector<std::string> out;
    if (!records) return out;
    for (const auto& r : *records) {
        const qf::Bytes payload(r.begin() + 4, r.end());
        EXPECT_EQ(r, qf::seal_record(0x05, payload));
        out.push_back(to_hex(payload));
    }
    return out;
}

}  // namespace

TEST(ImageTableRecords, Payloads) {
    struct Case {
        const char* name;
        std::vector<imgout::ImageTableEntry> entries;
        std::vector<std::string> payloads;
    };
    const Case cases[] = {
        {"no image, no record", {}, {}},
        {"one untiled 100 x 80 image", {entry(100, 80, 0x0102, 4, 0)},
         {"06 00 00 00 00 00 00 08 00 08 00 00 64 50 01 02 00 04"}},
        {"untiled 300 x 200 (1 bit): a size block", {entry(300, 200, 1, 4, 0)},
         {"06 00 00 00 00 00 00 08 00 0C 10 00 2C C8 00 01 00 04 01 00 00 00"}},
        {"tiled 300 x 200 (16 bits)", {entry(300, 200, 1, 5, 0x0806)},
         {"06 00 00 00 00 00 00 08 00 0C 11 00 2C C8 00 01 00 05 01 00 06 08"}},
        {"a scale block follows every size block",
         {entry(300, 200, 1, 4, 0, 128), entry(20, 10, 2, 4, 0), entry(256, 1, 3, 4, 0)},
         {"06 00 00 00 00 02 00 18 00 20 "
          "30 00 2C C8 00 01 00 04  00 00 14 0A 00 02 00 04  10 00 00 01 00 03 00 04 "
          "01 00 00 00 01 00 00 00 80 00 00 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> want;
        for (const auto& p : c.payloads) want.push_back(to_hex(hex(p)));
        EXPECT_EQ(payloads(c.entries), want);
    }
}

TEST(ImageTableRecords, FiveHundredAndTwelveImagesARecord) {
    std::vector<imgout::ImageTableEntry> entries;
    for (std::uint16_t i = 0; i < 513; ++i) entries.push_back(entry(10, 10, static_cast<std::uint16_t>(2 + 4 * i), 4, 0));
    const auto got = payloads(entries);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].substr(0, 29), "06 00 00 00 01 FF 10 00 10 00");
    EXPECT_EQ(got[0].size(), (10 + 8 * 512) * 3 - 1);
    EXPECT_EQ(got[1], "06 00 02 00 02 00 00 08 00 08 00 00 0A 0A 08 02 00 04");
}
