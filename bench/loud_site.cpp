// A site whose links all miss their anchors: pages of 60 links each to the 60 pages after it
// (the last ones wrap around to the first), converted from the first page with the links
// followed, at 500 and 3,000 pages (3,000 pages hold 180,000 such links). The links miss either
// one anchor, `#missing`, which every page links to (so the same defect repeats over pages and
// is grouped into P0009 notes), or each an anchor of its own page, `#missing-N` (so every link
// is a defect of its own, met once). Each iteration runs the loud run (the default run, its
// check session on and its diagnostics shown; or `check` of the same site) and the same
// conversion with -q, one right after the other, and takes the ratio of that pair. Nearly every
// finding is held back by the cap per code or grouped into a P0009 note, so the loud run should
// cost little more than the checks themselves: on one CPU (`taskset -c 2`) at most 1.6 x the
// time of -q. The ratio of both sizes agrees when the cost of a finding does not grow with the
// site.
//
// The same pair over a real manual: the Python 3.11 manual of python3.11-doc (`make bench`
// installs it), from its start page with the links followed; goal 1.4 x on one CPU.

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
#include <utility>
#include <vector>

#include "cli.hpp"
#include "side_by_side.hpp"

namespace {
namespace loud_site {

constexpr int LINKS_PER_PAGE = 60;

// Which anchors the links miss: one that every page links to, or each an anchor of its own.
enum Anchors : int { Shared, Own };

// The site of `pages` pages, written once into a temporary folder and removed at the end.
struct MissingAnchorSite {
    std::filesystem::path folder;
    MissingAnchorSite(int pages, Anchors anchors) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-anchors-" + std::to_string(::getpid()) + "-" + std::to_string(pages) +
                  (anchors == Own ? "-own" : ""));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < pages; ++i) {
            std::string page = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n<h1>Page " +
                               std::to_string(i) + "</h1>\n";
            for (int k = 1; k <= LINKS_PER_PAGE; ++k) {
                const std::string j = std::to_string((i + k) % pages);
                const std::string anchor = anchors == Own ? "missing-" + std::to_string(i) : "missing";
                page += "<p>See <a href=\"p" + j + ".htm#" + anchor + "\">page " + j +
                        "</a> for the rest of the story.</p>\n";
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

const MissingAnchorSite& site(int pages, Anchors anchors) {
    static std::map<std::pair<int, int>, std::unique_ptr<MissingAnchorSite>> sites;
    auto& s = sites[{pages, anchors}];
    if (!s) s = std::make_unique<MissingAnchorSite>(pages, anchors);
    return *s;
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

enum Loud : int { Convert, Check };

// Runs the loud and the quiet arguments in pairs, the loud run first in even iterations and
// second in odd ones, and records the ratio of each pair (medians) under `group` and `name`.
// `may_warn`: the loud run is a check, which ends with 1 on a site with warnings.
void loud_beside_quiet(benchmark::State& state, const std::vector<std::string>& loud,
                       const std::vector<std::string>& quiet, bool may_warn, const std::string& group,
                       const std::string& name, double goal) {
    bool failed = false;
    const auto run = [&failed](const std::vector<std::string>& args, bool warns) {
        std::ostringstream out;
        std::ostringstream err;
        const auto start = std::chrono::steady_clock::now();
        const int status = quorbel::cli::run(args, out, err);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(err);
        // Every conversion ends with 0.
        if (status != 0 && !(warns && status == 1)) failed = true;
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
            l = run(loud, may_warn);
            q = run(quiet, false);
        } else {
            q = run(quiet, false);
            l = run(loud, may_warn);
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
    char text[160];
    std::snprintf(text, sizeof text,
                  "%.2f s beside %.2f s with -q: %.2f x (median of %zu pairs; goal %.1f x on one CPU)",
                  median_of(loud_wall), median_of(quiet_wall), median_of(ratio), ratio.size(), goal);
    bench::record_note(group, name, text);
}

void BM_LoudBesideQuiet(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const auto loud_kind = static_cast<Loud>(state.range(1));
    const auto anchors = static_cast<Anchors>(state.range(2));
    const MissingAnchorSite& s = site(pages, anchors);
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
    const std::string group = "links to missing anchors, " + std::to_string(pages) + " pages of " +
                              std::to_string(LINKS_PER_PAGE) + " links, " +
                              (anchors == Own ? "each link its own anchor" : "one anchor");
    loud_beside_quiet(state, loud, quiet, loud_kind == Check, group,
                      loud_kind == Check ? "check --follow" : "default run", 1.6);
}
BENCHMARK(BM_LoudBesideQuiet)
    ->ArgNames({"pages", "check", "own_anchors"})
    ->ArgsProduct({{500, 3000}, {Convert, Check}, {Shared, Own}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The Python manual, as a user converts it: from its start page, the links followed.
void BM_LoudBesideQuietManual(benchmark::State& state) {
    const std::filesystem::path start = "/usr/share/doc/python3.11/html/index.html";
    if (!std::filesystem::exists(start)) {
        state.SkipWithError("the manual of python3.11-doc is not installed (make bench installs it)");
        return;
    }
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("quorbel-bench-manual-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string output = (folder / "manual.pdb").string();
    const std::vector<std::string> quiet = {start.string(), "--follow", "-o", output, "--force", "-q"};
    std::vector<std::string> loud = quiet;
    loud.pop_back();
    loud_beside_quiet(state, loud, quiet, false, "the Python 3.11 manual, links followed", "default run", 1.4);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_LoudBesideQuietManual)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace loud_site
}  // namespace
