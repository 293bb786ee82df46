#pragma once
// Image files for tests and benchmarks, made by rule: the LZW data of a GIF image from its
// pixels (an encoder of its own, independent of the decoder), PNG files written by the PNG
// library, and single PNG chunks for hand-built files; and hostile files, small ones that ask
// a decoder for much work: a GIF whose data goes on producing pixels, a progressive JPEG of
// many scans.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quorbel::test {

using ImageBytes = std::vector<std::uint8_t>;

// The image data of a GIF image: the minimum code size byte, the LZW codes (a clear code
// first, then the pixels, then the end code unless `end_code` is false) in sub-blocks of at
// most 255 bytes, and the empty sub-block. The table is never cleared once full.
ImageBytes gif_lzw(const ImageBytes& pixels, unsigned min_code_size, bool end_code = true);

// A GIF file of `width` x `height` (a global table of four entries: red 10, 40, 70, A0; green
// and blue 0), interlaced or not, whose LZW data (code size 2) fills the code table `fills`
// times with strings one pixel longer each code (0, 00, 000, ... up to 4091 pixels), a clear
// code before each fill: about 8.4 million pixels from each 6 KB. No end code; the trailer
// follows.
ImageBytes gif_flood(std::uint16_t width, std::uint16_t height, bool interlaced, unsigned fills);

// A progressive JPEG file of one component (`width` x `height`, quantisation values 1), with
// `refinement_scans` AC refinement scans (band 1..63, Ah 1, Al 0) that each pass over every
// block in end-of-band runs (one Huffman code "0" for the run symbol E0, its 14 extra bits
// ones: runs of 32767 blocks), then, with `dc_scan_last`, a first DC scan that gives the
// first block a difference of 16 and every later block 0 (so every sample 130), then EOI.
// Without a DC scan every sample is 128.
ImageBytes jpeg_scan_storm(std::uint16_t width, std::uint16_t height, unsigned refinement_scans, bool dc_scan_last);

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

// A PNG file read back by the PNG library's simplified reader, as 8-bit RGB samples row by row;
// `rgb8` tells whether the file itself holds 8-bit RGB without alpha. None when the library
// refuses the file.
struct ReadPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool rgb8 = false;
    ImageBytes samples;
};
std::optional<ReadPng> read_png_rgb(const ImageBytes& file);

// One chunk: the length, the type, the data and its CRC.
ImageBytes png_chunk(std::string_view type, const ImageBytes& data);
// The zlib stream of `data`.
ImageBytes zlib_stream(const ImageBytes& data);

}  // namespace quorbel::test
