// The string pool of the writer close on a large document: the row groups of thousands of
// table rows interned (many repeats of few or many distinct records), then ordered by use.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "css/cells/pool.hpp"

namespace {

namespace cells = quorbel::css::cells;

std::vector<std::uint8_t> record(std::uint32_t n, std::size_t length) {
    std::vector<std::uint8_t> out(length, 0x06);
    for (std::size_t i = 0; i < 4 && i < length; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return out;
}

void BM_StringPoolInternAndOrder(benchmark::State& state) {
    const auto distinct = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::uint32_t i = 0; i < 50000; ++i) rows.push_back(record((i * 7919u) % distinct, 24));
    for (auto _ : state) {
        cells::StringPool pool(4096);
        std::size_t fresh = 0;
        std::uint32_t previous = 0;
        for (const auto& row : rows) {
            const std::uint32_t before = pool.running_size();
            previous = pool.intern(row, previous);
            if (previous == before + 16) ++fresh;
        }
        auto ordered = pool.order_by_use(fresh);
        benchmark::DoNotOptimize(ordered);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 50000);
}
BENCHMARK(BM_StringPoolInternAndOrder)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
