// Files looked up without regard to letter case: a folder of 2,000 and of 8,000 pages named in
// mixed case, each looked up once by its lower-case name and once by a name that is not there,
// as the link book and the page reader do for links written in another case. The folder is
// listed once; each look-up then costs the same whatever the size of the folder, so the
// look-ups per second of both sizes agree.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/lookup.hpp"

namespace {

struct MixedCaseFolder {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> lower;    // each page by its lower-case name
    std::vector<std::filesystem::path> missing;  // names no page has

    explicit MixedCaseFolder(int count) {
        folder = std::filesystem::temp_directory_path() /
                 ("quorbel-bench-nocase-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        std::filesystem::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            std::ofstream(folder / ("Chapter-" + n + ".HTM"), std::ios::binary) << "<p>" << n;
            lower.push_back(folder / ("chapter-" + n + ".htm"));
            missing.push_back(folder / ("gone-" + n + ".htm"));
        }
    }
    MixedCaseFolder(const MixedCaseFolder&) = delete;
    MixedCaseFolder& operator=(const MixedCaseFolder&) = delete;
    ~MixedCaseFolder() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_FindPathNocase(benchmark::State& state) {
    const MixedCaseFolder site(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (const auto& path : site.lower) {
            if (!quorbel::crawl::find_path_nocase(path)) {
                state.SkipWithError("a page was not found in another letter case");
                return;
            }
        }
        for (const auto& path : site.missing) benchmark::DoNotOptimize(quorbel::crawl::find_path_nocase(path));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * state.range(0));
}
BENCHMARK(BM_FindPathNocase)->Arg(2000)->Arg(8000)->ArgName("pages")->Unit(benchmark::kMillisecond);

}  // namespace
