#pragma once
// The builder's image stream: the loaded versions of the document's images one after another,
// each an ImageStreamRecord of a 16-byte header and a body (24 bytes, then the planes, each as
// height rows of width one-byte samples), every word little-endian. The image loader appends
// the records; the image records of the document are written from them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "quorbel_format/bytes.hpp"

namespace quorbel::css::builder {

inline constexpr std::uint32_t IMAGE_STREAM_HEADER_SIZE = 16;
// The body's bytes before its planes.
inline constexpr std::uint32_t IMAGE_STREAM_BODY_FIXED = 24;
// The header and the fixed part of the body.
inline constexpr std::uint32_t IMAGE_STREAM_RECORD_FIXED = IMAGE_STREAM_HEADER_SIZE + IMAGE_STREAM_BODY_FIXED;

struct ImageStreamHeader {
    std::uint32_t entry = 0;      // index of the ImageEntry in the image table
    std::uint32_t flags = 0;      // the flags of the reference the version was made for
    std::uint32_t body_size = 0;  // IMAGE_STREAM_BODY_FIXED + width x height x planes
    std::uint8_t scale = 0;       // the shrink of ResizeLargeImages in 1/256, 0 when it did not shrink
    friend bool operator==(const ImageStreamHeader&, const ImageStreamHeader&) = default;
};

// The fixed part of the body.
struct ImageStreamBody {
    std::uint32_t zero = 0;  // always 0
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t marks = 0;       // the decoded image's marks
    std::uint32_t colour_key = 0;  // R x 65536 + G x 256 + B
    friend bool operator==(const ImageStreamBody&, const ImageStreamBody&) = default;
};

struct ImageStreamRecord {
    ImageStreamHeader header;
    ImageStreamBody body;
    friend bool operator==(const ImageStreamRecord&, const ImageStreamRecord&) = default;
};

// Writes the header and the fixed body (IMAGE_STREAM_RECORD_FIXED bytes) at the start of `out`;
// the three bytes after the scale are written 0.
void put_image_stream_record(std::span<std::uint8_t, IMAGE_STREAM_RECORD_FIXED> out, const ImageStreamRecord& record);

// The header and fixed body of the record at `offset` of the stream's bytes, or none when
// fewer than IMAGE_STREAM_RECORD_FIXED bytes are there. Nothing of it is checked.
[[nodiscard]] std::optional<ImageStreamRecord> read_image_stream_record(quorbel_format::ByteView stream,
                                                                        std::size_t offset);

}  // namespace quorbel::css::builder
