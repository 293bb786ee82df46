// The walk of a site (follow_links) over generated sites of 2,000 and 8,000 linked pages in a
// temporary folder, with two Exclude patterns, beside its floor: reading the same files and
// running the legacy tokenizer over each. The walk should stay within twice the floor and grow
// linearly from one size to the other (the bytes processed are those of the pages, so the rates
// compare).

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

}  // namespace

BENCHMARK(BM_FollowLinks)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndTokenize)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
