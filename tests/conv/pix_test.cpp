/*
 * Exercises the conversion of images to the sample values a given depth can hold, and the row
 * helpers around it. Single pixels pin down the grey weights, rounding and contrast; small images
 * show error diffusion first as isolated calls and then as a whole sweep, where each pixel is
 * quantised with the error left by earlier ones. `convert_to_depth` changes its image in place,
 * colour key included, so the table cases each build a new one. The last tests cover copying by
 * stride and interleaved runs cut to the row.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "conv/pix.hpp"
#include "support/bytes.hpp"

namespace conv = quorbel::conv;
namespace pix = quorbel::conv::pix;
namespace qf = quorbel_format;
using conv::PixelImage;
using quorbel::test::to_hex;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

// The vector replaces the whole plane, so it must hold width x height samples, row by row.
PixelImage grey_image(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> samples) {
    auto image = PixelImage::make(width, height, 0).value();
    image.planes[0] = std::move(samples);
    return image;
}

PixelImage colour_pixel(Rgb rgb) {
    auto image = PixelImage::make(1, 1, conv::PIXEL_COLOUR).value();
    for (std::size_t p = 0; p < 3; ++p) image.planes[p][0] = rgb[p];
    return image;
}

constexpr std::uint32_t DITHER = pix::IMAGE_DITHER;
constexpr std::uint32_t CONTRAST = pix::IMAGE_IMPROVE_CONTRAST;

}  // namespace

// The greys fit weights of 77, 150 and 28 over 255, rounded down: red 53 gives 4081 / 255 = 16 and
// red 52 gives 15. Up to depth 4 the top bits of the grey choose a level, which is then spread
// over 0 to 255: at depth 4, 77 is level 4, and 4 x 17 = 68.
TEST(ConvertToDepth, SampleValues) {
    struct Case {
        const char* name;
        std::uint32_t depth;
        std::uint32_t options;
        Rgb in;
        Rgb out;  // grey results are one plane: only out[0] is compared
    };
    // Depths 8 and 16 round to the nearest step. At 8 the step is 51, so 25 falls to 0 and 26
    // rises to 51. At 16 the steps are 8, 4 and 8: blue 3 falls to 0 and 4 rises to 8, while red
    // 255, nearest to 256, is held at 248.
    const Case cases[] = {
        {"white", 4, 0, {255, 255, 255}, {255}},
        {"red is grey 77, level 1 of 4", 2, 0, {255, 0, 0}, {85}},
        {"red is grey 77, level 4 of 16", 4, 0, {255, 0, 0}, {68}},
        {"red 53 is grey 16", 4, 0, {53, 0, 0}, {17}},
        {"red 52 is grey 15", 4, 0, {52, 0, 0}, {0}},
        {"green 28 is grey 16", 4, 0, {0, 28, 0}, {17}},
        {"green 27 is grey 15", 4, 0, {0, 27, 0}, {0}},
        {"blue 146 is grey 16", 4, 0, {0, 0, 146}, {17}},
        {"blue 145 is grey 15", 4, 0, {0, 0, 145}, {0}},
        {"depth 1: 127", 1, 0, {127, 127, 127}, {0}},
        {"depth 1: 128", 1, 0, {128, 128, 128}, {255}},
        {"depth 2: 63", 2, 0, {63, 63, 63}, {0}},
        {"depth 2: 64", 2, 0, {64, 64, 64}, {85}},
        {"depth 2: 191", 2, 0, {191, 191, 191}, {170}},
        {"depth 2: 192", 2, 0, {192, 192, 192}, {255}},
        {"depth 4: 40", 4, 0, {40, 40, 40}, {34}},
        {"depth 4: 40 with contrast (3)", 4, CONTRAST, {40, 40, 40}, {0}},
        {"depth 4: 160", 4, 0, {160, 160, 160}, {170}},
        {"depth 4: 160 with contrast (138)", 4, CONTRAST, {160, 160, 160}, {136}},
        {"depth 8: 25, 26, 230", 8, 0, {25, 26, 230}, {0, 51, 255}},
        {"depth 8: 76, 77, 229", 8, 0, {76, 77, 229}, {51, 102, 204}},
        {"depth 8: 127, 128, 178", 8, CONTRAST, {127, 128, 178}, {102, 153, 153}},
        {"depth 16: 252, 254, 3", 16, 0, {252, 254, 3}, {248, 252, 0}},
        {"depth 16: 255, 255, 4", 16, 0, {255, 255, 4}, {248, 252, 8}},
        {"depth 16: 3, 1, 2 with dither", 16, DITHER, {3, 1, 2}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = colour_pixel(c.in);
        ASSERT_TRUE(pix::convert_to_depth(image, c.depth, c.options).has_value());
        if (c.depth <= 4) {
            ASSERT_EQ(image.planes.size(), 1u);
            EXPECT_EQ(image.flags & conv::PIXEL_COLOUR, 0u);
            EXPECT_EQ(image.planes[0][0], c.out[0]);
        } else {
            ASSERT_EQ(image.planes.size(), 3u);
            EXPECT_EQ((Rgb{image.planes[0][0], image.planes[1][0], image.planes[2][0]}), c.out);
        }
    }
}

TEST(ConvertToDepth, ContrastCurveEnds) {
    // The curve is nearly flat at both ends, and 255 has an entry of its own above the plateau of
    // 254, so white stays white.
    for (int v = 0; v <= 38; ++v) EXPECT_LE(pix::CONTRAST_CURVE[static_cast<std::size_t>(v)], 1) << v;
    EXPECT_EQ(pix::CONTRAST_CURVE[0], 0);
    EXPECT_EQ(pix::CONTRAST_CURVE[39], 2);
    for (int v = 212; v <= 254; ++v) EXPECT_EQ(pix::CONTRAST_CURVE[static_cast<std::size_t>(v)], 254) << v;
    EXPECT_EQ(pix::CONTRAST_CURVE[211], 251);
    EXPECT_EQ(pix::CONTRAST_CURVE[255], 255);
}

// With the mark set, depths 4 and 8 quantise the key as they would a pixel, so {25, 26, 230} ends
// as the same cube colour in both. Without it, depths 1 and 4 quantise the first byte and copy it
// to all three: 100 gives 0 although the other bytes are 200.
TEST(ConvertToDepth, ColourKey) {
    struct Case {
        const char* name;
        std::uint32_t depth;
        std::uint32_t marks;
        Rgb key;
        Rgb out;
    };
    const Case cases[] = {
        {"depth 4, keyed: grey 77, quantised", 4, conv::MARK_COLOUR_KEY, {255, 0, 0}, {68, 68, 68}},
        {"depth 4, no key: first byte quantised", 4, 0, {255, 0, 0}, {255, 255, 255}},
        {"depth 1, no key", 1, 0, {100, 200, 200}, {0, 0, 0}},
        {"depth 8, keyed", 8, conv::MARK_COLOUR_KEY, {25, 26, 230}, {0, 51, 255}},
        {"depth 8, no key: left alone", 8, 0, {25, 26, 230}, {25, 26, 230}},
        {"depth 16, keyed: left alone", 16, conv::MARK_COLOUR_KEY, {3, 5, 7}, {3, 5, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = colour_pixel({0, 0, 0});
        image.marks = c.marks;
        image.colour_key = c.key;
        ASSERT_TRUE(pix::convert_to_depth(image, c.depth, 0).has_value());
        EXPECT_EQ(image.colour_key, c.out);
    }
}

// Even rows run right to left, odd rows left to right. 7/16 goes to the next pixel in that
// direction; on the row below, 3/16 goes behind, 5/16 straight down and 1/16 ahead. A part left of
// column 0 is dropped, but one past the last column lands on the start of the following row, as if
// the plane were one long array, and is dropped past its end.
TEST(DiffuseGrey, SpreadsFourSixteenths) {
    struct Case {
        const char* name;
        std::uint32_t x, y;
        std::int32_t error;
        const char* samples;  // 3 x 3 image of 100s afterwards
    };
    // Truncation differs from a shift here: -15 x 7 / 16 is about -6.6 and adds -6, not -7. In the
    // last case 35000 does not fit 16 signed bits and becomes -30536, so its target drops to 0,
    // while 15000 and 25000 fit and clamp to 255.
    const Case cases[] = {
        {"odd row: last pixel's 7/16 lands on the next row's first", 2, 1, 32,
         "64 64 64 64 64 64 72 6A 6E"},
        {"odd row, first pixel: no 3/16 to the left", 0, 1, 32, "64 64 64 64 72 64 6E 66 64"},
        {"even row at x = 0: only down", 0, 0, 32, "64 64 64 6E 6A 64 64 64 64"},
        {"even row, right to left; 3/16 past the last column wraps", 2, 0, -32,
         "64 56 64 64 62 5A 5E 64 64"},
        {"parts truncate toward zero", 1, 0, -15, "5E 64 64 64 60 62 64 64 64"},
        {"last row (even): only the 7/16 to the left is inside", 1, 2, 32, "64 64 64 64 64 64 72 64 64"},
        {"clamped to 255", 2, 1, 2000, "64 64 64 64 64 64 FF FF FF"},
        {"clamped to 0", 2, 1, -2000, "64 64 64 64 64 64 00 00 00"},
        {"each part a 16-bit product: 7 x 5000 wraps negative", 2, 1, 5000,
         "64 64 64 64 64 64 00 FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = grey_image(3, 3, std::vector<std::uint8_t>(9, 100));
        pix::diffuse_grey(image, c.x, c.y, c.error);
        EXPECT_EQ(to_hex(image.planes[0]), c.samples);

        // The plane version must give the same samples in the plane it is told to work on and
        // leave plane 0 untouched.
        auto colour = PixelImage::make(3, 3, conv::PIXEL_COLOUR).value();
        colour.planes[1] = std::vector<std::uint8_t>(9, 100);
        pix::diffuse_plane(colour, 1, c.x, c.y, c.error);
        EXPECT_EQ(to_hex(colour.planes[1]), c.samples);
        EXPECT_EQ(to_hex(colour.planes[0]), "00 00 00 00 00 00 00 00 00");
    }
}

TEST(ConvertToDepth, DitherSweep) {
    // 3 x 2 of 100 at 1 bit. Row 0 right to left: (2,0) spreads 100 (43 left, 31 and 6
    // down), (1,0) at 143 spreads -112, (0,0) at 51 spreads 51 only down; row 1 left to
    // right: 108 and 127 spread their 7/16 rightwards. Before quantisation:
    // 51 143 100 / 108 127 165.
    auto image = grey_image(3, 2, std::vector<std::uint8_t>(6, 100));
    ASSERT_TRUE(pix::convert_to_depth(image, 1, DITHER).has_value());
    // White starts at 128, so 127 still falls to 0 and only 143 and 165 become 255.
    EXPECT_EQ(to_hex(image.planes[0]), "00 FF 00 00 00 FF");

    // One pixel wide: an even row spreads 3/16 to (1, y + 1), which is (0, y + 2), and 5/16
    // to (0, y + 1). 60 60 60 at 2 bits: row 0 gives 60 78 71, row 1 (78, error -7) takes
    // 3 and 2 from (0, 2): 60 78 66.
    auto narrow = grey_image(1, 3, {60, 60, 60});
    ASSERT_TRUE(pix::convert_to_depth(narrow, 2, DITHER).has_value());
    // Level 1 starts at 64 at 2 bits: 60 gives 0, while the carried error lifts the next two
    // samples to 78 and 66, both 85.
    EXPECT_EQ(to_hex(narrow.planes[0]), "00 55 55");

    // Without the dither the same image quantises sample by sample.
    auto plain = grey_image(1, 3, {60, 60, 60});
    ASSERT_TRUE(pix::convert_to_depth(plain, 2, 0).has_value());
    EXPECT_EQ(to_hex(plain.planes[0]), "00 00 00");
}

TEST(ConvertToDepth, ColourCubeDither) {
    // R 20 20: (1,0) spreads 20, 8 of it to (0,0), which becomes 28 and then 51.
    auto image = PixelImage::make(2, 1, conv::PIXEL_COLOUR).value();
    image.planes[0] = {20, 20};
    image.planes[2] = {230, 230};
    ASSERT_TRUE(pix::convert_to_depth(image, 8, DITHER).has_value());
    EXPECT_EQ(to_hex(image.planes[0]), "33 00");
    EXPECT_EQ(to_hex(image.planes[1]), "00 00");
    // The right-hand 230 is quantised first, up to 255; 7/16 of its error of -25 is -10. The step
    // nearest to 220 is 204, or CC.
    EXPECT_EQ(to_hex(image.planes[2]), "CC FF");  // 230 spreads -10 onto 230: 220

    const qf::ConversionError refusal = qf::PortRefusal{
        "FUN_10084860", "a builder slot met a case whose code is not established (css/builder)"};
    auto grey = grey_image(2, 1, {20, 20});
    EXPECT_EQ(pix::convert_to_depth(grey, 8, DITHER).error(), refusal);
    // The refusal depends on the colour flag, not on the number of planes: this image has three
    // planes but no flag.
    auto flagless = PixelImage::make(2, 1, conv::PIXEL_COLOUR).value();
    flagless.flags = 0;
    EXPECT_EQ(pix::convert_to_depth(flagless, 8, DITHER).error(), refusal);
    // Without the dither a grey image is not refused: there are no colour runs to quantise.
    EXPECT_TRUE(pix::convert_to_depth(grey, 8, 0).has_value());
    EXPECT_EQ(to_hex(grey.planes[0]), "14 14");
}

TEST(CopyImage, RowsByStride) {
    // A decoder's image with rows of 4 samples of which 3 are pixels, and a spare row.
    auto image = PixelImage::make(4, 3, conv::PIXEL_COLOUR).value();
    // Samples 3, 7 and 8 to 11 are filler that must not reach the copy; row 1 starts at sample 4,
    // the stride, and not at 3.
    for (std::uint8_t i = 0; i < 12; ++i) image.planes[1][i] = i;
    image.width = 3;
    image.height = 2;
    image.marks = conv::MARK_COLOUR_KEY | conv::MARK_FROM_JPEG;
    image.colour_key = {1, 2, 3};
    const auto copy = pix::copy_image(image);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->width, 3u);
    EXPECT_EQ(copy->height, 2u);
    EXPECT_EQ(copy->stride, 3u);
    EXPECT_EQ(copy->rows, 2u);
    EXPECT_EQ(copy->sample_count, 6u);
    EXPECT_EQ(copy->flags, conv::PIXEL_COLOUR);
    EXPECT_EQ(copy->marks, image.marks);
    EXPECT_EQ(copy->colour_key, image.colour_key);
    EXPECT_EQ(to_hex(copy->planes[1]), "00 01 02 04 05 06");
    EXPECT_EQ(to_hex(copy->planes[0]), "00 00 00 00 00 00");

    const auto same = pix::copy_image(*copy);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->planes, copy->planes);

    // A width of 0 leaves no samples to copy, yet the three planes and the height carry over.
    const auto empty = pix::copy_image(PixelImage::make(0, 5, conv::PIXEL_COLOUR).value());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->planes.size(), 3u);
    EXPECT_EQ(empty->height, 5u);
}

TEST(RgbRuns, CutToTheRow) {
    auto image = PixelImage::make(3, 2, conv::PIXEL_COLOUR).value();
    image.planes[0] = {1, 2, 3, 4, 5, 6};
    image.planes[1] = {11, 12, 13, 14, 15, 16};
    image.planes[2] = {21, 22, 23, 24, 25, 26};
    std::array<std::uint8_t, 3 * pix::RUN_PIXELS> buffer{};
    // Ten pixels are asked for but two are left from column 1, so callers must use the returned
    // count. Each pixel is interleaved from the planes: 5, 15, 25.
    const auto n = pix::read_rgb_run(image, 1, 1, 10, buffer);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(*n, 2u);
    EXPECT_EQ(to_hex(buffer.data(), 6), "05 0F 19 06 10 1A");

    EXPECT_EQ(pix::read_rgb_run(image, 3, 0, 1, buffer).error(), qf::ConversionError(qf::DllCode{0x84010003}));
    EXPECT_EQ(pix::read_rgb_run(image, 0, 2, 1, buffer).error(), qf::ConversionError(qf::DllCode{0x84010003}));
    auto grey = grey_image(3, 2, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(pix::read_rgb_run(grey, 0, 0, 1, buffer).error(), qf::ConversionError(qf::DllCode{0x84010004}));

    const std::array<std::uint8_t, 9> triples = {0xA0, 0xB0, 0xC0, 0xA1, 0xB1, 0xC1, 0xA2, 0xB2, 0xC2};
    pix::write_rgb_run(image, 2, 0, 3, triples);   // one pixel left in the row
    pix::write_rgb_run(image, 0, 2, 1, triples);   // below the image: nothing
    // The smallest limit wins: nine pixels asked for, three columns, two triples, so the last
    // column keeps its 06.
    pix::write_rgb_run(image, 0, 1, 9, std::span(triples).first(6));  // two triples given
    EXPECT_EQ(to_hex(image.planes[0]), "01 02 A0 A0 A1 06");
    EXPECT_EQ(to_hex(image.planes[1]), "0B 0C B0 B0 B1 10");
    EXPECT_EQ(to_hex(image.planes[2]), "15 16 C0 C0 C1 1A");
}
