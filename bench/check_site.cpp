// The check command on a generated site of 500 and 1,000 linked HTML pages of about 20 KB
// (page i links to pages i+1, i+2 and i/2), run in-process through the command line from the
// first page with the links followed, beside converting the same site with its check session
// on (the conversion the check command runs, plus writing the document) and without it (-q).
// The check must cost no more than the conversion with its session: the driver adds nothing
// that grows with the pages. Pages per second of both sizes agree when the run stays linear.
//
// Then a default run (its check session on, the diagnostics shown) beside the same run with
// -q, on the HTML manuals of three Debian packages with their links followed (python3.11-doc,
// postgresql-doc-15 and git-doc, all three converted by the legacy engine) and on a generated
// site of 10,000 pages of 5 KB (the css engine): the median wall time of five runs of each,
// on the CPUs the benchmark may run on. Under `taskset -c 0,1` the default run should take at
// most 1.25 x the time of -q, under `taskset -c 0` at most 1.6 x. Beside the wall time, the CPU
// time of the process (every thread, user and system): on a machine others load, the wall time
// of a run of two busy threads grows more than that of one, while the CPU time tells what the
// checks cost whatever the load.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "five_page_site.hpp"
#include "quorbel_format/parallel.hpp"
#include "side_by_side.hpp"
#include "word_site.hpp"

namespace {

enum Command : int { Check, ConvertWithSession, ConvertQuiet };

void BM_CheckSite(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const auto command = static_cast<Command>(state.range(1));
    const bench::WordSite& s = bench::word_site(pages);
    const std::string depth = std::to_string(pages);
    std::vector<std::string> args;
    if (command == Check) {
        args = {"check", s.start(), "--depth", depth};
    } else {
        args = {s.start(), "--depth", depth, "-o", (s.folder / "site.pdb").string(), "--force"};
        if (command == ConvertQuiet) args.emplace_back("-q");
    }
    int status = 0;
    const double speed = bench::timed_loop(state, s.bytes, [&] {
        std::ostringstream out;
        std::ostringstream err;
        status = quorbel::cli::run(args, out, err);
        benchmark::DoNotOptimize(err);
    });
    // The generated pages have no DOCTYPE: check counts warnings (1), never an error (2).
    if (status != 0 && !(command == Check && status == 1)) {
        state.SkipWithError(("exit status " + std::to_string(status)).c_str());
        return;
    }
    state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
    const char* names[] = {"check", "convert with its check session, written", "convert -q (no session), written"};
    const std::string group =
        "check of a site of " + std::to_string(pages) + " linked pages of 20 KB (ratio: speed beside check)";
    bench::record_rate(group, names[command], speed, command == Check);
}
BENCHMARK(BM_CheckSite)
    ->ArgsProduct({{500, 1000}, {Check, ConvertWithSession, ConvertQuiet}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The inputs of the default run beside -q.
struct Source {
    const char* name;
    const char* start;  // the start page; none for the generated site
    const char* package;
};
constexpr Source SOURCES[] = {
    {"python3.11 manual", "/usr/share/doc/python3.11/html/index.html", "python3.11-doc"},
    {"postgresql 15 manual", "/usr/share/doc/postgresql-doc-15/html/index.html", "postgresql-doc-15"},
    {"git manual", "/usr/share/doc/git-doc/git.html", "git-doc"},
    {"a generated site of 10,000 pages of 5 KB", nullptr, nullptr},
};

// The median wall and CPU times of the default run and of -q, by source.
struct Medians {
    double wall = 0;
    double cpu = 0;
};
std::map<std::pair<std::size_t, bool>, Medians>& medians() {
    static std::map<std::pair<std::size_t, bool>, Medians> m;
    return m;
}

// The CPU time of the process so far, user and system, every thread.
double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_DefaultBesideQuiet(benchmark::State& state) {
    const auto which = static_cast<std::size_t>(state.range(0));
    const bool quiet = state.range(1) != 0;
    const Source& source = SOURCES[which];
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("quorbel-bench-default-" + std::to_string(::getpid()) + ".pdb");
    std::vector<std::string> args;
    if (source.start != nullptr) {
        if (!std::filesystem::exists(source.start)) {
            state.SkipWithError((std::string("install ") + source.package + " for this manual").c_str());
            return;
        }
        args = {source.start, "--follow", "--exclude", "http*"};
    } else {
        args = {bench::five_page_site(10'000).start(), "--follow", "--depth", "100000"};
    }
    args.insert(args.end(), {"-o", output.string(), "--force"});
    if (quiet) args.emplace_back("-q");
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;
    int status = 0;
    for (auto _ : state) {
        std::ostringstream out;
        std::ostringstream err;
        const double cpu_start = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        status = quorbel::cli::run(args, out, err);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        seconds.push_back(took.count());
        cpu_seconds.push_back(process_cpu_seconds() - cpu_start);
        benchmark::DoNotOptimize(err);
    }
    std::error_code ec;
    std::filesystem::remove(output, ec);
    if (status != 0) {
        state.SkipWithError(("exit status " + std::to_string(status)).c_str());
        return;
    }
    const Medians median{median_of(seconds), median_of(cpu_seconds)};
    medians()[{which, quiet}] = median;
    state.counters["cpu_s"] = median.cpu;
    const std::size_t cpus = quorbel_format::available_threads();
    const std::string group = std::string("A default run beside -q: ") + source.name + " on " + std::to_string(cpus) +
                              (cpus == 1 ? " CPU" : " CPUs");
    char text[160];
    std::snprintf(text, sizeof text, "%.2f s, CPU %.2f s (medians of %zu)", median.wall, median.cpu, seconds.size());
    bench::record_note(group, quiet ? "-q" : "default run", text);
    const auto loud = medians().find({which, false});
    const auto still = medians().find({which, true});
    if (loud != medians().end() && still != medians().end() && still->second.wall > 0 && still->second.cpu > 0) {
        std::snprintf(text, sizeof text, "%.2f x the time of -q (goal: at most %s), %.2f x its CPU time",
                      loud->second.wall / still->second.wall, cpus == 1 ? "1.6 on one CPU" : "1.25 on two CPUs",
                      loud->second.cpu / still->second.cpu);
        bench::record_note(group, "default run / -q", text);
    }
}
BENCHMARK(BM_DefaultBesideQuiet)
    ->ArgNames({"source", "quiet"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
