/*
 * Checks how images become sealed bitmap records and the table that lists them, in stages: table
 * payloads, tile plan, the depth a tile needs, one tile's bitmap, the records of one image, then
 * the images in a builder's stream. Record numbers join the stages, since an image's records start
 * where those of the image before it end. A returned trace is replayed on a store that already
 * holds the earlier records, so the number of records created there must equal the first number
 * passed. Expected errors are compared as whole texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "conv/imgout.hpp"
#include "conv/pix.hpp"
#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "support/bytes.hpp"
#include "support/image_stream.hpp"
#include "support/palmtopnm.hpp"
#include "support/results.hpp"

namespace imgout = quorbel::conv::imgout;
namespace qf = quorbel_format;
using quorbel::test::error_of;
using quorbel::test::hex;
using quorbel::test::to_hex;

namespace {

// The stream offset, the first field, is 0 here. The last field is 1 when there are two tiles or
// more and a shape; the cases give an untiled image 4 tiles and shape 0, so the count alone does
// not make it tiled.
quorbel::sdoc::ImageTableEntry entry(std::uint16_t width, std::uint16_t height, std::uint16_t first, std::uint16_t tiles,
                              std::uint16_t shape, std::uint8_t scale = 0) {
    return {0, width, height, first, tiles, shape, scale, static_cast<std::uint8_t>(tiles >= 2 && shape != 0)};
}

// The payloads of the records, each after checking its seal (kind 5).
std::vector<std::string> payloads(const std::vector<quorbel::sdoc::ImageTableEntry>& entries) {
    const auto records = imgout::image_table_records(entries);
    // This is an EXPECT because an ASSERT cannot be used in a function that returns a value. After
    // an error the empty list goes back, and the caller's comparison fails wherever it wants
    // records.
    EXPECT_EQ(error_of(records), "ok");
    std::vector<std::string> out;
    if (!records) return out;
    for (const auto& r : *records) {
        // The first four bytes are the seal. Sealing the rest again and comparing whole records
        // checks those bytes, so the cases need to list only payloads.
        const qf::Bytes payload(r.begin() + 4, r.end());
        EXPECT_EQ(r, qf::seal_record(0x05, payload));
        out.push_back(to_hex(payload));
    }
    return out;
}

}  // namespace

// As the cases show, a payload opens with 10 bytes that hold, among others, the first and last
// image index, the length of the entries and the end of the size blocks, the last two counted from
// byte 10. Then come 8 bytes an image, with the low bytes of width and height, the first record
// number and the tile count.
TEST(ImageTableRecords, Payloads) {
    struct Case {
        const char* name;
        std::vector<quorbel::sdoc::ImageTableEntry> entries;
        std::vector<std::string> payloads;
    };
    // 300 x 200 is 0x012C x 0x00C8: the entry holds 2C C8 and flag 10, and the size block holds
    // the high bytes 01 00, then the shape, 0x0806 as 06 08. In the last case three entries take
    // 24 = 0x18 bytes and two size blocks bring that to 32 = 0x20, where the scale block 80 00 00
    // 00 starts. The 20 x 10 image fits in its low bytes and gets no size block.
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
        // Parsing and printing again evens out the extra spaces that group bytes in the cases.
        for (const auto& p : c.payloads) want.push_back(to_hex(hex(p)));
        EXPECT_EQ(payloads(c.entries), want);
    }
}

// 513 images fill one record and leave image 512 alone in a second, where 02 00 is both the first
// and the last index. Its own first record is 2 + 4 * 512 = 2050 = 0x0802.
TEST(ImageTableRecords, FiveHundredAndTwelveImagesARecord) {
    std::vector<quorbel::sdoc::ImageTableEntry> entries;
    for (std::uint16_t i = 0; i < 513; ++i) entries.push_back(entry(10, 10, static_cast<std::uint16_t>(2 + 4 * i), 4, 0));
    const auto got = payloads(entries);
    ASSERT_EQ(got.size(), 2u);
    // Ten bytes print as 29 characters. 01 FF is the last index, 511, and 10 00 is the length of
    // the entries, 512 * 8 = 4096.
    EXPECT_EQ(got[0].substr(0, 29), "06 00 00 00 01 FF 10 00 10 00");
    EXPECT_EQ(got[0].size(), (10 + 8 * 512) * 3 - 1);
    EXPECT_EQ(got[1], "06 00 02 00 02 00 00 08 00 08 00 00 0A 0A 08 02 00 04");
}

// The shape holds the sides of a tile as powers of two, height in the high byte: 0x0806 is 2^8 =
// 256 high and 2^6 = 64 wide. The tile counts round up, so 300 / 64 gives 5 across and 1200 / 256
// gives 5 down. An image that stays in one tile keeps its own size and has shape 0.
TEST(ImageTiles, Plans) {
    struct Case {
        const char* name;
        std::uint32_t width, height, depth;
        std::uint32_t tile_width, tile_height, across, down;
        std::uint16_t shape;
    };
    // A full tile in the tiled plans holds 32768 bytes of pixels: 64 * 2 * 256, 256 * 128 or 16 *
    // 2 * 1024. In the tie, tiles of 64 x 512 would also come to 4 * 4 = 16, as many as the 1 * 16
    // of width 256.
    const Case cases[] = {
        {"100 x 100 at 8 bits is one tile", 100, 100, 8, 100, 100, 1, 1, 0},
        {"100 x 100 at 16 bits: 20024 bytes, one tile", 100, 100, 16, 100, 100, 1, 1, 0},
        {"300 x 200 at 16 bits: T 64 gives 5 tiles", 300, 200, 16, 64, 256, 5, 1, 0x0806},
        {"1600 x 1200 at 16 bits: 25 x 5 tiles of 64", 1600, 1200, 16, 64, 256, 25, 5, 0x0806},
        {"a tie among 32 to 256 goes to 256", 256, 2048, 8, 256, 128, 1, 16, 0x0708},
        {"16 when strictly fewer", 16, 16000, 16, 16, 1024, 1, 16, 0x0A04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = imgout::tile_plan(c.width, c.height, c.depth);
        EXPECT_EQ(p.tile_width, c.tile_width);
        EXPECT_EQ(p.tile_height, c.tile_height);
        EXPECT_EQ(p.across, c.across);
        EXPECT_EQ(p.down, c.down);
        EXPECT_EQ(p.shape, c.shape);
    }
    EXPECT_EQ(imgout::row_bytes(100, 8), 100u);
    // A row is a whole number of 16-bit words: 9 bits take 2 bytes, and 17 bits take 3, rounded up
    // to 4.
    EXPECT_EQ(imgout::row_bytes(9, 1), 2u);
    EXPECT_EQ(imgout::row_bytes(17, 1), 4u);
    // Four seal bytes, a 16-byte header and 100 * 100 pixel bytes. At 16 bits the header part
    // takes 24 bytes, so the next tile needs 64 * 2 * 256 + 24 = 32792.
    EXPECT_EQ(imgout::created_size(100, 100, 8), 4 + 10016u);
    EXPECT_EQ(imgout::created_size(64, 256, 16), 4 + 32792u);
}

// Grey tiles need 1 bit for black and white, 2 for multiples of 85 and 4 for multiples of 17;
// colours of the palette need 8 and others 16. A grey off these levels gives 16 in a tile of
// greys, as (16, 16, 16) does, but (3, 3, 3) beside a palette colour leaves the depth at 8.
TEST(ImageTiles, NeededDepth) {
    using Rgb = std::array<std::uint8_t, 3>;
    // Builds a single row with one column for each listed pixel, spread over the red, green and
    // blue planes.
    const auto colour = [](std::vector<Rgb> pixels) {
        auto image = quorbel::conv::PixelImage::make(static_cast<std::uint32_t>(pixels.size()), 1,
                                                     quorbel::conv::PIXEL_COLOUR)
                         .value();
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            for (std::size_t p = 0; p < 3; ++p) image.planes[p][i] = pixels[i][p];
        }
        return image;
    };
    // Flag 0 makes an image of one plane. Its 85 is one of the four grey levels, hence the 2 bits
    // expected below.
    auto one_plane = quorbel::conv::PixelImage::make(2, 1, 0).value();
    one_plane.planes[0] = {0, 85};
    struct Case {
        const char* name;
        quorbel::conv::PixelImage image;
        std::uint32_t depth;
    };
    const Case cases[] = {
        {"a photograph colour", colour({{12, 200, 7}}), 16},
        {"cube colours", colour({{51, 0, 255}, {255, 255, 255}}), 8},
        {"a system palette colour", colour({{0x80, 0, 0x80}}), 8},
        {"grey pixels of a colour tile are not looked up", colour({{51, 0, 255}, {3, 3, 3}}), 8},
        {"black and white", colour({{0, 0, 0}, {255, 255, 255}}), 1},
        {"four levels", colour({{85, 85, 85}, {170, 170, 170}}), 2},
        {"multiples of 17", colour({{17, 17, 17}, {0, 0, 0}}), 4},
        {"another grey", colour({{16, 16, 16}}), 16},
        {"a one-plane image", one_plane, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imgout::needed_depth(c.image, 0, 0, c.image.width, 1), c.depth);
    }
    // The table ascends from black to white, yet white is written as pixel 00 in the 8-bit bitmaps
    // of the next test, so a position in this table is not the pixel value.
    EXPECT_EQ(imgout::PALM_PALETTE_COLOURS.front(), 0x000000u);
    EXPECT_EQ(imgout::PALM_PALETTE_COLOURS.back(), 0xFFFFFFu);
    EXPECT_TRUE(std::is_sorted(imgout::PALM_PALETTE_COLOURS.begin(), imgout::PALM_PALETTE_COLOURS.end()));
}

TEST(ImageTiles, Bitmaps) {
    auto image = quorbel::conv::PixelImage::make(20, 2, quorbel::conv::PIXEL_COLOUR).value();
    for (auto& plane : image.planes) std::fill(plane.begin(), plane.end(), std::uint8_t{255});
    // The one pixel that is not white shows whether x0 is honoured: it is the second pixel of a
    // tile from column 0 and the first of a tile from column 1. Tiles from column 4 are plain
    // white.
    image.planes[1][1] = 0;  // (255, 0, 255) at column 1 of row 0
    struct Case {
        const char* name;
        std::uint32_t x0, width, depth;
        bool compress;
        const char* bytes;
    };
    // In the 16-byte header, byte 6 has 80 for a compressed bitmap and 04 for the extra 8 bytes
    // that follow at 16 bits; byte 13 is 1 for RLE. Compressed data open with their own length,
    // itself included: 00 06 10 00 10 00 is six bytes, a run of 16 zeros for each of the two rows.
    // At 16 bits (255, 0, 255) packs into F8 1F, with five, six and five bits.
    const Case cases[] = {
        {"8 bits, uncompressed", 0, 3, 8, false,
         "00 03 00 02 00 04 00 00 08 02 00 00 00 00 00 00  00 05 00 00  00 00 00 00"},
        {"16 bits from column 1", 1, 2, 16, false,
         "00 02 00 02 00 04 04 00 10 02 00 00 00 00 00 00  05 06 05 00 00 00 00 00  F8 1F FF FF  FF FF FF FF"},
        {"8 bits, RLE", 4, 16, 8, true,
         "00 10 00 02 00 10 80 00 08 02 00 00 00 01 00 00  00 06 10 00 10 00"},
        {"16 bits, RLE", 4, 2, 16, true,
         "00 02 00 02 00 04 84 00 10 02 00 00 00 01 00 00  05 06 05 00 00 00 00 00  00 06 04 FF 04 FF"},
        {"a saving under 3 bytes stays uncompressed", 4, 2, 8, true,
         "00 02 00 02 00 02 00 00 08 02 00 00 00 00 00 00  00 00  00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bitmap = imgout::tile_bitmap(image, c.x0, 0, c.width, 2, c.depth, c.compress);
        ASSERT_EQ(error_of(bitmap), "ok");
        EXPECT_EQ(to_hex(*bitmap), to_hex(hex(c.bytes)));
    }
}

// A compressed tile from inside an image, read back by palmtopnm, shows that part of the image.
TEST(ImageTiles, CompressedTilesReadBackByPalmtopnm) {
    // The reading back is done by an outside program; without it the test counts as skipped, not
    // passed.
    if (!quorbel::test::palmtopnm_installed()) GTEST_SKIP() << "netpbm is not installed";
    const quorbel::test::TempDir dir;
    auto source = quorbel::conv::PixelImage::make(70, 40, quorbel::conv::PIXEL_COLOUR).value();
    // Along a row green is constant and red and blue have flat stretches, which gives the
    // compression runs to work with. The largest computed values, 69 * 3 = 207 and 39 * 6 = 234,
    // still fit a byte.
    for (std::uint32_t i = 0; i < 70 * 40; ++i) {
        const std::uint32_t x = i % 70;
        source.planes[0][i] = static_cast<std::uint8_t>(x < 35 ? 200 : x * 3);
        source.planes[1][i] = static_cast<std::uint8_t>(i / 70 * 6);
        source.planes[2][i] = static_cast<std::uint8_t>(x < 20 ? 40 : 250);
    }
    for (const std::uint32_t depth : {1u, 4u, 8u, 16u}) {
        SCOPED_TRACE(depth);
        // The conversion changes the image it is given, so each depth starts from a fresh copy of
        // the source.
        auto image = quorbel::conv::pix::copy_image(source).value();
        ASSERT_EQ(error_of(quorbel::conv::pix::convert_to_depth(image, depth, 0)), "ok");
        // The 50 x 30 tile at (5, 3) touches no edge of the 70 x 40 image, so a wrong start or row
        // length would shift the pixels compared below.
        const auto bitmap = imgout::tile_bitmap(image, 5, 3, 50, 30, depth, true);
        ASSERT_EQ(error_of(bitmap), "ok");
        ASSERT_NE((*bitmap)[6] & 0x80, 0) << "compressed";
        std::string error;
        const auto read = quorbel::test::run_palmtopnm(dir, *bitmap, &error);
        ASSERT_TRUE(read) << error;
        // A 16-bit pixel keeps five bits of red and blue and six of green, so the low bits read
        // back are masked off. The wanted colour is not masked, which means the converted image
        // must already hold 0 in those bits.
        const std::uint8_t mask_rb = depth == 16 ? 0xF8 : 0xFF;
        const std::uint8_t mask_g = depth == 16 ? 0xFC : 0xFF;
        for (std::uint32_t y = 0; y < 30; ++y) {
            for (std::uint32_t x = 0; x < 50; ++x) {
                const std::uint32_t pos = (x + 5) + (y + 3) * 70;
                // With one plane, the same grey value stands for the three channels.
                const std::size_t g = image.planes.size() == 1 ? 0 : 1;
                const std::size_t b = image.planes.size() == 1 ? 0 : 2;
                const std::array<std::uint8_t, 3> want = {image.planes[0][pos], image.planes[g][pos],
                                                          image.planes[b][pos]};
                const auto got = read->at(x, y);
                ASSERT_EQ((std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(got[0] & mask_rb),
                                                       static_cast<std::uint8_t>(got[1] & mask_g),
                                                       static_cast<std::uint8_t>(got[2] & mask_rb)}),
                          want)
                    << x << ", " << y;
            }
        }
    }
}

// A 300 x 200 image asked at 16 bits: five tiles of 64 x 200; a tile of colours outside the palette
// at 16 bits, one of cube colours at 8, one black-and-white at 1. The trace replayed after three
// records of text creates exactly the sealed records under their numbers.
TEST(ImageBitmaps, TilesDepthsAndTrace) {
    namespace st = quorbel_format::store;
    auto image = quorbel::conv::PixelImage::make(300, 200, quorbel::conv::PIXEL_COLOUR).value();
    for (std::uint32_t y = 0; y < 200; ++y) {
        for (std::uint32_t x = 0; x < 300; ++x) {
            const std::uint32_t pos = x + y * 300;
            // Tiles are 64 columns wide, so x / 64 is the tile number; the last one, tile 4, spans
            // columns 256 to 299 and is 44 wide.
            const std::uint32_t tile = x / 64;
            const std::array<std::uint8_t, 3> rgb =
                tile == 0 ? std::array<std::uint8_t, 3>{static_cast<std::uint8_t>(x), 9, static_cast<std::uint8_t>(y)}
                : tile == 1 ? std::array<std::uint8_t, 3>{51, 0, static_cast<std::uint8_t>(y % 2 == 0 ? 255 : 102)}
                            : std::array<std::uint8_t, 3>{0, 0, 0};
            // From tile 2 on, even columns are white and odd ones black, which needs a single bit.
            for (std::size_t p = 0; p < 3; ++p) image.planes[p][pos] = (tile >= 2 && x % 2 == 0) ? 255 : rgb[p];
        }
    }
    // Numbering starts at 4, so tile i becomes record 4 + i; 0x30 comes back as the offset in the
    // entry.
    const auto got = imgout::image_bitmaps(image, 16, imgout::IMAGE_COMPRESS, 4, 0x30, 0);
    ASSERT_EQ(error_of(got), "ok");
    EXPECT_EQ(got->entry, (quorbel::sdoc::ImageTableEntry{0x30, 300, 200, 4, 5, 0x0806, 0, 1}));
    EXPECT_EQ(got->depths, 1 | 8 | 16);
    ASSERT_EQ(got->records.size(), 5u);
    const std::vector<std::string> heads = {
        "04 04", "04 04", "04 04", "04 04", "04 04",
    };
    // Widths 64, 64, 64, 64, 44; depths 16, 8, 1, 1, 1 (bytes 4..13 of each bitmap after its seal).
    const char* const headers[] = {"00 40 00 C8 00 80 84 00 10 02", "00 40 00 C8 00 40 80 00 08 02",
                                   "00 40 00 C8 00 08 80 00 01 02", "00 40 00 C8 00 08 80 00 01 02",
                                   "00 2C 00 C8 00 06 80 00 01 02"};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const auto& r = got->records[i];
        EXPECT_EQ(to_hex(r.data(), 2), heads[i]);
        EXPECT_EQ(to_hex(r.data() + 4, 10), headers[i]);
    }
    // Creates first (record sizes by each tile's depth), then depth 1's tiles, 8's, 16's.
    ASSERT_GE(got->trace.size(), 5u);
    // The created sizes are those of uncompressed tiles, although the bitmaps come out compressed.
    // Tile 2 has 8 * 200 = 1600 pixel bytes; (1600 + 18) & ~3 = 1616 adds the 16-byte header in
    // whole groups of four, and the seal makes 1620. At 16 bits 26 takes the place of 18, for the
    // 24 bytes before the pixels.
    EXPECT_EQ(std::get<st::Create>(got->trace[0]).size, 4 + ((64 * 2 * 200 + 26) & ~3u));
    EXPECT_EQ(std::get<st::Create>(got->trace[1]).size, 4 + ((64 * 200 + 18) & ~3u));
    EXPECT_EQ(std::get<st::Create>(got->trace[2]).size, 4 + ((8 * 200 + 18) & ~3u));
    EXPECT_EQ(std::get<st::Create>(got->trace[4]).size, 4 + ((6 * 200 + 18) & ~3u));
    // The records are filled by rising depth, so the first one reopened is tile 2, the first at 1
    // bit: 4 + 2 = 6.
    EXPECT_EQ(std::get<st::Reopen>(got->trace[5]).record, 6);

    st::Store store;
    // Four records must exist before the replay, so that its first create gets number 4, the
    // number passed to image_bitmaps and check_trace.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(store.create(16));
    EXPECT_EQ(error_of(st::check_trace(store, "FUN_100c1040", got->trace, got->records, 4)), "ok");
}

namespace {

namespace b = quorbel::css::builder;
using quorbel::conv::PixelImage;

// A colour image whose pixel (x, y) is colour(x, y).
template <class Colour>
PixelImage colour_image(std::uint32_t width, std::uint32_t height, Colour colour) {
    auto image = PixelImage::make(width, height, quorbel::conv::PIXEL_COLOUR).value();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::array<std::uint8_t, 3> rgb = colour(x, y);
            for (std::size_t p = 0; p < 3; ++p) image.planes[p][x + y * width] = rgb[p];
        }
    }
    return image;
}

// The first pixel is (1, 1, 7), neither grey nor a cube colour, and images of this pattern are
// expected to need 16 bits. The values wrap at a byte: red at x = 128 is 257 - 256 = 1 again.
std::array<std::uint8_t, 3> photo(std::uint32_t x, std::uint32_t y) {
    return {static_cast<std::uint8_t>(x * 2 + 1), static_cast<std::uint8_t>(y * 2 + 1), 7};
}

// Black where x + y is a multiple of 3 and white elsewhere, so 1 bit holds it without loss.
std::array<std::uint8_t, 3> drawing(std::uint32_t x, std::uint32_t y) {
    const std::uint8_t v = (x + y) % 3 == 0 ? 0 : 255;
    return {v, v, v};
}

// This text and the three after it are compared in full with the reported error, so a change of
// wording must be made on both sides.
const char* const NOT_ONE_DEPTH =
    "FUN_100c1040: a depth mask of writer +0x260 (BitDepth1..16) that is not one depth: no reference proves the "
    "records of FUN_100c1040 at several depths or at none (images I11)";
const char* const LOSSY_LEVEL =
    "FUN_100c2530: writer +0x260 & 0x7000 (LossyLevel): image slot +0x70 and the lossy record of FUN_100c2530 are "
    "not ported";
const char* const LOSSY_JPEG =
    "FUN_100c2530: an image whose word +0x28 has bit 3 under writer +0x260 & 0x7000 = 0x1000: the lossy record of "
    "FUN_100c2530 is not ported";
const char* const CUT = "FUN_1001b9e0: a builder slot met a case whose code is not established (css/builder)";

}  // namespace

// The depth of one image's tile: one depth bit asked, the tile written at the smaller of it
// and what its pixels need.
TEST(ImageRecords, DepthOfAnImage) {
    auto one_plane = PixelImage::make(10, 2, 0).value();
    for (std::uint32_t i = 0; i < 20; ++i) one_plane.planes[0][i] = i % 2 == 0 ? 0 : 255;
    struct Case {
        const char* name;
        PixelImage image;
        std::uint32_t options;
        const char* header;  // bytes 0..9 of the bitmap: width, height, rowBytes, flags, depth, version
        std::uint32_t created;
        std::uint8_t depths;
    };
    // Options 0x80, 0x400 and 0x800 ask for 1, 8 and 16 bits. A hundred pixels take 13 bytes at 1
    // bit, stored as 14 = 0x0E to fill whole words, and 50 = 0x32 at 4 bits. None of these options
    // asks for compression, so the flag byte is 00, or 04 at 16 bits.
    const Case cases[] = {
        {"BitDepth8, a photograph of 100 x 100: 8 bits", colour_image(100, 100, photo), 0x400,
         "00 64 00 64 00 64 00 00 08 02", 4 + 10016, 8},
        {"BitDepth8, a black-and-white drawing: 1 bit", colour_image(100, 100, drawing), 0x400,
         "00 64 00 64 00 0E 00 00 01 02", 4 + ((14 * 100 + 18) & ~3u), 1},
        {"BitDepth8, greys in multiples of 17: 4 bits",
         colour_image(100, 100,
                      [](std::uint32_t x, std::uint32_t) {
                          // Runs through the 16 levels 0, 17, 34 up to 15 * 17 = 255.
                          const auto v = static_cast<std::uint8_t>(x % 16 * 17);
                          return std::array<std::uint8_t, 3>{v, v, v};
                      }),
         0x400, "00 64 00 64 00 32 00 00 04 02", 4 + ((50 * 100 + 18) & ~3u), 4},
        {"BitDepth1, a photograph: 1 bit", colour_image(100, 100, photo), 0x80, "00 64 00 64 00 0E 00 00 01 02",
         4 + ((14 * 100 + 18) & ~3u), 1},
        {"BitDepth16, a photograph: 16 bits", colour_image(20, 10, photo), 0x800, "00 14 00 0A 00 28 04 00 10 02",
         4 + ((20 * 2 * 10 + 26) & ~3u), 16},
        {"BitDepth16, one plane of two levels: 1 bit", one_plane, 0x800, "00 0A 00 02 00 02 00 00 01 02",
         4 + ((2 * 2 + 18) & ~3u), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each case puts the image at stream offset 0, the offset expected in
        // the entry.
        b::DocumentBuilder builder;
        quorbel::test::append_stream_image(builder, c.image);
        const auto got = imgout::image_records(builder, c.options, 1);
        ASSERT_EQ(error_of(got), "ok");
        ASSERT_EQ(got->sections.records.size(), 1u);
        EXPECT_EQ(to_hex(got->sections.records[0].data() + 4, 10), to_hex(hex(c.header)));
        EXPECT_EQ(std::get<qf::store::Create>(got->sections.trace.at(0)).size, c.created);
        EXPECT_EQ(got->sections.header_byte, c.depths);
        EXPECT_EQ(got->sections.first_number, 1);
        // An image in one tile writes one record, yet its entry carries 4 as the tile count, with
        // shape 0.
        EXPECT_EQ(got->entries,
                  (std::vector<quorbel::sdoc::ImageTableEntry>{{0, static_cast<std::uint16_t>(c.image.width),
                                                         static_cast<std::uint16_t>(c.image.height), 1, 4, 0, 0, 0}}));
    }
}

// Two images of a document with text (the first image record is 3): the second image's records
// follow the first's five tiles; each entry keeps its stream offset and scale; the trace
// replayed after the three records before them creates exactly the sealed records.
TEST(ImageRecords, ImagesNumberedOnAndTheTraceReplayed) {
    b::DocumentBuilder builder;
    const auto first = quorbel::test::append_stream_image(builder, colour_image(300, 200, photo), 128);
    const auto second = quorbel::test::append_stream_image(builder, colour_image(20, 10, drawing));
    EXPECT_EQ(first, 0u);
    // The first image takes 40 header bytes and 300 * 200 * 3 = 180000 plane bytes, so the second
    // starts at 180040.
    EXPECT_EQ(second, 40 + 300 * 200 * 3u);
    const auto got = imgout::image_records(builder, 0x800 | imgout::IMAGE_COMPRESS | 0x06, 3);
    ASSERT_EQ(error_of(got), "ok");
    // The five tiles of the first image are records 3 to 7, so the second image starts at 3 + 5 =
    // 8.
    EXPECT_EQ(got->entries, (std::vector<quorbel::sdoc::ImageTableEntry>{{first, 300, 200, 3, 5, 0x0806, 128, 1},
                                                                 {second, 20, 10, 8, 4, 0, 0, 0}}));
    EXPECT_EQ(got->sections.first_number, 3);
    EXPECT_EQ(got->sections.header_byte, 16 | 1);
    ASSERT_EQ(got->sections.records.size(), 6u);
    // Compression was asked for, but flag byte 00 shows this tile stored uncompressed. Its 20
    // pixels take 3 bytes at 1 bit, rounded up to a row of 4.
    EXPECT_EQ(to_hex(got->sections.records[5].data() + 4, 10), "00 14 00 0A 00 04 00 00 01 02");

    namespace st = qf::store;
    st::Store store;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.create(16));
    EXPECT_EQ(error_of(st::check_trace(store, "FUN_100c1040", got->sections.trace, got->sections.records, 3)), "ok");
}

// The cases start from one 4 x 2 image, 40 header bytes and 4 * 2 * 3 = 24 plane bytes, and alter
// the options, the first number or the stream.
TEST(ImageRecords, RefusalsAndStreamFaults) {
    struct Case {
        const char* name;
        std::uint32_t options;
        std::uint32_t first_number;
        // A null pointer leaves the stream as appended. The lambdas fit a plain function pointer
        // because they capture nothing.
        void (*change)(b::DocumentBuilder&);
        const char* expected;
    };
    // The size word at byte 8 must be at least 24 + 16 = 40: 39 fails and 40 passes. A stream end
    // of 39 cuts the header, and 63 cuts the last plane byte. With a count of 2 and one image, the
    // reading meets the write offset too early, or jumps past it when the size is 0x7FFFFFFF; both
    // give 0x80000000. 0xFFFF is the last usable record number, so a second image after it fails.
    const Case cases[] = {
        {"no depth bit", 0x40, 1, nullptr, NOT_ONE_DEPTH},
        {"two depth bits", 0x480, 1, nullptr, NOT_ONE_DEPTH},
        {"LossyLevel 0x2000", 0x2800, 1, nullptr, LOSSY_LEVEL},
        {"LossyLevel 0x1000 writes an image not from a JPEG", 0x1800, 1, nullptr, "ok"},
        {"LossyLevel 0x1000 refuses an image from a JPEG", 0x1800, 1,
         [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 32, quorbel::conv::MARK_FROM_JPEG); }, LOSSY_JPEG},
        {"a JPEG image without LossyLevel", 0x800, 1,
         [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 32, quorbel::conv::MARK_FROM_JPEG); }, "ok"},
        {"the body's first word not 0", 0x800, 1, [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 16, 1); },
         "0x84010005"},
        {"a side over 16000", 0x800, 1, [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 24, 16001); },
         "0x84010001"},
        {"two planes", 0x800, 1, [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 28, 2); }, "0x84010006"},
        {"a body size below the planes and 16", 0x800, 1,
         [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 8, 4 * 2 * 3 + 15); }, "0x84010007"},
        {"a body size of the planes and 16", 0x800, 1,
         [](b::DocumentBuilder& d) { qf::set_u32le(d.images.stream, 8, 4 * 2 * 3 + 16); }, "ok"},
        {"a stream cut inside the header", 0x800, 1, [](b::DocumentBuilder& d) { d.images.stream_end = 39; }, CUT},
        {"a stream cut inside the planes", 0x800, 1, [](b::DocumentBuilder& d) { d.images.stream_end = 40 + 23; },
         CUT},
        {"the write offset reached before the image count", 0x800, 1,
         [](b::DocumentBuilder& d) { d.images.stream_count = 2; }, "0x80000000"},
        {"a next record past the write offset", 0x800, 1,
         [](b::DocumentBuilder& d) {
             d.images.stream_count = 2;
             qf::set_u32le(d.images.stream, 8, 0x7FFFFFFF);
         },
         "0x80000000"},
        {"a first number past 0xFFFF", 0x800, 0x10000, nullptr, "0x86010008"},
        {"the last record numbered 0xFFFF", 0x800, 0xFFFF, nullptr, "ok"},
        {"a second image past record 0xFFFF", 0x800, 0xFFFF,
         [](b::DocumentBuilder& d) { quorbel::test::append_stream_image(d, colour_image(4, 2, photo)); },
         "0x86010008"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The changes write into the stream itself, so a builder cannot be shared between cases.
        b::DocumentBuilder builder;
        quorbel::test::append_stream_image(builder, colour_image(4, 2, photo));
        if (c.change != nullptr) c.change(builder);
        EXPECT_EQ(error_of(imgout::image_records(builder, c.options, c.first_number)), c.expected);
    }
}
