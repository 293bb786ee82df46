#pragma once
// Compression of a Palm bitmap's pixel data: the scanline, RLE and PackBits encoders, each
// coding every row on its own (scanline compares each row with the one above), and the
// choice of the shortest when it saves space.
//
// Pixel data is `height` rows of `row_bytes` bytes. The encoders' run rules:
// - scanline: each row in groups of up to 8 bytes, each a flag byte then the bytes it flags;
//   the first row flags every byte (0xFF, or the top n bits of a short last group), later
//   rows the bytes that differ from the row above.
// - RLE: (count, byte) pairs, runs of at most 255 equal bytes.
// - PackBits: a run of 3 to 127 equal elements as the byte 1 - n and the element; otherwise
//   a literal group of at most 127 elements, stopping before the next run of three, as n - 1
//   and its elements. Elements are two-byte pixels at depth 16, bytes at the other depths.

#include <cstdint>
#include <optional>

#include "quorbel_format/bytes.hpp"

namespace quorbel::conv::palm {

// compressionType of a bitmap header.
inline constexpr std::uint8_t COMPRESS_SCANLINE = 0;
inline constexpr std::uint8_t COMPRESS_RLE = 1;
inline constexpr std::uint8_t COMPRESS_PACKBITS = 2;

// The encoded pixel data. Rows shorter than row_bytes x height bytes of `pixels` are a
// program fault.
[[nodiscard]] quorbel_format::Bytes encode_scanline(quorbel_format::ByteView pixels, std::uint32_t row_bytes,
                                                    std::uint32_t height);
[[nodiscard]] quorbel_format::Bytes encode_rle(quorbel_format::ByteView pixels, std::uint32_t row_bytes,
                                               std::uint32_t height);
[[nodiscard]] quorbel_format::Bytes encode_packbits(quorbel_format::ByteView pixels, std::uint32_t row_bytes,
                                                    std::uint32_t height, std::uint32_t depth);

struct Compressed {
    std::uint8_t type;        // COMPRESS_*
    quorbel_format::Bytes data;
};

// The shortest encoding of the pixel data (a tie to scanline, then RLE), or nothing when its
// length + 2 (the size word before it) is not below row_bytes x height: the bitmap then
// stays uncompressed.
[[nodiscard]] std::optional<Compressed> compress(quorbel_format::ByteView pixels, std::uint32_t row_bytes,
                                                 std::uint32_t height, std::uint32_t depth);

}  // namespace quorbel::conv::palm
