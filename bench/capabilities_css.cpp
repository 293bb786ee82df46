// The css topic of capabilities beside its yardsticks. The topic judges about 33,400 sheets of a
// few bytes, most of them a property with a value its analyser refuses: building it should cost
// little more than 33,400 judgements of such a short sheet, or than judging again the very
// sheets it judged (the tables walked and the rows filled add little).

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capabilities/css_topic.hpp"
#include "lint/css_checker.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace qf = quorbel_format;

constexpr std::size_t TOPIC_JUDGEMENTS = 33'400;

void BM_CapabilitiesCssTopic(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(quorbel::capabilities::css_topic());
}
BENCHMARK(BM_CapabilitiesCssTopic)->Unit(benchmark::kMillisecond);

// As many judgements as the topic makes at most, of one short sheet whose value is refused.
void BM_CapabilitiesCssShortSheets(benchmark::State& state) {
    constexpr std::string_view SHEET = "p{color:above}";
    for (auto _ : state)
        for (std::size_t i = 0; i < TOPIC_JUDGEMENTS; ++i)
            benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(SHEET), false));
}
BENCHMARK(BM_CapabilitiesCssShortSheets)->Unit(benchmark::kMillisecond);

// The sheets the topic judges, judged again without the topic around them.
void BM_CapabilitiesCssSameSheets(benchmark::State& state) {
    std::vector<std::pair<std::string, bool>> sheets;
    const quorbel::capabilities::CssJudge recording = [&sheets](qf::ByteView text, bool declarations) {
        sheets.emplace_back(std::string(reinterpret_cast<const char*>(text.data()), text.size()), declarations);
        return quorbel::lint::judge_css(text, declarations);
    };
    benchmark::DoNotOptimize(quorbel::capabilities::css_topic(recording));
    for (auto _ : state)
        for (const auto& [text, declarations] : sheets)
            benchmark::DoNotOptimize(quorbel::lint::judge_css(qf::as_bytes(text), declarations));
    state.counters["sheets"] = static_cast<double>(sheets.size());
}
BENCHMARK(BM_CapabilitiesCssSameSheets)->Unit(benchmark::kMillisecond);

}  // namespace
