// The links of a large site resolved against their pages: every href of a page is cleaned,
// combined with the page's address and filed under its page key.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "conv/kind.hpp"
#include "conv/link/url.hpp"
#include "css/externals.hpp"

namespace {

namespace link = quorbel::conv::link;

// Links as pages write them: relative paths with dot segments, fragments, queries, absolute
// web addresses, stray white space and back slashes.
std::vector<std::string> site_links(int count) {
    std::vector<std::string> links;
    links.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 6) {
            case 0: links.push_back("page-" + n + ".htm"); break;
            case 1: links.push_back("../../chapter-" + n + "/./Index.HTM#section-" + n); break;
            case 2: links.push_back("  sub\\dir\\Page " + n + ".html\r\n"); break;
            case 3: links.push_back("#anchor-" + n); break;
            case 4: links.push_back("http://example.org/docs/" + n + "?q=" + n); break;
            default: links.push_back("/root/abs/" + n + "/../x.htm"); break;
        }
    }
    return links;
}

const std::string PAGE = "file:////home/user/site/docs/part/section/page.htm";

void BM_HrefOverManyLinks(benchmark::State& state) {
    const auto links = site_links(5000);
    // Two ExternalDocuments specifications that every link is matched against first.
    std::vector<quorbel::css::externals::ExternalSpec> specs(2);
    specs[0].path = {'A'};
    specs[0].prefix = {'m', 'a', 'n', 'u', 'a', 'l', '/'};
    specs[1].path = {'B'};
    specs[1].prefix = {'c', 'h', 'a', 'p', 't', 'e', 'r', '-', '1'};
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& value : links) {
            auto r = link::href_with(value, PAGE, PAGE, specs);
            if (r && link::scheme_of(r->url) == link::SCHEME_FILE) {
                auto key = link::normalise_file_name(std::string_view(r->url).substr(0, r->document_length));
                if (key) bytes += key->size();
            }
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * links.size()));
    state.counters["key_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HrefOverManyLinks);

void BM_CombineDeepRelativePaths(benchmark::State& state) {
    std::string base = "file:///";
    for (int i = 0; i < 40; ++i) base += "folder-" + std::to_string(i) + "/";
    base += "page.htm";
    std::string relative;
    for (int i = 0; i < 30; ++i) relative += (i % 3 == 0) ? "./" : "../";
    relative += "a/b/c/../target.htm?x#y";
    for (auto _ : state) {
        auto r = link::combine(base, relative);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CombineDeepRelativePaths);

void BM_ClassifyAddresses(benchmark::State& state) {
    const char* urls[] = {"file:///C:/docs/Read.Me.TXT", "file:///site/page%20one.HTML?x=1", "file:///a/b/image.png",
                          "http://example.org/a.htm", "file:///a/b/c/list.ixl"};
    for (auto _ : state) {
        for (const char* u : urls) benchmark::DoNotOptimize(quorbel::conv::kind::classify(u));
    }
}
BENCHMARK(BM_ClassifyAddresses);

}  // namespace
