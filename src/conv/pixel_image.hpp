#pragma once
// The decoded image: planes of samples that every decoder produces and every later step
// (conversion to a bit depth, bitmap rows) reads, with its one factory and its accessors.
//
// The sample of pixel (x, y) is element x + y * stride of a plane. Decoders may leave
// `stride` and `rows` larger than `width` and `height`, so readers step rows by `stride`.
// Positions are computed in 32-bit arithmetic and checked only against `sample_count`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv {

// Result codes of images.
inline constexpr std::uint32_t E_IMAGE_TOO_LARGE = 0x84010001u;   // see `image_fits`
inline constexpr std::uint32_t E_NO_SUCH_PLANE = 0x84010002u;
inline constexpr std::uint32_t E_OUTSIDE_IMAGE = 0x84010003u;
inline constexpr std::uint32_t E_NOT_COLOUR = 0x84010004u;        // fewer than three planes
inline constexpr std::uint32_t E_NOT_AN_IMAGE = 0x84020004u;      // a file no decoder reads
inline constexpr std::uint32_t E_OUT_OF_MEMORY = 0x8007000Eu;

inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16000;
// The most pixels of an image (64 Mi, e.g. 8192 x 8192): a bound on what a small file can
// make the decoders allocate, of the same order as common image libraries'.
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 67'108'864;

// Whether an image of these sides is loaded: no side over MAX_IMAGE_SIDE and at most
// MAX_IMAGE_PIXELS pixels. Decoders ask it from the header, before any plane is allocated;
// an image that does not fit is E_IMAGE_TOO_LARGE.
[[nodiscard]] constexpr bool image_fits(std::uint64_t width, std::uint64_t height) {
    return width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE && width * height <= MAX_IMAGE_PIXELS;
}

// What a document's decoders may write beyond what their files account for: 512 MiB, about
// two seconds of decoding. An image is charged the bytes its decoder writes (three planes of one
// byte a pixel, and for a PNG file the rows inflated from it: 8 bytes a pixel of 16-bit RGBA),
// less DECODE_BYTES_PER_FILE_BYTE for each byte of its file, so photos, screenshots and drawings
// cost nothing, and only files that inflate to far more than themselves draw on the total. An
// image whose charge is more than is left is left out as one whose planes cannot be had
// (E_OUT_OF_MEMORY); the charge of an image whose decoding then fails stays taken, as its work
// was done.
inline constexpr std::uint64_t MAX_DOCUMENT_DECODE_BYTES = std::uint64_t{512} << 20;
inline constexpr std::uint64_t DECODE_BYTES_PER_FILE_BYTE = 256;

// What is left of the bytes one decoding may write: PixelImage::make takes the bytes of the
// planes it makes and what the decoder asks besides.
struct DecodeBudget {
    std::uint64_t left = MAX_DOCUMENT_DECODE_BYTES;
};

// PixelImage::flags
inline constexpr std::uint32_t PIXEL_COLOUR = 0x1;  // three planes R, G, B
inline constexpr std::uint32_t PIXEL_WIDE = 0x2;    // 16-bit samples: two bytes, low first, signed

// PixelImage::marks
inline constexpr std::uint32_t MARK_COLOUR_KEY = 0x4;  // colour_key holds the transparent colour
inline constexpr std::uint32_t MARK_FROM_JPEG = 0x8;

// A zero-filled buffer of `size` bytes, or E_OUT_OF_MEMORY when it cannot be had. Every image
// buffer is allocated here, so a huge image is an unloaded image, never a crash.
[[nodiscard]] quorbel_format::ConvResult<quorbel_format::Bytes> zeroed_buffer(std::size_t size);

struct PixelImage {
    std::vector<quorbel_format::Bytes> planes;
    std::array<std::uint32_t, 4> fixed_words{80, 3, 4, 4};
    std::uint32_t flags = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint32_t rows = 0;
    std::uint32_t sample_count = 0;
    std::uint32_t marks = 0;
    std::array<std::uint8_t, 3> colour_key{};

    // A blank image (all samples 0) of the given sides: three planes with PIXEL_COLOUR, else
    // one; two bytes a sample with PIXEL_WIDE. Sides that `image_fits` refuses answer
    // E_IMAGE_TOO_LARGE; a side of 0 gives empty planes. With a budget, the planes' bytes and
    // `also` bytes (what the decoder writes besides) are taken from it; more than it has left
    // answers E_OUT_OF_MEMORY and leaves it whole.
    [[nodiscard]] static quorbel_format::ConvResult<PixelImage> make(std::uint32_t width, std::uint32_t height,
                                                                     std::uint32_t flags, DecodeBudget* budget = nullptr,
                                                                     std::uint64_t also = 0);

    [[nodiscard]] bool wide() const { return (flags & PIXEL_WIDE) != 0; }
    // x + y * stride, in 32-bit arithmetic as every position of an image is.
    [[nodiscard]] std::uint32_t position(std::uint32_t x, std::uint32_t y) const { return x + y * stride; }

    // The sample at (x, y) of a plane: E_NO_SUCH_PLANE or E_OUTSIDE_IMAGE when there is none.
    [[nodiscard]] quorbel_format::ConvResult<std::int32_t> plane_sample(std::uint32_t plane, std::uint32_t x,
                                                                        std::uint32_t y) const;
    // The first plane's sample at (x, y), or 0 past the end of the plane.
    [[nodiscard]] std::int32_t get(std::uint32_t x, std::uint32_t y) const { return get_at(position(x, y)); }
    // Writes the first plane at (x, y): an 8-bit sample takes `value` clamped to 0..255, a
    // 16-bit one its low 16 bits. A position past the end of the plane is ignored.
    void put(std::uint32_t x, std::uint32_t y, std::int32_t value) { put_at(position(x, y), value); }

    // The same by position.
    [[nodiscard]] std::int32_t get_at(std::uint32_t pos) const;
    void put_at(std::uint32_t pos, std::int32_t value);
};

}  // namespace quorbel::conv
