// The Palm Doc compressor over the 4096-byte records of the HTML corpus, beside zlib and
// libdeflate at their fastest levels on the same records; the hash of every record written;
// and the heap peak of a whole Palm Doc database of 32 MiB of text.

#include <benchmark/benchmark.h>

#include <vector>

#include "contenders.hpp"
#include "heap_count.hpp"
#include "quorbel_format/palmdoc.hpp"
#include "side_by_side.hpp"

namespace {

namespace palmdoc = quorbel_format::palmdoc;
using quorbel_format::ByteView;

const char* const GROUP = "Palm Doc: compressing the HTML corpus in 4096-byte records";

ByteView corpus() { return ByteView(bench::html_corpus()); }

ByteView record(std::size_t at) { return corpus().subspan(at, std::min(palmdoc::RECORD_SIZE, corpus().size() - at)); }

void BM_PalmDocCompress(benchmark::State& state) {
    std::size_t out = 0;
    const double speed = bench::timed_loop(state, corpus().size(), [&] {
        out = 0;
        for (std::size_t at = 0; at < corpus().size(); at += palmdoc::RECORD_SIZE) {
            out += palmdoc::compress(record(at)).size();
        }
        benchmark::DoNotOptimize(out);
    });
    std::uint64_t hash = bench::fnv1a({});
    for (std::size_t at = 0; at < corpus().size(); at += palmdoc::RECORD_SIZE) {
        hash = bench::fnv1a(palmdoc::compress(record(at)), hash);
    }
    const double ratio = static_cast<double>(out) / static_cast<double>(corpus().size());
    state.counters["ratio"] = ratio;
    bench::record_rate(GROUP, "project Palm Doc", speed, true);
    bench::record_note(GROUP, "hash of the records written", bench::hex64(hash));
    bench::record_note(GROUP, "size of the records", std::to_string(ratio * 100).substr(0, 5) + " % of the text");
}
BENCHMARK(BM_PalmDocCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel1Records(benchmark::State& state) {
    bench::compress_blocks<bench::ZlibBlocks>(state, corpus(), GROUP, "zlib -1, same records", 1, palmdoc::RECORD_SIZE);
}
BENCHMARK(BM_ZlibLevel1Records)->Unit(benchmark::kMillisecond);

void BM_LibdeflateLevel1Records(benchmark::State& state) {
    bench::compress_blocks<bench::LibdeflateBlocks>(state, corpus(), GROUP, "libdeflate -1, same records", 1,
                                                    palmdoc::RECORD_SIZE);
}
BENCHMARK(BM_LibdeflateLevel1Records)->Unit(benchmark::kMillisecond);

// The heap a whole database of 32 MiB of text takes beyond the text itself.
void BM_PalmDocDatabasePeak(benchmark::State& state) {
    const auto text = bench::html_corpus_of(32u << 20);
    std::size_t peak = 0;
    const double speed = bench::timed_loop(state, text.size(), [&] {
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        auto db = palmdoc::database("bench", text, 0);
        peak = bench::heap_peak() - before;
        benchmark::DoNotOptimize(db);
    });
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    bench::record_rate(GROUP, "project, whole 32 MiB database", speed);
    bench::record_note(GROUP, "heap peak of that database",
                       std::to_string(peak >> 20) + " MiB for " + std::to_string(text.size() >> 20) + " MiB of text");
}
BENCHMARK(BM_PalmDocDatabasePeak)->Unit(benchmark::kMillisecond);

}  // namespace
