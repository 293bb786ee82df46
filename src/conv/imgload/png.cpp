/*
 * Turns a PNG file into a three-plane image of 8 bits a sample, reading the file twice. The first
 * reading walks the chunks up to IDAT and gathers size, palette, transparency and background in a
 * PngHeader. The second is PngReader's, which delivers the unpacked rows that write_row puts into
 * the planes. decode_png joins the two: the header must be accepted before the image is made, and
 * the reader's frame must agree with it before a row is written. Broken files give result codes;
 * files whose handling is not reproduced here give refusals.
 */
#include "conv/imgload/png.hpp"

#include <algorithm>
#include <optional>

namespace quorbel::conv::imgload {

namespace qf = quorbel_format;

namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t IHDR_LENGTH = 13;
constexpr std::uint32_t MAX_CHUNKS_BEFORE_IMAGE = 32000;

// Packs the four letters with the first one highest, so "IHDR" is 0x49484452 and compares directly
// with a big-endian read. The casts to an unsigned byte keep a negative char from spreading its
// sign over the other letters. The fifth array element is the terminator.
[[nodiscard]] constexpr std::uint32_t chunk_type(const char (&name)[5]) {
    return (std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8) | std::uint32_t{static_cast<std::uint8_t>(name[3])};
}
constexpr std::uint32_t IHDR = chunk_type("IHDR");
constexpr std::uint32_t PLTE = chunk_type("PLTE");
constexpr std::uint32_t TRNS = chunk_type("tRNS");
constexpr std::uint32_t BKGD = chunk_type("bKGD");
constexpr std::uint32_t IDAT = chunk_type("IDAT");

// Only the position and the stated length of a chunk. The length is the file's own claim: chunk_at
// has seen no more than the 8 header bytes, so whoever reads the data must slice it and handle a
// short file.
struct Chunk {
    std::uint32_t length;
    std::uint32_t type;
    std::size_t data;  // where its data starts

    // Where the next chunk starts: after the data and the CRC.
    [[nodiscard]] std::size_t next() const { return data + length + 4; }
};

// The chunk whose 8-byte header (length, type) starts at `at`, or none.
[[nodiscard]] std::optional<Chunk> chunk_at(qf::ByteView file, std::size_t at) {
    const auto head = qf::slice(file, at, 8);
    // Fewer than 8 bytes left means no chunk, which is also how the walks notice the end of the
    // file.
    if (!head) return std::nullopt;
    return Chunk{qf::get_u32be(*head, 0), qf::get_u32be(*head, 4), at + 8};
}

// The later bit arithmetic rests on this table: with depths of 1, 2, 4, 8 and 16 a sample below 8
// bits never straddles two bytes. It also limits depths below 8 to grey and palette images.
[[nodiscard]] bool allowed_depth(std::uint8_t colour_type, std::uint8_t depth) {
    switch (colour_type) {
    case PNG_GREY:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case PNG_RGB:
    case PNG_GREY_ALPHA:
    case PNG_RGBA:
        return depth == 8 || depth == 16;
    case PNG_PALETTE:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return false;
    }
}

// `count` 16-bit values from `bytes`.
void read_u16s(qf::ByteView bytes, std::size_t count, std::array<std::uint16_t, 3>& into) {
    // The caller provides 2 * count bytes and a count of at most 3, the size of the array.
    for (std::size_t i = 0; i < count; ++i) into[i] = qf::get_u16be(bytes, 2 * i);
}

[[nodiscard]] qf::ConvResult<void> read_background(qf::ByteView file, const Chunk& chunk, PngHeader& header) {
    std::size_t values = 0;
    switch (header.colour_type) {
    case PNG_GREY:
    case PNG_GREY_ALPHA:
        // A chunk too short for its colour type gives no values: the background keeps what it
        // held, yet it is still marked as seen.
        values = chunk.length >= 2 ? 1 : 0;
        break;
    case PNG_RGB:
    case PNG_RGBA:
        values = chunk.length >= 6 ? 3 : 0;
        break;
    // The palette type is the one that can arrive here, as read_png_header has already turned away
    // unknown colour types.
    default: {  // a palette index
        const auto index = qf::slice(file, chunk.data, 1);
        if (!index) return qf::fail_code(E_NOT_AN_IMAGE);
        header.background[0] = (*index)[0];
        header.background_seen = true;
        return {};
    }
    }
    const auto bytes = qf::slice(file, chunk.data, 2 * values);
    if (!bytes) return qf::fail_code(E_NOT_AN_IMAGE);
    read_u16s(*bytes, values, header.background);
    header.background_seen = true;
    return {};
}

[[nodiscard]] qf::ConvResult<void> read_transparency(qf::ByteView file, const Chunk& chunk, PngHeader& header) {
    switch (header.colour_type) {
    case PNG_GREY:
    case PNG_RGB: {
        const std::size_t values = header.colour_type == PNG_GREY ? 1 : 3;
        // A shorter chunk leaves the key values as they stand, but transparent_seen is set below
        // all the same.
        if (chunk.length >= 2 * values) {
            const auto bytes = qf::slice(file, chunk.data, 2 * values);
            if (!bytes) return qf::fail_code(E_NOT_AN_IMAGE);
            read_u16s(*bytes, values, header.transparent);
        }
        break;
    }
    case PNG_PALETTE: {
        if (!header.palette_seen) {
            return qf::refuse(PNG_PLATFORM_FUNCTION,
                              "a tRNS before PLTE in a palette image: the converter's alpha table is left "
                              "uninitialised");
        }
        // The smaller count rules: 4 palette entries and 2 alpha bytes copy 2 values, and alpha
        // bytes beyond the palette are ignored.
        const std::size_t count = std::min<std::size_t>(header.palette_count, chunk.length);
        const auto bytes = qf::slice(file, chunk.data, count);
        if (!bytes) return qf::fail_code(E_NOT_AN_IMAGE);
        // The fill must precede the copy. It makes entries without an alpha byte opaque, so in the
        // example above entries 2 and 3 get 255.
        header.alpha.fill(255);
        std::copy(bytes->begin(), bytes->end(), header.alpha.begin());
        // Records the palette size at this moment and not the bytes copied; read_palette compares
        // a later PLTE with it.
        header.alpha_filled = header.palette_count;
        break;
    }
    default:  // alpha of its own: the chunk is ignored
        break;
    }
    // Set for the types with their own alpha as well, so a user of the flag has to look at the
    // colour type too.
    header.transparent_seen = true;
    return {};
}

[[nodiscard]] qf::ConvResult<void> read_palette(qf::ByteView file, const Chunk& chunk, PngHeader& header) {
    // Whole triples count, up to the 256 entries of a table: 7 bytes give 2 entries, and 780 bytes
    // give 256 and not 260.
    const std::uint32_t count = std::min<std::uint32_t>(chunk.length / 3, 256);
    // After a tRNS read with 4 entries, another PLTE of 4 passes and one of 5 is refused.
    if (header.colour_type == PNG_PALETTE && header.transparent_seen && header.alpha_filled < count) {
        return qf::refuse(PNG_PLATFORM_FUNCTION,
                          "a PLTE after tRNS with more entries than the alpha table was filled for: the rest of the "
                          "converter's alpha table is left uninitialised");
    }
    const auto bytes = qf::slice(file, chunk.data, 3 * std::size_t{count});
    if (!bytes) return qf::fail_code(E_NOT_AN_IMAGE);
    for (std::size_t i = 0; i < count; ++i) header.palette[i] = {(*bytes)[3 * i], (*bytes)[3 * i + 1], (*bytes)[3 * i + 2]};
    // A repeated PLTE replaces the earlier one. If it is shorter, the old entries behind it remain
    // in the array but lie past the count.
    header.palette_count = count;
    header.palette_seen = true;
    return {};
}

// The first two bytes of the image data, from the IDAT at `first` on (an IDAT shorter than
// that continues into the next ones), must be a zlib header: deflate, no preset dictionary.
[[nodiscard]] bool zlib_header_ok(qf::ByteView file, Chunk chunk) {
    std::array<std::uint8_t, 2> head{};
    std::size_t found = 0;
    for (;;) {
        // Takes what is still needed, or less from a short chunk: an IDAT of 1 byte gives the
        // first byte and the next IDAT the second. An empty one gives nothing and the walk moves
        // on by its 12 bytes of header and CRC, so the loop ends with the file at the latest.
        const std::size_t take = std::min<std::size_t>(chunk.length, head.size() - found);
        const auto bytes = qf::slice(file, chunk.data, take);
        if (!bytes) return false;
        std::copy(bytes->begin(), bytes->end(), head.begin() + static_cast<std::ptrdiff_t>(found));
        found += take;
        if (found == head.size()) break;
        const auto next = chunk_at(file, chunk.next());
        // The IDAT chunks must follow each other directly; another type in between fails the test.
        if (!next || next->type != IDAT) return false;
        chunk = *next;
    }
    // The usual start 0x78 0x9C passes: the low four bits of 0x78 are 8, and bit 0x20 of 0x9C is
    // clear. The check bits of the header are not tested here.
    return (head[0] & 0x0F) == 8 && (head[1] & 0x20) == 0;
}

// The high eight bits of sample n: the sample at depth 8, its high byte at 16, and at 1, 2
// and 4 bits the sample spread over 0..255 (0/1 as 0/255, 0..3 as 0, 85, 170, 255, v as 17 v).
[[nodiscard]] std::uint8_t eight_bits(qf::ByteView row, std::uint32_t depth, std::size_t n) {
    const std::uint32_t v = row_sample(row, depth, n);
    // At 16 bits this drops the low byte without rounding: 0xABFF gives 0xAB.
    if (depth >= 8) return static_cast<std::uint8_t>(v >> (depth - 8));
    // The factor is exact at each of the three depths, 255, 85 and 17, so the largest sample
    // reaches 255.
    return static_cast<std::uint8_t>(v * (255 / ((1u << depth) - 1)));
}

}  // namespace

qf::ConvResult<PngHeader> read_png_header(qf::ByteView file) {
    const auto signature = qf::slice(file, 0, SIGNATURE.size());
    if (!signature || !std::equal(signature->begin(), signature->end(), SIGNATURE.begin())) {
        return qf::fail_code(E_NOT_AN_IMAGE);
    }
    const auto ihdr = chunk_at(file, SIGNATURE.size());
    if (!ihdr || ihdr->type != IHDR || ihdr->length != IHDR_LENGTH) return qf::fail_code(E_NOT_AN_IMAGE);
    const auto fields = qf::slice(file, ihdr->data, IHDR_LENGTH + 4);  // the CRC must be there too
    if (!fields) return qf::fail_code(E_NOT_AN_IMAGE);
    PngHeader header;
    // The size is passed on as read; decode_png leaves the decision on it to PixelImage::make.
    header.width = qf::get_u32be(*fields, 0);
    header.height = qf::get_u32be(*fields, 4);
    header.bit_depth = (*fields)[8];
    header.colour_type = (*fields)[9];
    header.interlace = (*fields)[12];
    const std::uint8_t compression = (*fields)[10];
    const std::uint8_t filter = (*fields)[11];
    if (!allowed_depth(header.colour_type, header.bit_depth) || compression != 0 || filter != 0 || header.interlace > 1) {
        return qf::fail_code(E_NOT_AN_IMAGE);
    }

    // IHDR starts at 8 and its data at 16, so the walk begins at 16 + 13 + 4 = 33.
    std::size_t at = ihdr->next();
    for (std::uint32_t passed = 0;;) {
        const auto chunk = chunk_at(file, at);
        if (!chunk) return qf::fail_code(E_NOT_AN_IMAGE);
        // The walk ends here, so a palette or transparency chunk placed after the first IDAT has
        // no effect on the header.
        if (chunk->type == IDAT) {
            if (!zlib_header_ok(file, *chunk)) return qf::fail_code(E_NOT_AN_IMAGE);
            return header;
        }
        // At most one of the three readers runs, as a chunk has one type; for other types `read`
        // stays a success and the chunk is just passed over.
        qf::ConvResult<void> read{};
        if (chunk->type == BKGD) read = read_background(file, *chunk, header);
        if (chunk->type == TRNS) read = read_transparency(file, *chunk, header);
        if (chunk->type == PLTE) read = read_palette(file, *chunk, header);
        if (!read) return tl::unexpected(std::move(read.error()));
        // Counted after the chunk is read and without IDAT: 31999 chunks may stand between IHDR
        // and IDAT, and the next one refuses the file.
        if (++passed == MAX_CHUNKS_BEFORE_IMAGE) {
            return qf::refuse(PNG_PLATFORM_FUNCTION, "32000 chunks before IDAT: the DLL reads the last one as image data");
        }
        at = chunk->next();
    }
}

std::uint32_t samples_per_pixel(std::uint8_t colour_type) {
    switch (colour_type) {
    case PNG_RGB:
        return 3;
    case PNG_GREY_ALPHA:
        return 2;
    case PNG_RGBA:
        return 4;
    // Grey has one sample and a palette image one index a pixel.
    default:
        return 1;
    }
}

std::uint32_t row_sample(qf::ByteView row, std::uint32_t bit_depth, std::size_t n) {
    // Here and below, a sample past the end of the row reads as 0, so a short row needs no test in
    // the callers.
    if (bit_depth == 8) return n < row.size() ? row[n] : 0;
    if (bit_depth == 16) {
        const auto pair = qf::slice(row, 2 * n, 2);
        return pair ? qf::get_u16be(*pair, 0) : 0;
    }
    // At depth 2, sample 5 starts at bit 10: byte 1, 2 bits in, so a shift of 8 - 2 - 2 = 4 brings
    // it down and the mask 3 isolates it.
    const std::size_t bit = n * bit_depth;
    if (bit / 8 >= row.size()) return 0;
    const std::uint32_t shift = 8 - bit_depth - static_cast<std::uint32_t>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bit_depth) - 1);
}

qf::ConvResult<void> write_row(const PngHeader& header, qf::ByteView row, std::uint32_t y, std::uint32_t samples,
                               PixelImage& image) {
    // The code below indexes planes 0 to 2 and writes single bytes, so any other layout has to be
    // turned away first.
    if (image.planes.size() != 3 || image.wide()) return qf::fail_code(E_NOT_COLOUR);
    // Widened before multiplying, so a large row number cannot wrap round to a position inside the
    // image.
    const std::uint64_t base = std::uint64_t{y} * image.stride;
    // The pixels of the row that lie inside the image.
    const auto inside = static_cast<std::uint32_t>(
        base >= image.sample_count ? 0 : std::min<std::uint64_t>(header.width, image.sample_count - base));
    // With a stride of 10 and 95 samples, row 9 starts at 90 and a width of 10 leaves 5 pixels
    // inside.
    const auto at = static_cast<std::size_t>(base);
    const std::uint32_t depth = header.bit_depth;
    const bool colour = header.colour_type == PNG_RGB || header.colour_type == PNG_RGBA;

    // Whole pixels of 8 or 16 bits a sample straight from the row: the first (high) byte of
    // each sample.
    std::uint32_t x = 0;
    if (depth >= 8 && header.colour_type != PNG_PALETTE) {
        const std::size_t sample_bytes = depth / 8;
        const std::size_t pixel_bytes = samples * sample_bytes;
        // Only pixels wholly present in the row go this way. An RGB row of 10 bytes has 3; the
        // fourth, with just its red byte, is left to the loop below, where its green and blue read
        // as 0.
        const auto whole = static_cast<std::uint32_t>(std::min<std::size_t>(inside, row.size() / pixel_bytes));
        const std::uint8_t* in = row.data();
        std::uint8_t* red = image.planes[0].data() + at;
        if (colour) {
            std::uint8_t* green = image.planes[1].data() + at;
            std::uint8_t* blue = image.planes[2].data() + at;
            for (; x < whole; ++x, in += pixel_bytes) {
                red[x] = in[0];
                green[x] = in[sample_bytes];
                blue[x] = in[2 * sample_bytes];
            }
        } else {
            for (; x < whole; ++x, in += pixel_bytes) red[x] = in[0];  // as `put` writes a byte
        }
    }
    // The rest sample by sample.
    for (; x < inside; ++x) {
        // x goes on from where the fast loop stopped; for palette images and depths below 8 it
        // starts at 0.
        const std::size_t pos = at + x;
        const std::size_t first = std::size_t{x} * samples;
        if (colour) {
            for (std::size_t plane = 0; plane < 3; ++plane) image.planes[plane][pos] = eight_bits(row, depth, first + plane);
        } else if (header.colour_type == PNG_PALETTE) {
            const std::uint32_t index = row_sample(row, depth, first);
            // An index past the palette leaves the pixel as it was.
            if (index >= header.palette_count) continue;
            for (std::size_t plane = 0; plane < 3; ++plane) image.planes[plane][pos] = header.palette[index][plane];
        } else {  // grey, with or without alpha
            image.put_at(static_cast<std::uint32_t>(pos), eight_bits(row, depth, first));
        }
    }
    // Reported last, so the part of the row inside the image is already written when the caller
    // sees the failure.
    if (inside < header.width) return qf::fail_code(E_OUTSIDE_IMAGE);
    return {};
}

qf::ConvResult<void> write_rows(const PngHeader& header, qf::ByteView rows, std::size_t row_bytes, PixelImage& image) {
    const std::uint32_t samples = samples_per_pixel(header.colour_type);
    for (std::uint32_t y = 0; y < header.height; ++y) {
        const auto row = qf::slice(rows, y * row_bytes, row_bytes);
        // A row missing from the buffer is handed on as an empty view, whose samples all read as
        // 0. The first failing row ends the loop.
        auto written = write_row(header, row.value_or(qf::ByteView{}), y, samples, image);
        if (!written) return written;
    }
    return {};
}

qf::ConvResult<PixelImage> decode_png(qf::ByteView file, std::size_t memory_budget, DecodeBudget* budget) {
    const auto header = read_png_header(file);
    if (!header) return tl::unexpected(header.error());
    // The rows inflated from the file count with the planes: 8 bytes a pixel of 16-bit RGBA.
    const std::uint64_t inflated =
        image_fits(header->width, header->height)
            ? (std::uint64_t{header->width} * samples_per_pixel(header->colour_type) * header->bit_depth + 7) / 8 *
                  header->height
            : 0;
    // Made before the refusals below, so a palette image that is too large or over budget gets the
    // code from make and not a refusal.
    auto image = PixelImage::make(header->width, header->height, PIXEL_COLOUR, budget, inflated);
    if (!image) return image;

    // Reduces the key just as the samples are reduced, so that they can match: 0x1234 becomes 0x12
    // at 16 bits. Colours that differ only in the low byte then share one key.
    const auto key_byte = [&](std::uint16_t v) {
        return static_cast<std::uint8_t>(header->bit_depth == 16 ? v >> 8 : v & 0xFF);
    };
    if (header->transparent_seen && (header->colour_type == PNG_GREY || header->colour_type == PNG_RGB)) {
        const auto& t = header->transparent;
        image->marks |= MARK_COLOUR_KEY;
        // A grey key is repeated three times because the three planes of a grey image end up
        // equal.
        image->colour_key = header->colour_type == PNG_GREY
                                ? std::array<std::uint8_t, 3>{key_byte(t[0]), key_byte(t[0]), key_byte(t[0])}
                                : std::array<std::uint8_t, 3>{key_byte(t[0]), key_byte(t[1]), key_byte(t[2])};
    }
    if (header->colour_type == PNG_PALETTE) {
        return qf::refuse(PNG_PALETTE_FUNCTION, "palette: the DLL unfilters index by index on a ring of width + 1");
    }
    // With palette images gone, grey is the one type left that can have fewer than 8 bits.
    if (header->bit_depth < 8) {
        return qf::refuse(PNG_LOW_GREY_FUNCTION, "grey in 1, 2 or 4 bits: the DLL filters the expanded samples again");
    }

    const auto platform_failure = [] {
        return qf::refuse(PNG_PLATFORM_FUNCTION, "the converter accepts the file and the PNG decoder refuses it");
    };
    auto reader = PngReader::open(file, memory_budget);
    if (!reader) return platform_failure();
    const PngFrame& frame = reader->frame();
    // Both read the same IHDR; should they ever disagree, the decoder is not to be trusted.
    if (frame.width != header->width || frame.height != header->height || frame.bit_depth != header->bit_depth ||
        frame.colour_type != header->colour_type || frame.interlace != header->interlace) {
        return platform_failure();
    }
    std::size_t frame_bytes = 0;
    // Checked before the product serves as a buffer size; a wrapped value would give a buffer
    // smaller than the frame.
    if (__builtin_mul_overflow(frame.row_bytes, std::size_t{frame.height}, &frame_bytes)) return platform_failure();

    // Interlacing spreads the pixels of a row over several passes, so the whole frame has to be
    // read before the first row can be written.
    if (header->interlace != 0) {
        auto buffer = zeroed_buffer(frame_bytes);
        if (!buffer) return tl::unexpected(std::move(buffer.error()));
        if (!reader->read_frame(*buffer)) return platform_failure();
        if (auto written = write_rows(*header, *buffer, frame.row_bytes, *image); !written) {
            return tl::unexpected(std::move(written.error()));
        }
    } else {
        // One row buffer serves all rows, so each is written before the next read overwrites it.
        auto row = zeroed_buffer(frame.row_bytes);
        if (!row) return tl::unexpected(std::move(row.error()));
        const std::uint32_t samples = samples_per_pixel(header->colour_type);
        qf::ConvResult<void> written{};
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            // Because reading goes on after a failed write, a decoder failure further down takes
            // precedence over the write error, which is returned only once all rows are read.
            if (!reader->read_row(*row)) return platform_failure();
            // After a failing row the rest is still read, not written.
            if (written && y < image->height) written = write_row(*header, *row, y, samples, *image);
        }
        if (!written) return tl::unexpected(std::move(written.error()));
    }

    // Grey rows fill the first plane, so the copies must wait until the last row is in. Alpha
    // samples are not carried into the image.
    if (header->colour_type == PNG_GREY || header->colour_type == PNG_GREY_ALPHA) {
        image->planes[1] = image->planes[0];
        image->planes[2] = image->planes[0];
    }
    return image;
}

}  // namespace quorbel::conv::imgload
