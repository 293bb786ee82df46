// A whole site converted by the css engine with its links followed, at 10,000 and 50,000 pages
// of about 5 KB (headings, paragraphs, a list, a small table and a few links each), through
// convert_to_pdb with a NullSink on one thread: the heap's high-water mark over the conversion
// and the time per page. Each page is converted and written on its own, so the peak should
// follow the document being written, not the pages read before: the larger site may hold a
// little more per page than the smaller one, no more. The larger size takes a while; run it
// with --benchmark_filter=SiteMemory when it is the figure wanted.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "conv/out/convert.hpp"
#include "heap_count.hpp"
#include "side_by_side.hpp"

namespace {

namespace qf = quorbel_format;

// Pages p0.htm to p{n-1}.htm in a temporary folder removed at the end of the process; page i
// links to pages i+1 and i+2 (so that following links from p0 reaches every page), to page
// i/2, and to anchors of its own.
struct FivePageSite {
    std::filesystem::path folder;
    std::size_t bytes = 0;

    explicit FivePageSite(int pages) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-memory-" + std::to_string(::getpid()) + "-" + std::to_string(pages));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < pages; ++i) {
            const std::string n = std::to_string(i);
            std::string page = "<html><head><title>Page " + n + " of the site</title></head><body>\n<h1>Page " + n +
                               "</h1>\n";
            for (int section = 0; section < 4; ++section) {
                const std::string s = std::to_string(section);
                page += "<h2><a name=\"s" + s + "\">Section " + s + " of page " + n + "</a></h2>\n";
                page += "<p>The <b>garden</b> of the kitchen stone and the window light over the river, where the "
                        "<i>morning</i> boats go down to the harbour and come back with the evening tide.</p>\n"
                        "<p>Walls of old brick keep the wind from the beds of herbs; the path turns twice before "
                        "it reaches the gate that opens on the lane.</p>\n";
            }
            page += "<p>See ";
            for (int link : {i + 1, i + 2, i / 2}) {
                if (link >= pages) continue;
                page += "<a href=\"p" + std::to_string(link) + ".htm#s1\">page " + std::to_string(link) + "</a>, ";
            }
            page += "or <a href=\"#s0\">the top</a>.</p>\n"
                    "<ul><li>bread and salt<li>a lamp for the stairs<li>the key of the shed</ul>\n"
                    "<table border=1><tr><th>name<th>count</tr><tr><td>apples<td>12</tr><tr><td>pears<td>7</tr>"
                    "</table>\n";
            while (page.size() < 4900) {
                page += "<p>Light on the water, the <em>hills</em> beyond, and a road that nobody takes.</p>\n";
            }
            page += "</body></html>\n";
            bytes += page.size();
            std::ofstream(folder / ("p" + n + ".htm"), std::ios::binary) << page;
        }
    }
    ~FivePageSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    FivePageSite(const FivePageSite&) = delete;
    FivePageSite& operator=(const FivePageSite&) = delete;
};

const FivePageSite& memory_site(int pages) {
    static std::map<int, std::unique_ptr<FivePageSite>> sites;
    auto& s = sites[pages];
    if (!s) s = std::make_unique<FivePageSite>(pages);
    return *s;
}

void BM_SiteMemory(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const FivePageSite& s = memory_site(pages);
    quorbel::ConversionRequest request;
    request.sources = {(s.folder / "p0.htm").native()};
    request.title = "Site";
    request.depth = static_cast<std::uint32_t>(pages);
    std::size_t peak = 0;
    std::size_t document_bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        const auto start = std::chrono::steady_clock::now();
        bool text_page = false;
        std::optional<std::string> current;
        quorbel::conv::NullSink sink;
        auto document = quorbel::conv::out::convert_to_pdb(request, text_page, current, sink);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!document) {
            state.SkipWithError(("conversion refused: " + qf::to_text(document.error())).c_str());
            return;
        }
        document_bytes = document->bytes.size();
        peak = std::max(peak, bench::heap_peak() - before);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.bytes));
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_KiB_per_page"] = static_cast<double>(peak) / 1024.0 / pages;
    state.counters["ms_per_page"] = seconds * 1000.0 / static_cast<double>(state.iterations()) / pages;
    bench::record_note("A site of 5 KB pages converted whole by the css engine",
                       std::to_string(pages) + " pages",
                       "heap peak " + std::to_string(peak >> 20) + " MiB, document " +
                           std::to_string(document_bytes >> 10) + " KiB");
}
BENCHMARK(BM_SiteMemory)->ArgName("pages")->Arg(10'000)->Arg(50'000)->Iterations(1)->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
