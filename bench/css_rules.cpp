// The rule compiler: html40.css and a page sheet of about 300 KB compiled by a fresh style
// engine (parse, rules, analysers and declaration records), beside html40.css alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "css_sheet_text.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace css = quorbel::css;

// Times how long a new rule engine takes to compile html40.css, alone and followed by a generated
// page sheet. compile_html40 is the shared first step, so the difference between the two times is
// the cost of the page sheet. Each sheet is registered with add_sheet first, and the number it
// returns goes to parse_sheet with the text.
void compile_html40(css::RuleEngine& engine) {
    const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
    benchmark::DoNotOptimize(engine.parse_sheet(html40, quorbel_format::as_bytes(css::HTML40_CSS)));
}

void BM_CompileHtml40(benchmark::State& state) {
    for (auto _ : state) {
        // Made anew inside the loop so that no pass starts with the sheets of the one before; its
        // set-up and destruction are timed too.
        css::RuleEngine engine;
        compile_html40(engine);
        benchmark::DoNotOptimize(engine.store.rules.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(css::HTML40_CSS.size()));
}
BENCHMARK(BM_CompileHtml40);

void BM_CompileHtml40AndPageSheet(benchmark::State& state) {
    const std::string text = quorbel::bench::sheet_text(300u << 10);
    for (auto _ : state) {
        css::RuleEngine engine;
        compile_html40(engine);
        const std::uint32_t page = engine.add_sheet("file:///site/style.css", false);
        benchmark::DoNotOptimize(engine.parse_sheet(page, quorbel_format::as_bytes(text)));
        benchmark::DoNotOptimize(engine.store.rules.size());
    }
    // Both sheets are parsed in each pass, so the bytes of both count.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size() + css::HTML40_CSS.size()));
}
BENCHMARK(BM_CompileHtml40AndPageSheet);

}  // namespace
