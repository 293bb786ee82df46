// The PalmDoc compressor over the 4096-byte records of about 4 MB of HTML-like text, with
// zlib at level 9 on the same records as a yardstick.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "quorbel_format/palmdoc.hpp"

namespace {

std::vector<std::uint8_t> html_like_text() {
    const std::string words[] = {"<p>",      "</p>\n",   "<a href=\"page",  ".html\">", "</a>", " the ",   " and ",
                                 "of ",      "content ", "<div class=\"x\">", "</div>",   "\n",   "caf\xE9 ", "Palm ",
                                 "document", " with ",   "<b>",             "</b>",     ", ",   ". ",      "Table"};
    std::vector<std::uint8_t> text;
    text.reserve(4 << 20);
    std::mt19937 rng(3);
    while (text.size() < (4u << 20)) {
        if (rng() % 8 == 0) {
            text.push_back(static_cast<std::uint8_t>('a' + rng() % 26));
        } else {
            const auto& w = words[rng() % std::size(words)];
            text.insert(text.end(), w.begin(), w.end());
        }
    }
    text.resize(4u << 20);
    return text;
}

void BM_PalmDocCompress(benchmark::State& state) {
    const auto text = html_like_text();
    const quorbel_format::ByteView all(text);
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += quorbel_format::palmdoc::RECORD_SIZE) {
            benchmark::DoNotOptimize(quorbel_format::palmdoc::compress(all.subspan(at, quorbel_format::palmdoc::RECORD_SIZE)));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PalmDocCompress)->Unit(benchmark::kMillisecond);

void BM_ZlibLevel9Records(benchmark::State& state) {
    const auto text = html_like_text();
    const std::size_t record = quorbel_format::palmdoc::RECORD_SIZE;
    std::vector<Bytef> out(compressBound(static_cast<uLong>(record)));
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += record) {
            uLongf size = static_cast<uLongf>(out.size());
            compress2(out.data(), &size, text.data() + at, static_cast<uLong>(record), 9);
            benchmark::DoNotOptimize(size);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ZlibLevel9Records)->Unit(benchmark::kMillisecond);

}  // namespace
