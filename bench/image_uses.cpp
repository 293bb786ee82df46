// The image loader over one small image used 10,000 and 20,000 times, each use asking for its
// own size larger than the image: one version is made and the uses are grouped by size as
// primaries and secondaries in one walk over the image's uses, so the time grows linearly.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conv/out/images.hpp"
#include "conv/pix.hpp"
#include "support/bmp_file.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace conv = quorbel::conv;
namespace qf = quorbel_format;

constexpr std::string_view ADDRESS = "file:///site/dot.bmp";

// The uses of the image, as the image tag handler records them, each at a size of its own.
b::DocumentBuilder uses(std::uint32_t count) {
    b::DocumentBuilder builder;
    auto& images = builder.images;
    const qf::Bytes address(ADDRESS.begin(), ADDRESS.end());
    images.by_address.emplace(std::string(ADDRESS), 0);
    images.entries.push_back({address, 0, 0, b::NONE, 0, 0});
    for (std::uint32_t i = 0; i < count; ++i) {
        b::ImageEntry& entry = images.entries[0];
        const std::uint32_t id = images.reference_bytes;
        images.references.push_back(
            {address, b::IMAGE_NO_USEMAP, 20 + i, 20 + i, i == 0 ? b::NONE : entry.latest_reference, b::NONE, 0, 0, {}});
        entry.latest_reference = id;
        ++entry.reference_count;
        ++entry.pending_references;
        images.reference_bytes += b::IMAGE_SIZE;
    }
    return builder;
}

void BM_LoadEnlargedUses(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    auto image = conv::PixelImage::make(16, 16, conv::PIXEL_COLOUR).value();
    for (auto& plane : image.planes) std::fill(plane.begin(), plane.end(), std::uint8_t{0x80});
    const auto file = quorbel::test::bmp24_file(image);
    const b::DocumentBuilder made = uses(count);
    const conv::out::FetchImage fetch = [&](std::string_view) -> qf::ConvResult<std::optional<std::string>> {
        return std::optional<std::string>(std::in_place, file.begin(), file.end());
    };
    for (auto _ : state) {
        state.PauseTiming();
        b::DocumentBuilder builder = made;
        state.ResumeTiming();
        if (!conv::out::load_images(builder, true, 1, fetch, [](qf::ByteView, std::int32_t) {}) ||
            builder.images.stream_count != 1) {
            state.SkipWithError("the image loads once");
        }
        benchmark::DoNotOptimize(builder.images.references.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_LoadEnlargedUses)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
