#include "conv/imgout.hpp"

namespace quorbel::conv::imgout {

namespace qf = quorbel_format;

namespace {

constexpr const char* NOT_WRITTEN = "image records are not written in this build yet";

}  // namespace

qf::ConvResult<ImageRecords> image_records(const css::builder::DocumentBuilder& /*builder*/,
                                           std::uint32_t /*depth_mask*/, std::uint32_t /*first_number*/) {
    return qf::refuse("image_records", NOT_WRITTEN);
}

qf::ConvResult<std::vector<qf::SealedRecord>> image_table_records(std::span<const std::uint32_t> written_keys) {
    if (written_keys.empty()) return std::vector<qf::SealedRecord>{};
    return qf::refuse("image_records", NOT_WRITTEN);
}

}  // namespace quorbel::conv::imgout
