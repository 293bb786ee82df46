#include "conv/image_kind.hpp"

#include <algorithm>

namespace quorbel::conv {

namespace qf = quorbel_format;

namespace {

[[nodiscard]] bool starts_with(const ImageHead& head, std::initializer_list<std::uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), head.begin());
}

// "IS" and the given third byte, a zero byte, then a little-endian word of at least 16.
[[nodiscard]] bool is_is_head(const ImageHead& head, std::uint8_t third) {
    const unsigned word = head[4] | (unsigned{head[5]} << 8);
    return starts_with(head, {'I', 'S', third, 0}) && word >= 16;
}

}  // namespace

bool is_bmp_head(const ImageHead& head) { return starts_with(head, {'B', 'M'}); }

bool is_gif_head(const ImageHead& head) { return starts_with(head, {'G', 'I', 'F'}); }

// A start of image followed by a comment or an application marker.
bool is_jpeg_head(const ImageHead& head) {
    return starts_with(head, {0xFF, 0xD8, 0xFF}) && (head[3] == 0xFE || (head[3] & 0xF0) == 0xE0);
}

bool is_png_head(const ImageHead& head) {
    return starts_with(head, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A});
}

// A Palm bitmap header: width, height, row bytes and flags (big-endian words), then the pixel
// size, the version and, at 13, the compression type.
bool is_palm_bitmap_head(const ImageHead& head) {
    const qf::ByteView b(head);
    const std::uint32_t width = qf::get_u16be(b, 0);
    const std::uint32_t height = qf::get_u16be(b, 2);
    const std::uint32_t row_bytes = qf::get_u16be(b, 4);
    const std::uint32_t flags = qf::get_u16be(b, 6);
    const std::uint32_t pixel_size = head[8];
    if (width == 0 || height == 0) return false;
    if (head[9] > 2) return false;
    if (head[14] != 0 || head[15] != 0) return false;
    if ((flags & ~std::uint32_t{0x4000 | 0x2000 | 0x0400}) != 0) return false;
    if (pixel_size != 1 && pixel_size != 2 && pixel_size != 4 && pixel_size != 8 && pixel_size != 16) return false;
    if (height * row_bytes >= 65536) return false;
    const std::uint32_t packed = (width * pixel_size + 7) / 8;
    if (row_bytes != packed + (packed & 1)) return false;
    const std::uint8_t compression = head[13];
    return compression == 0 || compression == 1 || compression == 2 || compression == 100 || compression == 255;
}

bool is_isx_head(const ImageHead& head) { return is_is_head(head, 'X'); }

bool is_is_backslash_head(const ImageHead& head) { return is_is_head(head, '\\'); }

ImageKind sniff_image(qf::ByteView bytes) {
    ImageHead head{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), head.size()), head.begin());
    for (const auto& sniffer : IMAGE_SNIFFERS) {
        if (sniffer.test(head)) return sniffer.kind;
    }
    return ImageKind::Unknown;
}

}  // namespace quorbel::conv
