/*
 * Builds Palm bitmaps byte by byte, has the palmtopnm command convert them, and reads the
 * resulting PNM image back into 8-bit RGB pixels. The bytes pass through files with fixed names in
 * the caller's folder, so a second run there replaces the files of the first.
 */
#include "support/palmtopnm.hpp"

#include <cstdlib>
#include <sstream>
#include <string_view>

namespace quorbel::test {

bool palmtopnm_installed() { return std::system("command -v palmtopnm >/dev/null 2>&1") == 0; }

std::vector<std::uint8_t> palm_bitmap(std::uint16_t width, std::uint16_t height, std::uint16_t row_bytes,
                                      std::uint8_t depth, const std::vector<std::uint8_t>& data,
                                      std::optional<std::uint8_t> compression) {
    std::vector<std::uint8_t> b;
    // Palm files store numbers high byte first: 160 goes out as 00 A0.
    const auto u16 = [&b](unsigned v) {
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    };
    u16(width);
    u16(height);
    u16(row_bytes);
    u16((depth == 16 ? 0x0400u : 0u) | (compression ? 0x8000u : 0u));
    b.push_back(depth);
    b.push_back(2);  // version
    u16(0);          // nextDepthOffset
    b.push_back(0);  // transparentIndex
    b.push_back(compression.value_or(0));
    u16(0);  // reserved
    if (depth == 16) b.insert(b.end(), {5, 6, 5, 0, 0, 0, 0, 0});
    // The size word counts its own two bytes, so 10 bytes of data give 12. Data past 65533 bytes
    // would not fit the word.
    if (compression) u16(static_cast<unsigned>(data.size() + 2));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

std::optional<PnmImage> run_palmtopnm(const TempDir& dir, const std::vector<std::uint8_t>& bitmap, std::string* error) {
    dir.write("palmtopnm-in.palm", std::string_view(reinterpret_cast<const char*>(bitmap.data()), bitmap.size()));
    const std::string command = "palmtopnm '" + (dir / "palmtopnm-in.palm").string() + "' >'" +
                                (dir / "palmtopnm-out.pnm").string() + "' 2>'" +
                                (dir / "palmtopnm-err.txt").string() + "'";
    const int status = std::system(command.c_str());
    // Read before the status test, so that a failed run also hands back its message.
    if (error != nullptr) *error = read_file(dir / "palmtopnm-err.txt");
    if (status != 0) return std::nullopt;

    const std::string out = read_file(dir / "palmtopnm-out.pnm");
    std::istringstream in(out);
    std::string magic;
    PnmImage image;
    unsigned maxval = 1;
    in >> magic >> image.width >> image.height;
    // A P4 header has no maxval; the starting value 1 then passes the range test below.
    if (magic != "P4") in >> maxval;
    in.get();  // the one blank before the samples
    // A maxval above 255 would mean two bytes a sample, which the reading below does not handle,
    // and 0 would divide by zero.
    if (!in || maxval == 0 || maxval > 255) return std::nullopt;
    const auto sample = [&in]() { return static_cast<std::uint8_t>(in.get()); };
    const auto scaled = [maxval](unsigned v) { return static_cast<std::uint8_t>(v * 255 / maxval); };
    for (std::uint32_t y = 0; y < image.height; ++y) {
        std::uint8_t bits = 0;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (magic == "P4") {
                // Each row starts on a new byte. At width 10 a row takes two bytes, and the last 6
                // bits of the second are ignored.
                if (x % 8 == 0) bits = sample();
                const std::uint8_t v = (bits & (0x80 >> (x % 8))) != 0 ? 0 : 255;  // 1 is black
                image.pixels.push_back({v, v, v});
            } else if (magic == "P5") {
                const std::uint8_t v = scaled(sample());
                image.pixels.push_back({v, v, v});
            } else if (magic == "P6") {
                const std::uint8_t r = scaled(sample());
                const std::uint8_t g = scaled(sample());
                image.pixels.push_back({r, g, scaled(sample())});
            } else {
                return std::nullopt;
            }
        }
    }
    // Reading past the end sets the stream's fail state, so this one test after the loops catches
    // output that is too short.
    if (!in) return std::nullopt;
    return image;
}

}  // namespace quorbel::test
