// The legacy engine's dErev writer: a generated document of paragraphs, links and tables
// (500 per 5 MB) written whole, at 5 and 10 MB, beside the assembly of its text alone (the
// writer should add little to it); and tables of 20,000 distinct cell widths and of 20,000
// distinct row groups, whose formats and row groups are kept once each through a hash index
// (such documents end in a range error or a refusal once written, after all the work); and a
// row group of spanning cells far over its 255 cells and rows, which fails its document too.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "html/page.hpp"
#include "quorbel_format/parallel.hpp"
#include "sdoc/assemble.hpp"
#include "sdoc/legacy.hpp"

namespace {

namespace html = quorbel::html;
namespace sdoc = quorbel::sdoc;
namespace qf = quorbel_format;

html::TextBlock paragraph(std::string text, std::optional<std::string> link = std::nullopt) {
    html::TextBlock b;
    b.ends_in_block = true;
    b.items.emplace_back(html::TextRun{std::move(text), {}, {}});
    if (link) b.items.emplace_back(html::TextRun{"a link", html::LinkTarget(*link), {}});
    return b;
}

html::LegacyCell cell(std::string text, std::optional<html::Width> width = std::nullopt) {
    html::LegacyCell c;
    c.content = html::InlineList{html::TextRun{std::move(text), {}, {}}};
    c.width = width;
    return c;
}

// About `megabytes` of text: paragraphs of some 200 bytes, one in four with a link to an
// anchor, and one 3 x 3 table per 10 KB; a page per 100 blocks.
struct Generated {
    html::LegacyPage page;
    qf::Bytes text;
};

Generated generated(std::size_t megabytes) {
    Generated g;
    const std::string words = "the garden of the kitchen stone and the window light in the morning, ";
    std::size_t size = 0;
    std::size_t n = 0;
    while (size < megabytes << 20) {
        if (n % 100 == 0) {
            g.page.page_starts.push_back(g.page.blocks.size());
            g.page.page_names.push_back("page" + std::to_string(n / 100) + ".htm");
        }
        if (n % 50 == 49) {
            html::Table t;
            for (int r = 0; r < 3; ++r) {
                t.rows.emplace_back();
                for (int c = 0; c < 3; ++c) t.rows.back().push_back(cell("cell " + std::to_string(r * 3 + c)));
            }
            g.page.blocks.emplace_back(std::move(t));
            size += 60;
        } else {
            std::string text = words + words + words;
            html::TextBlock b = paragraph(text, n % 4 == 0 ? std::optional<std::string>("#p0:top") : std::nullopt);
            if (n == 0) b.items.insert(b.items.begin(), html::Anchor{"p0:top"});
            g.text.insert(g.text.end(), text.begin(), text.end());
            g.page.blocks.emplace_back(std::move(b));
            size += text.size();
        }
        ++n;
    }
    return g;
}

const Generated& document(std::size_t megabytes) {
    static const Generated five = generated(5);
    static const Generated ten = generated(10);
    return megabytes == 5 ? five : ten;
}

void BM_LegacyWrite(benchmark::State& state) {
    const Generated& g = document(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> none;
    for (auto _ : state) {
        auto written = sdoc::write_legacy(g.page, "Bench", none, g.page.page_names.size(), {});
        if (!written || written->bytes.empty()) state.SkipWithError("the document was not written");
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g.text.size()));
}
BENCHMARK(BM_LegacyWrite)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same text assembled alone, one paragraph run and one format run.
void BM_LegacyTextAssembled(benchmark::State& state) {
    const Generated& g = document(static_cast<std::size_t>(state.range(0)));
    sdoc::AssembleOptions options;
    qf::WorkerPool workers(qf::available_threads());
    options.workers = &workers;
    for (auto _ : state) {
        state.PauseTiming();
        sdoc::WriterSections s;
        s.text = g.text;
        s.pages.push_back({0, 0});
        s.runs_a_keys = {0};
        s.runs_a_values = {0};
        s.runs_b_keys = {0};
        s.runs_b_values = {1};
        state.ResumeTiming();
        auto doc = sdoc::assemble(std::move(s), options, 0);
        if (!doc) state.SkipWithError("assembly failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(g.text.size()));
}
BENCHMARK(BM_LegacyTextAssembled)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// One table of `rows` rows: one cell of its own width each, or two cells whose widths (of 150)
// pair differently in every row, so that every row group differs.
html::LegacyPage distinct_table(std::size_t rows, bool pairs) {
    html::Table t;
    for (std::size_t r = 0; r < rows; ++r) {
        t.rows.emplace_back();
        if (pairs) {
            t.rows.back().push_back(cell("a", html::Width{html::WidthUnit::Pixels, static_cast<std::uint32_t>(r / 150 + 1)}));
            t.rows.back().push_back(cell("b", html::Width{html::WidthUnit::Pixels, static_cast<std::uint32_t>(r % 150 + 1)}));
        } else {
            t.rows.back().push_back(cell("a", html::Width{html::WidthUnit::Pixels, static_cast<std::uint32_t>(r + 1)}));
        }
    }
    html::LegacyPage page;
    page.blocks.emplace_back(std::move(t));
    return page;
}

void run_distinct(benchmark::State& state, bool pairs) {
    const html::LegacyPage page = distinct_table(static_cast<std::size_t>(state.range(0)), pairs);
    const std::vector<std::string> none;
    for (auto _ : state) {
        auto written = sdoc::write_legacy(page, "Bench", none, 1, {});
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_LegacyDistinctWidths(benchmark::State& state) { run_distinct(state, false); }
BENCHMARK(BM_LegacyDistinctWidths)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LegacyDistinctRowGroups(benchmark::State& state) { run_distinct(state, true); }
BENCHMARK(BM_LegacyDistinctRowGroups)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One row group: a row of `n` cells spanning the `n` rows of one cell below it (alternately
// one row less, so that the columns they cover stay apart): far over the 255 cells and rows
// of a group, so the document fails with a range error once its tables are written.
html::LegacyPage spanning_group(std::size_t n) {
    html::Table t;
    t.rows.emplace_back();
    for (std::size_t i = 0; i < n; ++i) {
        html::LegacyCell c = cell("s");
        c.rowspan = static_cast<std::uint32_t>(i % 2 == 0 ? n + 1 : n);
        t.rows.back().push_back(std::move(c));
    }
    for (std::size_t i = 0; i < n; ++i) {
        t.rows.emplace_back();
        t.rows.back().push_back(cell("r"));
    }
    html::LegacyPage page;
    page.blocks.emplace_back(std::move(t));
    return page;
}

void BM_LegacySpanningRowGroup(benchmark::State& state) {
    const html::LegacyPage page = spanning_group(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> none;
    for (auto _ : state) {
        auto written = sdoc::write_legacy(page, "Bench", none, 1, {});
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LegacySpanningRowGroup)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
