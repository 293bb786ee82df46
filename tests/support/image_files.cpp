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
    void put(std::uint32_t code, unsigned width) {
        buffer_ |= code << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(buffer_));
            buffer_ >>= 8;
            bits_ -= 8;
        }
    }
    ImageBytes finish() {
        if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(buffer_));
        return std::move(bytes_);
    }

private:
    ImageBytes bytes_;
    std::uint32_t buffer_ = 0;
    unsigned bits_ = 0;
};

void write_bytes(png_structp png, png_bytep data, std::size_t length) {
    auto& out = *static_cast<ImageBytes*>(png_get_io_ptr(png));
    out.insert(out.end(), data, data + length);
}
void flush_nothing(png_structp) {}

void write_png(png_structp png, png_infop info, const PngSpec& spec, png_bytepp rows) {
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    write_png(png, info, *spec, rows);
    return true;
}

}  // namespace

ImageBytes gif_lzw(const ImageBytes& pixels, unsigned min_code_size, bool end_code) {
    const std::uint32_t clear = 1u << min_code_size;
    std::uint32_t next = clear + 2;
    unsigned width = min_code_size + 1;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::uint32_t> table;
    CodeWriter codes;
    codes.put(clear, width);
    if (!pixels.empty()) {
        std::uint32_t current = pixels[0];
        for (std::size_t i = 1; i < pixels.size(); ++i) {
            const auto key = std::make_pair(current, pixels[i]);
            if (const auto found = table.find(key); found != table.end()) {
                current = found->second;
                continue;
            }
            codes.put(current, width);
            if (next < 4096) {
                table.emplace(key, next++);
                // The decoder adds its entry one code later, so the width grows one code later.
                if (next > (1u << width) && width < 12) ++width;
            }
            current = pixels[i];
        }
        codes.put(current, width);
        // The decoder adds its last entry on the last code: when that fills the width, the
        // end code is one bit wider.
        if (pixels.size() > 1 && next == (1u << width) && width < 12) ++width;
    }
    if (end_code) codes.put(clear + 1, width);
    const ImageBytes data = codes.finish();

    ImageBytes out = {static_cast<std::uint8_t>(min_code_size)};
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
    return out;
}

ImageBytes png_file(const PngSpec& spec) {
    ImageBytes out;
    ImageBytes rows_copy = spec.rows;
    const std::size_t row_bytes = spec.height == 0 ? 0 : rows_copy.size() / spec.height;
    std::vector<png_bytep> rows(spec.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = rows_copy.data() + y * row_bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, write_bytes, flush_nothing);
    const bool written = guarded_write(png, info, &spec, rows.data());
    png_destroy_write_struct(&png, &info);
    if (!written) throw std::runtime_error("the PNG library did not write the test image");
    return out;
}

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
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    ImageBytes out(size);
    if (compress(out.data(), &size, data.data(), static_cast<uLong>(data.size())) != Z_OK) {
        throw std::runtime_error("zlib did not compress the test data");
    }
    out.resize(size);
    return out;
}

}  // namespace quorbel::test
