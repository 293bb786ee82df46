/*
 * Allocates the planes of an image and reads and writes single samples of them, 8-bit or 16-bit.
 * make checks sides and budget before it allocates, and gets each plane from zeroed_buffer, so
 * running out of memory comes back as a result code. The accessors turn a position into a sample
 * through the same two helpers: holds decides whether it exists, sample_of decodes it.
 */
#include "conv/pixel_image.hpp"

#include <algorithm>
#include <new>

namespace quorbel::conv {

namespace qf = quorbel_format;

qf::ConvResult<qf::Bytes> zeroed_buffer(std::size_t size) {
    try {
        return qf::Bytes(size);
    } catch (const std::bad_alloc&) {
        return qf::fail_code(E_OUT_OF_MEMORY);
    }
}

qf::ConvResult<PixelImage> PixelImage::make(std::uint32_t width, std::uint32_t height, std::uint32_t flags,
                                            DecodeBudget* budget, std::uint64_t also) {
    // Comes first because the later sums rely on it: at most 67,108,864 pixels means that width *
    // height fits the 32-bit sample_count.
    if (!image_fits(width, height)) return qf::fail_code(E_IMAGE_TOO_LARGE);
    const std::uint64_t plane_bytes = std::uint64_t{width} * height * ((flags & PIXEL_WIDE) != 0 ? 2 : 1);
    // A colour image of 1000 x 500 with 16-bit samples needs 1,000,000 bytes a plane and 3,000,000
    // in all, before `also` is added.
    const std::uint64_t bytes = plane_bytes * ((flags & PIXEL_COLOUR) != 0 ? 3 : 1) + also;
    if (budget != nullptr && bytes > budget->left) return qf::fail_code(E_OUT_OF_MEMORY);
    PixelImage image;
    image.flags = flags;
    image.width = width;
    image.height = height;
    image.stride = width;
    image.rows = height;
    image.sample_count = width * height;
    const std::size_t plane_size = std::size_t{image.sample_count} * (image.wide() ? 2 : 1);
    const std::size_t plane_count = (flags & PIXEL_COLOUR) != 0 ? 3 : 1;
    image.planes.reserve(plane_count);
    for (std::size_t i = 0; i < plane_count; ++i) {
        auto plane = zeroed_buffer(plane_size);
        if (!plane) return tl::unexpected(std::move(plane.error()));
        image.planes.push_back(std::move(*plane));
    }
    // Charged only once all planes are there, so a failed allocation above takes nothing from the
    // budget.
    if (budget != nullptr) budget->left -= bytes;
    return image;
}

namespace {

// The caller must have asked holds first, as nothing is checked here. A wide sample is
// sign-extended: the bytes 0xFE, 0xFF give -2.
[[nodiscard]] std::int32_t sample_of(const qf::Bytes& plane, bool wide, std::uint32_t pos) {
    if (!wide) return plane[pos];
    const auto low = plane[std::size_t{pos} * 2];
    const auto high = plane[std::size_t{pos} * 2 + 1];
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// The plane holds the position: it lies below `sample_count` and inside the buffer.
[[nodiscard]] bool holds(const PixelImage& image, const qf::Bytes& plane, std::uint32_t pos) {
    // The buffer is measured in bytes, so position 5 of a wide plane is looked for at byte 10.
    return pos < image.sample_count && std::size_t{pos} * (image.wide() ? 2 : 1) < plane.size();
}

}  // namespace

// Only the position is tested, not x against width: with stride equal to width, x = width reads
// the first pixel of the next row.
qf::ConvResult<std::int32_t> PixelImage::plane_sample(std::uint32_t plane, std::uint32_t x, std::uint32_t y) const {
    if (plane >= planes.size()) return qf::fail_code(E_NO_SUCH_PLANE);
    const std::uint32_t pos = position(x, y);
    if (!holds(*this, planes[plane], pos)) return qf::fail_code(E_OUTSIDE_IMAGE);
    return sample_of(planes[plane], wide(), pos);
}

std::int32_t PixelImage::get_at(std::uint32_t pos) const {
    if (planes.empty() || !holds(*this, planes[0], pos)) return 0;
    return sample_of(planes[0], wide(), pos);
}

void PixelImage::put_at(std::uint32_t pos, std::int32_t value) {
    if (planes.empty() || !holds(*this, planes[0], pos)) return;
    auto& plane = planes[0];
    if (!wide()) {
        plane[pos] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        return;
    }
    // Keeps the low 16 bits without clamping: 70000 is stored as 0x70, 0x11 and reads back as
    // 4464, while -2 reads back as -2.
    plane[std::size_t{pos} * 2] = static_cast<std::uint8_t>(value & 0xFF);
    plane[std::size_t{pos} * 2 + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace quorbel::conv
