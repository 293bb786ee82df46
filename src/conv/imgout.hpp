#pragma once
// The image records of a document of the css engine (its Palm bitmaps and the image table),
// written from the images the loader decoded. This build does not write them yet: both
// writers refuse whatever would need a record.

#include <cstdint>
#include <span>
#include <vector>

#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"
#include "sdoc/assemble.hpp"

namespace quorbel::conv::imgout {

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

// The image table records of the images written: none for none; refused otherwise in this
// build.
[[nodiscard]] quorbel_format::ConvResult<std::vector<quorbel_format::SealedRecord>> image_table_records(
    std::span<const std::uint32_t> written_keys);

}  // namespace quorbel::conv::imgout
