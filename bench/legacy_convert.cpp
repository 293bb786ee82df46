// The legacy engine's whole conversion of generated sites of 500 and 1,000 linked pages (anchors,
// links, tables) in a temporary folder, beside the css engine's conversion of the same pages:
// both grow linearly with the pages. Then the broken links of a 1 MB page of 20,000 links
// written with "&amp;" (values not found in the page text as written) beside the same page of
// plain links: the search of the link lines stays within a small factor. Last, the link lines of
// two hostile shapes at two sizes each, which grow linearly: values that all stand before the
// place the search has reached (written once early in the page, read later through "&amp;"),
// and one long value that a long run of its first byte precedes.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conv/out/convert.hpp"
#include "crawl/check.hpp"
#include "legacy.hpp"
#include "linked_site.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;

using bench::LinkedSite;

const LinkedSite& site(int pages) { return bench::linked_site(pages); }

void BM_LegacyConvert(benchmark::State& state) {
    const LinkedSite& s = site(static_cast<int>(state.range(0)));
    quorbel::cli::ConvertOptions options;
    options.quiet = true;
    bool ok = true;
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        quorbel::conv::NullSink sink;
        auto document = quorbel::legacy::convert(sink, s.paths, {}, std::string("Site"), {}, {}, options,
                                                 [](const quorbel::lint::RunEvent&) {});
        if (!document) {
            ok = false;
            state.SkipWithError(document.error().text.c_str());
        }
        benchmark::DoNotOptimize(document);
    });
    if (ok)
        bench::record_rate("Legacy conversion of " + std::to_string(state.range(0)) + " linked pages",
                           "legacy::convert", speed, true);
}
BENCHMARK(BM_LegacyConvert)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CssConvertSameSite(benchmark::State& state) {
    const LinkedSite& s = site(static_cast<int>(state.range(0)));
    quorbel::ConversionRequest request;
    request.sources = s.paths;
    request.title = "Site";
    bool ok = true;
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        bool text_page = false;
        quorbel::conv::RefusalPlace current;
        quorbel::conv::NullSink sink;
        auto document = quorbel::conv::out::convert_to_pdb(request, text_page, current, sink);
        if (!document) {
            ok = false;
            state.SkipWithError("the css engine refused the site");
        }
        benchmark::DoNotOptimize(document);
    });
    if (ok)
        bench::record_rate("Legacy conversion of " + std::to_string(state.range(0)) + " linked pages",
                           "css engine (convert_to_pdb) on the same pages", speed);
}
BENCHMARK(BM_CssConvertSameSite)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A page of 20,000 links of about 50 bytes each, with "&amp;" in every address or not.
std::string links_page(bool escaped) {
    std::string page = "<html><body>\n";
    for (int i = 0; i < 20000; ++i) {
        page += "<p><a href=\"index.php?page=" + std::to_string(i) + (escaped ? "&amp;" : ";") +
                "lang=en\">page " + std::to_string(i) + "</a></p>\n";
    }
    return page;
}

void BM_BrokenLinks(benchmark::State& state) {
    const bool escaped = state.range(0) != 0;
    const std::string page = links_page(escaped);
    const std::string folder = fs::temp_directory_path().native();
    const std::string path = folder + "/quorbel-bench-links.htm";
    const double speed = bench::timed_loop(state, page.size(), [&] {
        quorbel::crawl::TargetCache cache;
        const auto links = quorbel::crawl::page_links(page);
        benchmark::DoNotOptimize(quorbel::crawl::find_broken_links(folder, path, page, links, {}, cache));
    });
    bench::record_rate("Broken links of a page of 20,000 links", escaped ? "links written with &amp;" : "plain links",
                       speed, !escaped);
}
BENCHMARK(BM_BrokenLinks)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link lines of a hostile text. Shape 0: `size` values written once, in reverse order, at
// the start of the text, then `size` short tags holding the values' first byte, the values
// placed at those tags; every value after the first stands only before the place the search
// reaches. Shape 1: one value of `size` / 2 bytes "a...ab" after a run of `size` / 2 bytes
// "a", so that each place of the run starts a long partial match.
void BM_LinkLinesHostile(benchmark::State& state) {
    const bool long_value = state.range(0) != 0;
    const auto size = static_cast<std::size_t>(state.range(1));
    std::string text;
    std::vector<quorbel::crawl::PageLink> links;
    if (long_value) {
        const std::string value = std::string(size / 2, 'a') + "b";
        text = std::string(size / 2, 'a') + value;
        links.push_back({value, size / 2});
    } else {
        for (std::size_t i = size; i-- > 0;) text += "x" + std::to_string(i) + "y ";
        text += '\n';
        for (std::size_t i = 0; i < size; ++i) {
            text += "<a href=\"";
            links.push_back({"x" + std::to_string(i) + "y", text.size()});
            text += "x\">\n";
        }
    }
    (void)bench::timed_loop(state, text.size(),
                            [&] { benchmark::DoNotOptimize(quorbel::crawl::link_lines(text, links)); });
}
BENCHMARK(BM_LinkLinesHostile)
    ->Args({0, 10000})
    ->Args({0, 20000})
    ->Args({1, 200000})
    ->Args({1, 400000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
