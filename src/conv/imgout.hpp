#pragma once
// The image records of a document of the css engine (its Palm bitmaps and the image table),
// written from the images the loader put into the builder's image stream: the tiling of an
// image, the depth each tile needs, the Palm bitmap of one tile, the records of one image and
// of the whole stream, and the image table of the written images.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "conv/pixel_image.hpp"
#include "css/builder.hpp"
#include "css/cells/close.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::conv::imgout {

// Images an image table record holds at most.
inline constexpr std::size_t IMAGES_PER_TABLE_RECORD = 512;

// The tiling of an image written at an asked depth: one tile (shape 0) when its bitmap (rows,
// header and, at 16 bits, colour information) holds at most 0x8000 bytes; else tiles of T
// columns and 2^18 / (T x depth) rows (0x8000 bytes of pixels), T of 32, 64, 128 or 256 giving
// the fewest tiles (a tie to the larger T), or 16 when that gives strictly fewer. Tiles go row
// by row, the last column and row cut to the image.
struct TilePlan {
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    std::uint32_t across = 1;
    std::uint32_t down = 1;
    std::uint16_t shape = 0;  // log2 tile width | log2 tile height << 8; 0 for one tile
};
[[nodiscard]] TilePlan tile_plan(std::uint32_t width, std::uint32_t height, std::uint32_t depth);

// rowBytes of a bitmap row: ((width x depth + 15) >> 3) with bit 0 cleared.
[[nodiscard]] constexpr std::uint32_t row_bytes(std::uint32_t width, std::uint32_t depth) {
    return ((width * depth + 15) >> 3) & ~1u;
}

// The size an image record is created with: 4 + ((rowBytes x height + 18) & ~3), at 16 bits
// 4 + ((width x 2 x height + 26) & ~3); its first 4 bytes hold the seal.
[[nodiscard]] constexpr std::uint32_t created_size(std::uint32_t width, std::uint32_t height, std::uint32_t depth) {
    return depth == 16 ? 4 + ((width * 2 * height + 24 + 2) & ~3u) : 4 + ((row_bytes(width, depth) * height + 16 + 2) & ~3u);
}

// The colours, as 0xRRGGBB, that an 8-bit bitmap shows exactly: the 216 of the 6 x 6 x 6 cube
// and 15 more of the Palm 8-bit system palette, ascending.
inline constexpr std::array<std::uint32_t, 231> PALM_PALETTE_COLOURS = [] {
    std::array<std::uint32_t, 231> t{};
    std::size_t n = 0;
    for (std::uint32_t r = 0; r < 6; ++r) {
        for (std::uint32_t g = 0; g < 6; ++g) {
            for (std::uint32_t b = 0; b < 6; ++b) t[n++] = (r * 51) << 16 | (g * 51) << 8 | b * 51;
        }
    }
    for (const std::uint32_t c : {0x111111u, 0x222222u, 0x444444u, 0x555555u, 0x777777u, 0x888888u, 0xAAAAAAu,
                                  0xBBBBBBu, 0xDDDDDDu, 0xEEEEEEu, 0xC0C0C0u, 0x800000u, 0x800080u, 0x008000u,
                                  0x008080u}) {
        t[n++] = c;
    }
    std::sort(t.begin(), t.end());
    return t;
}();

// The depth a tile of an image needs: with a pixel whose R, G, B differ (three-plane images
// only), 8 when all such pixels are palette colours, else 16; all grey, 1 when its levels are
// among 0 and 255, 2 among 0, 85, 170, 255, 4 when all are multiples of 17, else 16.
[[nodiscard]] std::uint32_t needed_depth(const PixelImage& image, std::uint32_t x0, std::uint32_t y0,
                                         std::uint32_t width, std::uint32_t height);

// The Palm bitmap (version 2) of the tile at (x0, y0) of an image converted to `depth`: its
// header, at 16 bits the colour information 5, 6, 5, then its rows; with `compress`, the rows
// compressed when that saves space. The row writer's failures are answered.
[[nodiscard]] quorbel_format::ConvResult<quorbel_format::Bytes> tile_bitmap(const PixelImage& image, std::uint32_t x0,
                                                                           std::uint32_t y0, std::uint32_t width,
                                                                           std::uint32_t height, std::uint32_t depth,
                                                                           bool compress);

// The records of one image, numbered from its first record.
struct ImageBitmaps {
    std::vector<quorbel_format::SealedRecord> records;  // one per tile, in tile order
    quorbel_format::store::Trace trace;
    sdoc::ImageTableEntry entry;
    std::uint8_t depths = 0;  // the depths written, one bit each (the bit's value is the depth)
};

// The image records (kind 4) of one decoded image asked at `depth`: each tile written at 1 bit
// when 1 is asked, else at the smaller of `depth` and the depth the tile needs. The trace
// creates every tile's record first, then, for each depth used in the order 1, 2, 4, 8, 16,
// converts one copy of the image (with the ImproveContrast and Dither bits of `options`) and
// reopens, zeroes, writes, seals and closes each of that depth's records in tile order;
// `options` & 0x40 compresses the bitmaps that shrink. Answers the conversion's refusal, an
// out-of-memory copy, a row writer failure, or E_STORE_FULL for record numbers past 0xFFFF.
[[nodiscard]] quorbel_format::ConvResult<ImageBitmaps> image_bitmaps(const PixelImage& image, std::uint32_t depth,
                                                                    std::uint32_t options,
                                                                    std::uint16_t first_record,
                                                                    std::uint32_t stream_offset, std::uint8_t scale);

// Bits of the image option word: compress the bitmaps; the depths (exactly one is asked); the
// LossyLevel field.
inline constexpr std::uint32_t IMAGE_COMPRESS = 0x40;
inline constexpr std::uint32_t IMAGE_DEPTHS = 0xF80;  // BitDepth1 0x80 ... BitDepth16 0x800
inline constexpr std::uint32_t IMAGE_LOSSY_LEVEL = 0x7000;
inline constexpr std::uint32_t LOSSY_LEVEL_LOSSY = 0x1000;

// Result codes of a stored image that cannot be written.
inline constexpr std::uint32_t E_STREAM_RECORD_WORD = 0x84010005u;  // the body's first word is not 0
inline constexpr std::uint32_t E_STREAM_PLANES = 0x84010006u;       // neither one plane nor three
inline constexpr std::uint32_t E_STREAM_BODY_SIZE = 0x84010007u;    // a body size too small for its planes

// The image records of a document and its written-image list.
struct ImageRecords {
    // The sealed records in record order, their store trace, the first record's number and the
    // depths written (one bit each, the bit's value the depth), which record 0 carries.
    sdoc::ImageSections sections;
    // One entry per image in stream order, so ascending by stream offset (the image key): the
    // writer close and the object positions find an image's index by searching it.
    std::vector<sdoc::ImageTableEntry> entries;
};

// The image records of the images in the builder's image stream (read from offset 0 up to its
// write offset, as many as its image count), numbered from `first_number` with no gap, at the
// one depth of the BitDepth bits of `options` (with its Compress, ImproveContrast and Dither
// bits; LossyLevel 0x1000 writes as 0). Each image's records follow those of the images before
// it; a stream image is checked before it is written. Refuses a depth mask that is not one
// depth ("FUN_100c1040"), a LossyLevel other than 0 and 0x1000, or 0x1000 with an image
// decoded from a JPEG ("FUN_100c2530"), and a stream cut inside a record ("FUN_1001b9e0");
// fails with E_STREAM_RECORD_WORD, E_IMAGE_TOO_LARGE, E_STREAM_PLANES or E_STREAM_BODY_SIZE
// for a bad stream record, E_FAIL_STATE when the write offset comes before the image count,
// E_OUT_OF_MEMORY when an image copy cannot be had, E_STORE_FULL past record 0xFFFF, and
// with the errors of the depth conversion and the row writer. Nothing is answered on failure.
[[nodiscard]] quorbel_format::ConvResult<ImageRecords> image_records(const css::builder::DocumentBuilder& builder,
                                                                     std::uint32_t options,
                                                                     std::uint32_t first_number);

// The image table records (kind 5) of the written images, IMAGES_PER_TABLE_RECORD images a
// record, none for none. Each payload: 06 00, the numbers of its first and last image
// (images numbered from 0), the offsets (counted from byte 10) of its blocks of large sizes
// and of its scales, an 8-byte entry per image (flags: 0x01 tiled, 0x10 a side of 256 or more
// or a tile shape, 0x20 a scale; 0; the low bytes of width and height; the first record; the
// tile count), then a 4-byte block per image of flag 0x10 (the high bytes of the sides and
// the tile shape's two bytes), then one per image of flag 0x20 (the scale, 0, 0, 0); numbers
// big-endian. E_FAIL_STATE for more images than 16-bit image numbers count.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> image_table_records(
    std::span<const sdoc::ImageTableEntry> entries);

// The image writer the writer close is given for a builder (which must outlive it): the image
// records of `image_records` at the image option word `options`, and the image table records
// of the images written.
[[nodiscard]] css::cells::ImageWriter image_writer(const css::builder::DocumentBuilder& builder, std::uint32_t options);

}  // namespace quorbel::conv::imgout
