#pragma once
// Checks of decoded images shared by the tests of the image decoders: the planes and colour
// key of an image, the seed files of the image fuzz target, and the answer of every prefix
// of a file. Byte helpers for building image files go with them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "conv/pixel_image.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::test {

// The parts one after another.
std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts);
// The first `size` bytes.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size);

// What decoding a file should give: an error, or an image whose planes (in hex, rows from
// the top; green and blue left "" are not compared) and colour key ("" for none) are these.
struct DecodedImage {
    std::optional<quorbel_format::ConversionError> error;
    std::string_view red = "";
    std::string_view green = "";
    std::string_view blue = "";
    std::string_view key = "";
};

// Decodes `file` through the decoder dispatch and compares the outcome; a decoded image must
// also be three planes of colour as wide as its rows.
void expect_decoded(const std::vector<std::uint8_t>& file, const DecodedImage& expected);
// The image's planes and colour key as above.
void expect_image(const conv::PixelImage& image, const DecodedImage& expected);
// The seed `name` of the image fuzz target holds `file`.
void expect_image_seed(std::string_view name, const std::vector<std::uint8_t>& file);
// Every prefix of `file`, the whole included, decodes to an image with full planes or to an error.
void expect_every_prefix_answers(const std::vector<std::uint8_t>& file);

}  // namespace quorbel::test
