// The table handlers in a page walk: a generated page holding one table of 2,000 rows of 10
// cells (every tenth row's first cell spanning two rows), styled once under html40.css, then
// walked with the style and tag handlers (the tests' page walk) into a new converter. The
// reference point walks the same cell texts as 20,000 paragraphs. Counted per cell: a table
// that costs a small, constant factor per cell keeps both lines level as rows grow.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "conv/converter.hpp"
#include "support/style_walk.hpp"

namespace {

constexpr int ROWS = 2000;
constexpr int COLUMNS = 10;

// Argument 1: the table; 0: the same texts as paragraphs.
std::string page_text(bool table) {
    std::string out = table ? "<table border=1 cellpadding=2>" : "";
    for (int r = 0; r < ROWS; ++r) {
        if (table) out += "<tr>";
        for (int c = 0; c < COLUMNS; ++c) {
            const std::string text = "cell " + std::to_string(r) + "." + std::to_string(c);
            if (!table)
                out += "<p>" + text + "</p>";
            else if (c == 0 && r % 10 == 0)
                out += "<td rowspan=2>" + text + "</td>";
            else if (c == COLUMNS - 1 && r % 10 == 1)
                continue;  // the row below a spanning cell holds one cell less
            else
                out += "<td>" + text + "</td>";
        }
        if (table) out += "</tr>";
    }
    if (table) out += "</table>";
    return out;
}

void BM_TablePageWalk(benchmark::State& state) {
    quorbel::test::StyledPage styled;
    if (!quorbel::test::style_page(styled, page_text(state.range(0) == 1))) {
        state.SkipWithError("the page was refused");
        return;
    }
    for (auto _ : state) {
        quorbel::conv::Converter converter(quorbel::ListOptions::defaults());
        if (!quorbel::test::walk_page(styled, converter)) state.SkipWithError("the walk failed");
        benchmark::DoNotOptimize(converter.builder.text.data());
        benchmark::DoNotOptimize(converter.builder.tables.stream.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * ROWS * COLUMNS);
}
BENCHMARK(BM_TablePageWalk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
