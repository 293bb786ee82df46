// Link patterns of the RE: kind against the addresses of a crawled site, as the link filter
// runs them: every pattern of an Exclude list against each address, from one cache.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "css/pcre.hpp"

namespace {

namespace pcre = quorbel::css::pcre;
using quorbel_format::as_bytes;

std::vector<std::string> site_addresses() {
    const std::vector<std::string_view> folders = {"", "docs/", "drafts/", "images/", "blog/2009/", "Archive/Old/"};
    const std::vector<std::string_view> names = {"index.htm", "page", "Photo", "chapter-", "notes_"};
    const std::vector<std::string_view> ends = {".htm", ".html", ".gif", ".JPG", ".htm#top", "?lang=fr"};
    std::vector<std::string> out;
    for (int i = 0; i < 1000; ++i) {
        std::string a = i % 7 == 0 ? "http://www.example.org/" : "file:///home/user/site/";
        a += folders[static_cast<std::size_t>(i) % folders.size()];
        a += names[static_cast<std::size_t>(i / 3) % names.size()];
        a += std::to_string(i);
        a += ends[static_cast<std::size_t>(i / 5) % ends.size()];
        out.push_back(std::move(a));
    }
    return out;
}

struct Pattern {
    std::string_view text;
    bool c;
    bool o;
};

void BM_ExecCachedExcludeList(benchmark::State& state) {
    const auto addresses = site_addresses();
    const std::vector<Pattern> patterns = {
        {"/drafts?/.*", false, false}, {".*.gif", false, false}, {"/Archive/old/i", true, true},
        {"docs?/.*.html", false, false}, {"/blog/20..", true, false}, {"printable", false, false},
    };
    pcre::PatternCache cache;
    std::size_t matches = 0;
    for (auto _ : state) {
        for (const auto& address : addresses) {
            for (const auto& p : patterns) {
                if (pcre::exec_cached(cache, as_bytes(p.text), p.c, p.o, as_bytes(address)) == pcre::Answer::Match) {
                    ++matches;
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(matches);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(addresses.size()));
}
BENCHMARK(BM_ExecCachedExcludeList);

// An expression of several ".*" against an address where every start fails late: the
// stored failed states keep it near one pass per item.
void BM_ExecCachedStars(benchmark::State& state) {
    const std::string address = std::string(static_cast<std::size_t>(state.range(0)), 'a') + "x\ny";
    pcre::PatternCache cache;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pcre::exec_cached(cache, as_bytes("a.*.*.*.*xy"), false, false, as_bytes(address)));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(address.size()));
}
BENCHMARK(BM_ExecCachedStars)->Arg(100)->Arg(2000);

}  // namespace
