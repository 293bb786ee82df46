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
// site of 10,000 pages of 5 KB (the css engine): seven pairs of the two runs, one right after
// the other, and the median of the pairs' ratios, on the CPUs the benchmark may run on. Under `taskset -c 0,1` the default run should take at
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

// One run through the command line: its wall and CPU seconds.
struct Timed {
    double wall = 0;
    double cpu = 0;
};

// Each iteration runs the default run and -q one after the other, the default run first in
// even iterations and second in odd ones, and takes the ratio of that pair: the speed of a
// shared machine drifts from one second to the next, and a ratio of two runs taken seconds
// apart drifts far less than one of medians taken a minute apart.
void BM_DefaultBesideQuiet(benchmark::State& state) {
    const auto which = static_cast<std::size_t>(state.range(0));
    const Source& source = SOURCES[which];
    const std::filesystem::path output =
        std::filesystem::temp_directory_path() / ("quorbel-bench-default-" + std::to_string(::getpid()) + ".pdb");
    std::vector<std::string> loud;
    if (source.start != nullptr) {
        if (!std::filesystem::exists(source.start)) {
            state.SkipWithError((std::string("install ") + source.package + " for this manual").c_str());
            return;
        }
        loud = {source.start, "--follow", "--exclude", "http*"};
    } else {
        loud = {bench::five_page_site(10'000).start(), "--follow", "--depth", "100000"};
    }
    loud.insert(loud.end(), {"-o", output.string(), "--force"});
    std::vector<std::string> quiet = loud;
    quiet.emplace_back("-q");
    int status = 0;
    const auto run = [&](const std::vector<std::string>& args) {
        std::ostringstream out;
        std::ostringstream err;
        const double cpu_start = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        const int got = quorbel::cli::run(args, out, err);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(err);
        if (got != 0) status = got;
        return Timed{took.count(), process_cpu_seconds() - cpu_start};
    };
    std::vector<double> loud_wall;
    std::vector<double> quiet_wall;
    std::vector<double> loud_cpu;
    std::vector<double> quiet_cpu;
    std::vector<double> wall_ratio;
    std::vector<double> cpu_ratio;
    for (auto _ : state) {
        const bool loud_first = loud_wall.size() % 2 == 0;
        const Timed first = run(loud_first ? loud : quiet);
        const Timed second = run(loud_first ? quiet : loud);
        const Timed& l = loud_first ? first : second;
        const Timed& q = loud_first ? second : first;
        state.SetIterationTime(l.wall + q.wall);
        loud_wall.push_back(l.wall);
        quiet_wall.push_back(q.wall);
        loud_cpu.push_back(l.cpu);
        quiet_cpu.push_back(q.cpu);
        wall_ratio.push_back(q.wall > 0 ? l.wall / q.wall : 0);
        cpu_ratio.push_back(q.cpu > 0 ? l.cpu / q.cpu : 0);
    }
    std::error_code ec;
    std::filesystem::remove(output, ec);
    if (status != 0) {
        state.SkipWithError(("exit status " + std::to_string(status)).c_str());
        return;
    }
    state.counters["default_s"] = median_of(loud_wall);
    state.counters["quiet_s"] = median_of(quiet_wall);
    state.counters["ratio"] = median_of(wall_ratio);
    state.counters["cpu_ratio"] = median_of(cpu_ratio);
    const std::size_t cpus = quorbel_format::available_threads();
    const std::string group = std::string("A default run beside -q: ") + source.name + " on " + std::to_string(cpus) +
                              (cpus == 1 ? " CPU" : " CPUs");
    char text[160];
    std::snprintf(text, sizeof text, "%.2f s, CPU %.2f s (medians of %zu)", median_of(loud_wall), median_of(loud_cpu),
                  loud_wall.size());
    bench::record_note(group, "default run", text);
    std::snprintf(text, sizeof text, "%.2f s, CPU %.2f s (medians of %zu)", median_of(quiet_wall),
                  median_of(quiet_cpu), quiet_wall.size());
    bench::record_note(group, "-q", text);
    std::snprintf(text, sizeof text, "%.2f x the time of -q (goal: at most %s), %.2f x its CPU time (medians of pairs)",
                  median_of(wall_ratio), cpus == 1 ? "1.6 on one CPU" : "1.25 on two CPUs", median_of(cpu_ratio));
    bench::record_note(group, "default run / -q", text);
}
BENCHMARK(BM_DefaultBesideQuiet)
    ->ArgNames({"source"})
    ->DenseRange(0, 3)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
