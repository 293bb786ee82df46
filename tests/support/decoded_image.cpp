/*
 * Compares the outcome of the image decoder with what a test expects, either an error or planes
 * and colour key as hex text. `expect_decoded` settles which of the two came back and leaves the
 * pixels to `expect_image`, which also serves images obtained in another way.
 */
#include "support/decoded_image.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "conv/imgload.hpp"
#include "support/bytes.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace quorbel::test {

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Works on its own copy, so the caller's bytes stay whole; a `size` above the length would pad
// with zeros.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

void expect_image(const conv::PixelImage& image, const DecodedImage& expected) {
    // Fatal, because planes 0 to 2 are indexed below.
    ASSERT_EQ(image.planes.size(), 3u);
    EXPECT_EQ(image.flags, conv::PIXEL_COLOUR);
    EXPECT_EQ(image.stride, image.width);
    EXPECT_EQ(to_hex(image.planes[0]), expected.red);
    if (!expected.green.empty()) {
        EXPECT_EQ(to_hex(image.planes[1]), expected.green);
    }
    if (!expected.blue.empty()) {
        EXPECT_EQ(to_hex(image.planes[2]), expected.blue);
    }
    const bool keyed = !expected.key.empty();
    // Checked in both directions: a key that was not expected fails as well as a missing one.
    EXPECT_EQ((image.marks & conv::MARK_COLOUR_KEY) != 0, keyed);
    if (keyed) {
        EXPECT_EQ(to_hex(image.colour_key.data(), image.colour_key.size()), expected.key);
    }
}

void expect_decoded(const std::vector<std::uint8_t>& file, const DecodedImage& expected) {
    const auto image = conv::imgload::decode(file);
    if (expected.error) {
        ASSERT_FALSE(image.has_value());
        EXPECT_EQ(image.error(), *expected.error);
        return;
    }
    ASSERT_TRUE(image.has_value()) << quorbel_format::to_text(image.error());
    expect_image(*image, expected);
}

void expect_image_seed(std::string_view name, const std::vector<std::uint8_t>& file) {
    const auto path = quorbel::test::source_dir() / "tests/data/fuzz/image_decode" / name;
    EXPECT_EQ(bytes_of(read_file(path)), file);
}

void expect_every_prefix_answers(const std::vector<std::uint8_t>& file) {
    // Runs from the empty file to the whole one, so a file of 10 bytes is decoded 11 times.
    for (std::size_t size = 0; size <= file.size(); ++size) {
        const auto image = conv::imgload::decode(cut(file, size));
        if (!image) continue;
        ASSERT_EQ(image->planes.size(), 3u) << size;
        for (const auto& plane : image->planes) ASSERT_EQ(plane.size(), image->sample_count) << size;
    }
}

}  // namespace quorbel::test
