// The text page writer of the css engine: about 8 MB of a text file (words, runs of blanks, CR
// LF and LF line ends, blank lines and tabs) written as one text page, from bytes (the 8-bit
// road) and from 16-bit units (the road of a UTF-8 or UTF-16 file), at windows-1252 and UTF-8.
// The floor appends the same text through the builder's encoder alone.

#include <benchmark/benchmark.h>

#include <string>

#include "conv/converter.hpp"
#include "conv/plain.hpp"
#include "css/builder.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;

constexpr std::size_t FILE_BYTES = 8'000'000;

const std::string& file_text() {
    static const std::string text = [] {
        const char* lines[] = {"The garden of stone  and light,\n", "\tcafe creme and   brulee\r\n",
                               "windows and doors, kitchen\n\n", "  naive resume\t(c) 2004 and more words\n"};
        std::string out;
        out.reserve(FILE_BYTES + 64);
        for (std::size_t i = 0; out.size() < FILE_BYTES; ++i) out += lines[i % 4];
        return out;
    }();
    return text;
}

const std::u16string& file_units() {
    static const std::u16string units = [] {
        const std::string& text = file_text();
        return std::u16string(text.begin(), text.end());
    }();
    return units;
}

// Argument: 0 bytes at windows-1252, 1 units at UTF-8.
void BM_TextPage(benchmark::State& state) {
    const bool wide = state.range(0) == 1;
    quorbel::conv::Converter converter(quorbel::ListOptions::defaults());
    converter.builder.document_charset = wide ? b::MIB_UTF8 : b::MIB_WINDOWS_1252;
    std::size_t written = 0;
    for (auto _ : state) {
        converter.builder.text.clear();
        const auto done = wide ? quorbel::conv::plain::write_text(converter, std::u16string_view(file_units()))
                               : quorbel::conv::plain::write_text(converter, qf::as_bytes(file_text()));
        if (!done) {
            state.SkipWithError("refused");
            return;
        }
        written = converter.builder.text.size();
        benchmark::DoNotOptimize(converter.builder.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_text().size()));
    state.counters["written_MB"] = static_cast<double>(written) / 1e6;
}
BENCHMARK(BM_TextPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor: the same text encoded and appended in one piece, nothing else.
void BM_TextPageFloor(benchmark::State& state) {
    const bool wide = state.range(0) == 1;
    qf::Bytes out;
    for (auto _ : state) {
        out.clear();
        const bool done = wide ? b::append_units(out, b::MIB_UTF8, file_units())
                               : b::append_page_bytes(out, b::MIB_WINDOWS_1252, qf::as_bytes(file_text()));
        if (!done) {
            state.SkipWithError("no result");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file_text().size()));
}
BENCHMARK(BM_TextPageFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
