// The text records of about 8 MB of HTML-like text (32768-byte slices): building them, and
// decoding them again, each beside zlib (raw DEFLATE at level 9, and its inflate) on the
// same slices as a yardstick.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "quorbel_format/deflate.hpp"
#include "quorbel_format/text_record.hpp"

namespace {

namespace df = quorbel_format::deflate;

constexpr std::size_t CORPUS = 8u << 20;

const std::vector<std::uint8_t>& corpus() {
    static const std::vector<std::uint8_t> text = [] {
        const std::string words[] = {"<p>",      "</p>\n",   "<a href=\"page",  ".html\">", "</a>", " the ",  " and ",
                                     "of ",      "content ", "<div class=\"x\">", "</div>",   "\n",   "caf\xE9 ", "Palm ",
                                     "document", " with ",   "<b>",             "</b>",     ", ",   ". ",     "Table"};
        std::vector<std::uint8_t> t;
        t.reserve(CORPUS + 64);
        std::mt19937 rng(5);
        while (t.size() < CORPUS) {
            if (rng() % 8 == 0) {
                t.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
            } else {
                const auto& w = words[rng() % std::size(words)];
                t.insert(t.end(), w.begin(), w.end());
            }
        }
        t.resize(CORPUS);
        return t;
    }();
    return text;
}

quorbel_format::ByteView slice(std::size_t at) {
    const auto& text = corpus();
    return quorbel_format::ByteView(text).subspan(at, std::min(df::TEXT_SLICE, text.size() - at));
}

void set_rate(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(CORPUS));
}

void BM_TextRecords(benchmark::State& state) {
    std::size_t out = 0;
    for (auto _ : state) {
        out = 0;
        for (std::size_t at = 0; at < CORPUS; at += df::TEXT_SLICE) out += df::build_text_record(slice(at)).size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(CORPUS);
    set_rate(state);
}
BENCHMARK(BM_TextRecords)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel9Slices(benchmark::State& state) {
    std::vector<Bytef> buffer(compressBound(df::TEXT_SLICE) + 64);
    std::size_t out = 0;
    for (auto _ : state) {
        out = 0;
        for (std::size_t at = 0; at < CORPUS; at += df::TEXT_SLICE) {
            const auto in = slice(at);
            z_stream z{};
            deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            z.next_in = const_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(in.size());
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, Z_FINISH);
            out += z.total_out;
            deflateEnd(&z);
        }
        benchmark::DoNotOptimize(out);
    }
    state.counters["ratio"] = static_cast<double>(out) / static_cast<double>(CORPUS);
    set_rate(state);
}
BENCHMARK(BM_ZlibLevel9Slices)->Unit(benchmark::kMillisecond);

void BM_InflateTextRecords(benchmark::State& state) {
    std::vector<quorbel_format::SealedRecord> records;
    for (std::size_t at = 0; at < CORPUS; at += df::TEXT_SLICE) records.push_back(df::build_text_record(slice(at)));
    for (auto _ : state) {
        std::size_t total = 0;
        for (const auto& r : records) {
            auto text = df::inflate_text_record(r, df::TEXT_BLOCK);
            if (!text) state.SkipWithError("a record did not decode");
            total += text ? text->size() : 0;
        }
        benchmark::DoNotOptimize(total);
    }
    set_rate(state);
}
BENCHMARK(BM_InflateTextRecords)->Unit(benchmark::kMillisecond);

void BM_ZlibInflateSlices(benchmark::State& state) {
    std::vector<std::vector<Bytef>> streams;
    for (std::size_t at = 0; at < CORPUS; at += df::TEXT_SLICE) {
        const auto in = slice(at);
        std::vector<Bytef> buffer(compressBound(df::TEXT_SLICE) + 64);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = const_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, Z_FINISH);
        buffer.resize(z.total_out);
        deflateEnd(&z);
        streams.push_back(std::move(buffer));
    }
    std::vector<Bytef> out(df::TEXT_SLICE);
    for (auto _ : state) {
        std::size_t total = 0;
        for (auto& s : streams) {
            z_stream z{};
            inflateInit2(&z, -15);
            z.next_in = s.data();
            z.avail_in = static_cast<uInt>(s.size());
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            inflate(&z, Z_FINISH);
            total += z.total_out;
            inflateEnd(&z);
        }
        benchmark::DoNotOptimize(total);
    }
    set_rate(state);
}
BENCHMARK(BM_ZlibInflateSlices)->Unit(benchmark::kMillisecond);

}  // namespace
