#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sdoc/maps.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

std::string area_hex(const sdoc::MapArea& area) {
    qf::Bytes out;
    sdoc::append_area_bytes(out, area);
    return to_hex(out);
}

}  // namespace

TEST(MapAreaBytes, KnownAreas) {
    struct Case {
        const char* name;
        sdoc::MapArea area;
        const char* bytes;
    };
    const Case cases[] = {
        {"linked rectangle", {1, 1, 5, {0, 0, 10, 20}}, "11 00 00 00 05 00 00 00 0A 14"},
        {"default area, no link", {0, 0, 9, {}}, "00"},
        {"coordinate 300", {2, 0, 0, {300, 1, 2}}, "02 00 81 2C 01 02"},
        {"signed 3", {2, 0, 0, {0x80000003u, 1, 2}}, "02 01 03 01 02"},
        {"bits 15-30 set", {2, 0, 0, {0x00008000u, 0x40000001u, 127, 128}}, "02 00 FF FF FF FF 7F 80 80"},
        {"bit 31 alone keeps magnitude", {2, 0, 0, {0x80000000u, 0, 0}}, "02 01 00 00 00"},
        {"polygon of 7 coordinates", {3, 0, 0, {1, 2, 3, 4, 5, 6, 7}}, "03 03 00 01 02 03 04 05 06"},
        {"linked polygon of 9, signs in two bytes",
         {3, 7, 0x01020304u, {1, 2, 3, 4, 5, 6, 7, 0x80000008u, 9}},
         "13 01 02 03 04 04 80 01 02 03 04 05 06 07 08"},
        {"empty polygon", {3, 0, 0, {1}}, "03 00"},
        {"shape above 3 left out", {4, 0, 0, {1, 2}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(area_hex(c.area), c.bytes);
    }
}

TEST(MapAreaBytes, LongPolygonCountsInTwoBytes) {
    sdoc::MapArea area{3, 0, 0, std::vector<std::uint32_t>(301, 1)};
    qf::Bytes out;
    sdoc::append_area_bytes(out, area);
    // 300 coordinates written: 0x8000 + 150, 38 sign bytes, 300 one-byte magnitudes.
    ASSERT_EQ(out.size(), 1u + 2 + 38 + 300);
    EXPECT_EQ(to_hex(std::vector<std::uint8_t>(out.begin(), out.begin() + 4)), "03 80 96 00");

    // 255 coordinates still take the one-byte count.
    sdoc::MapArea shorter{3, 0, 0, std::vector<std::uint32_t>(255, 1)};
    out.clear();
    sdoc::append_area_bytes(out, shorter);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out.size(), 1u + 1 + 32 + 254);
}

TEST(PackItemLists, StreamOfPresentSlots) {
    std::vector<std::optional<sdoc::MapSlot>> slots;
    slots.push_back(sdoc::MapSlot{0x11223344u, {{1, 1, 5, {0, 0, 10, 20}}}});
    slots.push_back(std::nullopt);
    slots.push_back(sdoc::MapSlot{7, {}});
    auto stream = sdoc::pack_item_lists(slots);
    ASSERT_TRUE(stream.has_value());
    EXPECT_EQ(stream->map_count, 2u);
    EXPECT_EQ(stream->start_offset, 8u);
    EXPECT_EQ(to_hex(stream->bytes),
              "44 33 22 11 07 00 00 00 "
              "0A 00 00 00 11 00 00 00 05 00 00 00 0A 14 "
              "00 00 00 00");
    EXPECT_EQ(stream->map_words(), (std::vector<std::uint32_t>{0x11223344u, 7}));
}

TEST(PackItemLists, EmptyAndTooMany) {
    auto empty = sdoc::pack_item_lists({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->bytes.empty());
    EXPECT_EQ(empty->start_offset, 0u);
    EXPECT_EQ(empty->map_count, 0u);

    std::vector<std::optional<sdoc::MapSlot>> many(0xFFFE);
    EXPECT_TRUE(sdoc::pack_item_lists(many).has_value());
    many.emplace_back();
    auto refused = sdoc::pack_item_lists(many);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), qf::ConversionError(qf::DllCode{0x8516000Eu}));
}
