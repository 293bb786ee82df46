#pragma once
// Image kinds: which decoder an image file goes to, told from its first bytes alone.
// Nothing here depends on anything but the bytes, so the checker can use it too.

#include <array>
#include <cstdint>

#include "quorbel_format/bytes.hpp"

namespace quorbel::conv {

enum class ImageKind : std::uint8_t {
    Unknown = 0,
    Bmp = 1,
    Gif = 2,
    Jpeg = 3,
    Png = 4,
    PalmBitmap = 5,
    Isx = 6,
    IsBackslash = 7,
};

// The head a test looks at: the first 16 bytes of the file, zero bytes past its end.
using ImageHead = std::array<std::uint8_t, 16>;

struct ImageSniffer {
    ImageKind kind;
    bool (*test)(const ImageHead& head);
};

[[nodiscard]] bool is_bmp_head(const ImageHead& head);
[[nodiscard]] bool is_gif_head(const ImageHead& head);
[[nodiscard]] bool is_jpeg_head(const ImageHead& head);
[[nodiscard]] bool is_png_head(const ImageHead& head);
[[nodiscard]] bool is_palm_bitmap_head(const ImageHead& head);
[[nodiscard]] bool is_isx_head(const ImageHead& head);
[[nodiscard]] bool is_is_backslash_head(const ImageHead& head);

// The tests in the order they are tried; the first that holds gives the kind.
inline constexpr std::array<ImageSniffer, 7> IMAGE_SNIFFERS = {{
    {ImageKind::Bmp, is_bmp_head},
    {ImageKind::Gif, is_gif_head},
    {ImageKind::Jpeg, is_jpeg_head},
    {ImageKind::Png, is_png_head},
    {ImageKind::PalmBitmap, is_palm_bitmap_head},
    {ImageKind::Isx, is_isx_head},
    {ImageKind::IsBackslash, is_is_backslash_head},
}};

// The kind of an image file; Unknown when no test holds (an empty file included).
[[nodiscard]] ImageKind sniff_image(quorbel_format::ByteView bytes);

}  // namespace quorbel::conv
