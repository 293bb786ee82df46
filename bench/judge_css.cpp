// The CSS checker: a typical style attribute, and a 50 KB sheet beside the conversion's own
// read of the same bytes (RuleEngine::parse_sheet, the floor); a fresh engine per call in
// both. Sheets of escaped strings that the token search never finds, at two sizes, show that
// the search stays linear.
//
// The memory of the checker: sheets of 100,000 and 400,000 rules of one class each, judged
// whole; the most the heap held while a sheet was judged, per byte of the sheet, beside the
// conversion's read of the same sheet (which keeps its rules for the cascade). Both sizes give
// the same figures when the memory grows with the sheet and no faster.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "css/engine.hpp"
#include "css_sheet_text.hpp"
#include "heap_count.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace qf = quorbel_format;

constexpr std::string_view STYLE_ATTRIBUTE = "color: #336699; margin: 0 auto; font-weight: bold";

void BM_JudgeCssStyleAttribute(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(STYLE_ATTRIBUTE), true));
}
BENCHMARK(BM_JudgeCssStyleAttribute);

void BM_JudgeCssSheet(benchmark::State& state) {
    const std::string text = quorbel::bench::sheet_text(50'000);
    for (auto _ : state) benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(text), false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JudgeCssSheet);

// The floor: the conversion's read of the same sheet.
void BM_ParseSheetFloor(benchmark::State& state) {
    const std::string text = quorbel::bench::sheet_text(50'000);
    for (auto _ : state) {
        quorbel::css::RuleEngine engine;
        const std::uint32_t sheet = engine.add_sheet("page.css", false);
        benchmark::DoNotOptimize(engine.parse_sheet(sheet, qf::as_bytes(text)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSheetFloor);

// One declaration listing escaped strings, a second with distinct escaped names: no token of
// them is where its text stands.
void BM_JudgeCssEscapedStrings(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::string text = "p { font-family: ";
    while (text.size() < size / 2) text += "\"\\41\", ";
    text += "x; }\nq { content: ";
    for (unsigned n = 0; text.size() < size; ++n) text += "\"\\" + std::to_string(41 + n % 40) + "\\" + std::to_string(n) + "\" ";
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(text), false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JudgeCssEscapedStrings)->Arg(50'000)->Arg(100'000);

// A long comment, then declarations whose escaped property names are found nowhere: each is
// placed at the cursor before the comment, and each value refused is looked for from there.
void BM_JudgeCssUnplacedValues(benchmark::State& state) {
    const auto declarations = static_cast<std::size_t>(state.range(0));
    std::string text = "/*" + std::string(declarations * 50, 'x') + "*/\\70 {";
    for (std::size_t i = 0; i < declarations; ++i) text += "\\63olor:" + std::to_string(i) + "px;";
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(text), false));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JudgeCssUnplacedValues)->Arg(4'000)->Arg(8'000);

std::string class_rules(std::int64_t rules) {
    std::string text;
    for (std::int64_t i = 0; i < rules; ++i) text += "p.c" + std::to_string(i) + " { color: red; margin: 1px 2px }\n";
    return text;
}

// Shape 0: the checker; shape 1: the conversion's read.
void BM_JudgeCssMemory(benchmark::State& state) {
    const bool conversion = state.range(0) == 1;
    const std::string text = class_rules(state.range(1));
    state.SetLabel(conversion ? "conversion's read" : "checker");
    std::size_t peak = 0;
    for (auto _ : state) {
        const std::size_t before = ::bench::heap_in_use();
        ::bench::reset_heap_peak();
        if (conversion) {
            quorbel::css::RuleEngine engine;
            const std::uint32_t sheet = engine.add_sheet("page.css", false);
            benchmark::DoNotOptimize(engine.parse_sheet(sheet, qf::as_bytes(text)));
        } else {
            benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(text), false));
        }
        peak = ::bench::heap_peak() - before;
    }
    state.counters["peak_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(text.size());
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JudgeCssMemory)
    ->ArgsProduct({{0, 1}, {100'000, 400'000}})
    ->ArgNames({"read", "rules"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
