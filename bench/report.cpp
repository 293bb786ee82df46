// The structure report of a written document of 5,000 pages and about 10 MB of text, against
// reading the same bytes and fetching the whole text alone (the decode floor every report pays).

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quorbel_format/parallel.hpp"
#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/text.hpp"
#include "report.hpp"
#include "sdoc/assemble.hpp"

namespace {

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;

constexpr std::uint32_t PAGES = 5000;
constexpr std::uint32_t PAGE_BYTES = 2000;
constexpr std::uint32_t TEXT_BYTES = PAGES * PAGE_BYTES;
constexpr std::uint32_t LINKS = 50000;

const qf::Bytes& file() {
    static const qf::Bytes bytes = [] {
        std::mt19937 rng(44);
        sdoc::WriterSections s;
        s.text.reserve(TEXT_BYTES);
        while (s.text.size() < TEXT_BYTES) {
            s.text.push_back(rng() % 40 == 0 ? '\n' : static_cast<std::uint8_t>('a' + rng() % 26));
        }
        for (std::uint32_t p = 0; p < PAGES; ++p) s.pages.push_back({p * PAGE_BYTES, 0});
        for (std::uint32_t i = 0; i < LINKS; ++i) {
            s.links.push_back({i * (TEXT_BYTES / LINKS), 5, static_cast<std::uint32_t>(rng() % TEXT_BYTES)});
        }
        sdoc::AssembleOptions o;
        o.text_mode = 1;
        o.threads = qf::available_threads();
        auto assembled = sdoc::assemble(std::move(s), o, 2024);
        qf::pdb::PalmDatabase db;
        db.type = {'S', 'D', 'o', 'c'};
        db.creator = {'V', 'o', 'r', 'I'};
        db.fixed_stamps = true;
        db.records = std::move(assembled->records);
        return *qf::pdb::write(db);
    }();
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
