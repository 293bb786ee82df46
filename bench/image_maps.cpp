// Image maps kept by the builder: 10,000 and 20,000 maps of one rectangle each, all different,
// ended one after another, then as many again that equal a kept one. A map is looked up among
// the kept ones by its areas, so the time grows linearly with the maps.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "css/builder.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace qf = quorbel_format;

void BM_EndMap(benchmark::State& state) {
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const std::string page = "file:///site/maps.htm";
    for (auto _ : state) {
        b::DocumentBuilder builder;
        (void)builder.intern_target(qf::as_bytes(page), b::TargetEntry{0, b::NONE, b::NONE, 0, b::NONE, 0, 0});
        if (builder.begin_page(qf::as_bytes(page), 0) != 0) state.SkipWithError("the page begins");
        for (std::uint32_t round = 0; round < 2; ++round) {
            for (std::uint32_t i = 0; i < count; ++i) {
                builder.pending_map = b::PendingMap{};
                const std::array<std::uint32_t, 4> coords{i, 0, i + 10, 10};
                const std::string fragment = "m" + std::to_string(i);
                if (builder.add_map_area(1, qf::as_bytes(page), qf::as_bytes(fragment), coords) != 0 ||
                    builder.end_map() != 0) {
                    state.SkipWithError("a map ends");
                }
            }
        }
        benchmark::DoNotOptimize(builder.maps.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * count);
}
BENCHMARK(BM_EndMap)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
