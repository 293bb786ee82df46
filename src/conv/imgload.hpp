#pragma once
// Image loading: turning the bytes of an image file into a decoded image, by the kind its
// first bytes give; and the image references of the document builder, read and replaced by
// their handles.

#include <cstdint>
#include <vector>

#include "conv/image_kind.hpp"
#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"
#include "css/builder/records.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::imgload {

// The decoded image of a whole file: 8-bit, three planes R, G, B (a grey image has three
// equal planes). A result code means the image is not loaded and the conversion goes on
// without it; a refusal is a case the converter does not cover, which makes the document
// fall back to the older engine. Nothing is kept between calls.
//
// By kind: BMP, GIF, JPEG and PNG are decoded (PNG through the platform decoder; a JPEG
// image keeps `stride` and `rows` rounded up to multiples of 8 and carries MARK_FROM_JPEG);
// an unknown kind answers E_NOT_AN_IMAGE and ISX E_FAIL_STATE; Palm bitmaps and IS\ images
// are refused.
//
// With a budget (the bytes this decoding may write), an image that needs more than it has
// left is E_OUT_OF_MEMORY before any plane is made: three bytes a pixel, and for a PNG file the
// bytes of the rows inflated from it. A made image takes them from it.
[[nodiscard]] quorbel_format::ConvResult<PixelImage> decode(quorbel_format::ByteView bytes,
                                                            DecodeBudget* budget = nullptr);

// The code of an invalid reference handle.
inline constexpr std::uint32_t E_NO_REFERENCE = 0xFFFFFFFFu;

// A handle names reference handle / 36 of the builder's list; it is valid when it is a
// multiple of 36 below 36 times the length of the list.
// A copy of the reference (its address bytes included), or E_NO_REFERENCE.
[[nodiscard]] quorbel_format::ConvResult<css::builder::ImageReference> get_reference(
    const std::vector<css::builder::ImageReference>& references, std::uint32_t handle);
// Replaces the reference by a copy of `reference`; an invalid handle changes nothing and
// answers E_NO_REFERENCE.
[[nodiscard]] quorbel_format::ConvResult<void> set_reference(std::vector<css::builder::ImageReference>& references,
                                                             std::uint32_t handle,
                                                             const css::builder::ImageReference& reference);

}  // namespace quorbel::conv::imgload
