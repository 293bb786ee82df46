#pragma once
// Pixel conversion: bringing a decoded image to the values one bit depth of a Palm bitmap
// can show (grey levels at 1, 2 and 4 bits, the 6 x 6 x 6 colour cube at 8, 5-6-5 colour at
// 16), with the contrast curve and error diffusion, and the small operations on images
// that the conversion and the image loader share: copying an image, runs of colour pixels,
// spreading one error.
//
// Every image handled here has 8-bit samples. Positions are x + y * stride in 32-bit
// arithmetic, checked only against the plane: a neighbour right of the last column is the
// first pixel of the next row.

#include <array>
#include <cstdint>
#include <span>

#include "conv/pixel_image.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::pix {

// Bits of the document's image option word that the conversion reads.
inline constexpr std::uint32_t IMAGE_IMPROVE_CONTRAST = 0x02;
inline constexpr std::uint32_t IMAGE_DITHER = 0x04;

// Pixels a run of read_rgb_run / write_rgb_run takes at most in the callers' buffers.
inline constexpr std::uint32_t RUN_PIXELS = 512;

// A run asked longer than the rest of its row.
inline constexpr std::uint32_t E_RUN_TOO_LONG = 0xFFFFFFFFu;

// ImproveContrast: sample to new sample.
inline constexpr std::array<std::uint8_t, 256> CONTRAST_CURVE = {
    0,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,    // 0
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   1,    // 16
    1,   1,   1,   1,   1,   1,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,   // 32
    11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,   // 48
    27,  28,  29,  30,  31,  32,  32,  33,  34,  35,  35,  36,  37,  39,  39,  40,   // 64
    41,  42,  43,  44,  45,  46,  47,  47,  48,  49,  50,  51,  52,  53,  54,  55,   // 80
    56,  57,  58,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,   // 96
    71,  72,  73,  74,  75,  76,  77,  78,  80,  81,  82,  83,  85,  86,  87,  88,   // 112
    89,  90,  91,  93,  94,  95,  96,  97,  99,  100, 101, 102, 103, 105, 106, 107,  // 128
    108, 110, 112, 114, 115, 116, 118, 120, 122, 124, 126, 128, 130, 132, 134, 136,  // 144
    138, 140, 143, 145, 147, 149, 152, 154, 156, 159, 161, 164, 166, 169, 171, 174,  // 160
    176, 178, 179, 181, 183, 185, 186, 188, 189, 190, 192, 194, 196, 198, 200, 202,  // 176
    204, 206, 208, 210, 212, 214, 217, 219, 221, 224, 227, 230, 232, 235, 237, 239,  // 192
    242, 245, 248, 251, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,  // 208
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,  // 224
    254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 255,  // 240
};

// A copy with `stride` = `width` (and `rows` = `height`): same sides, flags, marks and colour
// key; rows past `height` and samples past `width` of the source are left behind.
[[nodiscard]] quorbel_format::ConvResult<PixelImage> copy_image(const PixelImage& image);

// R, G, B bytes of up to `n` pixels of row y from x on into `out` (three bytes a pixel), `n`
// cut to the row and to `out`; answers the pixels read. E_NOT_COLOUR for fewer than three
// planes, E_OUTSIDE_IMAGE for x >= width or y >= height.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> read_rgb_run(const PixelImage& image, std::uint32_t x,
                                                                     std::uint32_t y, std::uint32_t n,
                                                                     std::span<std::uint8_t> out);
// The samples of the first plane of `n` pixels of row y from x on into `out` (at least `n`
// bytes), the low byte of each 16-bit sample; 0 past the end of the plane. E_NO_SUCH_PLANE
// without planes, E_OUTSIDE_IMAGE for x >= width or y >= height, E_RUN_TOO_LONG when the
// row has fewer than `n` pixels from x on.
[[nodiscard]] quorbel_format::ConvResult<void> read_grey_run(const PixelImage& image, std::uint32_t x, std::uint32_t y,
                                                             std::uint32_t n, std::span<std::uint8_t> out);
// R, G, B bytes of `n` pixels of row y from x on into `out` (at least 3 x `n` bytes) through
// read_rgb_run, with its failures; 0 past the end of the planes; E_RUN_TOO_LONG when the row
// has fewer than `n` pixels from x on.
[[nodiscard]] quorbel_format::ConvResult<void> read_rgb_bytes(const PixelImage& image, std::uint32_t x, std::uint32_t y,
                                                              std::uint32_t n, std::span<std::uint8_t> out);
// Writes R, G, B triples of up to `n` pixels back at the same place, cut to the row and to
// `triples`; nothing for fewer than three planes or a position outside the image.
void write_rgb_run(PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                   std::span<const std::uint8_t> triples);

// Spreads `error` of pixel (x, y) of the first plane onto its neighbours (7, 3, 5 and 1
// sixteenths, each a signed 16-bit product divided by 16 toward zero); odd rows run left
// to right, even rows right to left, and at x = 0 an even row spreads only downwards. The
// pixel itself is not changed; targets go through PixelImage::get and PixelImage::put.
void diffuse_grey(PixelImage& image, std::uint32_t x, std::uint32_t y, std::int32_t error);
// The same spreading in a given plane; a target outside the plane is skipped, the others
// are clamped to 0..255.
void diffuse_plane(PixelImage& image, std::uint32_t plane, std::uint32_t x, std::uint32_t y, std::int32_t error);

// Converts an 8-bit image in place to depth 1, 2, 4 (one plane of grey levels), 8 (the
// colour cube) or 16 (5-6-5 colour), with IMAGE_IMPROVE_CONTRAST and IMAGE_DITHER of
// `options`. The one failure is a refusal: dithering at depth 8 an image that is not
// three-plane colour. Any other depth, or a 16-bit image, is a program fault.
[[nodiscard]] quorbel_format::ConvResult<void> convert_to_depth(PixelImage& image, std::uint32_t depth,
                                                                std::uint32_t options);

}  // namespace quorbel::conv::pix
