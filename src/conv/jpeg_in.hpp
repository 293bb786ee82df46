#pragma once
// The JPEG decoder: the marker segments of a file (frame header, Huffman and quantisation
// tables, restart interval, scan headers) into one decoder state, then the Huffman-coded
// scans of the sequential and progressive processes (8-bit samples, one to three
// components), the integer inverse DCT, the placement and upsampling of blocks, and the
// conversion from YCbCr to RGB.
//
// Every read of the file is checked against its bytes; trees are walked with a step limit,
// loops run over the blocks of the frame a bounded number of times, and nothing recurses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::jpeg_in {

// A Huffman decoding tree: node entries per bit value; 0 is empty, 1..255 the next node,
// 256 and above a leaf holding the symbol + 256.
struct HuffmanTree {
    std::array<std::array<std::int16_t, 256>, 2> next{};
    bool defined = false;
};

struct Component {
    std::uint8_t id = 0;
    std::uint8_t h = 1;
    std::uint8_t v = 1;
    std::uint8_t tq = 0;
    std::uint8_t td = 0;  // DC table of the latest scan naming the component
    std::uint8_t ta = 0;  // AC table of the same
};

inline constexpr std::size_t MAX_COMPONENTS = 3;

struct JpegState {
    quorbel_format::ByteView data;
    std::size_t position = 0;

    std::array<HuffmanTree, 8> huffman{};  // 0..3 DC tables, 4..7 AC tables
    std::array<std::array<std::uint16_t, 64>, 4> quant{};  // natural order
    std::array<Component, MAX_COMPONENTS> components{};
    std::uint32_t component_count = 0;
    std::uint32_t width = 0;   // X of the frame
    std::uint32_t height = 0;  // Y of the frame
    bool frame_seen = false;
    bool progressive = false;
    std::uint32_t h_max = 1;
    std::uint32_t v_max = 1;
    std::uint32_t restart_interval = 0;
    std::uint32_t restart_countdown = 0;

    std::vector<std::uint32_t> scan_components;  // frame component indexes, in scan order
    std::uint32_t ss = 0, se = 0, ah = 0, al = 0;
    bool eoi_seen = false;

    // Bit reader and the DC predictors of the scan component positions.
    std::uint8_t bit_byte = 0;
    std::uint8_t bit_mask = 0;  // the next bit; 0 when a new byte is needed
    std::array<std::int32_t, 4> predictors{};
    std::uint32_t eob_run = 0;  // blocks of a progressive AC scan left at end of band
    // The output plane of each scan component position (-1: none), for decode_mcu.
    std::array<int, MAX_COMPONENTS> scan_planes{-1, -1, -1};
};

enum class MarkerOutcome {
    Found,    // a scan header was read, or EOI was met (eoi_seen)
    Stopped,  // the data ended or a segment was refused
};

// The marker segments from the current position up to a scan header or EOI. A Huffman
// table that runs a code into a shorter code's leaf or needs more than 255 internal nodes
// is the refusal HUFFMAN_FUNCTION.
[[nodiscard]] quorbel_format::ConvResult<MarkerOutcome> read_markers(JpegState& state);
// The frame header whose body (`length` bytes) starts at the position; whether accepted.
[[nodiscard]] bool read_frame(JpegState& state, std::size_t length);
// The same for a scan header.
[[nodiscard]] bool read_scan_header(JpegState& state, std::size_t length);

// h_max and v_max from the frame's components.
void compute_maxima(JpegState& state);

// The next `count` (at most 15) bits, most significant first; nothing when a marker
// interrupts the data or the count is above 15. Past the end of the data the last byte
// read is used again.
[[nodiscard]] std::optional<std::uint32_t> read_bits(JpegState& state, std::uint32_t count);

using Block = std::array<std::int32_t, 64>;
using Samples = std::array<std::uint8_t, 64>;

// One sequential block of scan component position `slot`, in natural order, or nothing.
[[nodiscard]] std::optional<Block> decode_block(JpegState& state, std::uint32_t slot);
// A due restart marker, then the blocks of every scan component of the MCU at pixel (x, y),
// placed into the planes of `scan_planes`; with `one_block` only the first block (a lone
// component in raster order). False when a block or the restart marker fails.
[[nodiscard]] bool decode_mcu(JpegState& state, std::uint32_t x, std::uint32_t y, PixelImage& out,
                              bool one_block = false);

// Dequantisation and the accurate integer inverse DCT, + 128 and clamped to 0..255.
[[nodiscard]] Samples idct(const Block& coefficients, const std::array<std::uint16_t, 64>& quant);
// The triangular 2 x 2 upsampling of one block on its own: 16 x 16 samples, row-major.
[[nodiscard]] std::array<std::uint8_t, 256> upsample_2x2(const Samples& block);
// Planes 0, 1, 2 of the image's width and height from Y, Cb, Cr to R, G, B; an image of
// fewer planes or no pixels is left alone.
void ycbcr_to_rgb(PixelImage& image);

// The scans from the first scan header on, into the output image: the sequential course
// (a failing MCU ends it, the image kept as decoded; at most one scan per component) and the
// progressive one (coefficient images, then reconstruction). The progressive scans of a frame
// visit at most SCAN_VISITS_PER_BLOCK times the frame's blocks (the blocks of every
// component) in all; past that decoding stops and the image is what the scans read so far
// give, as for data that ends early. Errors are refusals and allocation failures.
[[nodiscard]] quorbel_format::ConvResult<void> decode_sequential(JpegState& state, PixelImage& out);
[[nodiscard]] quorbel_format::ConvResult<void> decode_progressive(JpegState& state, PixelImage& out);

// The whole file: a colour image with MARK_FROM_JPEG whose stride and rows are the frame's
// sides rounded up to multiples of 8. E_NOT_AN_IMAGE for a bad start or a first marker
// reading that stops; E_IMAGE_TOO_LARGE for sides that `image_fits` refuses after rounding
// (to 8, and to 16 for the progressive process's coefficients);
// E_OUT_OF_MEMORY when the planes cannot be had; the refusals below. With a budget, an image that needs more bytes than it has left is
// E_OUT_OF_MEMORY (PixelImage::make).
[[nodiscard]] quorbel_format::ConvResult<PixelImage> decode_jpeg(quorbel_format::ByteView file,
                                                                 DecodeBudget* budget = nullptr);

// How many times over the progressive scans of a frame may visit its blocks. Common
// progressive scripts visit each block about ten times.
inline constexpr std::uint64_t SCAN_VISITS_PER_BLOCK = 100;

inline constexpr const char* HUFFMAN_FUNCTION = "FUN_1008f900";
inline constexpr const char* NO_SCAN_FUNCTION = "FUN_10091350";
inline constexpr const char* PARTIAL_SCAN_FUNCTION = "FUN_10091660";
inline constexpr const char* FRAME_CHANGE_FUNCTION = "FUN_100920c0";

// Zig-zag position to natural index; position 64 (one past the end that a run can reach)
// goes to index 8.
inline constexpr std::array<std::uint8_t, 65> NATURAL_ORDER = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 8,
};

}  // namespace quorbel::conv::jpeg_in
