// The lists crawl writes: a list of 5,000 and of 10,000 documents rewritten with a page list of
// ten pages per document (the splices made and applied in one pass), beside copying the list
// text once (the floor); and a new list of 50,000 and 100,000 paths, some of them with
// characters over U+007F, beside the bytes of the paths copied. The two sizes show both stay
// linear in the list. Then the link check of crawl over a generated site of 500 and 1,000
// linked pages beside reading the same pages and taking their link values (the floor).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "crawl/check.hpp"
#include "crawl/follow.hpp"
#include "crawl/links.hpp"
#include "ixl/list.hpp"
#include "ixl/splice.hpp"
#include "ixl/write.hpp"
#include "linked_site.hpp"
#include "quorbel_format/bytes.hpp"
#include "side_by_side.hpp"

namespace {

namespace ixl = quorbel::ixl;

// Builds its input in memory or takes a generated site, then times each crawl operation next to a
// cheaper loop over the same data, so the gap between the two is the cost of the operation itself.
// list_of makes the list text for one pair, pages_of the page lists that go with it, and paths_of
// the input of the new-list pair. All input is ready before the timing loop starts and stays out
// of the figures. The two link benchmarks walk the same linked_site pages and must pass
// record_rate the same group name to be set side by side.
std::string list_of(std::size_t documents) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vErazODocumentList>\n";
    for (std::size_t i = 0; i < documents; ++i) {
        const std::string n = std::to_string(i);
        s += "  <vErazODocument>\n"
             "    <Source>\n"
             "      <Sources>\n"
             "        <Path>site/part" + n + "/index.html</Path>\n"
             "      </Sources>\n"
             "    </Source>\n"
             "    <Destination><Title>Part " + n + "</Title></Destination>\n"
             "    <LinkOptions><MaximumDepth value=\"3\"/></LinkOptions>\n"
             "  </vErazODocument>\n";
    }
    s += "</vErazODocumentList>\n";
    return s;
}

// Entry i holds the pages of document i of list_of, so both must be called with the same count.
// Document 2 gets /home/site/part2/page0.html to page9.html; 5,000 documents make 50,000 paths.
std::vector<std::vector<std::string>> pages_of(std::size_t documents) {
    std::vector<std::vector<std::string>> pages(documents);
    for (std::size_t i = 0; i < documents; ++i)
        for (int p = 0; p < 10; ++p)
            pages[i].push_back("/home/site/part" + std::to_string(i) + "/page" + std::to_string(p) + ".html");
    return pages;
}

void BM_CrawlListText(benchmark::State& state) {
    const auto documents = static_cast<std::size_t>(state.range(0));
    auto list = ixl::read_list_bytes(quorbel_format::as_bytes(list_of(documents)), "site.ixl");
    // Without a parsed list there is nothing to dereference in the loop, so a refusal ends the run
    // here.
    if (!list) throw std::runtime_error(list.error());
    const auto pages = pages_of(documents);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = ixl::crawl_list_text(*list, pages);
        // The rate counts the bytes of the text written, while BM_ListTextCopied counts those of
        // the list it copies; compare the times, not only the rates.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_ListTextCopied(benchmark::State& state) {
    const std::string text = list_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

std::vector<std::string> paths_of(std::size_t count) {
    std::vector<std::string> paths;
    paths.reserve(count);
    // Every seventh path, from 0 on, has a two-byte UTF-8 letter and an ampersand, which XML text
    // cannot hold bare: path 7 lies in "/home/site/7/Café & co/", path 8 in "/home/site/8/pages/".
    // The space after \xA9 also ends the hex escape; a hex digit there would be read as part of
    // it.
    for (std::size_t i = 0; i < count; ++i)
        paths.push_back("/home/site/" + std::to_string(i % 100) + (i % 7 == 0 ? "/Caf\xC3\xA9 & co/" : "/pages/") +
                        std::to_string(i) + ".html");
    return paths;
}

void BM_NewList(benchmark::State& state) {
    const auto paths = paths_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::string text = ixl::new_list("Site", paths, "/home/out/", {"RE::https?://.*"}, {});
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

void BM_PathsCopied(benchmark::State& state) {
    const auto paths = paths_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // Starts empty without a reserve, so the string's regrowth is part of this floor.
        std::string all;
        for (const std::string& path : paths) all += path;
        benchmark::DoNotOptimize(all.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

void BM_CheckCrawlLinks(benchmark::State& state) {
    const bench::LinkedSite& site = bench::linked_site(static_cast<int>(state.range(0)));
    const quorbel::crawl::FollowSettings settings;
    std::size_t events = 0;
    // Counts by reference and is never reset between passes, so a single event in any pass fails
    // the run below.
    const quorbel::crawl::EventTarget target = [&events](const quorbel::lint::RunEvent&) { ++events; };
    const double speed = bench::timed_loop(
        state, site.bytes, [&] { quorbel::crawl::check_crawl_links(site.paths, settings, false, target); });
    if (events != 0) state.SkipWithError("the generated site has broken links");
    bench::record_rate("Crawl link check of " + std::to_string(state.range(0)) + " linked pages",
                       "crawl::check_crawl_links", speed, true);
}

void BM_ReadPagesAndLinks(benchmark::State& state) {
    const bench::LinkedSite& site = bench::linked_site(static_cast<int>(state.range(0)));
    const double speed = bench::timed_loop(state, site.bytes, [&] {
        std::size_t links = 0;
        for (const std::string& path : site.paths) {
            const auto text = quorbel::crawl::read_page_text(path);
            // A page that cannot be read adds no links and raises no error.
            if (text) links += quorbel::crawl::page_links(*text).size();
        }
        benchmark::DoNotOptimize(links);
    });
    bench::record_rate("Crawl link check of " + std::to_string(state.range(0)) + " linked pages",
                       "pages read and their links taken (floor)", speed);
}

}  // namespace

// Each Arg reaches its function as state.range(0): pages here, documents or paths below. The
// second is twice the first, so linear work takes about twice the time. The link pair reads files,
// hence wall-clock time, which also counts waiting.
BENCHMARK(BM_CheckCrawlLinks)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPagesAndLinks)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrawlListText)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListTextCopied)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewList)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathsCopied)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
