// init's survey of a site: sites of 1,000 and 2,000 generated pages of about 20 KB (title,
// paragraphs, links, anchors, images and tables) in a temporary folder, each page read,
// decoded, its title taken and its counts made (init::read_pages), beside the yardstick of the
// same files read and parsed into a page tree by dom::parse_observed without an observer: the
// survey must cost less than that read into a tree and grow linearly with the pages.
// Beside it, the split of 100,000 and 50,000 synthetic pages lying in 50,000 and 25,000
// subfolders of one folder too big alone (init::split_folder): the subfolders are grouped
// through a map, so twice the pages take twice the time. And the split of a chain of 500 and
// 1,000 nested folders (one page in each, the deepest heavy enough to put every level over the
// threshold): each page's folder is lower-cased once and each level steps one folder further,
// so twice the depth costs about four times (the pages below every level), not eight.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "dir/walk.hpp"
#include "dom/dom.hpp"
#include "files/lookup.hpp"
#include "init/plan.hpp"
#include "init/survey.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace fs = std::filesystem;
namespace init = quorbel::init;
namespace dir = quorbel::dir;

// A page of about 20 KB.
std::string survey_page_text(std::int64_t n) {
    std::string page = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><head><title>Page " +
                       std::to_string(n) + " &amp; its\n notes</title></head>\n<body>\n";
    for (int i = 0; page.size() < 20000; ++i) {
        page += "<h2 id=\"s" + std::to_string(i) + "\">Section " + std::to_string(i) + "</h2>\n";
        page += "<p>Some text of the section, with <a href=\"page" + std::to_string(n + 1) +
                ".htm\">a link</a> and <b>bold</b> words, <IMG src=\"pic.gif\" alt=\"\"> and more text to read.</p>\n";
        page += "<table border=1><tr><td>cell</td><td>cell <a name=\"c" + std::to_string(i) +
                "\">anchor</a></td></tr></table>\n";
    }
    page += "</body></html>\n";
    return page;
}

struct SurveySite {
    fs::path root;
    std::vector<dir::FolderEntry> pages;
    explicit SurveySite(std::int64_t count) {
        root = fs::temp_directory_path() / ("quorbel-bench-init-" + std::to_string(count) + "-" + std::to_string(::getpid()));
        fs::create_directories(root / "sub");
        for (std::int64_t i = 0; i < count; ++i) {
            const std::string folder = i % 2 == 0 ? "" : "sub";
            const std::string name = "page" + std::to_string(i) + ".htm";
            const fs::path path = folder.empty() ? root / name : root / folder / name;
            std::ofstream(path, std::ios::binary) << survey_page_text(i);
            pages.push_back({path, folder, name});
        }
    }
    ~SurveySite() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    SurveySite(const SurveySite&) = delete;
    SurveySite& operator=(const SurveySite&) = delete;
};

const SurveySite& survey_site_of(std::int64_t count) {
    static std::map<std::int64_t, std::unique_ptr<SurveySite>> sites;
    auto& site = sites[count];
    if (!site) site = std::make_unique<SurveySite>(count);
    return *site;
}

void BM_InitSurvey(benchmark::State& state) {
    const SurveySite& site = survey_site_of(state.range(0));
    const init::EventTarget quiet = [](const quorbel::lint::RunEvent&) {};
    for (auto _ : state) {
        const init::PageFacts facts = init::read_pages(site.pages, quiet);
        if (facts.stats.size() != site.pages.size() || facts.stats[0].tables == 0) state.SkipWithError("survey failed");
        benchmark::DoNotOptimize(facts);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InitSurveyYardstickPageTree(benchmark::State& state) {
    const SurveySite& site = survey_site_of(state.range(0));
    for (auto _ : state) {
        for (const dir::FolderEntry& page : site.pages) {
            auto bytes = quorbel::crawl::read_file_nocase(page.path);
            if (!bytes) {
                state.SkipWithError("read failed");
                break;
            }
            auto tree = quorbel::dom::parse_observed(quorbel_format::ByteView(*bytes), nullptr);
            benchmark::DoNotOptimize(tree);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// `count` pages in count / 2 subfolders of "big" (two pages each), each with a table count
// that makes the folder too big alone.
struct SplitSite {
    std::vector<dir::FolderEntry> pages;
    std::vector<init::PageStats> stats;
    std::vector<init::PageStats> costs;
    std::vector<std::size_t> indices;
    explicit SplitSite(std::int64_t count) {
        for (std::int64_t i = 0; i < count; ++i) {
            const std::string folder = "big/Sub" + std::to_string(i / 2);
            const std::string name = "p" + std::to_string(i) + ".htm";
            pages.push_back({"/site/" + folder + "/" + name, folder, name});
            stats.push_back({1, 20000, 20, 10, 2, 3});
            costs.push_back(init::entry_cost(name, folder + "/" + name));
            indices.push_back(static_cast<std::size_t>(i));
        }
    }
};

void BM_InitSplitFolder(benchmark::State& state) {
    const SplitSite site(state.range(0));
    for (auto _ : state) {
        std::vector<init::SplitUnit> units;
        init::split_folder(site.pages, site.stats, site.costs, site.indices, "big", init::DEFAULT_MAX_RECORDS, units);
        if (units.size() != site.pages.size() / 2) state.SkipWithError("split failed");
        benchmark::DoNotOptimize(units);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A chain of `depth` nested folders a/a/..., one page in each, the deepest with enough images
// to put every level over the threshold: the split reaches the bottom, one unit a level.
struct ChainSite {
    std::vector<dir::FolderEntry> pages;
    std::vector<init::PageStats> stats;
    std::vector<init::PageStats> costs;
    explicit ChainSite(std::int64_t depth) {
        std::string folder;
        for (std::int64_t d = 0; d < depth; ++d) {
            folder += d == 0 ? "a" : "/a";
            pages.push_back({"/site/" + folder + "/p.htm", folder, "p.htm"});
            stats.push_back({1, 2000, 3, 1, d + 1 == depth ? 31000u : 1u, 0});
            costs.push_back(init::entry_cost("p.htm", folder + "/p.htm"));
        }
    }
};

void BM_InitSplitDeepChain(benchmark::State& state) {
    const ChainSite site(state.range(0));
    for (auto _ : state) {
        const std::vector<init::PartPlan> parts =
            init::split_site(site.pages, site.stats, site.costs, {}, init::DEFAULT_MAX_RECORDS);
        std::size_t labels = 0;
        for (const init::PartPlan& part : parts) labels += part.labels.size();
        if (labels != site.pages.size()) state.SkipWithError("split failed");
        benchmark::DoNotOptimize(parts);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_InitSurvey)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitSurveyYardstickPageTree)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitSplitFolder)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitSplitDeepChain)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
