// A whole site converted by the css engine with its links followed, at 1,000, 10,000 and 50,000
// pages of about 5 KB (bench/five_page_site.hpp), with and without a <style> element in each
// page, through convert_to_pdb with a NullSink on one thread: the heap's high-water mark over
// the conversion and the time per page. Each page is converted and written on its own, so the
// peak should follow the document being written, not the pages read before, and a page should
// cost the same late in the site as early: the notes set the time per page and the memory per
// added page of each size beside those of 1,000 pages. The larger sizes take a while; run them
// with --benchmark_filter=SiteMemory when they are the figures wanted.
//
// The same for the legacy engine (which the default engine falls back to), on sites of the same
// pages without their small table (the legacy engine holds no more than 65,535 bytes of table
// data in a document): legacy::convert of the pages in order, quiet, on one thread. Every page
// is held packed (about the size of its text) until the writer lays it out, and freed once
// written: a page adds its packed bytes, or what the written document holds of it when that is
// more.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "conv/out/convert.hpp"
#include "five_page_site.hpp"
#include "heap_count.hpp"
#include "legacy.hpp"
#include "side_by_side.hpp"

namespace {

namespace qf = quorbel_format;

// The figures of each size, by (pages, own style, legacy engine).
struct SiteFigures {
    double ms_per_page = 0;
    std::size_t peak = 0;
};
std::map<std::tuple<int, bool, bool>, SiteFigures>& figures() {
    static std::map<std::tuple<int, bool, bool>, SiteFigures> f;
    return f;
}

std::string fixed(double value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// What the conversions of a benchmark's iterations took: the largest heap peak over the heap in
// use before one, the written document's size and the seconds of all.
struct Runs {
    std::size_t peak = 0;
    std::size_t document_bytes = 0;
    double seconds = 0;
};

// The text of a conversion's refusal.
template <class Error>
std::string refusal_text(const Error& error) {
    if constexpr (requires { error.text; }) {
        return error.text;
    } else {
        return qf::to_text(error);
    }
}

// Runs `convert(sink)` once an iteration, each time with a new sink; a refusal ends the
// benchmark with its text (none answered).
template <class Convert>
std::optional<Runs> measure(benchmark::State& state, Convert convert) {
    Runs runs;
    for (auto _ : state) {
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        const auto start = std::chrono::steady_clock::now();
        quorbel::conv::NullSink sink;
        auto document = convert(sink);
        runs.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!document) {
            state.SkipWithError(("conversion refused: " + refusal_text(document.error())).c_str());
            return std::nullopt;
        }
        runs.document_bytes = document->bytes.size();
        runs.peak = std::max(runs.peak, bench::heap_peak() - before);
        benchmark::DoNotOptimize(document);
    }
    return runs;
}

// Sets the counters and the note of one size: beside the 1,000 pages of the same kind, when
// measured, a page should cost the same time (within 10 %) and add no more memory than the
// pages before.
void report_figures(benchmark::State& state, int pages, bool own_style, bool legacy, std::size_t site_bytes,
                    const Runs& runs) {
    const std::size_t peak = runs.peak;
    const std::size_t document_bytes = runs.document_bytes;
    const double seconds = runs.seconds;
    const double ms_per_page = seconds * 1000.0 / static_cast<double>(state.iterations()) / pages;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(site_bytes));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_KiB_per_page"] = static_cast<double>(peak) / 1024.0 / pages;
    state.counters["ms_per_page"] = ms_per_page;
    figures()[{pages, own_style, legacy}] = {ms_per_page, peak};
    std::string note = "heap peak " + std::to_string(peak >> 20) + " MiB, document " +
                       std::to_string(document_bytes >> 10) + " KiB, " + fixed(ms_per_page, 3) + " ms a page";
    if (const auto small = figures().find({1000, own_style, legacy}); pages > 1000 && small != figures().end()) {
        note += ", " + fixed(ms_per_page / small->second.ms_per_page, 2) + " x the time a page of 1,000 pages, " +
                fixed((static_cast<double>(peak) - static_cast<double>(small->second.peak)) / 1024.0 / (pages - 1000),
                      1) +
                " KiB more a page";
    }
    const std::string site = legacy ? "A site of 5 KB pages without tables converted whole by the legacy engine"
                                    : std::string("A site of 5 KB pages converted whole by the css engine, ") +
                                          (own_style ? "each page with its own <style>" : "no <style>");
    bench::record_note(site, std::to_string(pages) + " pages", note);
}

void BM_SiteMemory(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const bool own_style = state.range(1) != 0;
    const bench::FivePageSite& s = bench::five_page_site(pages, own_style);
    quorbel::ConversionRequest request;
    request.sources = {s.start()};
    request.title = "Site";
    request.depth = static_cast<std::uint32_t>(pages);
    const auto runs = measure(state, [&request](quorbel::conv::NullSink& sink) {
        bool text_page = false;
        quorbel::conv::RefusalPlace current;
        return quorbel::conv::out::convert_to_pdb(request, text_page, current, sink);
    });
    if (!runs) return;
    report_figures(state, pages, own_style, false, s.bytes, *runs);
}

// The smaller site a few times, for a steady time per page to set the others beside.
BENCHMARK(BM_SiteMemory)
    ->ArgNames({"pages", "own_style"})
    ->Args({1'000, 0})
    ->Args({1'000, 1})
    ->Iterations(5)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SiteMemory)
    ->ArgNames({"pages", "own_style"})
    ->ArgsProduct({{10'000, 50'000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

void BM_SiteMemoryLegacy(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const bench::FivePageSite& s = bench::five_page_site(pages, false, false);
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(pages));
    for (int n = 0; n < pages; ++n) paths.push_back(s.page(n));
    quorbel::cli::ConvertOptions options;
    options.quiet = true;
    const auto runs = measure(state, [&paths, &options](quorbel::conv::NullSink& sink) {
        return quorbel::legacy::convert(sink, paths, {}, std::string("Site"), {}, {}, options,
                                        [](const quorbel::lint::RunEvent&) {});
    });
    if (!runs) return;
    report_figures(state, pages, false, true, s.bytes, *runs);
}
BENCHMARK(BM_SiteMemoryLegacy)->Arg(1'000)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SiteMemoryLegacy)->Arg(10'000)->Arg(50'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
