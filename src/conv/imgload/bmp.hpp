#pragma once
// The BMP decoder: 1, 4 and 8 bits with a colour table (uncompressed, RLE4, RLE8) and
// 24 bits uncompressed, into a three-plane colour image.
//
// Only six header fields are read, at fixed offsets: bfOffBits, biWidth, biHeight,
// biBitCount, biCompression and biClrUsed; the colour table always starts at offset 54.
// Rows lie bottom first. Short or inconsistent pixel data (truncated rows, RLE codes that
// run out, values past the colour table) leave black pixels and never fail.

#include "conv/pixel_image.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::imgload {

// The image, or: E_NOT_AN_IMAGE for a file shorter than the headers, not starting with "BM",
// of another bit depth or with a truncated colour table; E_IMAGE_TOO_LARGE for a side over
// 16000 (a top-down image's negative height included) or more than 64 Mi pixels; E_FAIL_STATE for a compressed 24-bit
// image; the refusal BMP_WINDOW_FUNCTION for a paletted file whose pixel data would start
// one byte before its end. With a budget, an image that needs more bytes than it has left is
// E_OUT_OF_MEMORY (PixelImage::make).
[[nodiscard]] quorbel_format::ConvResult<PixelImage> decode_bmp(quorbel_format::ByteView file,
                                                                DecodeBudget* budget = nullptr);

inline constexpr const char* BMP_WINDOW_FUNCTION = "FUN_100956f0";

}  // namespace quorbel::conv::imgload
