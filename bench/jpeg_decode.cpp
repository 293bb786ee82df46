// JPEG decoding of a 1600 x 1200 4:2:0 picture, baseline and its lossless progressive
// re-coding (same coefficients), in megapixels per second; the floor is the 24-bit BMP
// decoder placing the same planes from a file of the decoded picture.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/bmp_file.hpp"
#include "support/build_paths.hpp"
#include "conv/imgload.hpp"

namespace {

namespace conv = quorbel::conv;

std::vector<std::uint8_t> picture_file(const std::string& name) {
    const auto path = quorbel::test::source_dir() / "bench" / "data" / name;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void count_pixels(benchmark::State& state, const conv::PixelImage& image) {
    state.counters["Mpixels"] = benchmark::Counter(static_cast<double>(image.width) * image.height / 1e6,
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void decode_loop(benchmark::State& state, const std::vector<std::uint8_t>& file) {
    auto first = conv::imgload::decode(file);
    if (!first) {
        state.SkipWithError("the picture does not decode");
        return;
    }
    for (auto _ : state) {
        auto image = conv::imgload::decode(file);
        benchmark::DoNotOptimize(image->planes[0].data());
    }
    count_pixels(state, *first);
}

void BM_JpegBaseline420(benchmark::State& state) { decode_loop(state, picture_file("photo-420.jpg")); }
BENCHMARK(BM_JpegBaseline420)->Unit(benchmark::kMillisecond);

void BM_JpegProgressive420(benchmark::State& state) { decode_loop(state, picture_file("photo-420-progressive.jpg")); }
BENCHMARK(BM_JpegProgressive420)->Unit(benchmark::kMillisecond);

// The decoded picture as a 24-bit BMP file.
std::vector<std::uint8_t> bmp_of_picture() {
    const auto decoded = conv::imgload::decode(picture_file("photo-420.jpg"));
    return decoded ? quorbel::test::bmp24_file(*decoded) : std::vector<std::uint8_t>{};
}

void BM_BmpSamePlanesFloor(benchmark::State& state) { decode_loop(state, bmp_of_picture()); }
BENCHMARK(BM_BmpSamePlanesFloor)->Unit(benchmark::kMillisecond);

}  // namespace
