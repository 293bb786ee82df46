// A site whose links all miss their anchors: pages of 60 links each to `#missing` in the 60
// pages after it (the last ones wrap around to the first), converted from the first page with
// the links followed, at 500 and 3,000 pages (3,000 pages hold 180,000 such links). Each
// iteration runs the loud run (the default run, its check session on and its diagnostics
// shown; or `check` of the same site) and the same conversion with -q, one right after the
// other, and takes the ratio of that pair. Nearly every finding is held back by the cap per
// code or grouped into a P0009 note, so the loud run should cost little more than the checks
// themselves: on one CPU (`taskset -c 2`) at most 1.6 x the time of -q. The ratio of both
// sizes agrees when the cost of a finding does not grow with the site.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "side_by_side.hpp"

namespace {
namespace loud_site {

constexpr int LINKS_PER_PAGE = 60;

// The site of `pages` pages, written once into a temporary folder and removed at the end.
struct MissingAnchorSite {
    std::filesystem::path folder;
    explicit MissingAnchorSite(int pages) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-anchors-" + std::to_string(::getpid()) + "-" + std::to_string(pages));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < pages; ++i) {
            std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n<h1>Page " +
                               std::to_string(i) + "</h1>\n";
            for (int k = 1; k <= LINKS_PER_PAGE; ++k) {
                const std::string j = std::to_string((i + k) % pages);
                page += "<p>See <a href=\"p" + j + ".htm#missing\">page " + j + "</a> for the rest of the story.</p>\n";
            }
            page += "</body></html>\n";
            std::ofstream(folder / ("p" + std::to_string(i) + ".htm"), std::ios::binary) << page;
        }
    }
    ~MissingAnchorSite() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    MissingAnchorSite(const MissingAnchorSite&) = delete;
    MissingAnchorSite& operator=(const MissingAnchorSite&) = delete;
    [[nodiscard]] std::string start() const { return (folder / "p0.htm").string(); }
};

const MissingAnchorSite& site(int pages) {
    static std::map<int, std::unique_ptr<MissingAnchorSite>> sites;
    auto& s = sites[pages];
    if (!s) s = std::make_unique<MissingAnchorSite>(pages);
    return *s;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

enum Loud : int { Convert, Check };

// The loud run first in even iterations and second in odd ones; the ratio of each pair.
void BM_LoudBesideQuiet(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const auto loud_kind = static_cast<Loud>(state.range(1));
    const MissingAnchorSite& s = site(pages);
    const std::string output = (s.folder / "site.pdb").string();
    const std::string depth = std::to_string(pages);
    std::vector<std::string> quiet = {s.start(), "--follow", "--depth", depth, "-o", output, "--force", "-q"};
    std::vector<std::string> loud;
    if (loud_kind == Check) {
        loud = {"check", s.start(), "--follow", "--depth", depth};
    } else {
        loud = quiet;
        loud.pop_back();
    }
    bool failed = false;
    const auto run = [&failed](const std::vector<std::string>& args, bool may_warn) {
        std::ostringstream out;
        std::ostringstream err;
        const auto start = std::chrono::steady_clock::now();
        const int status = quorbel::cli::run(args, out, err);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(err);
        // The check of a site with warnings ends with 1; every conversion with 0.
        if (status != 0 && !(may_warn && status == 1)) failed = true;
        return took.count();
    };
    std::vector<double> loud_wall;
    std::vector<double> quiet_wall;
    std::vector<double> ratio;
    for (auto _ : state) {
        const bool loud_first = loud_wall.size() % 2 == 0;
        double l = 0;
        double q = 0;
        if (loud_first) {
            l = run(loud, loud_kind == Check);
            q = run(quiet, false);
        } else {
            q = run(quiet, false);
            l = run(loud, loud_kind == Check);
        }
        state.SetIterationTime(l + q);
        loud_wall.push_back(l);
        quiet_wall.push_back(q);
        ratio.push_back(q > 0 ? l / q : 0);
    }
    if (failed) {
        state.SkipWithError("a run failed");
        return;
    }
    state.counters["loud_s"] = median_of(loud_wall);
    state.counters["quiet_s"] = median_of(quiet_wall);
    state.counters["ratio"] = median_of(ratio);
    const std::string group = "links to missing anchors, " + std::to_string(pages) + " pages of " +
                              std::to_string(LINKS_PER_PAGE) + " links";
    char text[160];
    std::snprintf(text, sizeof text, "%.2f s beside %.2f s with -q: %.2f x (median of %zu pairs; goal 1.6 x on one CPU)",
                  median_of(loud_wall), median_of(quiet_wall), median_of(ratio), ratio.size());
    bench::record_note(group, loud_kind == Check ? "check --follow" : "default run", text);
}
BENCHMARK(BM_LoudBesideQuiet)
    ->ArgNames({"pages", "check"})
    ->ArgsProduct({{500, 3000}, {Convert, Check}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace loud_site
}  // namespace
