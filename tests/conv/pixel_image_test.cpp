/*
 * Checks how an image is sized, written and read back. Making one takes width, height and flags,
 * answers a code when a size is over the limits, and otherwise gives zeroed planes, one for grey
 * and three for colour. Writing and reading a pixel turn column and row into a single position, so
 * a column past the row's end lands in the next row. Reading from a named plane uses the same kind
 * of position but answers a code, not a zero, when the plane or the position is out of range.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "conv/pixel_image.hpp"
#include "support/bytes.hpp"

namespace conv = quorbel::conv;
namespace qf = quorbel_format;
using conv::PixelImage;
using quorbel::test::to_hex;

namespace {

qf::ConversionError code(std::uint32_t c) { return qf::DllCode{c}; }

}  // namespace

TEST(PixelImage, MakeBoundsTheSides) {
    const auto grey = PixelImage::make(16000, 1, 0);
    ASSERT_TRUE(grey.has_value());
    EXPECT_EQ(grey->planes.size(), 1u);
    EXPECT_EQ(grey->planes[0].size(), 16000u);
    EXPECT_EQ(grey->fixed_words, (std::array<std::uint32_t, 4>{80, 3, 4, 4}));
    EXPECT_EQ(grey->flags, 0u);
    EXPECT_EQ(grey->stride, 16000u);
    EXPECT_EQ(grey->rows, 1u);
    EXPECT_EQ(grey->sample_count, 16000u);
    EXPECT_EQ(grey->marks, 0u);

    EXPECT_EQ(PixelImage::make(16001, 1, 0).error(), code(0x84010001));
    EXPECT_EQ(PixelImage::make(1, 16001, conv::PIXEL_COLOUR).error(), code(0x84010001));
    EXPECT_EQ(PixelImage::make(1, 0xFFFFFFFEu, conv::PIXEL_COLOUR).error(), code(0x84010001));
    // At most 64 Mi pixels, whatever the planes.
    EXPECT_EQ(PixelImage::make(8193, 8192, 0).error(), code(0x84010001));
    // Both sides pass the 16000 limit here, so the product decides: 16000 * 4195 = 67,120,000 is
    // over 67,108,864, while 4194 rows make 67,104,000 and fit.
    EXPECT_EQ(PixelImage::make(16000, 4195, conv::PIXEL_COLOUR).error(), code(0x84010001));
    EXPECT_TRUE(conv::image_fits(8192, 8192));
    EXPECT_TRUE(conv::image_fits(16000, 4194));
    EXPECT_FALSE(conv::image_fits(16000, 4195));
    // A zero side makes the product zero, yet the other side is still held to 16000.
    EXPECT_FALSE(conv::image_fits(0, 16001));
    EXPECT_TRUE(conv::image_fits(0, 16000));

    const auto empty = PixelImage::make(0, 5, conv::PIXEL_COLOUR);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->planes.size(), 3u);
    for (const auto& plane : empty->planes) EXPECT_TRUE(plane.empty());
    EXPECT_EQ(empty->height, 5u);
    EXPECT_EQ(empty->sample_count, 0u);
    EXPECT_EQ(empty->get(0, 0), 0);

    const auto wide = PixelImage::make(3, 2, conv::PIXEL_WIDE | conv::PIXEL_COLOUR);
    ASSERT_TRUE(wide.has_value());
    ASSERT_EQ(wide->planes.size(), 3u);
    // Wide samples take two bytes: 3 * 2 * 2 = 12 in each plane.
    EXPECT_EQ(wide->planes[2].size(), 12u);
}

TEST(PixelImage, PutClampsAndGetReadsBack) {
    auto image = PixelImage::make(3, 2, 0).value();
    image.put(0, 0, 300);
    image.put(1, 0, -5);
    image.put(2, 0, 17);
    image.put(3, 0, 42);   // right of the last column: the first pixel of the next row
    image.put(0, 2, 99);   // past the plane: ignored
    image.put(0xFFFFFFFFu, 1, 7);  // wraps to position 2
    // The 7 replaced the 17 at position 2, since row 1 starts at 3 and 3 + 0xFFFFFFFF is 2 in 32
    // bits.
    EXPECT_EQ(to_hex(image.planes[0]), "FF 00 07 2A 00 00");
    EXPECT_EQ(image.get(0, 0), 255);
    EXPECT_EQ(image.get(0, 1), 42);
    EXPECT_EQ(image.get(0, 2), 0);
}

TEST(PixelImage, WideSamplesAreSignedLowByteFirst) {
    auto image = PixelImage::make(2, 1, conv::PIXEL_WIDE).value();
    image.put(0, 0, -2);
    // Wide samples are cut to their low 16 bits, not clamped as the narrow ones are: 0x12345
    // becomes 0x2345.
    image.put(1, 0, 0x12345);
    EXPECT_EQ(to_hex(image.planes[0]), "FE FF 45 23");
    EXPECT_EQ(image.get(0, 0), -2);
    EXPECT_EQ(image.get(1, 0), 0x2345);
    EXPECT_EQ(image.plane_sample(0, 0, 0).value(), -2);
}

TEST(PixelImage, PlaneSampleAnswersItsCodes) {
    auto image = PixelImage::make(2, 2, conv::PIXEL_COLOUR).value();
    image.planes[2] = {1, 2, 3, 4};
    EXPECT_EQ(image.plane_sample(2, 1, 1).value(), 4);
    EXPECT_EQ(image.plane_sample(2, 2, 0).value(), 3);  // steps rows by stride
    EXPECT_EQ(image.plane_sample(3, 0, 0).error(), code(0x84010002));
    EXPECT_EQ(image.plane_sample(0, 0, 2).error(), code(0x84010003));
    EXPECT_EQ(image.plane_sample(0, 4, 0).error(), code(0x84010003));

    // A decoder may keep rows longer than the width: rows step by stride.
    image.width = 1;
    // Shrinking the sides leaves stride at 2, so row 1 is still found at position 2, which holds
    // 3. Stepping by the width would give 2.
    image.height = 1;
    EXPECT_EQ(image.plane_sample(2, 0, 1).value(), 3);
}
