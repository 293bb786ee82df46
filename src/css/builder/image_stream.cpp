/*
 * Converts the fixed 40 bytes of an image version's record between structs and little-endian
 * bytes: the writer fills a caller's span of exactly that size, the reader decodes a copy from an
 * offset in the stream. Both use the same offsets, header at 0 to 15 and body at 16 to 39, so a
 * field moved in one must move in the other.
 */
#include "css/builder/image_stream.hpp"

namespace quorbel::css::builder {

namespace qf = quorbel_format;

void put_image_stream_record(std::span<std::uint8_t, IMAGE_STREAM_RECORD_FIXED> out, const ImageStreamRecord& record) {
    const ImageStreamHeader& h = record.header;
    const ImageStreamBody& b = record.body;
    qf::set_u32le(out, 0, h.entry);
    qf::set_u32le(out, 4, h.flags);
    qf::set_u32le(out, 8, h.body_size);
    qf::set_u32le(out, 12, h.scale);  // the scale byte, then three zero bytes
    qf::set_u32le(out, 16, b.zero);
    qf::set_u32le(out, 20, b.width);
    qf::set_u32le(out, 24, b.height);
    qf::set_u32le(out, 28, b.planes);
    qf::set_u32le(out, 32, b.marks);
    qf::set_u32le(out, 36, b.colour_key);
}

std::optional<ImageStreamRecord> read_image_stream_record(qf::ByteView stream, std::size_t offset) {
    const auto bytes = qf::slice(stream, offset, IMAGE_STREAM_RECORD_FIXED);
    if (!bytes) return std::nullopt;
    ImageStreamRecord r;
    // The scale is a single byte, so bytes 13 to 15 are skipped.
    r.header = {qf::get_u32le(*bytes, 0), qf::get_u32le(*bytes, 4), qf::get_u32le(*bytes, 8), (*bytes)[12]};
    r.body = {qf::get_u32le(*bytes, 16), qf::get_u32le(*bytes, 20), qf::get_u32le(*bytes, 24),
              qf::get_u32le(*bytes, 28), qf::get_u32le(*bytes, 32), qf::get_u32le(*bytes, 36)};
    return r;
}

}  // namespace quorbel::css::builder
