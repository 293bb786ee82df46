// The table pass of the writer close over a table stream of 20,000 tables of 10 x 10 cells,
// most of them alike (every tenth differs in its cell formats), beside the same pass over
// 10,000 of them: each record is read once and the pools hash their bytes, so the time
// grows linearly with the tables.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <stdexcept>

#include "css/builder.hpp"
#include "css/cells/state.hpp"
#include "css/cells/tables.hpp"
#include "support/table_stream.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;

const b::DocumentBuilder& document(std::uint32_t tables) {
    static std::map<std::uint32_t, b::DocumentBuilder> made;
    auto [at, added] = made.try_emplace(tables);
    if (!added) return at->second;
    b::DocumentBuilder& d = at->second;
    quorbel::test::add_cell_formats(d, 8);
    const bool built = quorbel::test::add_grid_tables(
        d, tables, 10, 10,
        [](std::uint32_t t, std::uint32_t r, std::uint32_t c) { return t % 10 == 0 ? (t / 10 + r + c) % 8 : c % 2; });
    if (!built) throw std::logic_error("the benchmark's table stream");
    return d;
}

void BM_TablePass(benchmark::State& state) {
    const auto tables = static_cast<std::uint32_t>(state.range(0));
    const b::DocumentBuilder& d = document(tables);
    for (auto _ : state) {
        cells::WriterState writer;
        auto result = cells::table_pass(d, 0, writer);
        if (!result) state.SkipWithError("the table pass failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tables);
}
BENCHMARK(BM_TablePass)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
