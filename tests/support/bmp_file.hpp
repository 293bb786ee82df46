#pragma once
// The 24-bit BMP file of a decoded image: for the benchmarks that set a decoder beside the BMP
// decoder placing the same planes, and for the tests that load images from files.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::test {

// The image's width and height, rows bottom first, each padded to 4 bytes.
inline std::vector<std::uint8_t> bmp24_file(const conv::PixelImage& image) {
    namespace qf = quorbel_format;
    const std::uint32_t row_length = (3 * image.width + 3) & ~3u;
    std::vector<std::uint8_t> file = {'B', 'M'};
    qf::put_u32le(file, 54 + row_length * image.height);
    qf::put_u32le(file, 0);
    qf::put_u32le(file, 54);  // bfOffBits
    qf::put_u32le(file, 40);
    qf::put_u32le(file, image.width);
    qf::put_u32le(file, image.height);
    qf::put_u16le(file, 1);
    qf::put_u16le(file, 24);  // biBitCount
    for (int i = 0; i < 6; ++i) qf::put_u32le(file, 0);
    for (std::uint32_t y = image.height; y-- > 0;) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (std::size_t p = 3; p-- > 0;) file.push_back(image.planes[p][image.position(x, y)]);
        }
        file.resize(file.size() + row_length - 3 * image.width);
    }
    return file;
}

}  // namespace quorbel::test
