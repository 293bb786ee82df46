// The CSS parser over about 1 MB of style sheet and over a typical style attribute, against
// the floor of a loop that only reads the same characters one at a time (with the line and
// column count every reader keeps).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "css/syntax/parser.hpp"
#include "css_sheet_text.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

using NullSink = quorbel::css::IgnoringSink;  // a receiver that does nothing

constexpr std::string_view STYLE_ATTRIBUTE =
    "color: #336699; font-weight: bold; margin: 0 auto 1.5em; border: 1px solid rgb(200, 200, 200); "
    "font-family: Verdana, \"Lucida Grande\", sans-serif";

void BM_CssParseSheet(benchmark::State& state) {
    const std::string text = quorbel::bench::sheet_text(1u << 20);
    NullSink sink;
    for (auto _ : state) {
        quorbel::css::Parser parser(quorbel_format::as_bytes(text), sink);
        parser.open();
        benchmark::DoNotOptimize(parser.token().kind);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CssParseSheet);

void BM_CssDeclarations(benchmark::State& state) {
    NullSink sink;
    for (auto _ : state) {
        quorbel::css::Parser parser(quorbel_format::as_bytes(STYLE_ATTRIBUTE), sink);
        benchmark::DoNotOptimize(parser.declarations());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(STYLE_ATTRIBUTE.size()));
}
BENCHMARK(BM_CssDeclarations);

// The floor: every character read once, with its line and column.
void BM_CssReadFloor(benchmark::State& state) {
    const std::string text = quorbel::bench::sheet_text(1u << 20);
    for (auto _ : state) {
        std::uint32_t line = 1;
        std::uint32_t column = 0;
        std::uint32_t previous = 0;
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (previous == '\n' || (previous == '\r' && c != '\n')) {
                ++line;
                column = 1;
            } else {
                ++column;
            }
            previous = c;
            benchmark::DoNotOptimize(column);
        }
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_CssReadFloor);

}  // namespace
