// Decoding a 1600 x 1200 GIF against zlib's inflate producing as many bytes (both are
// dictionary decoders, one byte a pixel); and a 1600 x 1200 RGB PNG through the decoder
// dispatch against the platform reader alone delivering the same rows (our chunk walk and
// row writing must add little).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "conv/imgload.hpp"
#include "conv/imgload/png_reader.hpp"
#include "support/image_files.hpp"

namespace {

namespace conv = quorbel::conv;
namespace test = quorbel::test;

// The GIF header and image descriptor store each side as two bytes, low byte first: 1600 gives
// 0x40, 0x06 and 1200 gives 0xB0, 0x04. A side above 65,535 would not fit those bytes.
constexpr std::uint32_t WIDTH = 1600;
constexpr std::uint32_t HEIGHT = 1200;

// Bands with a little noise: runs that LZW and DEFLATE both find, as in drawn images.
const std::vector<std::uint8_t>& indices() {
    // Built once, on first use, and shared by the GIF, the zlib stream and the PNG, so that the
    // decoders are compared on the same pixels. The fixed seed keeps them the same from run to
    // run.
    static const std::vector<std::uint8_t> pixels = [] {
        std::vector<std::uint8_t> out(std::size_t{WIDTH} * HEIGHT);
        std::mt19937 rng(11);
        for (std::uint32_t y = 0; y < HEIGHT; ++y) {
            for (std::uint32_t x = 0; x < WIDTH; ++x) {
                // Bands 16 pixels wide run diagonally: x = 40, y = 20 gives 2 + 1 = 3, or 4 for
                // about one pixel in eight. The largest value is 99 + 74 + 1 = 174, so the
                // remainder never wraps here.
                out[x + std::size_t{y} * WIDTH] = static_cast<std::uint8_t>((x / 16 + y / 16 + (rng() % 8 == 0 ? 1 : 0)) % 256);
            }
        }
        return out;
    }();
    return pixels;
}

const std::vector<std::uint8_t>& gif_file() {
    static const std::vector<std::uint8_t> file = [] {
        std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', WIDTH & 0xFF, WIDTH >> 8, HEIGHT & 0xFF, HEIGHT >> 8,
                                         0x87, 0, 0};  // a global table of 256 entries
        for (unsigned k = 0; k < 256; ++k) {
            // Entry 100 is (100, 155, 188). png_rgb_file() uses the same formula, so both files
            // show the same colours.
            for (unsigned c : {k, 255 - k, (k * 7) % 256}) out.push_back(static_cast<std::uint8_t>(c));
        }
        // The image covers the whole screen from its top left corner; the last 0 means no local
        // colour table and no interlacing.
        const std::vector<std::uint8_t> descriptor = {0x2C, 0, 0, 0, 0, WIDTH & 0xFF, WIDTH >> 8, HEIGHT & 0xFF,
                                                      HEIGHT >> 8, 0};
        out.insert(out.end(), descriptor.begin(), descriptor.end());
        // Nothing is written between descriptor and data, so the helper's output must itself begin
        // with the code size byte and end with the empty block.
        const auto data = test::gif_lzw(indices(), 8);
        out.insert(out.end(), data.begin(), data.end());
        out.push_back(0x3B);
        return out;
    }();
    return file;
}

void BM_DecodeGif(benchmark::State& state) {
    const auto& file = gif_file();
    for (auto _ : state) {
        auto image = conv::imgload::decode(file);
        benchmark::DoNotOptimize(image->planes[0].data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_DecodeGif)->Unit(benchmark::kMillisecond);

void BM_InflateSameBytes(benchmark::State& state) {
    const auto stream = test::zlib_stream(indices());
    std::vector<std::uint8_t> out(indices().size());
    for (auto _ : state) {
        // uncompress() takes the room in `out` through `size` and overwrites it with the length
        // produced, so it is set again for each iteration.
        uLongf size = static_cast<uLongf>(out.size());
        benchmark::DoNotOptimize(uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_InflateSameBytes)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& png_rgb_file() {
    static const std::vector<std::uint8_t> file = [] {
        test::PngSpec spec{WIDTH, HEIGHT, 8, 2, false, {}, {}};
        // Three samples a pixel, 5,760,000 bytes in all.
        spec.rows.reserve(3 * indices().size());
        for (const std::uint8_t v : indices()) {
            for (unsigned c : {unsigned{v}, 255u - v, (v * 7u) % 256}) spec.rows.push_back(static_cast<std::uint8_t>(c));
        }
        return test::png_file(spec);
    }();
    return file;
}

void BM_DecodePngRgb(benchmark::State& state) {
    const auto& file = png_rgb_file();
    for (auto _ : state) {
        auto image = conv::imgload::decode(file);
        benchmark::DoNotOptimize(image->planes[0].data());
    }
    // Counts pixels, not bytes, as the floor below does, so the two rates compare directly.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_DecodePngRgb)->Unit(benchmark::kMillisecond);

// The floor: the platform reader delivering every row into one buffer, nothing else.
void BM_PngReaderAloneFloor(benchmark::State& state) {
    const auto& file = png_rgb_file();
    std::vector<std::uint8_t> row(3 * WIDTH);
    for (auto _ : state) {
        // Reading uses up the rows, so each iteration opens a new reader; the opening is timed
        // too.
        auto reader = conv::imgload::PngReader::open(file, conv::imgload::PNG_MEMORY_BUDGET);
        for (std::uint32_t y = 0; y < HEIGHT; ++y) benchmark::DoNotOptimize(reader->read_row(row));
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT);
}
BENCHMARK(BM_PngReaderAloneFloor)->Unit(benchmark::kMillisecond);

}  // namespace
