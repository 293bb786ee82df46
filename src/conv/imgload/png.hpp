#pragma once
// The PNG input path: our own walk of the chunks up to the image data (header values, the
// order of PLTE and tRNS, the zlib header), then the platform PNG decoder for the rows, which
// are written into a three-plane colour image. Alpha is dropped; a tRNS colour of a grey or
// RGB image becomes the colour key. Palette images and grey images of 1, 2 or 4 bits are
// refused.

#include <array>
#include <cstddef>
#include <cstdint>

#include "conv/imgload/png_reader.hpp"
#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::imgload {

// PNG colour types.
inline constexpr std::uint8_t PNG_GREY = 0;
inline constexpr std::uint8_t PNG_RGB = 2;
inline constexpr std::uint8_t PNG_PALETTE = 3;
inline constexpr std::uint8_t PNG_GREY_ALPHA = 4;
inline constexpr std::uint8_t PNG_RGBA = 6;

// What IHDR and the chunks before the first IDAT say.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t interlace = 0;  // 0 none, 1 Adam7
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    std::uint32_t palette_count = 0;
    std::array<std::uint8_t, 256> alpha{};  // of the palette entries, after a tRNS
    std::uint32_t alpha_filled = 0;         // the palette count when the last tRNS was read
    std::array<std::uint16_t, 3> transparent{};  // tRNS: the grey value first, or R, G, B, as stored
    std::array<std::uint16_t, 3> background{};   // bKGD: grey, R, G, B or an index (kept, not used)
    bool palette_seen = false;
    bool transparent_seen = false;
    bool background_seen = false;
};

// The chunk walk: the signature, IHDR (first, 13 bytes, its CRC present but not verified)
// with an allowed colour type and depth, bKGD, tRNS and PLTE with their bytes present, up to
// the first IDAT, whose first two bytes of data (across IDAT chunks) must be a zlib header
// without a preset dictionary. A fault is E_NOT_AN_IMAGE; tRNS before PLTE in a palette
// image, a later PLTE with more entries, or 32000 chunks before IDAT is the refusal
// PNG_PLATFORM_FUNCTION.
[[nodiscard]] quorbel_format::ConvResult<PngHeader> read_png_header(quorbel_format::ByteView file);

// Samples a pixel: 1 grey, 1 palette index, 3 RGB, 2 grey and alpha, 4 RGBA.
[[nodiscard]] std::uint32_t samples_per_pixel(std::uint8_t colour_type);

// Sample n of a row as stored: byte n at depth 8, the big-endian pair at 2n at depth 16, the
// n-th field of 1, 2 or 4 bits (most significant bits of each byte first) below. 0 past the
// end of the row.
[[nodiscard]] std::uint32_t row_sample(quorbel_format::ByteView row, std::uint32_t bit_depth, std::size_t n);

// Writes the pixels of row y at x + y * stride: RGB from the first three samples of each
// pixel (high byte at depth 16, alpha skipped); grey to the first plane through `put`;
// palette indices looked up (an index past the palette leaves the pixel). A position past
// the image ends the row with E_OUTSIDE_IMAGE; an image other than three planes of 8-bit
// samples is E_NOT_COLOUR.
[[nodiscard]] quorbel_format::ConvResult<void> write_row(const PngHeader& header, quorbel_format::ByteView row,
                                                         std::uint32_t y, std::uint32_t samples, PixelImage& image);
// Writes rows of `row_bytes` bytes each, one after another in `rows`; the first error of a row.
[[nodiscard]] quorbel_format::ConvResult<void> write_rows(const PngHeader& header, quorbel_format::ByteView rows,
                                                          std::size_t row_bytes, PixelImage& image);

// The decoded image of a PNG file, or: the errors of `read_png_header`; E_IMAGE_TOO_LARGE for
// a side over 16000 or more than 64 Mi pixels; the refusals PNG_PALETTE_FUNCTION (every palette image) and
// PNG_LOW_GREY_FUNCTION (grey of 1, 2 or 4 bits); the refusal PNG_PLATFORM_FUNCTION for any
// failure of the platform decoder, whose own allocations are held to `memory_budget` bytes;
// E_OUT_OF_MEMORY when the frame of an interlaced image cannot be allocated. With a budget, an
// image whose planes and inflated rows (`row_bytes` x height) need more bytes than it has left is
// E_OUT_OF_MEMORY (PixelImage::make).
[[nodiscard]] quorbel_format::ConvResult<PixelImage> decode_png(quorbel_format::ByteView file,
                                                                std::size_t memory_budget = PNG_MEMORY_BUDGET,
                                                                DecodeBudget* budget = nullptr);

inline constexpr const char* PNG_PLATFORM_FUNCTION = "FUN_1008bbe0";
inline constexpr const char* PNG_PALETTE_FUNCTION = "FUN_1008e0a0";
inline constexpr const char* PNG_LOW_GREY_FUNCTION = "FUN_1008dc70";

}  // namespace quorbel::conv::imgload
