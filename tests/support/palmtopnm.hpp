#pragma once
// palmtopnm, of the Debian package netpbm (installed by scripts/setup): an independent reader
// of Palm bitmaps. Running it on one bitmap and reading back the pixels it prints.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorbel::test {

// Whether palmtopnm is there; a test skips its check when it is not.
[[nodiscard]] bool palmtopnm_installed();

// The pixels palmtopnm read, each as R, G, B scaled to 0..255 (grey and black-and-white
// images give three equal samples), row by row.
struct PnmImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::array<std::uint8_t, 3>> pixels;

    [[nodiscard]] const std::array<std::uint8_t, 3>& at(std::uint32_t x, std::uint32_t y) const {
        return pixels.at(std::size_t{y} * width + x);
    }
};

// A whole version-2 Palm bitmap around pixel data, its header written field by field here:
// width, height, row_bytes, flags (0x0400 direct colour at depth 16, 0x8000 when
// `compression` is given), pixelSize, version 2, nextDepthOffset 0, transparentIndex 0,
// compressionType, 2 reserved bytes; at depth 16 the colour information 5, 6, 5 and five
// zero bytes; then, compressed, the size word (data + 2) before the data.
[[nodiscard]] std::vector<std::uint8_t> palm_bitmap(std::uint16_t width, std::uint16_t height, std::uint16_t row_bytes,
                                                    std::uint8_t depth, const std::vector<std::uint8_t>& data,
                                                    std::optional<std::uint8_t> compression = std::nullopt);

// Runs palmtopnm on the bitmap bytes (written into `dir`); nothing when it fails or prints
// anything but a PBM, PGM or PPM image. `error` receives what it wrote on standard error.
[[nodiscard]] std::optional<PnmImage> run_palmtopnm(const TempDir& dir, const std::vector<std::uint8_t>& bitmap,
                                                    std::string* error = nullptr);

}  // namespace quorbel::test
