/*
 * Packs rectangles of an image into rows of Palm pixel bytes. write_rows cuts each tile row into
 * pieces, has the packer it was given fill one stack buffer per piece, and copies the answered
 * number of bytes into the record. The packers share one signature, so write_rows needs no
 * knowledge of the depth; packer_for maps a depth to its packer. Each packer checks the piece
 * length before it reads pixels into a fixed local array.
 */
#include "conv/palm.hpp"

#include <algorithm>

#include "conv/pix.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel::conv::palm {

namespace qf = quorbel_format;

namespace {

// The sample arrays and PieceBytes are sized for PIECE_PIXELS pixels, so a longer run would write
// past them.
void check_piece(std::uint32_t n) {
    if (n > PIECE_PIXELS) qf::internal_error("a packer was given more than one piece of pixels");
}

// Grey at 1, 2 and 4 bits: `per_byte` samples a byte, each giving its top `depth` bits, the
// first pixel highest; missing pixels are 0 bits; `invert` flips the whole byte.
template <std::uint32_t Depth>
qf::ConvResult<std::uint32_t> pack_grey(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                        PieceBytes& out) {
    check_piece(n);
    std::array<std::uint8_t, PIECE_PIXELS> samples{};
    if (auto read = pix::read_grey_run(image, x, y, n, samples); !read) return tl::unexpected(read.error());
    constexpr std::uint32_t per_byte = 8 / Depth;
    // Rounds up, so a partly filled last byte is still written: 5 pixels at 2 bits take 2 bytes.
    const std::uint32_t bytes = (n + per_byte - 1) / per_byte;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint32_t byte = 0;
        for (std::uint32_t j = 0; j < per_byte; ++j) {
            const std::uint32_t k = i * per_byte + j;
            std::uint32_t bits = 0;
            if (k < n) {
                if constexpr (Depth == 1) {
                    // Only a sample of exactly 0 sets its bit; a sample of 1 already counts as
                    // white.
                    bits = samples[k] == 0 ? 1 : 0;
                } else {
                    bits = std::uint32_t{samples[k]} >> (8 - Depth);
                }
            }
            // At depth 2 the shifts for j = 0..3 are 6, 4, 2 and 0.
            byte |= bits << (8 - Depth * (j + 1));
        }
        // Depth 1 skips this because its bits are already chosen inverted. Elsewhere missing
        // pixels end up as 1 bits: a lone white sample 0xFF at depth 2 gives 0xC0, then 0x3F.
        if constexpr (Depth != 1) byte = ~byte;
        out[i] = static_cast<std::uint8_t>(byte);
    }
    return bytes;
}

}  // namespace

qf::ConvResult<std::uint32_t> pack_1bit(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                        PieceBytes& out) {
    return pack_grey<1>(image, x, y, n, out);
}

qf::ConvResult<std::uint32_t> pack_2bit(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                        PieceBytes& out) {
    return pack_grey<2>(image, x, y, n, out);
}

qf::ConvResult<std::uint32_t> pack_4bit(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                        PieceBytes& out) {
    return pack_grey<4>(image, x, y, n, out);
}

qf::ConvResult<std::uint32_t> pack_8bit(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                        PieceBytes& out) {
    check_piece(n);
    std::array<std::uint8_t, 3 * PIECE_PIXELS> rgb{};
    if (auto read = pix::read_rgb_bytes(image, x, y, n, rgb); !read) return tl::unexpected(read.error());
    for (std::uint32_t i = 0; i < n; ++i) {
        // Dividing by 51 maps 0..255 onto 0..5, with only 255 reaching 5. The colour (200, 100,
        // 50) becomes cell (3, 1, 0), table position 114, palette index 160.
        out[i] = PALM_CUBE_INDEX[cube_cell(rgb[3 * i] / 51u, rgb[3 * i + 1] / 51u, rgb[3 * i + 2] / 51u)];
    }
    return n;
}

qf::ConvResult<std::uint32_t> pack_16bit(const PixelImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t n,
                                         PieceBytes& out) {
    check_piece(n);
    std::array<std::uint8_t, 3 * PIECE_PIXELS> rgb{};
    if (auto read = pix::read_rgb_bytes(image, x, y, n, rgb); !read) return tl::unexpected(read.error());
    for (std::uint32_t i = 0; i < n; ++i) {
        // The colour (255, 128, 0) gives 0xF800 | 0x0400 | 0, so the bytes are 0xFC, 0x00.
        const std::uint32_t word = (std::uint32_t{rgb[3 * i]} & 0xF8) << 8 | (std::uint32_t{rgb[3 * i + 1]} >> 2) << 5 |
                                   std::uint32_t{rgb[3 * i + 2]} >> 3;
        out[2 * i] = static_cast<std::uint8_t>(word >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(word & 0xFF);
    }
    return 2 * n;
}

Packer packer_for(std::uint32_t depth) {
    switch (depth) {
    case 1: return pack_1bit;
    case 2: return pack_2bit;
    case 4: return pack_4bit;
    case 8: return pack_8bit;
    case 16: return pack_16bit;
    default: qf::internal_error("a bit depth other than 1, 2, 4, 8 or 16");
    }
}

qf::ConvResult<void> write_rows(qf::Bytes& record, std::int64_t offset, std::uint32_t row_bytes, std::uint32_t x0,
                                std::uint32_t y0, std::uint32_t tile_width, std::uint32_t tile_height,
                                const PixelImage& image, Packer packer) {
    PieceBytes piece{};
    for (std::uint32_t row = 0; row < tile_height; ++row) {
        std::int64_t at = offset + std::int64_t{row} * row_bytes;
        for (std::uint32_t done = 0; done < tile_width;) {
            // A width of 600 is packed as 256, 256 and 88 pixels. A full piece fills whole bytes
            // at every depth, so only a row's last piece can have missing pixels.
            const std::uint32_t n = std::min(PIECE_PIXELS, tile_width - done);
            // Starting exactly at the end is allowed and appends. Padding is not created here, so
            // a record must already reach the start of each later row when row_bytes exceeds the
            // packed width.
            if (at < 0 || static_cast<std::uint64_t>(at) > record.size()) return qf::fail_code(qf::E_PAST_END);
            const auto packed = packer(image, x0 + done, y0 + row, n, piece);
            if (!packed) return tl::unexpected(packed.error());
            const auto start = static_cast<std::size_t>(at);
            // The check above keeps this unsigned subtraction from wrapping.
            if (record.size() - start < *packed) record.resize(start + *packed);
            std::copy_n(piece.begin(), *packed, record.begin() + static_cast<std::ptrdiff_t>(start));
            at += *packed;
            done += n;
        }
    }
    return {};
}

}  // namespace quorbel::conv::palm
