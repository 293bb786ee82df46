// The check command on a generated site of 500 and 1,000 linked HTML pages of about 20 KB
// (page i links to pages i+1, i+2 and i/2), run in-process through the command line from the
// first page with the links followed, beside converting the same site with its check session
// on (the conversion the check command runs, plus writing the document) and without it (-q).
// The check must cost no more than the conversion with its session: the driver adds nothing
// that grows with the pages. Pages per second of both sizes agree when the run stays linear.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "word_site.hpp"
#include "side_by_side.hpp"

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

}  // namespace
