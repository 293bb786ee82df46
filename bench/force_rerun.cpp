// A run with --force over the document an earlier run wrote beside the first run that wrote it:
// a generated site of 500 linked pages of about 20 KB, each naming a shared style sheet, an
// image, a script and a background, converted with its links followed and -q, by each engine
// and by crawl, and listed by init. Replacing an output costs the check that it is none of the
// files the pages name; those are found from the reads the run makes anyway, so the run with
// --force should take at most 1.03 x the time of the first run. init's walk of the links stops
// 99 links deep, short of most pages here: the pages it does not reach are read once either
// way, but with --force their text is also searched for the files they name. Each iteration runs the pair one right after
// the other (the first run first in even iterations, second in odd ones) and takes its ratio:
// the speed of a shared machine drifts far less over one pair than over a minute. Beside the wall
// time, the CPU time of the process (every thread, user and system), which a loaded machine
// changes far less.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "side_by_side.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int FORCE_SITE_PAGES = 500;

// The site: pages of words with their links (page i to i+1, i+2 and i/2), and the files every
// page names.
struct NamingSite {
    fs::path folder;
    NamingSite() {
        folder = fs::temp_directory_path() / ("quorbel-bench-force-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        std::ofstream(folder / "site.css", std::ios::binary) << "p { color: black }\nh1 { font-size: 120% }\n";
        std::ofstream(folder / "site.js", std::ios::binary) << "var x = 1;\n";
        std::ofstream(folder / "back.gif", std::ios::binary) << "GIF89a";
        std::mt19937 rng(7);
        const char* words[] = {"the ", "garden ", "of ", "kitchen ", "stone ", "window ", "and ", "light ", "river "};
        for (int i = 0; i < FORCE_SITE_PAGES; ++i) {
            std::string page = "<html><head><title>Page " + std::to_string(i) +
                               "</title><link rel=\"stylesheet\" type=\"text/css\" href=\"site.css\">"
                               "<script type=\"text/javascript\" src=\"site.js\"></script></head>\n"
                               "<body background=\"back.gif\">\n<h1>Page " + std::to_string(i) + "</h1>\n";
            for (int link : {i + 1, i + 2, i / 2}) {
                if (link >= FORCE_SITE_PAGES) continue;
                page += "<p><a href=\"p" + std::to_string(link) + ".htm\">to " + std::to_string(link) + "</a></p>\n";
            }
            while (page.size() < 20000) {
                page += "<p style=\"margin-left: 1em\">";
                for (int w = 0; w < 40; ++w) page += words[rng() % 9];
                page += "</p>\n";
            }
            page += "</body></html>\n";
            std::ofstream(folder / ("p" + std::to_string(i) + ".htm"), std::ios::binary) << page;
        }
    }
    ~NamingSite() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    NamingSite(const NamingSite&) = delete;
    NamingSite& operator=(const NamingSite&) = delete;
};

const NamingSite& naming_site() {
    static const auto site = std::make_unique<NamingSite>();
    return *site;
}

// The CPU time of the process so far, user and system, every thread.
double force_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median_of_runs(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

enum ForceRoad : int { ForceCss, ForceLegacy, ForceCrawl, ForceInit };

void BM_ForceBesideFirstRun(benchmark::State& state) {
    const auto road = static_cast<ForceRoad>(state.range(0));
    const NamingSite& site = naming_site();
    const fs::path output = site.folder / (road == ForceCrawl || road == ForceInit ? "out.ixl" : "out.pdb");
    std::vector<std::string> first;
    if (road == ForceInit) {
        // Every value given, so that nothing is asked; init writes its contents and bookmarks
        // pages beside the start page too.
        first = {"init", (site.folder / "p0.htm").native(), "-o", output.native(), "--name", "site", "--title", "Site",
                 "--author", "A", "--version", "1.0", "--year", "2026", "--copyright", "none"};
    } else {
        if (road == ForceCrawl) first.emplace_back("crawl");
        first.insert(first.end(),
                     {(site.folder / "p0.htm").native(), "--follow", "--depth", "1000", "-q", "-o", output.native()});
        if (road == ForceLegacy) first.insert(first.end(), {"--engine", "legacy"});
    }
    // What the first run finds missing: the output, and init's pages.
    const auto remove_outputs = [&] {
        std::error_code ec;
        fs::remove(output, ec);
        if (road != ForceInit) return;
        fs::remove(site.folder / "sommaire.htm", ec);
        fs::remove(site.folder / "bookmarks.htm", ec);
    };
    std::vector<std::string> forced = first;
    forced.emplace_back("--force");
    int status = 0;
    double cpu = 0;  // of the last run
    const auto run = [&](const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        const double cpu_start = force_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const int got = quorbel::cli::run(args, out, err);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        cpu = force_cpu_seconds() - cpu_start;
        if (got != 0 && status == 0) {
            status = got;
            state.SkipWithError(("exit status " + std::to_string(got) + ": " + err.str()).c_str());
        }
        return took.count();
    };
    std::vector<double> first_s;
    std::vector<double> forced_s;
    std::vector<double> ratio;
    std::vector<double> cpu_ratio;
    for (auto _ : state) {
        double f = 0;
        double r = 0;
        double f_cpu = 0;
        double r_cpu = 0;
        if (first_s.size() % 2 == 0) {
            remove_outputs();
            f = run(first);
            f_cpu = cpu;
            r = run(forced);
            r_cpu = cpu;
        } else {
            if (!fs::exists(output)) (void)run(first);
            r = run(forced);
            r_cpu = cpu;
            remove_outputs();
            f = run(first);
            f_cpu = cpu;
        }
        cpu_ratio.push_back(f_cpu > 0 ? r_cpu / f_cpu : 0);
        state.SetIterationTime(f + r);
        first_s.push_back(f);
        forced_s.push_back(r);
        ratio.push_back(f > 0 ? r / f : 0);
    }
    remove_outputs();
    if (status != 0) return;
    state.counters["first_s"] = median_of_runs(first_s);
    state.counters["force_s"] = median_of_runs(forced_s);
    state.counters["ratio"] = median_of_runs(ratio);
    state.counters["cpu_ratio"] = median_of_runs(cpu_ratio);
    const char* names[] = {"the css engine", "the legacy engine", "crawl", "init"};
    const std::string group = std::string("--force over an existing output beside a first run: ") + names[road] +
                              (road == ForceInit ? ", 500 listed pages of 20 KB" : ", 500 followed pages of 20 KB, -q");
    char text[200];
    std::snprintf(text, sizeof text,
                  "first run %.3f s, --force %.3f s: %.3f x, CPU time %.3f x (goal: at most 1.03; medians of %zu)",
                  median_of_runs(first_s), median_of_runs(forced_s), median_of_runs(ratio), median_of_runs(cpu_ratio),
                  ratio.size());
    bench::record_note(group, "--force / first run", text);
}
BENCHMARK(BM_ForceBesideFirstRun)
    ->ArgNames({"road"})
    ->DenseRange(0, 3)
    ->Iterations(15)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
