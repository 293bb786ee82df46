// The ExternalDocuments tables of a large site: thousands of links into another document
// registered as targets, numbered, then found again as the links are resolved.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/externals.hpp"

namespace {

namespace ext = quorbel::css::externals;

void BM_ExternalTablesRegisterAndNumber(benchmark::State& state) {
    std::vector<std::string> pages;
    std::vector<std::string> anchors;
    for (int i = 0; i < 20000; ++i) {
        pages.push_back("Docs/Chapter-" + std::to_string(i % 500) + ".html");
        anchors.push_back(i % 3 == 0 ? std::string() : "section-" + std::to_string(i % 37));
    }
    auto view = [](const std::string& s) {
        return quorbel_format::ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    for (auto _ : state) {
        ext::State tables;
        ext::push_spec(tables, view(pages[0]), view(pages[1]), {}, 0);
        for (std::size_t i = 0; i < pages.size(); ++i) (void)ext::add_target(tables, 0, view(pages[i]), view(anchors[i]));
        (void)ext::number_targets(tables, 0);
        std::size_t found = 0;
        for (std::size_t i = 0; i < pages.size(); ++i) found += ext::find_target(tables, 0, view(pages[i]), view(anchors[i])).has_value();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ExternalTablesRegisterAndNumber)->Unit(benchmark::kMillisecond);

}  // namespace
