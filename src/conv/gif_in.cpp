#include "conv/gif_in.hpp"

#include <algorithm>
#include <optional>

namespace quorbel::conv::gif_in {

namespace qf = quorbel_format;

namespace {

constexpr std::size_t HEADER_SIZE = 13;  // "GIF", version, screen descriptor
constexpr std::size_t PACKED_AT = 10;    // the screen descriptor's packed field
constexpr std::uint8_t EXTENSION = 0x21;
constexpr std::uint8_t IMAGE = 0x2C;
constexpr std::uint8_t GRAPHIC_CONTROL = 0xF9;
constexpr std::uint32_t MAX_CODES = 4096;  // codes of at most 12 bits; also the longest string
constexpr std::uint32_t MAX_WIDTH = 12;

using Rgb = std::array<std::uint8_t, 3>;

[[nodiscard]] std::uint8_t grey_of(const Rgb& c) {
    return static_cast<std::uint8_t>((77u * c[0] + 150u * c[1] + 28u * c[2]) / 255u);
}

// The entry count that a packed field with a table gives: 2, 4, ..., 256.
[[nodiscard]] std::uint32_t table_count(std::uint8_t packed) { return 2u << (packed & 7u); }

// Extensions up to the first image descriptor, whose 0x2C is then passed. A graphic control
// block with bit 0 of its first byte set gives the transparent index (a later one wins).
[[nodiscard]] qf::ConvResult<void> pass_extensions(qf::ByteReader& in, GifPalette& palette) {
    for (;;) {
        const auto block = in.u8();
        if (!block || (*block != EXTENSION && *block != IMAGE)) return qf::fail_code(E_NOT_AN_IMAGE);
        if (*block == IMAGE) return {};
        const auto label = in.u8();
        auto size = label ? in.u8() : std::nullopt;
        if (!size) return qf::fail_code(E_NOT_AN_IMAGE);
        while (*size != 0) {
            const auto data = in.bytes(*size);
            if (!data) return qf::fail_code(E_NOT_AN_IMAGE);
            // packed, delay (2 bytes), transparent index
            if (*label == GRAPHIC_CONTROL && *size == 4 && ((*data)[0] & 1u) != 0) palette.transparent = (*data)[3];
            size = in.u8();
            if (!size) return qf::fail_code(E_NOT_AN_IMAGE);
        }
    }
}

// Codes least significant bit first from the data sub-blocks (a size byte, then that many
// bytes). The data ends at a size of 0 or at the end of the file.
class CodeReader {
public:
    explicit CodeReader(qf::ByteReader& in) : in_(in) {}

    // The next code of `width` bits, or none when the data ends before it is whole.
    [[nodiscard]] std::optional<std::uint32_t> next(std::uint32_t width) {
        while (bits_ < width) {
            if (block_.empty() && !next_block()) return std::nullopt;
            buffer_ |= std::uint32_t{block_[0]} << bits_;
            bits_ += 8;
            block_ = block_.subspan(1);
        }
        const std::uint32_t code = buffer_ & ((1u << width) - 1);
        buffer_ >>= width;
        bits_ -= width;
        return code;
    }

private:
    // The bytes of the next sub-block that the file holds; false at the end of the data.
    [[nodiscard]] bool next_block() {
        const auto size = in_.u8();
        if (!size || *size == 0) return false;
        block_ = *in_.bytes(std::min<std::size_t>(*size, in_.remaining()));
        return !block_.empty();
    }

    qf::ByteReader& in_;
    qf::ByteView block_;
    std::uint32_t buffer_ = 0;
    std::uint32_t bits_ = 0;
};

enum class Placed { More, Done };

// Places decoded pixels: along the row, then onto the next row of the pass. Pixels below the
// image are dropped. Positions are 64-bit, so no pixel far below the image wraps back onto it.
//
// Every pixel handed over counts, whether it lands in the image or not; once width x height
// have been placed the image is whole (a well-formed image never places more) and decoding
// ends as if the data ended there. So the work is bounded by the image, not by how long the
// LZW data goes on producing pixels.
class Placer {
public:
    Placer(PixelImage& image, const GifPalette& palette, bool interlaced)
        : image_(image),
          palette_(palette),
          interlaced_(interlaced),
          left_(std::uint64_t{image.width} * image.height) {}

    // Places `values` one after another: the part of them that each row takes in one go.
    [[nodiscard]] Placed place(const std::uint8_t* values, std::size_t n) {
        const std::uint64_t width = image_.width;
        if (left_ == 0) return Placed::Done;
        if (n >= left_) n = static_cast<std::size_t>(left_);
        left_ -= n;
        const bool last = left_ == 0;
        while (n > 0) {
            if (x_ == width) {
                x_ = 0;
                if (const Placed next = next_row(); next != Placed::More) return next;
            }
            // A width of 0 takes every pixel at x = 1, 2, ...: all outside the image.
            const std::size_t run = width == 0 ? n : static_cast<std::size_t>(std::min<std::uint64_t>(n, width - x_));
            if (x_ < width && row_ < image_.height) paint(static_cast<std::size_t>(x_ + row_ * width), values, run);
            x_ += run;
            values += run;
            n -= run;
        }
        return last ? Placed::Done : Placed::More;
    }

private:
    // Writes a run that lies inside one row of the image; a value past the table leaves its pixel.
    void paint(std::size_t pos, const std::uint8_t* values, std::size_t run) {
        std::uint8_t* red = image_.planes[0].data() + pos;
        std::uint8_t* green = image_.planes[1].data() + pos;
        std::uint8_t* blue = image_.planes[2].data() + pos;
        // Locals, which the byte stores cannot change.
        const std::uint32_t count = palette_.count;
        const Rgb* entries = palette_.entries.data();
        for (std::size_t i = 0; i < run; ++i) {
            const std::uint8_t v = values[i];
            if (v >= count) continue;
            const Rgb& rgb = entries[v];
            red[i] = rgb[0];
            green[i] = rgb[1];
            blue[i] = rgb[2];
        }
    }

    // Without interlacing the row below, and nothing more can land once the last row is
    // passed. Interlaced passes step 8, 8, 4, 2 rows from rows 0, 4, 2, 1; a start row is not
    // checked against the height (the pixels of a start row below the image are dropped). The
    // four passes visit every row of the image, so the count of placed pixels ends decoding
    // before they run out.
    [[nodiscard]] Placed next_row() {
        if (!interlaced_) return ++row_ >= image_.height ? Placed::Done : Placed::More;
        constexpr std::array<std::uint64_t, 4> STEP = {8, 8, 4, 2};
        constexpr std::array<std::uint64_t, 4> START = {0, 4, 2, 1};
        row_ += STEP[pass_];
        if (row_ < image_.height) return Placed::More;
        if (pass_ + 1 == STEP.size()) return Placed::Done;
        ++pass_;
        row_ = START[pass_];
        return Placed::More;
    }

    PixelImage& image_;
    const GifPalette& palette_;
    bool interlaced_;
    std::uint64_t x_ = 0;
    std::uint64_t row_ = 0;
    std::size_t pass_ = 0;
    std::uint64_t left_;  // pixels still to place before the image is whole
};

// Decodes the LZW data into the placer. Decoding ends without error at the end of the data,
// at the end code, at a code past the next free one, at the next free code with no previous
// code, and once the image is whole.
[[nodiscard]] qf::ConvResult<void> decode_lzw(CodeReader& codes, std::uint32_t min_size, Placer& placer) {
    const std::uint32_t clear = 1u << min_size;
    const std::uint32_t end = clear + 1;
    std::array<std::uint32_t, MAX_CODES> prefix{};
    std::array<std::uint8_t, MAX_CODES> suffix{};
    std::array<std::uint8_t, MAX_CODES> out{};  // a string is unwound from its end backwards
    for (std::uint32_t c = 0; c < clear; ++c) suffix[c] = static_cast<std::uint8_t>(c);

    std::uint32_t next = clear + 2;
    std::uint32_t width = min_size + 1;
    std::optional<std::uint32_t> prev;
    // Unwinds `code` into out[..limit); the start of its string, or none when it is too long.
    const auto unwind = [&](std::uint32_t code, std::size_t limit) -> std::optional<std::size_t> {
        std::size_t at = limit;
        for (;;) {
            if (at == 0) return std::nullopt;
            out[--at] = suffix[code];
            if (code < clear) return at;
            code = prefix[code];
        }
    };
    for (;;) {
        const auto code = codes.next(width);
        if (!code) return {};
        if (*code == clear) {
            next = clear + 2;
            width = min_size + 1;
            prev.reset();
            continue;
        }
        if (*code == end || *code > next || (*code == next && !prev)) return {};

        std::optional<std::size_t> start;
        if (*code < next) {
            start = unwind(*code, MAX_CODES);
        } else {  // the previous string and its own first byte
            start = unwind(*prev, MAX_CODES - 1);
            if (start) out[MAX_CODES - 1] = out[*start];
        }
        if (!start) {
            return qf::refuse(LONG_STRING_FUNCTION, "a string of more than 0x1000 bytes: the DLL's 0x1000-byte buffer overflows");
        }
        if (placer.place(out.data() + *start, MAX_CODES - *start) == Placed::Done) return {};
        if (next < MAX_CODES && prev) {
            prefix[next] = *prev;
            suffix[next] = out[*start];
            ++next;
            if (next == (1u << width) && width < MAX_WIDTH) ++width;
        }
        prev = *code;
    }
}

}  // namespace

bool read_colour_table(qf::ByteReader& in, GifPalette& palette) {
    const std::size_t wanted = 3 * std::size_t{palette.count};
    const auto table = *in.bytes(std::min(wanted, in.remaining()));
    if (table.size() < wanted) return false;
    for (std::size_t i = 0; i < palette.count; ++i) {
        palette.entries[i] = {table[3 * i], table[3 * i + 1], table[3 * i + 2]};
        palette.greys[i] = grey_of(palette.entries[i]);
    }
    palette.present = true;
    return true;
}

void isolate_transparent_colour(GifPalette& palette) {
    if (palette.transparent < 0 || static_cast<std::uint32_t>(palette.transparent) >= palette.count) return;
    const auto t = static_cast<std::size_t>(palette.transparent);
    const auto others = [&](auto&& test) {
        for (std::size_t i = 0; i < palette.count; ++i) {
            if (i != t && test(i)) return true;
        }
        return false;
    };
    if (!others([&](std::size_t i) { return palette.entries[i] == palette.entries[t]; })) return;
    constexpr std::array<std::uint8_t, 16> CANDIDATES = {248, 232, 216, 200, 184, 168, 152, 136,
                                                         112, 96,  80,  64,  48,  32,  16,  0};
    for (const std::uint8_t c : CANDIDATES) {
        if (others([&](std::size_t i) { return palette.greys[i] >= c && palette.greys[i] <= c + 7; })) continue;
        palette.entries[t] = {c, c, c};
        palette.greys[t] = c;
        return;
    }
}

qf::ConvResult<PixelImage> decode(qf::ByteView file, DecodeBudget* budget) {
    const auto header = qf::slice(file, 0, HEADER_SIZE);
    if (!header || (*header)[0] != 'G' || (*header)[1] != 'I' || (*header)[2] != 'F') {
        return qf::fail_code(E_NOT_AN_IMAGE);
    }
    qf::ByteReader in(file);
    (void)in.bytes(HEADER_SIZE);
    GifPalette palette;
    const std::uint8_t screen = (*header)[PACKED_AT];
    palette.count = table_count(screen);  // even without a global table
    if ((screen & 0x80u) != 0 && !read_colour_table(in, palette)) return qf::fail_code(E_NOT_AN_IMAGE);
    if (auto passed = pass_extensions(in, palette); !passed) return tl::unexpected(std::move(passed.error()));

    // left, top, width, height, packed
    const auto descriptor = in.bytes(9);
    if (!descriptor) {
        return qf::refuse(SHORT_READ_FUNCTION,
                          "a short read of the image descriptor: the converter goes on with uninitialised bytes of its "
                          "header");
    }
    const std::uint8_t packed = (*descriptor)[8];
    if ((packed & 0x80u) != 0) {
        palette.count = table_count(packed);
        if (!read_colour_table(in, palette)) {
            return qf::refuse(SHORT_READ_FUNCTION,
                              "a short read of the local colour table: the converter goes on with an uninitialised "
                              "palette");
        }
    }
    isolate_transparent_colour(palette);
    if (!palette.present) {
        return qf::refuse(NO_TABLE_FUNCTION,
                          "neither a global nor a local colour table: the converter reads an uninitialised palette and "
                          "grey table");
    }

    auto image = PixelImage::make(qf::get_u16le(*descriptor, 4), qf::get_u16le(*descriptor, 6), PIXEL_COLOUR, budget);
    if (!image) return image;
    if (palette.transparent >= 0 && static_cast<std::uint32_t>(palette.transparent) < palette.count) {
        image->marks |= MARK_COLOUR_KEY;
        image->colour_key = palette.entries[static_cast<std::size_t>(palette.transparent)];
    }

    const auto min_size = in.u8();
    if (!min_size || *min_size < 1 || *min_size > 8) return qf::fail_code(qf::E_FAIL_STATE);
    CodeReader codes(in);
    Placer placer(*image, palette, (packed & 0x40u) != 0);
    if (auto decoded = decode_lzw(codes, *min_size, placer); !decoded) return tl::unexpected(std::move(decoded.error()));
    return image;
}

}  // namespace quorbel::conv::gif_in
