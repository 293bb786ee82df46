// The name records of a large site: exported names of thousands of pages, and the external
// targets of thousands of links, written and read back; and the cache of other documents
// entering thousands of paths.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "quorbel_format/names.hpp"
#include "quorbel_format/read/names.hpp"
#include "quorbel_format/read/other_documents.hpp"

namespace {

namespace names = quorbel_format::names;

std::string numbered(std::string_view prefix, int n) {
    std::string out(prefix);
    out += std::to_string(n);
    return out;
}

std::vector<names::ExportedPage> site_pages() {
    std::vector<names::ExportedPage> pages;
    for (int i = 0; i < 3000; ++i) {
        // The pages are spread over 40 folders: page 45 becomes docs/section-5/Page 45.html.
        names::ExportedPage page{numbered("docs/section-", i % 40) + numbered("/Page ", i) + ".html",
                                 static_cast<std::uint32_t>(i), {}};
        // Anchor names differ within a page but recur across pages: page 45 has anchor-45,
        // anchor-76, anchor-107, anchor-138 and anchor-169, and page 76 has anchor-76 too. The
        // 3,000 pages hold 15,000 anchors in all.
        for (int a = 0; a < 5; ++a) page.anchors.push_back({numbered("anchor-", a * 31 + i), static_cast<std::uint32_t>(a)});
        pages.push_back(std::move(page));
    }
    return pages;
}

// site_links refers to these by position, i % 3, so its divisor must follow the length of this
// list.
const std::vector<std::string> DOCUMENTS = {"manual.pdb", "reference.pdb", "faq.pdb"};

std::vector<names::ExternalKey> site_links() {
    std::vector<names::ExternalKey> keys;
    // 500, 17 and 3 share no factor, so a combination of page, anchor and document would first
    // repeat after 25,500 links; all 10,000 keys are therefore distinct, though each part recurs
    // often. Link 0 is chapter0.html, p0, document 0; link 500 is chapter0.html again, but p7 and
    // document 2.
    for (int i = 0; i < 10000; ++i) {
        names::DocumentRef doc{names::DocumentRef::Index{static_cast<std::uint64_t>(i % 3)}};
        keys.push_back({numbered("chapter", i % 500) + ".html", numbered("p", i % 17), doc});
    }
    return keys;
}

void BM_ExportedNames(benchmark::State& state) {
    // Made before the loop, so that only the writing is timed, along with freeing each result at
    // the end of its iteration.
    const auto pages = site_pages();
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
    const auto keys = site_links();
    std::size_t records = 0;
    for (auto _ : state) {
        auto out = names::build_tables(DOCUMENTS, keys, 1);
        // Kept from the last iteration for the counter; the input does not change between
        // iterations.
        records = out.records.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_ExternalTargets)->Unit(benchmark::kMillisecond);

// Reading back: each record's chunks decoded and its names parsed.
void BM_ReadExportedNames(benchmark::State& state) {
    const auto records = names::write_records(site_pages(), 1);
    std::size_t bytes = 0;
    // Throughput is measured in bytes of the written records, not in the length of the names they
    // hold.
    for (const auto& r : records) bytes += r.size();
    for (auto _ : state) {
        for (const auto& r : records) {
            auto read = quorbel_format::reader::exported_names(r);
            benchmark::DoNotOptimize(read);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadExportedNames)->Unit(benchmark::kMillisecond);

void BM_ReadLinkRecords(benchmark::State& state) {
    // `records` is a value of its own, not a reference into the result of build_tables, so it
    // stays valid through the loop.
    const auto records = names::build_tables(DOCUMENTS, site_links(), 1).records;
    std::size_t bytes = 0;
    for (const auto& r : records) bytes += r.size();
    for (auto _ : state) {
        for (const auto& r : records) {
            auto read = quorbel_format::parse_link_record(r);
            benchmark::DoNotOptimize(read);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadLinkRecords)->Unit(benchmark::kMillisecond);

// Entering `n` distinct paths into the cache of other documents: the cost of an entry must
// not grow with the paths entered before it.
void BM_OtherDocumentCache(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    // The paths are formatted in advance, which keeps string building out of the time per entry.
    std::vector<std::filesystem::path> paths;
    paths.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) paths.emplace_back(numbered("out/site/part", i) + ".pdb");
    for (auto _ : state) {
        // A new cache for each iteration: with one kept across them, every path would already have
        // been entered from the second iteration on. Its construction and destruction are part of
        // the time.
        quorbel_format::OtherDocumentCache cache;
        for (const auto& p : paths) (void)cache.enter(p, {quorbel_format::ExternalNames::NoNames{}});
        benchmark::DoNotOptimize(cache.order().size());
    }
    // Items are paths entered, so the two sizes should show about the same rate. If each entry
    // scanned the earlier ones, four times the paths would take about sixteen times as long, and
    // the rate would drop to a quarter.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_OtherDocumentCache)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace
