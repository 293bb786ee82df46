#pragma once
// Image files for tests and benchmarks, made by rule: the LZW data of a GIF image from its
// pixels (an encoder of its own, independent of the decoder), PNG files written by the PNG
// library, and single PNG chunks for hand-built files.

#include <cstdint>
#include <string_view>
#include <vector>

namespace quorbel::test {

using ImageBytes = std::vector<std::uint8_t>;

// The image data of a GIF image: the minimum code size byte, the LZW codes (a clear code
// first, then the pixels, then the end code unless `end_code` is false) in sub-blocks of at
// most 255 bytes, and the empty sub-block. The table is never cleared once full.
ImageBytes gif_lzw(const ImageBytes& pixels, unsigned min_code_size, bool end_code = true);

struct PngSpec {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 8;
    int colour_type = 2;
    bool interlaced = false;
    std::vector<std::uint16_t> transparent;  // a tRNS of grey (one value) or RGB (three); empty for none
    ImageBytes rows;  // the rows one after another, samples as stored (16-bit big-endian)
};

// The PNG file the PNG library writes for `spec`: IHDR, tRNS, IDAT, IEND.
ImageBytes png_file(const PngSpec& spec);

// One chunk: the length, the type, the data and its CRC.
ImageBytes png_chunk(std::string_view type, const ImageBytes& data);
// The zlib stream of `data`.
ImageBytes zlib_stream(const ImageBytes& data);

}  // namespace quorbel::test
