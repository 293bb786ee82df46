#pragma once
// Palm bitmap rows: the packers that turn a run of pixels of a converted image into the bytes
// of one Palm bitmap depth (grey at 1, 2 and 4 bits written inverted, 0 being white; the
// colour cube at 8 bits as indexes of the Palm 8-bit system palette; RGB565 at 16 bits, high
// byte first), and the row writer that packs a tile's rows into a record.

#include <array>
#include <cstdint>

#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::palm {

// Pixels a packer takes at most in one call: the row writer packs rows in pieces this long.
inline constexpr std::uint32_t PIECE_PIXELS = 256;
// The packed bytes of one piece (two bytes a pixel at 16 bits).
using PieceBytes = std::array<std::uint8_t, 2 * PIECE_PIXELS>;

// A packer packs the `n` (at most PIECE_PIXELS) pixels of row y from column x into `out` and
// answers the number of bytes written, or the failure of reading the pixels (the row must
// hold `n` pixels from x). More than PIECE_PIXELS is a program fault.
using Packer = quorbel_format::ConvResult<std::uint32_t> (*)(const PixelImage& image, std::uint32_t x,
                                                             std::uint32_t y, std::uint32_t n, PieceBytes& out);

// 1 bit: pixel j of each group of eight sets bit 0x80 >> j when its grey sample is 0; every
// other bit, and those of missing pixels, is 0. ceil(n / 8) bytes.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> pack_1bit(const PixelImage& image, std::uint32_t x,
                                                                  std::uint32_t y, std::uint32_t n, PieceBytes& out);
// 2 bits: the top two bits of four grey samples, the first pixel highest, then the byte
// inverted; a missing pixel counts as 0 before the inversion. ceil(n / 4) bytes.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> pack_2bit(const PixelImage& image, std::uint32_t x,
                                                                  std::uint32_t y, std::uint32_t n, PieceBytes& out);
// 4 bits: the top four bits of two grey samples, the first in the high half, then the byte
// inverted; a missing second pixel counts as 0 before the inversion. ceil(n / 2) bytes.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> pack_4bit(const PixelImage& image, std::uint32_t x,
                                                                  std::uint32_t y, std::uint32_t n, PieceBytes& out);
// 8 bits: the palette index of each colour pixel's cube cell (R / 51, G / 51, B / 51). n bytes.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> pack_8bit(const PixelImage& image, std::uint32_t x,
                                                                  std::uint32_t y, std::uint32_t n, PieceBytes& out);
// 16 bits: (R & 0xF8) << 8 | (G >> 2) << 5 | B >> 3 of each colour pixel, high byte first.
// 2 x n bytes.
[[nodiscard]] quorbel_format::ConvResult<std::uint32_t> pack_16bit(const PixelImage& image, std::uint32_t x,
                                                                   std::uint32_t y, std::uint32_t n, PieceBytes& out);

// The packer of a depth (1, 2, 4, 8 or 16); any other depth is a program fault.
[[nodiscard]] Packer packer_for(std::uint32_t depth);

// The cube cell (r, g, b), each 0..5, at index 36 r + 6 g + b.
[[nodiscard]] constexpr std::size_t cube_cell(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return 36 * std::size_t{r} + 6 * std::size_t{g} + b;
}

// The Palm 8-bit system palette index of each cell of the 6 x 6 x 6 colour cube, by
// cube_cell. White is 0; black is 255, the palette's own black, not its cube entry 215.
inline constexpr std::array<std::uint8_t, 216> PALM_CUBE_INDEX = [] {
    std::array<std::uint8_t, 216> t{};
    for (std::uint32_t r = 0; r < 6; ++r) {
        for (std::uint32_t g = 0; g < 6; ++g) {
            for (std::uint32_t b = 0; b < 6; ++b) {
                const std::uint32_t index = b >= 3 ? 18 * (5 - r) + 6 * (5 - b) + (5 - g)
                                                   : 108 + 18 * (5 - r) + 6 * (2 - b) + (5 - g);
                t[cube_cell(r, g, b)] = static_cast<std::uint8_t>(index);
            }
        }
    }
    t[cube_cell(0, 0, 0)] = 255;
    return t;
}();

// Packs the rows y0 .. y0 + tile_height - 1, columns x0 .. x0 + tile_width - 1, of `image`
// into `record` with `packer`: row k starts at offset + k x row_bytes, and its pixels are
// packed in pieces of at most PIECE_PIXELS, each piece written where the previous one ended.
// A piece reaching past the end of the record first extends it with zero bytes; row bytes no
// piece writes (the padding up to row_bytes) keep their value. A piece that would start
// before the record or past its end fails with E_PAST_END, a packer's failure is answered
// unchanged; the pieces written before either stay.
[[nodiscard]] quorbel_format::ConvResult<void> write_rows(quorbel_format::Bytes& record, std::int64_t offset,
                                                          std::uint32_t row_bytes, std::uint32_t x0, std::uint32_t y0,
                                                          std::uint32_t tile_width, std::uint32_t tile_height,
                                                          const PixelImage& image, Packer packer);

}  // namespace quorbel::conv::palm
