// Reading back a written document of about 10 MB of text, 2,500 pages and 50,000 links: the
// anchor index on one thread against as many as the machine runs (the speed-up is their
// ratio), and every page through reader::page against text_range of the same pages alone
// (the floor: the text every page read must fetch).

#include <benchmark/benchmark.h>

#include <vector>

#include "quorbel_format/parallel.hpp"
#include "quorbel_format/read/anchors.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/page.hpp"
#include "quorbel_format/read/text.hpp"
#include "written_document.hpp"

namespace {

namespace qf = quorbel_format;

constexpr std::uint32_t PAGES = 2500;
constexpr std::uint32_t PAGE_BYTES = 4000;
constexpr std::uint32_t PAGES_TEXT_BYTES = PAGES * PAGE_BYTES;
constexpr std::uint32_t LINKS = 50000;

const qf::Document& written() {
    static const qf::Document doc = std::move(*qf::read(quorbel::bench::written_document(PAGES, PAGE_BYTES, LINKS, 43)));
    return doc;
}

// Arg 0: as many threads as the machine runs.
void BM_ReadAllAnchorIndex(benchmark::State& state) {
    const auto& doc = written();
    const auto threads = state.range(0) == 0 ? qf::available_threads() : static_cast<std::size_t>(state.range(0));
    std::size_t targets = 0;
    for (auto _ : state) {
        const auto index = qf::reader::read_all(doc, threads);
        if (index.error) state.SkipWithError("the index has an error");
        targets = index.targets.size();
        benchmark::DoNotOptimize(index);
    }
    state.counters["targets"] = static_cast<double>(targets);
}
BENCHMARK(BM_ReadAllAnchorIndex)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EveryPage(benchmark::State& state) {
    const auto& doc = written();
    (void)doc.anchor_index();
    std::size_t links = 0;
    for (auto _ : state) {
        links = 0;
        for (std::uint32_t n = 0; n < PAGES; ++n) {
            const auto page = qf::reader::page(doc, n);
            if (!page) state.SkipWithError("a page failed");
            links += page ? page->links.size() : 0;
            benchmark::DoNotOptimize(page);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * PAGES_TEXT_BYTES);
    state.counters["links"] = static_cast<double>(links);
}
BENCHMARK(BM_EveryPage)->Unit(benchmark::kMillisecond);

void BM_TextRangeOfEveryPage(benchmark::State& state) {
    const auto& doc = written();
    for (auto _ : state) {
        for (std::uint32_t n = 0; n < PAGES; ++n) {
            qf::Bytes text;
            const auto r = qf::reader::text_range(doc, n * PAGE_BYTES, (n + 1) * PAGE_BYTES, text);
            if (!r) state.SkipWithError("a range failed");
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * PAGES_TEXT_BYTES);
}
BENCHMARK(BM_TextRangeOfEveryPage)->Unit(benchmark::kMillisecond);

}  // namespace
