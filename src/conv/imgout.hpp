#pragma once
// The image records of a document of the css engine (its Palm bitmaps and the image table),
// written from the images the loader decoded. The bitmap records are not written in this
// build yet (their writer refuses), so the writer close still hands the image table the
// keys of no image; the image table records of written images are built from their
// ImageTableEntry list.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::conv::imgout {

// One written image, in stream order: where its bitmaps are and how it is tiled.
struct ImageTableEntry {
    std::uint32_t stream_offset = 0;  // of its record in the image stream: the image's key
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t first_record = 0;  // 0 when the image has no tile
    std::uint16_t tile_count = 0;    // 4 (not 1) when it has fewer than two tiles
    std::uint16_t tile_shape = 0;    // log2 of the tile width | log2 of the tile height << 8; 0 untiled
    std::uint8_t scale = 0;          // the scale of the image's stream header
    std::uint8_t tiled = 0;          // 1 from two tiles on
    friend bool operator==(const ImageTableEntry&, const ImageTableEntry&) = default;
};

// Images an image table record holds at most.
inline constexpr std::size_t IMAGES_PER_TABLE_RECORD = 512;

// The image records and the keys of the images written, ascending (the writer close and the
// object positions find an image's record number by searching them).
struct ImageRecords {
    sdoc::ImageSections sections;
    std::vector<std::uint32_t> written_keys;
};

// The image records of the builder's decoded images, numbered from `first_number`, at the
// depths of `depth_mask`. Refused in this build.
[[nodiscard]] quorbel_format::ConvResult<ImageRecords> image_records(const css::builder::DocumentBuilder& builder,
                                                                     std::uint32_t depth_mask,
                                                                     std::uint32_t first_number);

// The image table records (kind 5) of the written images, IMAGES_PER_TABLE_RECORD images a
// record, none for none. Each payload: 06 00, the numbers of its first and last image
// (images numbered from 0), the offsets (counted from byte 10) of its blocks of large sizes
// and of its scales, an 8-byte entry per image (flags: 0x01 tiled, 0x10 a side of 256 or more
// or a tile shape, 0x20 a scale; 0; the low bytes of width and height; the first record; the
// tile count), then a 4-byte block per image of flag 0x10 (the high bytes of the sides and
// the tile shape's two bytes), then one per image of flag 0x20 (the scale, 0, 0, 0); numbers
// big-endian. E_FAIL_STATE for more images than 16-bit image numbers count.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> image_table_records(
    std::span<const ImageTableEntry> entries);

// The stand-in the writer close calls until image records are written: none for no key,
// refused otherwise.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> image_table_records(
    std::span<const std::uint32_t> written_keys);

}  // namespace quorbel::conv::imgout
