// init's generated pages and list for a split site of 100,000 pages and of half that: 10,000
// (5,000) pages in the site folder itself and the rest in 1,000 (500) folders of 90 pages,
// split into three documents. Measured apart: the start page of the whole site
// (init::contents_page), the ExternalDocuments specifications of the three documents
// (init::external_specs, each page-path pair answered by one bisection of the prefix index, not
// by a scan of the pages), and the text of the list (init::list_text). Twice the site takes
// twice the time.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "init/files.hpp"

namespace {

namespace init = quorbel::init;
namespace dir = quorbel::dir;

struct Site {
    std::vector<dir::FolderEntry> pages;
    std::vector<std::string> titles;
    std::vector<std::size_t> all;
    std::vector<init::PartPlan> parts;
    std::vector<std::string> names = {"manual", "manual_part_2", "manual_part_3"};
};

// A site of `total` pages, a tenth of them in the site folder itself.
const Site& site_of(std::int64_t total) {
    static std::map<std::int64_t, std::unique_ptr<Site>> sites;
    auto& slot = sites[total];
    if (slot) return *slot;
    slot = std::make_unique<Site>();
    Site& site = *slot;
    const std::int64_t root = total / 10;
    const std::int64_t folders = (total - root) / 90;
    site.parts.resize(3);
    for (std::int64_t i = 0; i < total; ++i) {
        dir::FolderEntry page;
        std::size_t part = 0;
        if (i < root) {
            page.name = "page" + std::to_string(i) + ".htm";
        } else {
            // The first half of the folders in the first document, a quarter in each other.
            const std::int64_t folder = (i - root) / 90;
            page.folder = "chapter " + std::to_string(folder);
            page.name = "section" + std::to_string((i - root) % 90) + ".htm";
            part = folder * 4 < folders * 2 ? 0 : folder * 4 < folders * 3 ? 1 : 2;
            if ((i - root) % 90 == 0) site.parts[part].folders.push_back(page.folder + "/");
        }
        page.path = "/site/" + (page.folder.empty() ? page.name : page.folder + "/" + page.name);
        site.parts[part].pages.push_back(site.pages.size());
        site.titles.push_back("Title of " + page.name);
        site.all.push_back(site.pages.size());
        site.pages.push_back(std::move(page));
    }
    return site;
}

void BM_InitContentsPage(benchmark::State& state) {
    const Site& site = site_of(state.range(0));
    const init::DocumentTexts texts{"manual", "The manual", "Ann", "1.0", "2026", "(c) 2026 Ann"};
    for (auto _ : state) {
        const std::string page = init::contents_page(texts, {"index.htm", "Home"}, site.pages, site.all, site.titles,
                                                     "site", dir::PageEncoding::Utf8);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InitExternalSpecs(benchmark::State& state) {
    const Site& site = site_of(state.range(0));
    for (auto _ : state) {
        const init::PrefixIndex index(site.parts, site.pages);
        std::vector<std::string> escaped;
        std::size_t count = 0;
        for (std::size_t d = 0; d < site.parts.size(); ++d)
            count += init::external_specs(d, site.parts, site.names, site.pages, index, escaped).size();
        if (count == 0) state.SkipWithError("no specification");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_InitListText(benchmark::State& state) {
    const Site& site = site_of(state.range(0));
    const init::PrefixIndex index(site.parts, site.pages);
    std::vector<std::string> escaped;
    std::vector<init::InitDocument> documents(site.parts.size());
    for (std::size_t d = 0; d < site.parts.size(); ++d) {
        documents[d].texts = {site.names[d], "The manual", "Ann", "1.0", "2026", "(c) 2026 Ann"};
        documents[d].sources = {"/site/sommaire.htm", "/site/index.htm"};
        documents[d].bookmarks_path = "/site/bookmarks.htm";
        documents[d].export_names = true;
        documents[d].specifications = init::external_specs(d, site.parts, site.names, site.pages, index, escaped);
    }
    for (auto _ : state) {
        const std::string text = init::list_text(documents, "/site");
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_InitContentsPage)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitExternalSpecs)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitListText)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
