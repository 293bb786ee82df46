// Assembly of a text-only document and of the same with a few images (checked against the
// record store), beside the text records alone; and a text document of 32 MiB of HTML
// assembled on 1, 2, 4 and all threads, whose records must be the same for every count.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <string>

#include "quorbel_format/parallel.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/text_record.hpp"
#include "sdoc/assemble.hpp"
#include "side_by_side.hpp"

namespace {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;
namespace sdoc = quorbel::sdoc;

const qf::Bytes& text() {
    static const qf::Bytes bytes = [] {
        qf::Bytes out;
        std::mt19937 rng(3);
        const char* words[] = {"the ", "garden ", "of ", "kitchen ", "stone ", "window ", "and ", "light ", "\n"};
        while (out.size() < (8u << 20)) {
            const char* w = words[rng() % 9];
            for (const char* p = w; *p; ++p) out.push_back(static_cast<std::uint8_t>(*p));
        }
        return out;
    }();
    return bytes;
}

sdoc::WriterSections sections(bool images) {
    sdoc::WriterSections s;
    s.text = text();
    for (std::uint32_t at = 0; at < s.text.size(); at += 4096) s.pages.push_back({at, at % 3 == 0 ? 1u : 0u});
    if (images) {
        sdoc::ImageSections part;
        for (int i = 0; i < 4; ++i) {
            qf::SealedRecord r = qf::seal_record(0x04, qf::Bytes(3000, static_cast<std::uint8_t>(i)));
            const auto size = static_cast<std::uint32_t>(r.size());
            part.trace.emplace_back(st::CreateOpen{size, 0});
            part.trace.emplace_back(st::Zero{0, 4, 0});
            part.trace.emplace_back(st::Write{qf::Bytes(r.begin() + 4, r.end()), 4, 0});
            part.trace.emplace_back(st::Seal{0, 0x04, size});
            part.trace.emplace_back(st::Close{0});
            part.records.push_back(std::move(r));
        }
        part.first_number = static_cast<std::uint16_t>((s.text.size() + 0x7FFF) / 0x8000 + 1);
        s.images = std::move(part);
    }
    return s;
}

void run(benchmark::State& state, bool images) {
    sdoc::AssembleOptions options;
    options.text_mode = 2;
    options.charset_mib = 106;
    quorbel_format::WorkerPool workers(quorbel_format::available_threads());
    options.workers = &workers;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = sections(images);
        state.ResumeTiming();
        auto doc = sdoc::assemble(std::move(s), options, 2024);
        if (!doc) state.SkipWithError("assembly failed");
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text().size()));
}

void BM_AssembleTextOnly(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_AssembleTextOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AssembleWithImages(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_AssembleWithImages)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text records alone, one after the other on one thread.
void BM_TextRecordsOnly(benchmark::State& state) {
    const qf::ByteView all(text());
    for (auto _ : state) {
        for (std::size_t at = 0; at < all.size(); at += 0x8000)
            benchmark::DoNotOptimize(qf::deflate::build_text_record(all.subspan(at, std::min<std::size_t>(0x8000, all.size() - at))));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(all.size()));
}
BENCHMARK(BM_TextRecordsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The HTML corpus as one text document of 32 MiB, on `state.range(0)` threads (0: all).
void BM_AssembleThreads(benchmark::State& state) {
    static const qf::Bytes html = bench::html_corpus_of(32u << 20);
    static std::map<std::size_t, std::uint64_t> hashes;  // of the records, per thread count
    static std::map<std::size_t, double> busy;           // processor time over elapsed time
    const std::size_t threads =
        state.range(0) == 0 ? quorbel_format::available_threads() : static_cast<std::size_t>(state.range(0));
    sdoc::AssembleOptions options;
    options.text_mode = 2;
    options.charset_mib = 106;
    quorbel_format::WorkerPool workers(threads);
    options.workers = &workers;
    std::uint64_t hash = 0;
    // Only the assembly is timed: not the copy of the text into the sections, nor the hash.
    // The processor time of all threads beside it tells how many cores the machine gave the
    // assembly, which other work on a busy machine cuts down.
    std::chrono::duration<double> seconds{0};
    double cpu_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sdoc::WriterSections s;
        s.text = html;
        s.pages.push_back({0, 0});
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu_start = std::clock();
        auto doc = sdoc::assemble(std::move(s), options, 2024);
        cpu_seconds += static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
        seconds += std::chrono::steady_clock::now() - start;
        state.PauseTiming();
        if (!doc) {
            state.SkipWithError("assembly failed");
            break;
        }
        hash = bench::fnv1a({});
        for (const auto& r : doc->records) hash = bench::fnv1a(r, hash);
        doc = {};
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(html.size()));
    const double speed = static_cast<double>(html.size()) * static_cast<double>(state.iterations()) / seconds.count();
    hashes[threads] = hash;
    const char* group = "Assembly of a 32 MiB text document (ratio: speed-up over one thread)";
    const std::string name = std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
                             (state.range(0) == 0 ? " (all)" : "");
    bench::record_rate(group, name, speed, threads == 1);
    busy[threads] = cpu_seconds / seconds.count();
    std::string cores;
    for (const auto& [count, b] : busy) {
        char figure[48];
        std::snprintf(figure, sizeof figure, "%s%zu: %.1f", cores.empty() ? "" : ", ", count, b);
        cores += figure;
    }
    bench::record_note(group, "cores busy, by thread count", cores);
    bool same = true;
    for (const auto& [count, h] : hashes) same = same && h == hashes.begin()->second;
    bench::record_note(group, "records for every thread count",
                       (same ? "identical, hash " : "DIFFERENT, hash ") + bench::hex64(hash));
}
BENCHMARK(BM_AssembleThreads)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
