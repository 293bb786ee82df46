// The folder walk of the site tools: trees of 10,000 and 20,000 empty files spread over 1,000
// folders (three levels deep), listed and sorted by dir::walk_folder, beside the C library's
// nftw(3) over the same tree without following links (the yardstick: it only visits, neither
// filters nor sorts). Items are files, so the rates compare and the two sizes show linear
// growth. Beside it, the index page's name in a folder of 10,000 and 20,000 names that take it
// in another letter case (QUORBEL-INDEX.HTM, QUORBEL-INDEX-2.HTM ...): each name tried is looked
// up without regard to case, which must cost one look-up, not a scan of the folder.

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "dir/index.hpp"
#include "dir/walk.hpp"

namespace {

namespace fs = std::filesystem;
namespace dir = quorbel::dir;

constexpr std::int64_t FOLDERS = 1000;

// A tree written once per process and size, removed at the end of the process.
struct Tree {
    fs::path root;
    explicit Tree(const std::string& root_name) {
        root = fs::temp_directory_path() / ("quorbel-bench-" + root_name + "-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
};

void touch(const fs::path& path) { std::ofstream(path, std::ios::binary).put('x'); }

// 1,000 folders: 10 at the top, 10 in each, and so on to 1,000 folders in all; the files dealt
// out over them in turn.
const Tree& files_tree(std::int64_t files) {
    static std::map<std::int64_t, std::unique_ptr<Tree>> trees;
    auto& tree = trees[files];
    if (!tree) {
        tree = std::make_unique<Tree>("walk-" + std::to_string(files));
        std::vector<fs::path> folders;
        for (std::int64_t i = 0; i < FOLDERS; ++i) {
            const fs::path folder = tree->root / ("Top" + std::to_string(i % 10)) / ("mid" + std::to_string(i / 10 % 10)) /
                                    ("Leaf" + std::to_string(i / 100));
            fs::create_directories(folder);
            folders.push_back(folder);
        }
        for (std::int64_t i = 0; i < files; ++i)
            touch(folders[static_cast<std::size_t>(i % FOLDERS)] / ("Page" + std::to_string(i) + ".txt"));
    }
    return *tree;
}

void BM_WalkFolder(benchmark::State& state) {
    const Tree& tree = files_tree(state.range(0));
    const dir::FolderFilter keep = [](std::string_view, std::string_view name, bool) { return !name.starts_with('.'); };
    for (auto _ : state) {
        std::vector<std::filesystem::path> too_long;
        auto walked = dir::walk_folder(tree.root, keep, too_long);
        if (!walked || walked->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("walk failed");
        benchmark::DoNotOptimize(walked);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

std::int64_t nftw_files = 0;
int count_file(const char*, const struct stat*, int type, struct FTW*) {
    if (type == FTW_F) ++nftw_files;
    return 0;
}

void BM_Nftw(benchmark::State& state) {
    const Tree& tree = files_tree(state.range(0));
    for (auto _ : state) {
        nftw_files = 0;
        if (::nftw(tree.root.c_str(), count_file, 64, FTW_PHYS) != 0 || nftw_files != state.range(0))
            state.SkipWithError("nftw failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const Tree& taken_names(std::int64_t names) {
    static std::map<std::int64_t, std::unique_ptr<Tree>> trees;
    auto& tree = trees[names];
    if (!tree) {
        tree = std::make_unique<Tree>("index-" + std::to_string(names));
        touch(tree->root / "QUORBEL-INDEX.HTM");
        for (std::int64_t n = 2; n <= names; ++n) touch(tree->root / ("QUORBEL-INDEX-" + std::to_string(n) + ".HTM"));
    }
    return *tree;
}

// The folder's listing is read once per thread and kept: the first run pays for it, every
// run pays the look-ups.
void BM_IndexPageName(benchmark::State& state) {
    const Tree& tree = taken_names(state.range(0));
    const fs::path expected = tree.root / ("quorbel-index-" + std::to_string(state.range(0) + 1) + ".htm");
    for (auto _ : state) {
        const fs::path name = dir::index_page_name(tree.root);
        if (name != expected) state.SkipWithError("wrong name");
        benchmark::DoNotOptimize(name);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_WalkFolder)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nftw)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexPageName)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
