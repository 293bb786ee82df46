// A whole conversion of a generated site, 1,000 linked HTML pages of about 20 KB in a temporary
// folder, through convert_to_pdb with a NullSink on one thread, beside the record compressor
// alone on the same amount of text: the page loop, the page walk and the writer close together
// must not dominate the conversion.

#include <benchmark/benchmark.h>

#include <string>

#include "conv/out/convert.hpp"
#include "word_site.hpp"
#include "quorbel_format/text_record.hpp"
#include "side_by_side.hpp"

namespace {

namespace qf = quorbel_format;
namespace out = quorbel::conv::out;

constexpr int PAGES = 1000;
constexpr const char* GROUP = "A site of 1,000 linked pages of 20 KB (ratio: speed beside the record compressor alone)";

// The site, written once per process and removed at its end.
const bench::WordSite& site() { return bench::word_site(PAGES); }

void BM_ConvertSite(benchmark::State& state) {
    quorbel::ConversionRequest request;
    request.sources = {(site().folder / "p0.htm").native()};
    request.title = "Site";
    request.depth = PAGES;
    bool ok = true;
    const double speed = bench::timed_loop(state, site().bytes, [&] {
        bool text_page = false;
        quorbel::conv::RefusalPlace current;
        quorbel::conv::NullSink sink;
        auto document = out::convert_to_pdb(request, text_page, current, sink);
        if (!document) {
            ok = false;
            state.SkipWithError(("conversion refused: " + qf::to_text(document.error())).c_str());
        }
        benchmark::DoNotOptimize(document);
    });
    if (ok) bench::record_rate(GROUP, "convert_to_pdb (pages read)", speed);
}
BENCHMARK(BM_ConvertSite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The text records of the pages' words alone, on one thread, counted against the same pages.
void BM_CompressorAlone(benchmark::State& state) {
    const qf::ByteView all(site().text);
    const double speed = bench::timed_loop(state, site().bytes, [&] {
        for (std::size_t at = 0; at < all.size(); at += qf::deflate::TEXT_SLICE) {
            benchmark::DoNotOptimize(
                qf::deflate::build_text_record(all.subspan(at, std::min(qf::deflate::TEXT_SLICE, all.size() - at))));
        }
    });
    bench::record_rate(GROUP, "text records of the same words", speed, true);
}
BENCHMARK(BM_CompressorAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
