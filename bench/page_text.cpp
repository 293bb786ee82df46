// The page text of the css engine: about 8 MB of 8-bit page text (words, runs of blanks, line
// breaks and tabs) handed to conv::text::add_8bit_text in pieces of 512 bytes, as the page walk
// hands a text node, outside a `pre` (white space collapsed) and inside one (tabs expanded,
// line breaks kept), at windows-1252, with and without a text transform. The floor appends the
// same pieces through the builder's encoder alone.

#include <benchmark/benchmark.h>

#include <string>

#include "conv/converter.hpp"
#include "conv/text.hpp"
#include "css/builder.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;

constexpr std::size_t TEXT_BYTES = 8'000'000;
constexpr std::size_t PIECE = 512;

const std::string& page_text() {
    static const std::string text = [] {
        const char* lines[] = {"The garden of stone  and light,\n", "\tcaf\xE9 cr\xE8me and   br\xFBl\xE9\x65\r\n",
                               "windows and doors, kitchen\n\n", "  na\xEFve r\xE9sum\xE9\t\xA9 2004 and more words\n"};
        std::string out;
        out.reserve(TEXT_BYTES + 64);
        for (std::size_t i = 0; out.size() < TEXT_BYTES; ++i) out += lines[i % 4];
        return out;
    }();
    return text;
}

// Argument: 0 outside a pre, 1 inside one; 2 outside, capitalized.
void BM_PageText8Bit(benchmark::State& state) {
    const std::string& text = page_text();
    quorbel::conv::Converter converter(quorbel::ListOptions::defaults());
    converter.builder.document_charset = b::MIB_WINDOWS_1252;
    std::size_t written = 0;
    for (auto _ : state) {
        converter.walk.start_page();
        converter.walk.pre_depth = state.range(0) == 1 ? 1 : 0;
        converter.walk.text_transform = state.range(0) == 2 ? 1 : 0;
        converter.builder.text.clear();
        for (std::size_t at = 0; at < text.size(); at += PIECE) {
            const auto piece = qf::as_bytes(std::string_view(text).substr(at, PIECE));
            if (!quorbel::conv::text::add_8bit_text(converter, converter.builder, piece)) {
                state.SkipWithError("refused");
                return;
            }
        }
        written = converter.builder.text.size();
        benchmark::DoNotOptimize(converter.builder.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["written_MB"] = static_cast<double>(written) / 1e6;
}
BENCHMARK(BM_PageText8Bit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The floor: the same pieces encoded and appended, nothing else.
void BM_PageText8BitFloor(benchmark::State& state) {
    const std::string& text = page_text();
    qf::Bytes out;
    for (auto _ : state) {
        out.clear();
        for (std::size_t at = 0; at < text.size(); at += PIECE) {
            if (!b::append_bytes(out, b::MIB_WINDOWS_1252, qf::as_bytes(std::string_view(text).substr(at, PIECE)))) {
                state.SkipWithError("no result");
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PageText8BitFloor)->Unit(benchmark::kMillisecond);

}  // namespace
