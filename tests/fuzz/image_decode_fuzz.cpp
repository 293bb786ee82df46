// Image files from outside: decoding answers an image or one of the known errors, never
// anything else; a decoded image is three full planes of its rows, and converting a copy
// of it to a bit depth leaves only that depth's values. Under a budget of bytes, an image is
// charged at least its planes, decodes the same when the budget holds its charge (and takes it
// all), and is E_OUT_OF_MEMORY with one byte less.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "conv/imgload.hpp"
#include "conv/jpeg_in.hpp"
#include "conv/pix.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"

namespace quorbel::fuzz {

namespace {

namespace qf = quorbel_format;

[[nodiscard]] bool known_error(const qf::ConversionError& error) {
    if (const auto* code = std::get_if<qf::DllCode>(&error)) {
        return code->code == conv::E_NOT_AN_IMAGE || code->code == conv::E_IMAGE_TOO_LARGE ||
               code->code == qf::E_FAIL_STATE || code->code == conv::E_OUT_OF_MEMORY;
    }
    const auto& function = std::get<qf::PortRefusal>(error).function;
    return function == "decode" || function == "FUN_1008b5f0" || function == "FUN_1008a370" ||
           function == "FUN_100956f0" || function == "FUN_10093130" || function == "FUN_10094080" ||
           function == "FUN_10093610" || function == "FUN_1008bbe0" || function == "FUN_1008e0a0" ||
           function == "FUN_1008dc70" || function == conv::jpeg_in::HUFFMAN_FUNCTION ||
           function == conv::jpeg_in::NO_SCAN_FUNCTION || function == conv::jpeg_in::PARTIAL_SCAN_FUNCTION ||
           function == conv::jpeg_in::FRAME_CHANGE_FUNCTION;
}

// Whether every sample of the converted image is a value of its depth.
[[nodiscard]] bool values_of_depth(const conv::PixelImage& image, std::uint32_t depth) {
    const auto all = [](const qf::Bytes& plane, auto&& ok) { return std::all_of(plane.begin(), plane.end(), ok); };
    if (depth <= 4) {
        const unsigned step = 255 / ((1u << depth) - 1);
        return image.planes.size() == 1 && all(image.planes[0], [step](std::uint8_t v) { return v % step == 0; });
    }
    if (image.planes.size() != 3) return false;
    if (depth == 8) {
        return std::all_of(image.planes.begin(), image.planes.end(),
                           [&](const qf::Bytes& plane) { return all(plane, [](std::uint8_t v) { return v % 51 == 0; }); });
    }
    const auto five = [](std::uint8_t v) { return v % 8 == 0 && v <= 248; };
    const auto six = [](std::uint8_t v) { return v % 4 == 0 && v <= 252; };
    return all(image.planes[0], five) && all(image.planes[1], six) && all(image.planes[2], five);
}

// Whether `copy` (rows as wide as the image) holds the samples of `image` inside its sides.
[[nodiscard]] bool same_samples(const conv::PixelImage& copy, const conv::PixelImage& image) {
    if (copy.width != image.width || copy.height != image.height || copy.planes.size() != image.planes.size()) {
        return false;
    }
    for (std::size_t p = 0; p < image.planes.size(); ++p) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                if (copy.planes[p][copy.position(x, y)] != image.planes[p][image.position(x, y)]) return false;
            }
        }
    }
    return true;
}

// Images above this many pixels are decoded but not converted, to keep the fuzzer fast.
constexpr std::uint32_t CONVERTED_PIXELS = 1u << 20;

}  // namespace

void image_decode(qf::ByteView data) {
    const auto image = conv::imgload::decode(data);
    if (!image) {
        require(known_error(image.error()), "a known error: " + qf::to_text(image.error()));
        return;
    }
    require(image->planes.size() == 3 && image->flags == conv::PIXEL_COLOUR, "three planes of colour");
    // Only JPEG images keep rows and columns past their sides: the first frame's sides rounded
    // up to multiples of 8 (a later frame header may name smaller sides).
    if ((image->marks & conv::MARK_FROM_JPEG) != 0) {
        require(image->stride >= image->width && image->stride % 8 == 0 && image->rows >= image->height &&
                    image->rows % 8 == 0,
                "JPEG rows and columns rounded up to multiples of 8");
    } else {
        require(image->stride == image->width && image->rows == image->height, "rows as wide as the image");
    }
    require(image->sample_count == image->stride * image->rows, "one sample per pixel");
    for (const auto& plane : image->planes) require(plane.size() == image->sample_count, "full planes");
    if (image->sample_count > CONVERTED_PIXELS) return;

    conv::DecodeBudget ample{UINT64_MAX};
    const auto measured = conv::imgload::decode(data, &ample);
    const std::uint64_t charge = UINT64_MAX - ample.left;
    require(measured.has_value() && charge >= 3 * std::uint64_t{image->sample_count}, "a charge of at least the planes");
    conv::DecodeBudget exact{charge};
    const auto again = conv::imgload::decode(data, &exact);
    require(again.has_value() && exact.left == 0 && again->planes == image->planes && again->width == image->width &&
                again->height == image->height,
            "the same image within a budget of its charge");
    if (charge > 0) {
        conv::DecodeBudget short_by_one{charge - 1};
        const auto refused = conv::imgload::decode(data, &short_by_one);
        const auto* code = refused ? nullptr : std::get_if<qf::DllCode>(&refused.error());
        require(code != nullptr && code->code == conv::E_OUT_OF_MEMORY && short_by_one.left == charge - 1,
                "E_OUT_OF_MEMORY past the budget, which stays whole");
    }

    constexpr std::array<std::uint32_t, 5> DEPTHS = {1, 2, 4, 8, 16};
    const std::uint32_t depth = DEPTHS[data.size() % DEPTHS.size()];
    auto copy = conv::pix::copy_image(*image);
    require(copy.has_value() && same_samples(*copy, *image), "a copy of the same samples");
    const auto converted =
        conv::pix::convert_to_depth(*copy, depth, conv::pix::IMAGE_DITHER | conv::pix::IMAGE_IMPROVE_CONTRAST);
    require(converted.has_value(), "a colour image converts to every depth");
    require(values_of_depth(*copy, depth), "only the values of the depth");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(image_decode)
