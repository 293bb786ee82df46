// The area-average shrink of the image loader: a 4000 x 3000 three-plane picture brought to
// 144 columns, beside one plain pass that sums the same samples (the floor: the shrink reads
// each sample a bounded number of times).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "conv/out/images.hpp"
#include "conv/pix.hpp"

namespace {

namespace conv = quorbel::conv;

constexpr std::uint32_t WIDTH = 4000;
constexpr std::uint32_t HEIGHT = 3000;
constexpr std::uint32_t TARGET = 144;

conv::PixelImage picture() {
    auto image = conv::PixelImage::make(WIDTH, HEIGHT, conv::PIXEL_COLOUR).value();
    std::mt19937 rng(11);
    for (auto& plane : image.planes) {
        for (auto& v : plane) v = static_cast<std::uint8_t>(rng());
    }
    return image;
}

void BM_ShrinkImage(benchmark::State& state) {
    const auto source = picture();
    for (auto _ : state) {
        state.PauseTiming();
        auto image = conv::pix::copy_image(source).value();
        state.ResumeTiming();
        if (!conv::out::shrink(image, TARGET)) std::abort();
        benchmark::DoNotOptimize(image.planes[0].data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT * 3);
}
BENCHMARK(BM_ShrinkImage)->Unit(benchmark::kMillisecond);

// The floor: every sample of the three planes added once into a 64-bit sum.
void BM_SumSamplesFloor(benchmark::State& state) {
    const auto source = picture();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (const auto& plane : source.planes) {
            for (const std::uint8_t v : plane) sum += v;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * WIDTH * HEIGHT * 3);
}
BENCHMARK(BM_SumSamplesFloor)->Unit(benchmark::kMillisecond);

}  // namespace
