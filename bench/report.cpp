// The structure report of a written document of 5,000 pages and about 10 MB of text, against
// reading the same bytes and fetching the whole text alone (the decode floor every report pays).

#include <benchmark/benchmark.h>

#include <vector>

#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "report.hpp"
#include "written_document.hpp"

namespace {

namespace qf = quorbel_format;

constexpr std::uint32_t PAGES = 5000;
constexpr std::uint32_t PAGE_BYTES = 2000;
constexpr std::uint32_t TEXT_BYTES = PAGES * PAGE_BYTES;
constexpr std::uint32_t LINKS = 50000;

const qf::Bytes& file() {
    static const qf::Bytes bytes = quorbel::bench::written_document(PAGES, PAGE_BYTES, LINKS, 44);
    return bytes;
}

void BM_ReportOf(benchmark::State& state) {
    const auto& bytes = file();
    std::uint32_t links = 0;
    for (auto _ : state) {
        const auto report = quorbel::report::of(bytes);
        if (!report || !report->read_errors.empty() || report->pages != PAGES) state.SkipWithError("the report failed");
        links = report ? report->internal_links : 0;
        benchmark::DoNotOptimize(report);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TEXT_BYTES);
    state.counters["internal_links"] = links;
}
BENCHMARK(BM_ReportOf)->Unit(benchmark::kMillisecond);

// The floor: the same bytes read as a document and its whole text fetched once.
void BM_ReadAndWholeText(benchmark::State& state) {
    const auto& bytes = file();
    for (auto _ : state) {
        const auto doc = qf::read(bytes);
        qf::Bytes text;
        if (!doc || !qf::reader::text_range(*doc, 0, TEXT_BYTES, text)) state.SkipWithError("the text failed");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * TEXT_BYTES);
}
BENCHMARK(BM_ReadAndWholeText)->Unit(benchmark::kMillisecond);

}  // namespace
