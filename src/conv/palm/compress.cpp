/*
 * Compresses the rows of a packed bitmap with one of three encodings, or reports that none saves
 * enough. The encoders are templates over a sink, so the same code either measures its output or
 * appends it. compress runs each encoder with a counting sink, picks the shortest and runs that
 * one again to produce the bytes; the encode_ functions go straight to appending. The pixel data
 * must cover all rows, which is checked before an encoder reads through raw pointers.
 */
#include "conv/palm/compress.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::conv::palm {

namespace qf = quorbel_format;

namespace {

// Where an encoder's bytes go: counted only (to choose the encoding) or appended.
struct CountSink {
    std::size_t size = 0;
    void byte(std::uint8_t) { ++size; }
    void bytes(const std::uint8_t*, std::size_t n) { size += n; }
};
// Holds a reference, so the buffer must outlive the sink.
struct AppendSink {
    qf::Bytes& out;
    void byte(std::uint8_t b) { out.push_back(b); }
    void bytes(const std::uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); }
};

// The product is taken in std::size_t so that large bitmaps do not wrap at 32 bits where that type
// is wider. Bytes beyond the last row are accepted and ignored.
void check_size(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height) {
    if (pixels.size() < std::size_t{row_bytes} * height) qf::internal_error("bitmap pixel data shorter than its rows");
}

// Writes each group of up to eight bytes as a flag byte followed by only the bytes that differ
// from the row above, the first byte's flag being highest. An unchanged group costs just its zero
// flag.
template <class Sink>
void scanline(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height, Sink& sink) {
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels.data() + std::size_t{r} * row_bytes;
        for (std::uint32_t g = 0; g < row_bytes; g += 8) {
            const std::uint32_t n = std::min(8u, row_bytes - g);
            if (r == 0) {
                // The first row has nothing above it, so every byte is flagged and stored. A last
                // group of 3 bytes gets 0xE0, the cast dropping the bits shifted above the low
                // eight.
                sink.byte(static_cast<std::uint8_t>(0xFFu << (8 - n)));
                sink.bytes(row + g, n);
                continue;
            }
            const std::uint8_t* above = row - row_bytes;
            std::uint32_t flag = 0;
            for (std::uint32_t j = 0; j < n; ++j) {
                if (row[g + j] != above[g + j]) flag |= 0x80u >> j;
            }
            sink.byte(static_cast<std::uint8_t>(flag));
            for (std::uint32_t j = 0; j < n; ++j) {
                if (row[g + j] != above[g + j]) sink.byte(row[g + j]);
            }
        }
    }
}

// Writes pairs of count and value. Runs end with their row and at 255, the most a count byte
// holds: 300 equal bytes become 255, v, 45, v. Data without repeats doubles in size.
template <class Sink>
void rle(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height, Sink& sink) {
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels.data() + std::size_t{r} * row_bytes;
        for (std::uint32_t p = 0; p < row_bytes;) {
            const std::uint8_t v = row[p];
            std::uint32_t n = 1;
            while (p + n < row_bytes && n < 255 && row[p + n] == v) ++n;
            sink.byte(static_cast<std::uint8_t>(n));
            sink.byte(v);
            p += n;
        }
    }
}

// Alternates repeated groups and literal groups within each row, counting in elements of one byte
// or of one 16-bit pixel. The bytes 5 5 5 5 7 8 become FD 05 01 07 08.
template <std::size_t Element, class Sink>
void packbits(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height, Sink& sink) {
    constexpr std::uint32_t MAX_GROUP = 127;
    const std::uint32_t count = row_bytes / Element;
    for (std::uint32_t r = 0; r < height; ++r) {
        const std::uint8_t* row = pixels.data() + std::size_t{r} * row_bytes;
        const auto same = [row](std::uint32_t a, std::uint32_t b) {
            return std::memcmp(row + a * Element, row + b * Element, Element) == 0;
        };
        // Needs three equal elements, so a mere pair stays inside a literal group instead of
        // splitting it. The bound is tested first to keep the comparisons inside the row.
        const auto run_starts = [&](std::uint32_t q) { return q + 2 < count && same(q, q + 1) && same(q, q + 2); };
        for (std::uint32_t p = 0; p < count;) {
            if (run_starts(p)) {
                std::uint32_t n = 3;
                while (p + n < count && n < MAX_GROUP && same(p, p + n)) ++n;
                // Runs of 3 to 127 give -2 to -126, stored as 0xFE down to 0x82. Literal headers
                // stay within 0 to 126, so the top bit tells the two apart.
                sink.byte(static_cast<std::uint8_t>(1 - static_cast<std::int32_t>(n)));
                sink.bytes(row + p * Element, Element);
                p += n;
                continue;
            }
            // Element p is known not to start a run, so the group takes at least one element and
            // the loop always advances.
            std::uint32_t q = p + 1;
            while (q < count && q - p < MAX_GROUP && !run_starts(q)) ++q;
            sink.byte(static_cast<std::uint8_t>(q - p - 1));
            sink.bytes(row + p * Element, (q - p) * Element);
            p = q;
        }
    }
}

template <class Sink>
void encode(std::uint8_t type, qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height,
            std::uint32_t depth, Sink& sink) {
    switch (type) {
    case COMPRESS_SCANLINE: scanline(pixels, row_bytes, height, sink); return;
    case COMPRESS_RLE: rle(pixels, row_bytes, height, sink); return;
    // Any type other than the two above is encoded as packbits.
    default:
        if (depth == 16) {
            // compress tries all three encodings, so an odd row length at depth 16 stops it too,
            // whichever encoding would have won.
            if (row_bytes % 2 != 0) qf::internal_error("a 16-bit bitmap row of an odd number of bytes");
            packbits<2>(pixels, row_bytes, height, sink);
        } else {
            packbits<1>(pixels, row_bytes, height, sink);
        }
        return;
    }
}

qf::Bytes encoded(std::uint8_t type, qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height,
                  std::uint32_t depth) {
    check_size(pixels, row_bytes, height);
    qf::Bytes out;
    AppendSink sink{out};
    encode(type, pixels, row_bytes, height, depth, sink);
    return out;
}

}  // namespace

qf::Bytes encode_scanline(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height) {
    // The depth of 8 is only a filler, as encode looks at it for packbits alone.
    return encoded(COMPRESS_SCANLINE, pixels, row_bytes, height, 8);
}

qf::Bytes encode_rle(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height) {
    return encoded(COMPRESS_RLE, pixels, row_bytes, height, 8);
}

qf::Bytes encode_packbits(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height, std::uint32_t depth) {
    return encoded(COMPRESS_PACKBITS, pixels, row_bytes, height, depth);
}

std::optional<Compressed> compress(qf::ByteView pixels, std::uint32_t row_bytes, std::uint32_t height,
                                   std::uint32_t depth) {
    check_size(pixels, row_bytes, height);
    // The order settles ties: with equal lengths scanline wins over rle, and rle over packbits.
    constexpr std::array<std::uint8_t, 3> ORDER = {COMPRESS_SCANLINE, COMPRESS_RLE, COMPRESS_PACKBITS};
    std::array<std::size_t, 3> lengths{};
    for (std::size_t i = 0; i < ORDER.size(); ++i) {
        CountSink count;
        encode(ORDER[i], pixels, row_bytes, height, depth, count);
        lengths[i] = count.size;
    }
    const auto best = std::min_element(lengths.begin(), lengths.end());  // the first of equals
    // The result must save more than two bytes: for 100 bytes of rows, 97 is accepted and 98 is
    // not. An empty bitmap is never compressed.
    if (*best + 2 >= std::uint64_t{row_bytes} * height) return std::nullopt;
    Compressed result{ORDER[static_cast<std::size_t>(best - lengths.begin())], {}};
    // The second run sees the same input as the counting run, so it appends exactly this many
    // bytes without reallocating.
    result.data.reserve(*best);
    AppendSink sink{result.data};
    encode(result.type, pixels, row_bytes, height, depth, sink);
    return result;
}

}  // namespace quorbel::conv::palm
