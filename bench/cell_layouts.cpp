// The table sections of a document of 35,000 and 70,000 table instances of four distinct 3 x 3
// layouts: their class records (sealed and as a store trace) and the cell-layout writer
// against an in-memory record store, beside the table pass of the same document. Both grow
// linearly with the instances.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/classes.hpp"
#include "css/cells/layouts.hpp"
#include "css/cells/properties.hpp"
#include "css/cells/state.hpp"
#include "css/cells/tables.hpp"
#include "quorbel_format/store.hpp"
#include "support/table_stream.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;

// Builds the document for a table count once and keeps it for the life of the process, so both
// benchmarks share it. Map nodes stay in place when another count is added, so references handed
// out earlier remain valid.
const b::DocumentBuilder& document(std::uint32_t tables) {
    static std::map<std::uint32_t, b::DocumentBuilder> made;
    auto [at, added] = made.try_emplace(tables);
    if (!added) return at->second;
    b::DocumentBuilder& d = at->second;
    quorbel::test::add_cell_formats(d, 4);
    // The row is ignored, so a table's three rows use the same formats. Table 0 has formats 0, 1,
    // 2 across its columns, table 1 has 1, 2, 3, table 2 has 2, 3, 0, table 3 has 3, 0, 1, and
    // table 4 repeats table 0: four layouts at any count. The modulus must match the four formats
    // added above.
    const bool built = quorbel::test::add_grid_tables(
        d, tables, 3, 3, [](std::uint32_t t, std::uint32_t, std::uint32_t c) { return (t + c) % 4; });
    if (!built) throw std::logic_error("the benchmark's table stream");
    return d;
}

// The table pass with the cell formats' properties in place, as the close has it.
cells::TablePassResult laid_out(std::uint32_t tables) {
    cells::WriterState state;
    auto result = cells::table_pass(document(tables), 0, state);
    if (!result) throw std::logic_error("the benchmark's table pass");
    // Gives each format use its own property number, counted from 1, before the numbers are
    // applied to the layouts and row groups below.
    for (std::size_t i = 0; i < state.cell_format_uses.size(); ++i) {
        state.cell_format_uses[i].property = static_cast<std::uint32_t>(i + 1);
    }
    if (!cells::apply_cell_formats(result->table_layouts, result->row_groups, state.cell_format_uses)) {
        throw std::logic_error("the benchmark's cell formats");
    }
    // Without the move the whole pass result would be copied, as `*result` is an lvalue.
    return std::move(*result);
}

void BM_TablePassOfInstances(benchmark::State& state) {
    const auto tables = static_cast<std::uint32_t>(state.range(0));
    // Fetched before the loop, so building the document is not timed.
    const b::DocumentBuilder& d = document(tables);
    for (auto _ : state) {
        // A fresh state for each pass, so no iteration starts from what the one before it
        // collected.
        cells::WriterState writer;
        auto result = cells::table_pass(d, 0, writer);
        benchmark::DoNotOptimize(result);
    }
    // Counted in table instances: linear growth shows as the same items per second at 35,000 and
    // 70,000.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tables);
}
BENCHMARK(BM_TablePassOfInstances)->Arg(35000)->Arg(70000)->Unit(benchmark::kMillisecond);

void BM_ClassRecordsAndCellLayouts(benchmark::State& state) {
    const auto tables = static_cast<std::uint32_t>(state.range(0));
    // The table pass runs once here, outside the timing; the loop only reads its result.
    const cells::TablePassResult result = laid_out(tables);
    for (auto _ : state) {
        auto layouts = cells::layout_class_records(result);
        auto groups = cells::group_class_records(result);
        if (!layouts || !groups) state.SkipWithError("the class records failed");
        auto sealed0 = cells::seal_class_records(0, *layouts);
        auto sealed1 = cells::seal_class_records(1, *groups);
        auto trace = cells::class_record_trace(0, *layouts);
        auto levels = cells::instance_levels(result);
        benchmark::DoNotOptimize(sealed0);
        benchmark::DoNotOptimize(sealed1);
        benchmark::DoNotOptimize(trace);
        benchmark::DoNotOptimize(levels);

        // Writer and store are both new in each iteration, so every write goes into an empty store
        // and the time does not depend on the iteration count.
        cells::CellLayouts writer(result.instances, result.cell_starts);
        quorbel_format::store::Store store;
        auto written = writer.write(store, 0);
        if (!written) state.SkipWithError("the cell layouts failed");
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tables);
}
BENCHMARK(BM_ClassRecordsAndCellLayouts)->Arg(35000)->Arg(70000)->Unit(benchmark::kMillisecond);

}  // namespace
