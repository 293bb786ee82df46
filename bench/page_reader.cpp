// The page reader on every page of the manuals of the writer benchmarks, read one page at a time
// as a conversion reads them (the byte-order mark, the charset and its second pass included),
// beside libxml2's HTML parser on the same pages. Pages of a few KB to a few hundred: what a
// reader pays per page (its memory taken and given back, the tree's growth) counts here as much
// as its speed on one large text.

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "dom/dom.hpp"
#include "side_by_side.hpp"

namespace {

namespace dom = quorbel::dom;

constexpr const char* READER_GROUP = "The page reader on every page of two manuals, one page at a time";

// Every page, and whether the reader takes it as it comes: a page in a charset it does not
// decode (most of the vim manual) is refused after its <meta> and read whole as 8-bit bytes
// instead (as the page checker reads it), so that both contenders read every page whole.
struct ManualPages {
    std::vector<const std::vector<std::uint8_t>*> pages;
    std::vector<bool> as_bytes;
    std::size_t bytes = 0;
    std::size_t read_as_bytes = 0;
};

const ManualPages& manual_pages() {
    static const ManualPages manuals = [] {
        ManualPages m;
        for (const auto& page : bench::html_pages()) {
            const bool refused = !dom::parse_observed(page, nullptr);
            if (refused && !dom::parse_bytes_observed(page, nullptr)) continue;
            m.pages.push_back(&page);
            m.as_bytes.push_back(refused);
            m.bytes += page.size();
            m.read_as_bytes += refused ? 1 : 0;
        }
        return m;
    }();
    return manuals;
}

// Arg 0: each page into one tree that keeps its memory, as a conversion reads its pages;
// arg 1: each page into a new tree.
void BM_PageReaderManuals(benchmark::State& state) {
    const ManualPages& manuals = manual_pages();
    const bool fresh = state.range(0) != 0;
    std::size_t nodes = 0;
    dom::Builder tree;
    const double speed = bench::timed_loop(state, manuals.bytes, [&] {
        nodes = 0;
        for (std::size_t i = 0; i < manuals.pages.size(); ++i) {
            const auto& page = *manuals.pages[i];
            if (fresh) {
                auto read = manuals.as_bytes[i] ? dom::parse_bytes_observed(page, nullptr)
                                                : dom::parse_observed(page, nullptr);
                if (!read) throw std::runtime_error("the reader refused a manual page");
                nodes += read->nodes.size();
                benchmark::DoNotOptimize(read->nodes.data());
            } else {
                const auto read = manuals.as_bytes[i] ? dom::parse_bytes_observed(page, nullptr, tree)
                                                      : dom::parse_observed(page, nullptr, tree);
                if (!read) throw std::runtime_error("the reader refused a manual page");
                nodes += tree.nodes.size();
                benchmark::DoNotOptimize(tree.nodes.data());
            }
        }
    });
    state.counters["pages"] = static_cast<double>(manuals.pages.size());
    state.counters["read_as_bytes"] = static_cast<double>(manuals.read_as_bytes);
    state.counters["nodes"] = static_cast<double>(nodes);
    bench::record_rate(READER_GROUP, fresh ? "dom::parse_observed, a new tree per page" : "dom::parse_observed, one tree",
                       speed, !fresh);
}
BENCHMARK(BM_PageReaderManuals)->ArgName("new_tree")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageReaderManualsLibxml2(benchmark::State& state) {
    const ManualPages& manuals = manual_pages();
    const double speed = bench::timed_loop(state, manuals.bytes, [&] {
        for (const auto* page : manuals.pages) {
            const htmlDocPtr doc =
                htmlReadMemory(reinterpret_cast<const char*>(page->data()), static_cast<int>(page->size()), nullptr,
                               nullptr, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
            if (doc == nullptr) throw std::runtime_error("libxml2 read no document");
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        }
    });
    bench::record_rate(READER_GROUP, "libxml2 htmlReadMemory", speed);
}
BENCHMARK(BM_PageReaderManualsLibxml2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
