// Range queries on the key tables of a written document of 5,000 pages: the rows of one page's
// text range in each table section (the records found by bisection over their first keys),
// beside one scan of all rows of the same section. A page query decodes the one or two records
// of 1024 rows that hold its range, so it costs that share of the scan: a small fraction of it
// for every section but the page table itself, which has only 5 records.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "quorbel_format/pdb.hpp"
#include "quorbel_format/read/document.hpp"
#include "quorbel_format/read/tables.hpp"
#include "sdoc/assemble.hpp"

namespace {

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;

constexpr std::uint32_t ROW_PAGES = 5000;
constexpr std::uint32_t ROW_PAGE_BYTES = 400;
constexpr std::uint32_t ROW_TEXT_BYTES = ROW_PAGES * ROW_PAGE_BYTES;

// Rows every few bytes of text, as runs of formatting are.
std::vector<std::uint32_t> positions(std::mt19937& rng, std::uint32_t mean_gap) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t at = 0; at < ROW_TEXT_BYTES; at += 1 + static_cast<std::uint32_t>(rng() % (2 * mean_gap))) {
        out.push_back(at);
    }
    return out;
}

struct Written {
    qf::Document doc;
    std::vector<std::uint32_t> page_starts;
};

const Written& written() {
    static const Written w = [] {
        std::mt19937 rng(41);
        sdoc::WriterSections s;
        s.text = qf::Bytes(ROW_TEXT_BYTES, 'a');
        std::vector<std::uint32_t> starts;
        for (std::uint32_t p = 0; p < ROW_PAGES; ++p) {
            starts.push_back(p * ROW_PAGE_BYTES);
            s.pages.push_back({p * ROW_PAGE_BYTES, p % 2});
        }
        s.runs_a_keys = positions(rng, 8);
        for (std::size_t i = 0; i < s.runs_a_keys.size(); ++i) s.runs_a_values.push_back(static_cast<std::uint32_t>(rng() % 300));
        s.runs_b_keys = positions(rng, 30);
        for (std::size_t i = 0; i < s.runs_b_keys.size(); ++i) s.runs_b_values.push_back(static_cast<std::uint32_t>(rng() % 40));
        for (const std::uint32_t k : positions(rng, 60)) s.objects.push_back({k, static_cast<std::uint32_t>(rng() % 9000)});
        for (const std::uint32_t k : positions(rng, 100)) s.table_regions.push_back({k, 5, 1});
        sdoc::AssembleOptions o;
        o.text_mode = 2;
        o.charset_mib = 106;
        auto assembled = sdoc::assemble(std::move(s), o, 2024);
        qf::pdb::PalmDatabase db;
        db.type = {'S', 'D', 'o', 'c'};
        db.creator = {'V', 'o', 'r', 'I'};
        db.fixed_stamps = true;
        db.records = std::move(assembled->records);
        auto doc = qf::read(*qf::pdb::write(db));
        return Written{std::move(*doc), std::move(starts)};
    }();
    return w;
}

// One page's range per iteration, page after page.
void BM_SectionRowsOfOnePage(benchmark::State& state) {
    const Written& w = written();
    const auto section = static_cast<std::size_t>(state.range(0));
    std::uint32_t page = 0;
    for (auto _ : state) {
        const std::uint32_t from = w.page_starts[page];
        const std::uint32_t to = page + 1 < ROW_PAGES ? w.page_starts[page + 1] : ROW_TEXT_BYTES;
        auto rows = qf::reader::section_rows(w.doc, section, from, to);
        if (!rows) state.SkipWithError("a range failed");
        benchmark::DoNotOptimize(rows);
        page = (page + 1) % ROW_PAGES;
    }
}
BENCHMARK(BM_SectionRowsOfOnePage)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMicrosecond);

// Every row of the section in one range.
void BM_SectionRowsAll(benchmark::State& state) {
    const Written& w = written();
    const auto section = static_cast<std::size_t>(state.range(0));
    std::size_t count = 0;
    for (auto _ : state) {
        auto rows = qf::reader::section_rows(w.doc, section, 0, 0xFFFFFFFF);
        if (!rows) state.SkipWithError("a range failed");
        count = rows ? rows->size() : 0;
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(count);
}
BENCHMARK(BM_SectionRowsAll)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(6)->Unit(benchmark::kMicrosecond);

}  // namespace
