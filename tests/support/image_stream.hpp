#pragma once
// The builder's image stream for tests: an image appended as the image loader appends a
// version (the header and fixed body, then each plane as height rows of width samples), and
// the written-image list of the writer close made of keys alone.
// Header-only: it needs the core, which the test support library does not link.

#include <cstdint>
#include <span>
#include <vector>

#include "conv/pixel_image.hpp"
#include "css/builder.hpp"
#include "css/builder/image_stream.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::test {

// Appends the 8-bit image (rows `stride` samples apart) to the stream as the version of image
// entry 0 with `scale`, and answers its offset, the image's key.
inline std::uint32_t append_stream_image(css::builder::DocumentBuilder& builder, const conv::PixelImage& image,
                                         std::uint8_t scale = 0) {
    namespace b = css::builder;
    auto& images = builder.images;
    const auto start = images.stream_end;
    const auto planes = static_cast<std::uint32_t>(image.planes.size());
    const std::uint32_t samples = image.width * image.height * planes;
    images.stream.resize(start + b::IMAGE_STREAM_RECORD_FIXED + samples);
    const std::uint32_t key = std::uint32_t{image.colour_key[0]} << 16 | std::uint32_t{image.colour_key[1]} << 8 |
                              image.colour_key[2];
    b::put_image_stream_record(std::span(images.stream).subspan(start).first<b::IMAGE_STREAM_RECORD_FIXED>(),
                               {{0, 0, b::IMAGE_STREAM_BODY_FIXED + samples, scale},
                                {0, image.width, image.height, planes, image.marks, key}});
    std::size_t at = start + b::IMAGE_STREAM_RECORD_FIXED;
    for (const auto& plane : image.planes) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) images.stream[at++] = plane.at(x + std::size_t{y} * image.stride);
        }
    }
    images.stream_end = static_cast<std::uint32_t>(images.stream.size());
    ++images.stream_count;
    return start;
}

// A written-image list whose entries hold only their keys (stream offsets), in the order given.
inline std::vector<sdoc::ImageTableEntry> written_images(std::span<const std::uint32_t> keys) {
    std::vector<sdoc::ImageTableEntry> out(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) out[i].stream_offset = keys[i];
    return out;
}

}  // namespace quorbel::test
