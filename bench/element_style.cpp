// The element style streams: the start and the end of every element of the cascade
// benchmark's generated page of 20,000 elements (styled once, under html40.css and the same
// sheet), through the tests' minimal page walk into a new builder. BM_StylePage
// (bench/cascade.cpp) styles the same page: the reference point.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "css/builder.hpp"
#include "streams/walk_state.hpp"
#include "styled_page.hpp"
#include "support/style_walk.hpp"

namespace {

void BM_ElementStyleWalk(benchmark::State& state) {
    quorbel::test::StyledPage styled;
    if (!quorbel::test::style_page(styled, quorbel::bench::styled_page_text(), quorbel::bench::styled_sheet_text())) {
        state.SkipWithError("the page was refused");
        return;
    }
    for (auto _ : state) {
        quorbel::conv::PageWalkState walk;
        quorbel::css::builder::DocumentBuilder builder;
        if (!quorbel::test::walk_page(styled, walk, builder)) state.SkipWithError("the walk failed");
        benchmark::DoNotOptimize(builder.text.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(styled.page.nodes.size()));
}
BENCHMARK(BM_ElementStyleWalk)->Unit(benchmark::kMillisecond);

}  // namespace
