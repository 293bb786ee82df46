#include "conv/imgload/bmp.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "conv/pix.hpp"

namespace quorbel::conv::imgload {

namespace qf = quorbel_format;

namespace {

constexpr std::size_t HEADERS_SIZE = 54;  // file header and info header; the colour table follows
constexpr std::uint32_t RLE8 = 1;
constexpr std::uint32_t RLE4 = 2;

struct BmpHeader {
    std::uint32_t off_bits;     // where the pixel data starts
    std::uint32_t width;
    std::uint32_t height;       // taken unsigned: a top-down image is too large
    std::uint32_t bit_count;
    std::uint32_t compression;
    std::uint32_t clr_used;
};

using Rgb = std::array<std::uint8_t, 3>;

struct ColourTable {
    std::array<Rgb, 256> entries{};
    std::uint32_t count = 0;
};

// Paints the pixel at `pos` with entry `value`; a value past the table, or a position past
// the image, leaves it as it is.
class Painter {
public:
    Painter(PixelImage& image, const ColourTable& table) : image_(image), table_(table) {}

    void paint(std::uint32_t pos, std::uint32_t value) {
        if (value >= table_.count || pos >= image_.sample_count) return;
        const Rgb& rgb = table_.entries[value];
        for (std::size_t plane = 0; plane < 3; ++plane) image_.planes[plane][pos] = rgb[plane];
    }

private:
    PixelImage& image_;
    const ColourTable& table_;
};

// Rows stored bottom first, each `row_length` bytes, pixels `bits` wide from the most
// significant bits of each byte. A row ends at the width or at the end of the data.
void decode_rows(PixelImage& image, const ColourTable& table, qf::ByteView data, std::uint32_t bits) {
    const std::uint64_t width = image.width;
    const std::uint64_t row_length = ((width * bits + 7) / 8 + 3) & ~std::uint64_t{3};
    const std::uint32_t per_byte = 8 / bits;
    const std::uint32_t mask = (1u << bits) - 1;
    Painter painter(image, table);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint64_t start = row_length * (image.height - 1 - y);
        if (start >= data.size()) continue;
        const qf::ByteView row = data.subspan(static_cast<std::size_t>(start));
        const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, std::uint64_t{row.size()} * per_byte));
        for (std::uint32_t x = 0; x < n; ++x) {
            const std::uint32_t shift = 8 - bits - (x % per_byte) * bits;
            painter.paint(x + y * image.width, (row[x / per_byte] >> shift) & mask);
        }
    }
}

// 24-bit rows, bottom first, read from the file in pieces of at most RUN_PIXELS pixels
// (blue, green, red each); a piece the file cuts short leaves the rest of its row black.
void decode_rows_24(PixelImage& image, qf::ByteView file, std::uint32_t off_bits) {
    const std::uint64_t row_length = (3 * std::uint64_t{image.width} + 3) & ~std::uint64_t{3};
    std::array<std::uint8_t, 3 * pix::RUN_PIXELS> triples{};
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint64_t start = off_bits + row_length * (image.height - 1 - y);
        for (std::uint32_t x = 0; x < image.width; x += pix::RUN_PIXELS) {
            const std::uint32_t n = std::min(pix::RUN_PIXELS, image.width - x);
            const std::uint64_t at = start + 3 * std::uint64_t{x};
            const auto piece = qf::slice(file, static_cast<std::size_t>(at), 3 * std::size_t{n});
            if (!piece) break;
            for (std::size_t i = 0; i < n; ++i) {
                triples[3 * i] = (*piece)[3 * i + 2];
                triples[3 * i + 1] = (*piece)[3 * i + 1];
                triples[3 * i + 2] = (*piece)[3 * i];
            }
            pix::write_rgb_run(image, x, y, n, triples);
        }
    }
}

// Run-length codes from the bottom row up: pairs (count, value) paint runs; 0 0 ends a
// line, 0 1 the bitmap, 0 2 dx dy moves, 0 n takes n literal pixels (padded to a 16-bit
// boundary). Positions x + y * width are not clipped: a run past the width goes on in the
// row below, and positions past the image are dropped. Codes that run out end decoding.
void decode_rle(PixelImage& image, const ColourTable& table, qf::ByteView data, std::uint32_t bits) {
    qf::ByteReader in(data);
    Painter painter(image, table);
    std::uint32_t x = 0;
    std::uint32_t y = image.height - 1;
    const auto paint = [&](std::uint32_t value) { painter.paint(x++ + y * image.width, value); };
    for (;;) {
        const auto first = in.u8();
        const auto second = first ? in.u8() : std::nullopt;
        if (!second) return;
        if (*first > 0) {
            for (std::uint32_t i = 0; i < *first; ++i) {
                const std::uint32_t nibble = (i % 2 == 0) ? (*second >> 4) : (*second & 0x0F);
                paint(bits == 8 ? *second : nibble);
            }
            continue;
        }
        switch (*second) {
        case 0:  // end of line
            if (y == 0) return;
            --y;
            x = 0;
            break;
        case 1:  // end of bitmap
            return;
        case 2: {  // delta
            const auto dx = in.u8();
            const auto dy = dx ? in.u8() : std::nullopt;
            if (!dy) return;
            x += *dx;
            y -= *dy;
            break;
        }
        default: {  // literal pixels
            const std::uint32_t count = *second;
            std::uint32_t bytes = 0;
            std::uint8_t byte = 0;
            for (std::uint32_t i = 0; i < count; ++i) {
                if (bits == 8 || i % 2 == 0) {
                    const auto b = in.u8();
                    if (!b) return;
                    byte = *b;
                    ++bytes;
                }
                paint(bits == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0F));
            }
            if (bytes % 2 != 0) (void)in.u8();
            break;
        }
        }
    }
}

}  // namespace

qf::ConvResult<PixelImage> decode_bmp(qf::ByteView file, DecodeBudget* budget) {
    const auto head = qf::slice(file, 0, HEADERS_SIZE);
    if (!head || (*head)[0] != 'B' || (*head)[1] != 'M') return qf::fail_code(E_NOT_AN_IMAGE);
    const BmpHeader header{qf::get_u32le(*head, 10), qf::get_u32le(*head, 18), qf::get_u32le(*head, 22),
                           qf::get_u16le(*head, 28), qf::get_u32le(*head, 30), qf::get_u32le(*head, 46)};
    const std::uint32_t bits = header.bit_count;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return qf::fail_code(E_NOT_AN_IMAGE);

    ColourTable table;
    if (bits != 24) {
        const std::uint32_t most = 1u << bits;
        table.count = header.clr_used > 0 && header.clr_used < most ? header.clr_used : most;
        const auto entries = qf::slice(file, HEADERS_SIZE, 4 * std::size_t{table.count});
        if (!entries) return qf::fail_code(E_NOT_AN_IMAGE);
        for (std::size_t i = 0; i < table.count; ++i) {
            // blue, green, red, unused
            table.entries[i] = {(*entries)[4 * i + 2], (*entries)[4 * i + 1], (*entries)[4 * i]};
        }
    }

    auto image = PixelImage::make(header.width, header.height, PIXEL_COLOUR, budget);
    if (!image) return image;

    // The pixel data: from bfOffBits to the end of the file. A start one byte before the end
    // would make the converter read a window of -1 bytes, past the file, at the paletted depths.
    const std::uint64_t size = std::min<std::uint64_t>(file.size(), 0xFFFFFFFFu);
    if (bits != 24 && header.off_bits == size - 1) {
        return qf::refuse(BMP_WINDOW_FUNCTION,
                          "a BMP whose bfOffBits is one byte below its size: the pixel window is -1 bytes long and "
                          "its reads pass the end of the file unchecked");
    }
    const qf::ByteView data = header.off_bits < size ? file.subspan(header.off_bits, size - header.off_bits) : qf::ByteView{};

    // Nothing to paint (at 1 and 4 bits a width of 0 gives the same blank image).
    if (header.height == 0 || header.width == 0) return image;

    switch (bits) {
    case 24:
        if (header.compression != 0) return qf::fail_code(qf::E_FAIL_STATE);
        decode_rows_24(*image, file, header.off_bits);
        break;
    case 4:
    case 8:
        if (header.compression == (bits == 8 ? RLE8 : RLE4)) {
            if (data.size() > 1) decode_rle(*image, table, data, bits);
            break;
        }
        decode_rows(*image, table, data, bits);
        break;
    default:  // 1 bit: compression is not looked at
        decode_rows(*image, table, data, bits);
        break;
    }
    return image;
}

}  // namespace quorbel::conv::imgload
