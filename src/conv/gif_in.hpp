#pragma once
// The GIF decoder: the first image of a GIF file, interlaced or not, into a three-plane colour
// image, with the transparent colour of its graphic control extension as the colour key.
//
// The file is read in order: the screen descriptor and its global colour table, then
// extensions up to the first image descriptor, its local colour table and its LZW data. Later
// images and the trailer are never read. Short or corrupt pixel data ends decoding with the
// pixels placed so far; the rest of the image stays black. Decoding also ends once width x
// height pixels have been placed (interlaced or not), as if the data ended there: the work
// is bounded by the image, however long the data goes on.

#include <array>
#include <cstdint>

#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::gif_in {

// The colour state of the decoder.
struct GifPalette {
    std::array<std::array<std::uint8_t, 3>, 256> entries{};  // R, G, B
    std::array<std::uint8_t, 256> greys{};                   // (77 R + 150 G + 28 B) / 255 of each entry read
    std::uint32_t count = 0;        // entries of the table in force: 2 << (packed & 7)
    std::int32_t transparent = -1;  // the transparent index, -1 for none
    bool present = false;           // a whole colour table (global or local) has been read
};

// Reads `count` entries of three bytes at the reader's position. When all are there they
// become the first entries (with their greys) and `present` is set; otherwise the reader
// passes what there was, the palette is left as it was, and the answer is false.
[[nodiscard]] bool read_colour_table(quorbel_format::ByteReader& in, GifPalette& palette);

// When the transparent entry (0 <= transparent < count) has the same R, G, B as another entry,
// gives it the first grey level of 248, 232, ..., 136, 112, 96, ..., 0 (no 120, no 128) that no
// other entry's grey lies within 8 levels above of (c..c + 7); when every level is taken, or
// the colour is unique, nothing changes. So the transparent colour of a bitmap stays told
// apart from every visible one.
void isolate_transparent_colour(GifPalette& palette);

// The decoded image, or:
// - E_NOT_AN_IMAGE: shorter than the 13 bytes of the header, no "GIF", a short global table,
//   a truncated extension, the end of the file between blocks, or a block other than an
//   extension (0x21) or an image (0x2C) before the first image (the trailer included);
// - the refusal SHORT_READ_FUNCTION for a short image descriptor or local colour table;
// - the refusal NO_TABLE_FUNCTION when there is neither a global nor a local table;
// - E_IMAGE_TOO_LARGE for a side over 16000 or more than 64 Mi pixels;
// - E_FAIL_STATE for a missing LZW code size or one outside 1..8;
// - the refusal LONG_STRING_FUNCTION for an LZW string longer than 4096 bytes.
// The colour key is set when the transparent index lies below the entry count. With a budget, an image that needs more bytes than it has left is
// E_OUT_OF_MEMORY (PixelImage::make).
[[nodiscard]] quorbel_format::ConvResult<PixelImage> decode(quorbel_format::ByteView file, DecodeBudget* budget = nullptr);

inline constexpr const char* SHORT_READ_FUNCTION = "FUN_10093130";
inline constexpr const char* NO_TABLE_FUNCTION = "FUN_10094080";
inline constexpr const char* LONG_STRING_FUNCTION = "FUN_10093610";

}  // namespace quorbel::conv::gif_in
