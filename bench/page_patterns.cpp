// The patterns of a fix that leaves pages out (`crawl::exclusion_of`), against the pages a run
// met: 10,000 and 100,000 other pages, with
// - a page reached by 30,000 paths round two links of its folder to itself (the short form);
// - 16 pages of one path each (wildcards);
// - 16 pages whose names hold a line break (no wildcard: one exact expression).
// The work is linear in the pages met; the time per page grows a little past the caches, with
// the set of the paths met.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "crawl/page_patterns.hpp"

namespace {

namespace crawl = quorbel::crawl;

// The pages met besides: /s/f{i/100}/p{i}.html.
std::vector<std::string> met_pages(int count) {
    std::vector<std::string> met;
    met.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        met.push_back("/s/f" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".html");
    return met;
}

// /s/en/big.html by `count` paths through the links x and y of en to itself.
crawl::PagePaths looped(std::size_t count) {
    std::vector<std::string> middles{""};
    for (std::size_t i = 0; middles.size() < count; ++i) {
        middles.push_back(middles[i] + "/x");
        middles.push_back(middles[i] + "/y");
    }
    middles.resize(count);
    crawl::PagePaths paths;
    for (const std::string& middle : middles) paths.push_back("/s/en" + middle + "/big.html");
    return paths;
}

std::vector<crawl::PagePaths> single_pages(const std::string& name) {
    std::vector<crawl::PagePaths> pages;
    for (int i = 0; i < 16; ++i) pages.push_back({"/s/t" + std::to_string(i) + "/" + name});
    return pages;
}

void run(benchmark::State& state, const std::vector<crawl::PagePaths>& pages) {
    const std::vector<std::string> met = met_pages(static_cast<int>(state.range(0)));
    std::size_t patterns = 0;
    for (auto _ : state) {
        const crawl::PageExclusion exclusion = crawl::exclusion_of(pages, met, "/s");
        patterns = exclusion.patterns.size();
        if (!exclusion.also.empty()) state.SkipWithError("the patterns leave out another page met");
        benchmark::DoNotOptimize(exclusion);
    }
    if (patterns == 0) state.SkipWithError("no pattern");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_ExclusionOfLoopedPage(benchmark::State& state) { run(state, {looped(30000)}); }
void BM_ExclusionOfSixteenPages(benchmark::State& state) { run(state, single_pages("big.html")); }
void BM_ExclusionOfSixteenOddNames(benchmark::State& state) { run(state, single_pages("big\n.html")); }

}  // namespace

BENCHMARK(BM_ExclusionOfLoopedPage)->Arg(10000)->Arg(100000)->ArgName("met")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExclusionOfSixteenPages)->Arg(10000)->Arg(100000)->ArgName("met")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExclusionOfSixteenOddNames)->Arg(10000)->Arg(100000)->ArgName("met")->Unit(benchmark::kMillisecond);
