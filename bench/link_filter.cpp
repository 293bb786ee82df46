// The link filter with an Exclude list of WC: wildcards, as begin_link runs it on every new
// followed link: over the addresses of a crawled site, and over one hostile address (a long
// run of "a") with a pattern of many segments, beside a single memchr scan of that address.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "css/builder.hpp"

namespace {

namespace b = quorbel::css::builder;
using quorbel_format::as_bytes;

std::vector<std::string> site_addresses(std::size_t count) {
    const std::vector<std::string_view> folders = {"", "docs/", "drafts/", "images/", "blog/2009/", "Archive/Old/"};
    const std::vector<std::string_view> names = {"index", "page", "Photo", "chapter-", "notes_"};
    const std::vector<std::string_view> ends = {".htm", ".html", ".gif", ".JPG", ".htm#top", "?lang=fr"};
    std::vector<std::string> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string a = i % 7 == 0 ? "http://www.example.org/" : "file:///home/user/site/";
        a += folders[i % folders.size()];
        a += names[(i / 3) % names.size()];
        a += std::to_string(i);
        a += ends[(i / 5) % ends.size()];
        out.push_back(std::move(a));
    }
    return out;
}

void set_excludes(b::DocumentBuilder& builder, const std::vector<std::string_view>& patterns) {
    for (const auto p : patterns) builder.exclude_patterns.emplace_back(p.begin(), p.end());
}

void BM_FilterLinkWildcards(benchmark::State& state) {
    const auto addresses = site_addresses(100'000);
    b::DocumentBuilder builder;
    set_excludes(builder, {"WC::*.gif", "WC::*.jpg", "WC::*/drafts/*", "WC:C:*/Archive/*", "WC::*?lang=??",
                           "WC::*printable*"});
    std::size_t excluded = 0;
    for (auto _ : state) {
        for (const auto& address : addresses) {
            excluded += b::filter_code(builder.filter_link(as_bytes(address))) == b::FILTER_EXCLUDED ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(excluded);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(addresses.size()));
}
BENCHMARK(BM_FilterLinkWildcards)->Unit(benchmark::kMillisecond);

void BM_FilterLinkHostile(benchmark::State& state) {
    const std::string address(32000, 'a');
    b::DocumentBuilder builder;
    set_excludes(builder, {"WC::*a*a*a*a*a*b"});
    for (auto _ : state) benchmark::DoNotOptimize(builder.filter_link(as_bytes(address)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(address.size()));
}
BENCHMARK(BM_FilterLinkHostile);

// The floor for the case above: one scan of the same address for the byte that is missing.
void BM_MemchrScan(benchmark::State& state) {
    const std::string address(32000, 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(address.data(), 'b', address.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(address.size()));
}
BENCHMARK(BM_MemchrScan);

}  // namespace
