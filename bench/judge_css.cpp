// The CSS checker: a typical style attribute, and a 50 KB sheet beside the conversion's own
// read of the same bytes (RuleEngine::parse_sheet, the floor); a fresh engine per call in
// both. Sheets of escaped strings that the token search never finds, at two sizes, show that
// the search stays linear.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "css/engine.hpp"
#include "css_sheet_text.hpp"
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

}  // namespace
