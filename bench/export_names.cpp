// The exported names of a large document: 20,000 pages in 200 folders with 10 anchors each,
// made into the export table and its 04 0F records. The floor is a plain stable sort of the
// same (key, name) pairs: building the table must stay within a few times of it (linear-
// logarithmic), never grow with the square of the pages.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "conv/export_names.hpp"
#include "conv/out/exports.hpp"
#include "css/builder.hpp"
#include "quorbel_format/names.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;
namespace out = quorbel::conv::out;

constexpr int PAGES = 20000;
constexpr int ANCHORS_PER_PAGE = 10;

std::string address_of(int p) {
    return "file:///C:/Site/Folder-" + std::to_string(p % 200) + "/Page-" + std::to_string(p) + ".htm";
}

b::DocumentBuilder site() {
    b::DocumentBuilder builder;
    for (int p = 0; p < PAGES; ++p) {
        const std::string address = address_of(p);
        (void)builder.intern_target(qf::as_bytes(address), b::TargetEntry{0, 0, b::NONE, 0, b::NONE, 0, 0});
        if (builder.begin_page(qf::as_bytes(address), 2252) != 0) break;
        for (int a = 0; a < ANCHORS_PER_PAGE; ++a) {
            builder.text.push_back('x');
            (void)builder.add_anchor(qf::as_bytes("section-" + std::to_string(a * 7919 + p)));
        }
        builder.end_page();
    }
    return builder;
}

void BM_ExportTable(benchmark::State& state) {
    const b::DocumentBuilder builder = site();
    std::size_t pages = 0;
    for (auto _ : state) {
        auto table = out::export_table(builder);
        pages = table ? table->pages.size() : 0;
        benchmark::DoNotOptimize(table);
    }
    state.counters["pages"] = static_cast<double>(pages);
}
BENCHMARK(BM_ExportTable)->Unit(benchmark::kMillisecond);

void BM_ExportRecords(benchmark::State& state) {
    const auto table = out::export_table(site());
    std::size_t records = 0;
    for (auto _ : state) {
        auto written = quorbel::conv::export_names::write_records(*table);
        records = written ? written->size() : 0;
        benchmark::DoNotOptimize(written);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ExportRecords)->Unit(benchmark::kMillisecond);

// The floor: the same pages and anchors as (key, name) pairs, stable-sorted by key and bytes.
void BM_ExportSortFloor(benchmark::State& state) {
    std::vector<std::pair<std::uint16_t, std::string>> pairs;
    for (int p = 0; p < PAGES; ++p) {
        std::string name = "Folder-" + std::to_string(p % 200) + "/Page-" + std::to_string(p) + ".htm";
        pairs.emplace_back(qf::names::name_key(qf::as_bytes(name)), std::move(name));
        for (int a = 0; a < ANCHORS_PER_PAGE; ++a) {
            std::string anchor = "section-" + std::to_string(a * 7919 + p);
            pairs.emplace_back(qf::names::name_key(qf::as_bytes(anchor)), std::move(anchor));
        }
    }
    for (auto _ : state) {
        auto sorted = pairs;
        std::stable_sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_ExportSortFloor)->Unit(benchmark::kMillisecond);

}  // namespace
