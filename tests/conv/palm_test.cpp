/*
 * Checks how image rows become Palm bitmap bytes. The packers are first called directly, for their
 * bit layouts and error codes; `write_rows` then drives them piece by piece to fill a record at a
 * given offset and row length. Finally whole bitmaps are converted, packed and read back by
 * palmtopnm. Conversion to the target depth comes before packing because the packers do not round
 * to the nearest level: at 1 bit a sample of 1 is already white.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "conv/palm.hpp"
#include "conv/pix.hpp"
#include "support/bytes.hpp"
#include "support/palmtopnm.hpp"
#include "support/results.hpp"

namespace conv = quorbel::conv;
namespace palm = quorbel::conv::palm;
namespace pix = quorbel::conv::pix;
namespace qf = quorbel_format;
using conv::PixelImage;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

using Rgb = std::array<std::uint8_t, 3>;

PixelImage grey_row(std::vector<std::uint8_t> samples) {
    auto image = PixelImage::make(static_cast<std::uint32_t>(samples.size()), 1, 0).value();
    image.planes[0] = std::move(samples);
    return image;
}

PixelImage colour_row(const std::vector<Rgb>& pixels) {
    auto image = PixelImage::make(static_cast<std::uint32_t>(pixels.size()), 1, conv::PIXEL_COLOUR).value();
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        for (std::size_t p = 0; p < 3; ++p) image.planes[p][i] = pixels[i][p];
    }
    return image;
}

// Packs from row 0 and returns either the reported number of bytes as hex or the error as text, so
// one string comparison covers both outcomes.
std::string packed(palm::Packer packer, const PixelImage& image, std::uint32_t x, std::uint32_t n) {
    palm::PieceBytes out{};
    const auto got = packer(image, x, 0, n, out);
    if (!got) return error_of(got);
    return to_hex(out.data(), *got);
}

constexpr Rgb WHITE = {255, 255, 255};
constexpr Rgb BLACK = {0, 0, 0};

}  // namespace

// Samples are inverted at 1, 2 and 4 bits, where 0 is white: at 4 bits 238 is level 14 and packs
// as 1. Pixels missing from the last byte are filled with ones at 2 and 4 bits but with zeros at 1
// bit, so five white 2-bit pixels give 00 3F. Output starts at the top bit whatever column the run
// begins in. At 16 bits the high byte comes first: (8, 4, 8) is 0x0821.
TEST(PalmPack, Bytes) {
    auto wide = PixelImage::make(2, 1, conv::PIXEL_WIDE).value();
    wide.planes[0] = {0x34, 0x12, 0xF0, 0xFF};  // 0x1234 and -16: their low bytes 0x34 and 0xF0
    struct Case {
        const char* name;
        palm::Packer packer;
        PixelImage image;
        std::uint32_t x;
        std::uint32_t n;
        const char* bytes;
    };
    // At 8 bits each sample is divided by 51 and rounded down: 51, 102, 153 is cell (1, 2, 3), but
    // 50, 101, 152 is cell (0, 1, 2).
    const Case cases[] = {
        {"9 pixels at 1 bit: the ninth in the top bit of a second byte", palm::pack_1bit,
         grey_row({0, 255, 0, 255, 255, 255, 255, 0, 0}), 0, 9, "A1 80"},
        {"1 bit: only a sample of exactly 0 is black", palm::pack_1bit, grey_row({1, 0, 127, 128}), 0, 4, "40"},
        {"1 bit from column 3", palm::pack_1bit, grey_row({0, 0, 0, 255, 0}), 3, 2, "40"},
        {"4 bits: 255, 0, 255 and a missing fourth pixel", palm::pack_4bit, grey_row({255, 0, 255}), 0, 3, "0F 0F"},
        {"4 bits: levels 17 and 238", palm::pack_4bit, grey_row({17, 238}), 0, 2, "E1"},
        {"2 bits: five white pixels", palm::pack_2bit, grey_row({255, 255, 255, 255, 255}), 0, 5, "00 3F"},
        {"2 bits: the four levels", palm::pack_2bit, grey_row({0, 85, 170, 255}), 0, 4, "E4"},
        {"4 bits: the low byte of 16-bit samples", palm::pack_4bit, wide, 0, 2, "C0"},
        {"8 bits: black, white, red", palm::pack_8bit, colour_row({BLACK, WHITE, {255, 0, 0}}), 0, 3, "FF 00 7D"},
        {"8 bits: a cube cell with b >= 3", palm::pack_8bit, colour_row({{51, 102, 153}}), 0, 1, "57"},
        {"8 bits: samples between cube levels fall to the cell below", palm::pack_8bit, colour_row({{50, 101, 152}}),
         0, 1, "CA"},
        {"16 bits: white and (0, 252, 0)", palm::pack_16bit, colour_row({WHITE, {0, 252, 0}}), 0, 2, "FF FF 07 E0"},
        {"16 bits: (8, 4, 8) is one of each field", palm::pack_16bit, colour_row({{8, 4, 8}}), 0, 1, "08 21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packed(c.packer, c.image, c.x, c.n), c.bytes);
    }
}

// The code tells which check failed. A run that starts inside the row but reaches beyond it is an
// error here; it is not cut short.
TEST(PalmPack, ReadFailures) {
    PixelImage no_planes = grey_row({1, 2});
    no_planes.planes.clear();
    struct Case {
        const char* name;
        palm::Packer packer;
        PixelImage image;
        std::uint32_t x;
        std::uint32_t n;
        const char* error;
    };
    const Case cases[] = {
        {"grey without planes", palm::pack_1bit, no_planes, 0, 1, "0x84010002"},
        {"grey from past the last column", palm::pack_4bit, grey_row({1, 2}), 2, 1, "0x84010003"},
        {"grey run longer than the row", palm::pack_2bit, grey_row({1, 2}), 1, 2, "0xffffffff"},
        {"colour of a grey image", palm::pack_8bit, grey_row({1, 2}), 0, 1, "0x84010004"},
        {"colour from past the last column", palm::pack_16bit, colour_row({WHITE}), 1, 1, "0x84010003"},
        {"colour run longer than the row", palm::pack_16bit, colour_row({WHITE, WHITE}), 0, 3, "0xffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(packed(c.packer, c.image, c.x, c.n), c.error);
    }
}

// Level 5 is the brightest, so white is index 0. The entries checked fit steps of 18 for red, 6
// for blue and 1 for green, counted down from the top level, with blue 2 to 0 in a second block
// from 108. By that rule black would be 215, but it has 255 and 215 stays unused.
TEST(PalmPack, CubeIndexesAreTheSystemPaletteOnce) {
    EXPECT_EQ(palm::PALM_CUBE_INDEX[palm::cube_cell(5, 5, 5)], 0);
    EXPECT_EQ(palm::PALM_CUBE_INDEX[palm::cube_cell(0, 0, 0)], 255);
    EXPECT_EQ(palm::PALM_CUBE_INDEX[palm::cube_cell(5, 5, 3)], 12);   // b >= 3
    EXPECT_EQ(palm::PALM_CUBE_INDEX[palm::cube_cell(5, 5, 2)], 108);  // b <= 2
    EXPECT_EQ(palm::PALM_CUBE_INDEX[palm::cube_cell(0, 0, 1)], 209);
    const std::set<std::uint8_t> indexes(palm::PALM_CUBE_INDEX.begin(), palm::PALM_CUBE_INDEX.end());
    // Six levels on three axes make 216 cells, so 216 distinct indexes mean that no two cells
    // share one.
    EXPECT_EQ(indexes.size(), 216u);
    EXPECT_EQ(*indexes.rbegin(), 255);
    EXPECT_EQ(indexes.count(215), 0u);
}

TEST(PalmWriteRows, PiecesPaddingAndOffsets) {
    // 300 pixels: white up to column 255, black from 256 on, so each piece ends on its own bytes.
    std::vector<Rgb> row(300, WHITE);
    std::fill(row.begin() + 256, row.end(), BLACK);
    const PixelImage image = colour_row(row);
    // 300 pixels at 1 bit take 38 bytes after the four that must stay untouched: 32 zero bytes for
    // the white pixels, then 44 black ones as five FF bytes and F0.
    qf::Bytes record(4 + 38, 0);
    ASSERT_EQ(error_of(palm::write_rows(record, 4, 38, 0, 0, 300, 1, image, palm::pack_1bit)), "ok");
    EXPECT_EQ(to_hex(record), "00 00 00 00 " + to_hex(std::vector<std::uint8_t>(32, 0)) + " FF FF FF FF FF F0");

    // Row padding keeps what the record held; rows start row_bytes apart.
    const PixelImage two_rows = [] {
        auto im = PixelImage::make(3, 2, 0).value();
        im.planes[0] = {0, 255, 0, 255, 0, 255};
        return im;
    }();
    qf::Bytes padded = hex("AA AA AA AA AA AA AA AA");
    // Columns 1 and 2 of each row fill one byte, 0F and then F0; the other three bytes of each row
    // keep AA.
    ASSERT_EQ(error_of(palm::write_rows(padded, 0, 4, 1, 0, 2, 2, two_rows, palm::pack_4bit)), "ok");
    EXPECT_EQ(to_hex(padded), "0F AA AA AA F0 AA AA AA");

    // A piece reaching past the end extends the record with zeros; an offset before the record or past
    // its end fails, and so does a row that starts past the end.
    qf::Bytes grown = hex("11 22");
    ASSERT_EQ(error_of(palm::write_rows(grown, 1, 4, 0, 0, 3, 1, grey_row({0, 255, 0}), palm::pack_4bit)), "ok");
    EXPECT_EQ(to_hex(grown), "11 F0 FF");
    qf::Bytes small = hex("11 22");
    EXPECT_EQ(error_of(palm::write_rows(small, -1, 4, 0, 0, 1, 1, grey_row({0}), palm::pack_1bit)), "0x8007000b");
    EXPECT_EQ(error_of(palm::write_rows(small, 3, 4, 0, 0, 1, 1, grey_row({0}), palm::pack_1bit)), "0x8007000b");
    // The packer's own error passes through, here from a colour packer given a grey image. None of
    // the three failed calls changes the record.
    EXPECT_EQ(error_of(palm::write_rows(small, 0, 4, 0, 0, 3, 2, two_rows, palm::pack_8bit)), "0x84010004");
    EXPECT_EQ(to_hex(small), "11 22");
    qf::Bytes empty;
    // Each row packs to one byte, so after row 0 the record is at most one byte long, and row 1,
    // at offset 4, starts past its end.
    EXPECT_EQ(error_of(palm::write_rows(empty, 0, 4, 0, 0, 3, 2, two_rows, palm::pack_1bit)), "0x8007000b");
}

// Whole bitmaps at each depth read back by palmtopnm: its own palettes (grey at 1, 2 and 4 bits with
// 0 as white, the 8-bit system palette) and RGB565 must give the converted image's colours.
TEST(PalmWriteRows, BitmapsReadBackByPalmtopnm) {
    if (!quorbel::test::palmtopnm_installed()) GTEST_SKIP() << "netpbm is not installed";
    const quorbel::test::TempDir dir;
    constexpr std::uint32_t W = 216;  // every cube colour once at depth 8
    constexpr std::uint32_t H = 3;
    auto source = PixelImage::make(W, H, conv::PIXEL_COLOUR).value();
    for (std::uint32_t y = 0; y < H; ++y) {
        for (std::uint32_t x = 0; x < W; ++x) {
            const std::uint32_t pos = x + y * W;
            // In row 0 the three terms run through all 6 x 6 x 6 cube colours. Later rows add 7 or
            // 14 to blue, which at depth 8 rounds back to the same level, except that 255 wraps to
            // 6 or 13 and becomes level 0.
            source.planes[0][pos] = static_cast<std::uint8_t>(x / 36 * 51);
            source.planes[1][pos] = static_cast<std::uint8_t>((x / 6 + y) % 6 * 51);
            source.planes[2][pos] = static_cast<std::uint8_t>(x % 6 * 51 + y * 7);
        }
    }
    for (const std::uint32_t depth : {1u, 2u, 4u, 8u, 16u}) {
        SCOPED_TRACE(depth);
        // Conversion works in place, so each depth starts from its own copy of the source.
        auto image = pix::copy_image(source).value();
        ASSERT_EQ(error_of(pix::convert_to_depth(image, depth, 0)), "ok");
        const auto row_bytes = static_cast<std::uint16_t>(((W * depth + 15) >> 3) & ~1u);
        qf::Bytes rows(std::size_t{row_bytes} * H, 0);
        ASSERT_EQ(error_of(palm::write_rows(rows, 0, row_bytes, 0, 0, W, H, image, palm::packer_for(depth))), "ok");
        std::string error;
        const auto read = quorbel::test::run_palmtopnm(
            dir, quorbel::test::palm_bitmap(W, H, row_bytes, static_cast<std::uint8_t>(depth), rows), &error);
        ASSERT_TRUE(read) << error;
        ASSERT_EQ(read->width, W);
        ASSERT_EQ(read->height, H);
        // The 16-bit fields keep 5, 6 and 5 bits, so the low bits read back carry no image data.
        // Only the read value is masked: the converted samples must already have those bits clear.
        const std::uint8_t mask_rb = depth == 16 ? 0xF8 : 0xFF;
        const std::uint8_t mask_g = depth == 16 ? 0xFC : 0xFF;
        for (std::uint32_t y = 0; y < H; ++y) {
            for (std::uint32_t x = 0; x < W; ++x) {
                const std::uint32_t pos = x + y * W;
                Rgb want{};
                if (image.planes.size() == 1) {
                    want.fill(image.planes[0][pos]);
                } else {
                    want = {image.planes[0][pos], image.planes[1][pos], image.planes[2][pos]};
                }
                const Rgb got = read->at(x, y);
                const Rgb got_masked = {static_cast<std::uint8_t>(got[0] & mask_rb),
                                        static_cast<std::uint8_t>(got[1] & mask_g),
                                        static_cast<std::uint8_t>(got[2] & mask_rb)};
                ASSERT_EQ(got_masked, want) << "pixel " << x << ", " << y;
            }
        }
    }
}
