// The walk of a site (follow_links) over generated sites of 2,000 and 8,000 linked pages in a
// temporary folder, with two Exclude patterns, beside its floor: reading the same files and
// running the legacy tokenizer over each. The walk should stay within twice the floor and grow
// linearly from one size to the other (the bytes processed are those of the pages, so the rates
// compare).
//
// And the walk that a fix leaves a page out of: a page reached by 6,000 and 30,000 paths round
// two links of its folder to itself, walked without a pattern (the first run) and with the
// patterns the fix prints for that page and its other paths (the second run), which should cost
// about what the first did.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crawl/follow.hpp"
#include "crawl/page_patterns.hpp"
#include "files/lookup.hpp"
#include "html/tokenize.hpp"
#include "side_by_side.hpp"

namespace {

namespace crawl = quorbel::crawl;

std::string group(int count) {
    return "The walk of a site of " + std::to_string(count) +
           " linked pages (ratio: speed beside reading and tokenizing each page)";
}

// A site of linked pages in folders of 100, each page about 3 KB with a dozen links: to its two
// children of a binary tree (so that every page is at most 13 links deep), to the next page,
// its parent and its folder's first page (in its folder or another), to excluded images and
// print versions, to a text file, a fragment, a web address and itself in capitals. Written once per
// size and removed at the end of the process.
struct Site {
    std::filesystem::path folder;
    std::vector<std::string> pages;
    std::size_t bytes = 0;

    explicit Site(int count) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-follow-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        auto name = [](int i) { return "f" + std::to_string(i / 100) + "/p" + std::to_string(i) + ".htm"; };
        for (int i = 0; i < count; ++i) {
            std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n";
            for (int link : {2 * i + 1, 2 * i + 2, i + 1, i / 2, (i / 100) * 100}) {
                if (link >= count) continue;
                const bool same_folder = link / 100 == i / 100;
                page += "<p><a href=\"" + (same_folder ? "p" + std::to_string(link) + ".htm" : "../" + name(link)) +
                        "\">to " + std::to_string(link) + "</a></p>\n";
            }
            page += "<p><a href=\"p" + std::to_string(i) + "-print.htm\">print</a> <a href=\"img/p" +
                    std::to_string(i) + ".gif\">image</a> <a href=\"notes.txt\">notes</a> <a href=\"#top\">top</a> "
                    "<a href=\"http://example.com/x.htm\">web</a> <a href=\"P" + std::to_string(i) +
                    ".HTM#end\">self</a></p>\n";
            while (page.size() < 3000) {
                page += "<p>The garden of the <b>kitchen</b> and the stone window, light on the river.</p>\n";
            }
            page += "</body></html>\n";
            const std::filesystem::path path = folder / name(i);
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << page;
            pages.push_back(path.native());
            bytes += page.size();
        }
    }
    ~Site() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
};

const Site& site(int count) {
    static std::map<int, std::unique_ptr<Site>> sites;
    auto& s = sites[count];
    if (!s) s = std::make_unique<Site>(count);
    return *s;
}

void BM_FollowLinks(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Site& s = site(count);
    auto settings = crawl::follow_settings(99, {"*-print.htm", "WC::*.gif"}, {});
    if (!settings) {
        state.SkipWithError(settings.error().text.c_str());
        return;
    }
    const crawl::EventTarget none = [](const quorbel::lint::RunEvent&) {};
    std::size_t read = 0;
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        std::ostringstream out;
        const crawl::FollowResult result = crawl::follow_links({s.pages.front()}, *settings, false, none, out);
        read = result.pages.size();
        benchmark::DoNotOptimize(result);
    });
    if (read != s.pages.size()) state.SkipWithError("the walk did not reach every page");
    bench::record_rate(group(count), "follow_links", speed, true);
}

void BM_ReadAndTokenize(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Site& s = site(count);
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        std::size_t tokens = 0;
        for (const std::string& page : s.pages) {
            auto bytes = crawl::read_file(page, crawl::MAX_PAGE_BYTES);
            if (!bytes) continue;
            const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            tokens += quorbel::html::tokenize(text).size();
        }
        benchmark::DoNotOptimize(tokens);
    });
    bench::record_rate(group(count), "read + tokenize", speed);
}

// A start page linking a page of another folder and, count times, the page en/big.html by a
// path round the links x and y of en to itself (en/big.html, en/x/big.html, en/y/big.html,
// en/x/x/big.html, ...). Written once per count and removed at the end of the process.
struct LoopSite {
    std::filesystem::path folder;
    std::string start;
    std::size_t bytes = 0;

    explicit LoopSite(int count) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-loop-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        std::filesystem::create_directories(folder / "en");
        std::filesystem::create_directories(folder / "de");
        std::ofstream(folder / "en/big.html", std::ios::binary) << "<p>big</p>";
        std::ofstream(folder / "de/big.html", std::ios::binary) << "<p>other big</p>";
        std::filesystem::create_directory_symlink(".", folder / "en/x");
        std::filesystem::create_directory_symlink(".", folder / "en/y");
        std::vector<std::string> middles{""};
        for (std::size_t i = 0; middles.size() < static_cast<std::size_t>(count); ++i) {
            middles.push_back(middles[i] + "x/");
            middles.push_back(middles[i] + "y/");
        }
        middles.resize(static_cast<std::size_t>(count));
        std::string page = "<p><a href=\"de/big.html\">de</a></p>\n";
        for (const std::string& middle : middles) page += "<a href=\"en/" + middle + "big.html\">big</a>\n";
        start = (folder / "index.html").native();
        std::ofstream(start, std::ios::binary) << page;
        bytes = page.size();
    }
    ~LoopSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    LoopSite(const LoopSite&) = delete;
    LoopSite& operator=(const LoopSite&) = delete;
};

const LoopSite& loop_site(int count) {
    static std::map<int, std::unique_ptr<LoopSite>> sites;
    auto& s = sites[count];
    if (!s) s = std::make_unique<LoopSite>(count);
    return *s;
}

std::string loop_group(int count) {
    return "The walk to a page reached by " + std::to_string(count) +
           " paths (ratio: speed beside the walk without a pattern)";
}

void BM_LoopFirstRun(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const LoopSite& s = loop_site(count);
    auto settings = crawl::follow_settings(99, {}, {});
    const crawl::EventTarget none = [](const quorbel::lint::RunEvent&) {};
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        std::ostringstream out;
        const crawl::FollowResult result = crawl::follow_links({s.start}, *settings, true, none, out);
        benchmark::DoNotOptimize(result);
    });
    bench::record_rate(loop_group(count), "first run, no pattern", speed, true);
}

void BM_LoopSecondRun(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const LoopSite& s = loop_site(count);
    const crawl::EventTarget none = [](const quorbel::lint::RunEvent&) {};
    // The first run's walk gives the page and its other paths, as the fix names them.
    std::ostringstream ignored;
    const crawl::FollowResult first = crawl::follow_links({s.start}, *crawl::follow_settings(99, {}, {}), true, none,
                                                          ignored);
    const std::string& big = first.pages.at(2);
    crawl::PagePaths paths{big};
    paths.insert(paths.end(), first.other_paths.at(big).begin(), first.other_paths.at(big).end());
    const crawl::PageExclusion fix = crawl::exclusion_of({paths}, first.pages, "/");
    auto settings = crawl::follow_settings(99, fix.patterns, {});
    if (!settings || fix.patterns.size() != 1 || !fix.also.empty()) {
        state.SkipWithError("the fix is not one exact pattern");
        return;
    }
    std::size_t read = 0;
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        std::ostringstream out;
        const crawl::FollowResult result = crawl::follow_links({s.start}, *settings, true, none, out);
        read = result.pages.size();
        benchmark::DoNotOptimize(result);
    });
    if (read != 2) state.SkipWithError("the page was not left out");
    bench::record_rate(loop_group(count), "second run, the fix's pattern", speed);
    bench::record_note(loop_group(count), "pattern", std::to_string(fix.patterns.front().size()) + " bytes");
}

}  // namespace

BENCHMARK(BM_LoopFirstRun)->Arg(6000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoopSecondRun)->Arg(6000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowLinks)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndTokenize)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
