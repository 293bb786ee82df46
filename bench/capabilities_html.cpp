// The html topic of `capabilities` built from nothing (the element outcomes, the encoding pages
// and every attribute of every element probed again, a fresh cache each time), against the
// yardstick of as many page reads (`dom::parse_observed`) and conversions (`convert_page`, one
// `convert_observed` each) of one probe page as the topic makes: the tables, the tree walks and
// the topic's rows should add little to the engine's own work.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "capabilities/probe.hpp"
#include "dom/dom.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace probe = quorbel::capabilities::probe;
namespace qf = quorbel_format;

// The css engine, counting its reads and conversions.
class CountingEngine final : public probe::Engine {
public:
    mutable std::size_t reads = 0;
    mutable std::size_t conversions = 0;

    [[nodiscard]] qf::ConvResult<quorbel::dom::Builder> read(qf::ByteView page) const override {
        ++reads;
        return probe::css_engine().read(page);
    }
    [[nodiscard]] probe::ProbeConversion convert(qf::ByteView page) const override {
        ++conversions;
        return probe::css_engine().convert(page);
    }
};

quorbel::capabilities::Html build_topic(const probe::Engine& engine) {
    const probe::ElementOutcomeTable outcomes = probe::element_outcomes(engine);
    const probe::EncodingRows encodings = probe::encoding_rows(engine);
    probe::AttributeCache cache = probe::attribute_cache_new();
    return probe::html_topic(outcomes, encodings, cache, engine);
}

// The calls one build of the topic makes.
const CountingEngine& counted() {
    static CountingEngine engine;
    static const bool built = [] {
        (void)build_topic(engine);
        return true;
    }();
    (void)built;
    return engine;
}

void BM_HtmlTopic(benchmark::State& state) {
    for (auto _ : state) {
        const auto html = build_topic(probe::css_engine());
        benchmark::DoNotOptimize(html.elements.data());
    }
    state.counters["reads"] = static_cast<double>(counted().reads);
    state.counters["conversions"] = static_cast<double>(counted().conversions);
}
BENCHMARK(BM_HtmlTopic)->Unit(benchmark::kMillisecond);

// The yardstick: the same number of reads and conversions of one probe page.
void BM_HtmlTopicEngineCalls(benchmark::State& state) {
    const std::string page = probe::probe_page(3, "<b>witness</b>");
    const qf::ByteView bytes = qf::as_bytes(page);
    const std::size_t reads = counted().reads;
    const std::size_t conversions = counted().conversions;
    for (auto _ : state) {
        for (std::size_t i = 0; i < reads; ++i) {
            auto tree = quorbel::dom::parse_observed(bytes, nullptr);
            if (!tree) throw std::runtime_error("the probe page was refused");
            benchmark::DoNotOptimize(tree->nodes.data());
        }
        for (std::size_t i = 0; i < conversions; ++i) {
            const auto converted = probe::convert_page(bytes);
            benchmark::DoNotOptimize(converted.index());
        }
    }
    state.counters["reads"] = static_cast<double>(reads);
    state.counters["conversions"] = static_cast<double>(conversions);
}
BENCHMARK(BM_HtmlTopicEngineCalls)->Unit(benchmark::kMillisecond);

}  // namespace
