/*
 * Builds GIF, JPEG and PNG files in memory for tests, and reads PNG files back as RGB samples. The
 * GIF builders pack codes with `CodeWriter` and wrap them in sub-blocks; the JPEG builder writes
 * marker segments and packs its scan bits with `EntropyWriter`. Whole PNG files come from libpng,
 * while `png_chunk` and `zlib_stream` supply pieces for files put together by hand. Two of the
 * builders make small files that cost a decoder much work.
 */
#include "support/image_files.hpp"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <map>
#include <stdexcept>
#include <utility>

namespace quorbel::test {

namespace {

// Codes least significant bit first.
class CodeWriter {
public:
    // New codes go in above the bits still waiting. The 3-bit codes 4, 1 and 5 make 4 + 8 + 320 =
    // 0x14C: byte 4C goes out and one bit stays. A code must fit its width, or its high bits would
    // mix with the next code. At most 7 bits wait between calls, so a 12-bit code fits the buffer
    // easily.
    void put(std::uint32_t code, unsigned width) {
        buffer_ |= code << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
            bits_ -= 8;
        }
    }
    // The unused high bits of a last partial byte are zero. The bytes are moved out, so this is
    // the final call on a writer.
    ImageBytes finish() {
        if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer_));
        return std::move(bytes_);
    }

private:
    ImageBytes bytes_;
    std::uint32_t buffer_ = 0;
    unsigned bits_ = 0;
};

// A GIF image's data: the minimum code size, the codes in sub-blocks of at most 255 bytes,
// the empty sub-block.
void put_image_data(ImageBytes& out, unsigned min_code_size, const ImageBytes& codes) {
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    // The length of a sub-block is a single byte, hence the limit: 600 bytes of codes are split
    // into 255, 255 and 90.
    for (std::size_t at = 0; at < codes.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                   codes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
}

// Called by libpng for its output; the pointer it returns is the vector that `png_file`
// registered.
void write_bytes(png_structp png, png_bytep data, std::size_t length) {
    auto& out = *static_cast<ImageBytes*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}
// The bytes are already in the vector. Passing null instead would select libpng's default flush,
// which takes the pointer for a FILE.
void flush_nothing(png_structp) {}

void write_png(png_structp png, png_infop info, const PngSpec& spec, png_bytepp rows) {
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // One value is a grey level, three are red, green and blue. This has to be set before
    // png_write_info, which writes the tRNS chunk.
    if (!spec.transparent.empty()) {
        png_color_16 colour{};
        colour.gray = spec.transparent[0];
        if (spec.transparent.size() == 3) {
            colour.red = spec.transparent[0];
            colour.green = spec.transparent[1];
            colour.blue = spec.transparent[2];
        }
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
}

// Nothing with a destructor lives across the jump.
bool guarded_write(png_structp png, png_infop info, const PngSpec* spec, png_bytepp rows) {
    // setjmp answers 0 when first called; an error inside libpng jumps back here with another
    // value. The rows and the output belong to the caller, so they are still released in the
    // normal way.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    write_png(png, info, *spec, rows);
    return true;
}

}  // namespace

// Emits the code of the longest string already in the table, then adds that string plus the next
// pixel as a new entry. Pixels 1 1 1 1 with minimum size 2 give the codes 4 (clear), 1, 6, 1 and 5
// (end); 6 stands for the pair 1 1. Pixels must be below 1 << min_code_size, since the codes from
// there on have other meanings.
ImageBytes gif_lzw(const ImageBytes& pixels, unsigned min_code_size, bool end_code) {
    const std::uint32_t clear = 1u << min_code_size;
    // The code after the clear code is the end code, so entries start two above it.
    std::uint32_t next = clear + 2;
    unsigned width = min_code_size + 1;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> table;
    CodeWriter codes;
    codes.put(clear, width);
    if (!pixels.empty()) {
        std::uint32_t current = pixels[0];
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            const auto key = std::make_pair(current, pixels[i]);
            // While the longer string is known, nothing is written and the match goes on growing.
            if (const auto found = table.find(key); found != table.end()) {
                current = found->second;
                continue;
            }
            codes.put(current, width);
            // Once 4096 codes are in use the table is frozen: no clear code is sent, and the rest
            // is coded with the entries there are, at 12 bits.
            if (next < 4096) {
                table.emplace(key, next++);
                // The decoder adds its entry one code later, so the width grows one code later.
                if (next > (1u << width) && width < 12) ++width;
            }
            current = pixels[i];
        }
        // The loop writes a string only when the next pixel breaks it, so the last one is still
        // pending here.
        codes.put(current, width);
        // The decoder adds its last entry on the last code: when that fills the width, the
        // end code is one bit wider.
        if (pixels.size() > 1 && next == (1u << width) && width < 12) ++width;
    }
    if (end_code) codes.put(clear + 1, width);
    ImageBytes out;
    put_image_data(out, min_code_size, codes.finish());
    return out;
}

namespace {

// Bits most significant first, with the byte 00 stuffed after every FF, padded with ones.
class EntropyWriter {
public:
    // Takes the low `count` bits, highest first: put(0x3FFF, 15) writes a zero and then fourteen
    // ones.
    void put(std::uint32_t bits, unsigned count) {
        for (unsigned i = count; i-- > 0;) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | ((bits >> i) & 1));
            if (++filled_ == 8) flush();
        }
    }
    // The padding goes through `put`, so a last byte that fills up to FF also gets its 00.
    ImageBytes finish() {
        while (filled_ != 0) put(1, 1);
        return std::move(bytes_);
    }

private:
    void flush() {
        bytes_.push_back(byte_);
        if (byte_ == 0xFF) bytes_.push_back(0x00);
        byte_ = 0;
        filled_ = 0;
    }

    ImageBytes bytes_;
    std::uint8_t byte_ = 0;
    unsigned filled_ = 0;
};

// A marker segment: FF, the marker, the length (of the body and itself), the body.
void put_segment(ImageBytes& out, std::uint8_t marker, const ImageBytes& body) {
    // The length field counts its own two bytes, so a body of 65 bytes is announced as 67; the
    // 16-bit field limits a body to 65533 bytes.
    const std::size_t length = body.size() + 2;
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    for (const std::uint8_t b : body) out.push_back(b);
}

}  // namespace

// Makes a tiny file that unpacks to very many pixels, all of colour 0. In one fill the strings
// grow by one pixel per code, 1 + 2 + ... + 4091 = 8,370,186 pixels from about 6 KB of codes. The
// fill count is independent of the width and height, so the data may hold more or fewer pixels
// than the image.
ImageBytes gif_flood(std::uint16_t width, std::uint16_t height, bool interlaced, unsigned fills) {
    ImageBytes out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x81, 0, 0,  // a global table of 4 entries
                      0x10, 0, 0, 0x40, 0, 0, 0x70, 0, 0, 0xA0, 0, 0,
                      0x2C, 0, 0, 0, 0,
                      static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
                      static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
                      static_cast<std::uint8_t>(interlaced ? 0x40 : 0x00)};
    // Follows from the minimum code size 2 written below: colours are 0 to 3, clear is 4, end is 5
    // and the first free code is 6.
    constexpr std::uint32_t CLEAR = 4;
    constexpr std::uint32_t FIRST_FREE = 6;
    constexpr std::uint32_t CODES = 4096;
    CodeWriter codes;
    unsigned width_bits = 3;
    for (unsigned fill = 0; fill < fills; ++fill) {
        // Written before the width is reset: from the second fill on, the decoder is still reading
        // 12-bit codes when it meets the clear code.
        codes.put(CLEAR, width_bits);
        width_bits = 3;
        codes.put(0, width_bits);
        // Each code is the next free one: the previous string and its own first pixel. The
        // decoder adds the entry on reading it, and widens its codes when the next free code
        // reaches the width's end.
        for (std::uint32_t code = FIRST_FREE; code < CODES; ++code) {
            codes.put(code, width_bits);
            // Code 7 is the last one in 3 bits, and 8 goes out in 4. At 12 bits the width stays
            // put.
            if (code + 1 == (1u << width_bits) && width_bits < 12) ++width_bits;
        }
    }
    // No end code is written; the empty sub-block closes the data and 3B ends the file.
    put_image_data(out, 2, codes.finish());
    out.push_back(0x3B);
    return out;
}

// Makes a progressive JPEG in which a few bytes per scan send the decoder over all the blocks. The
// refinement scans hold nothing but end-of-band runs, so they change no coefficient, and their
// number sets the amount of work. With `dc_scan_last` the only scan that carries picture content
// comes after them.
ImageBytes jpeg_scan_storm(std::uint16_t width, std::uint16_t height, unsigned refinement_scans, bool dc_scan_last) {
    ImageBytes out = {0xFF, 0xD8};
    put_segment(out, 0xE0, {0, 0});
    ImageBytes quant = {0x00};  // 8-bit table 0
    // The table byte and 64 divisors of 1, so coefficients are stored as they are.
    quant.resize(65, 1);
    put_segment(out, 0xDB, quant);
    // Precision 8, height, width, one component: identifier 1, factors 1 x 1, table 0.
    put_segment(out, 0xC2,
                {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 0xFF),
                 static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 0xFF), 1, 1, 0x11, 0});
    // DC table 0: "0" is size 0, "10" size 5. AC table 0: "0" is E0 (a run of 2^14 + 14 bits).
    ImageBytes tables = {0x00, 1, 1};
    // Fills up the 16 counts of codes per length after the table byte: one code of 1 bit, one of 2
    // bits, none longer. The two symbols 0 and 5 follow.
    tables.resize(17, 0);
    tables.push_back(0x00);
    tables.push_back(0x05);
    tables.push_back(0x10);
    tables.push_back(1);
    // The AC table has one code of 1 bit, so 15 zero counts remain before its symbol.
    tables.resize(tables.size() + 15, 0);
    tables.push_back(0xE0);
    put_segment(out, 0xC4, tables);

    // Partly covered blocks count in full: 17 x 8 pixels make 3 x 1 blocks.
    const std::uint64_t blocks = std::uint64_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
    EntropyWriter runs;
    // The longest run is 16384 + 16383 = 32767 blocks. For 40000 blocks two codes are written,
    // which become 7F FE FF 00 FF 00 with padding and stuffing; the last run may reach past the
    // final block.
    for (std::uint64_t covered = 0; covered < blocks; covered += 32767) runs.put(0x3FFF, 15);  // "0", 14 ones
    const ImageBytes run_data = runs.finish();
    for (unsigned scan = 0; scan < refinement_scans; ++scan) {
        put_segment(out, 0xDA, {1, 1, 0x00, 1, 63, 0x10});  // component 1, tables 0/0, band 1..63, Ah 1, Al 0
        out.insert(out.end(), run_data.begin(), run_data.end());
    }
    if (dc_scan_last) {
        put_segment(out, 0xDA, {1, 1, 0x00, 0, 0, 0x00});
        EntropyWriter dc;
        dc.put(0b10, 2);     // size 5
        dc.put(0b10000, 5);  // +16
        // DC values are coded as differences from the block before, so a size of 0 repeats the 16
        // in all the other blocks at one bit each.
        for (std::uint64_t b = 1; b < blocks; ++b) dc.put(0, 1);
        const ImageBytes dc_data = dc.finish();
        out.insert(out.end(), dc_data.begin(), dc_data.end());
    }
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

ImageBytes png_file(const PngSpec& spec) {
    ImageBytes out;
    // libpng takes pointers to rows that are not const, so it is given a copy of the spec's rows.
    ImageBytes rows_copy = spec.rows;
    // The row length is derived, not given: 12 bytes at height 3 make rows of 4. The rows must
    // therefore be packed at equal length; height 0 is kept away from the division.
    const std::size_t row_bytes = spec.height == 0 ? 0 : rows_copy.size() / spec.height;
    std::vector<png_bytep> rows(spec.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = rows_copy.data() + y * row_bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_bytes, flush_nothing);
    const bool written = guarded_write(png, info, &spec, rows.data());
    // Done before the throw, so that libpng's structures are freed on failure too.
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("the PNG library did not write the test image");
    return out;
}

std::optional<ReadPng> read_png_rgb(const ImageBytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) return std::nullopt;
    ReadPng out;
    out.width = image.width;
    out.height = image.height;
    // Must be noted before the next line replaces the format found in the file with the one wanted
    // for the samples.
    out.rgb8 = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    // The size depends on the format just set: three bytes per pixel, with no gaps between rows.
    out.samples.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.samples.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// The length counts the data alone, while the checksum covers type and data. IEND without data
// gives 00 00 00 00 49 45 4E 44 AE 42 60 82. `type` must have four characters, as the checksum
// reads exactly four.
ImageBytes png_chunk(std::string_view type, const ImageBytes& data) {
    ImageBytes out;
    out.reserve(12 + data.size());
    const auto length = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
    // Byte by byte: g++ 12 sees a copy from a range of size 0 in the optimized build.
    for (const char c : type) out.push_back(static_cast<std::uint8_t>(c));
    for (const std::uint8_t b : data) out.push_back(b);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));  // a null buffer restarts it
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

ImageBytes zlib_stream(const ImageBytes& data) {
    // Starts as the upper bound that zlib asks for and is overwritten by `compress` with the real
    // length, to which the buffer is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    ImageBytes out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
        throw std::runtime_error("zlib did not compress the test data");
    }
    out.resize(size);
    return out;
}

}  // namespace quorbel::test
