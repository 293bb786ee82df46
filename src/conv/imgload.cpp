/*
 * Picks a decoder for an image file from the kind its first bytes give, and reads or replaces
 * image references by handle. Kinds without a decoder end in a refusal or a result code. Both
 * reference functions check the handle through the same helper before they touch the list, and
 * neither changes its length.
 */
#include "conv/imgload.hpp"

#include <optional>

#include "conv/gif_in.hpp"
#include "conv/imgload/bmp.hpp"
#include "conv/imgload/png.hpp"
#include "conv/jpeg_in.hpp"

namespace quorbel::conv::imgload {

namespace qf = quorbel_format;

qf::ConvResult<PixelImage> decode(qf::ByteView bytes, DecodeBudget* budget) {
    switch (sniff_image(bytes)) {
    case ImageKind::Bmp:
        return decode_bmp(bytes, budget);
    case ImageKind::Gif:
        return gif_in::decode(bytes, budget);
    case ImageKind::Jpeg:
        return jpeg_in::decode_jpeg(bytes, budget);
    case ImageKind::Png:
        // PNG takes two limits: a fixed one for the memory of the platform decoder, and the
        // caller's budget, which may be null.
        return decode_png(bytes, PNG_MEMORY_BUDGET, budget);
    case ImageKind::PalmBitmap:
        return qf::refuse("FUN_1008b5f0", "a Palm bitmap (handler 5): its loader is not ported");
    case ImageKind::Isx:
        return qf::fail_code(qf::E_FAIL_STATE);
    case ImageKind::IsBackslash:
        return qf::refuse("FUN_1008a370", "an IS\\ image (handler 7): its loader is not ported");
    case ImageKind::Unknown:
        break;
    }
    return qf::fail_code(E_NOT_AN_IMAGE);
}

namespace {

namespace builder = css::builder;

// The index a handle names, or none.
[[nodiscard]] std::optional<std::size_t> reference_index(std::size_t count, std::uint32_t handle) {
    // With 36 bytes a record, handle 72 gives index 2 and needs three references, while 40 fails
    // on the remainder. An empty list rejects handle 0 too.
    if (handle % builder::IMAGE_SIZE != 0 || handle / builder::IMAGE_SIZE >= count) return std::nullopt;
    return handle / builder::IMAGE_SIZE;
}

}  // namespace

qf::ConvResult<builder::ImageReference> get_reference(const std::vector<builder::ImageReference>& references,
                                                      std::uint32_t handle) {
    const auto index = reference_index(references.size(), handle);
    if (!index) return qf::fail_code(E_NO_REFERENCE);
    return references[*index];
}

qf::ConvResult<void> set_reference(std::vector<builder::ImageReference>& references, std::uint32_t handle,
                                   const builder::ImageReference& reference) {
    const auto index = reference_index(references.size(), handle);
    if (!index) return qf::fail_code(E_NO_REFERENCE);
    references[*index] = reference;
    return {};
}

}  // namespace quorbel::conv::imgload
