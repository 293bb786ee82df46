// The name records of a large site: exported names of thousands of pages, and the external
// targets of thousands of links.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorbel_format/names.hpp"

namespace {

namespace names = quorbel_format::names;

std::string numbered(std::string_view prefix, int n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

void BM_ExportedNames(benchmark::State& state) {
    std::vector<names::ExportedPage> pages;
    for (int i = 0; i < 3000; ++i) {
        names::ExportedPage page{numbered("docs/section-", i % 40) + numbered("/Page ", i) + ".html",
                                 static_cast<std::uint32_t>(i), {}};
        for (int a = 0; a < 5; ++a) page.anchors.push_back({numbered("anchor-", a * 31 + i), static_cast<std::uint32_t>(a)});
        pages.push_back(std::move(page));
    }
    std::size_t records = 0;
    for (auto _ : state) {
        auto out = names::write_records(pages, 1);
        records = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ExportedNames)->Unit(benchmark::kMillisecond);

void BM_ExternalTargets(benchmark::State& state) {
    const std::vector<std::string> documents = {"manual.pdb", "reference.pdb", "faq.pdb"};
    std::vector<names::ExternalKey> keys;
    for (int i = 0; i < 10000; ++i) {
        names::DocumentRef doc{names::DocumentRef::Index{static_cast<std::uint64_t>(i % 3)}};
        keys.push_back({numbered("chapter", i % 500) + ".html", numbered("p", i % 17), doc});
    }
    std::size_t records = 0;
    for (auto _ : state) {
        auto out = names::build_tables(documents, keys, 1);
        records = out.records.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ExternalTargets)->Unit(benchmark::kMillisecond);

}  // namespace
