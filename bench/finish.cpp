// The end of a large document: 2,000 pages with 20 links each, a third of them to names of
// other pages, a third to pages never converted (listed on the Unresolved Links page), a
// third to web sites (led into documents named after their sites with the web-link option).
// Each link and target is walked once: the time grows with the links, not their square.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "css/builder.hpp"
#include "css/builder/finish.hpp"

namespace {

namespace qf = quorbel_format;
namespace b = quorbel::css::builder;

constexpr int FINISH_PAGES = 2000;
constexpr int LINKS_PER_PAGE = 20;

b::DocumentBuilder site(bool web_links) {
    b::DocumentBuilder builder;
    builder.option_flags = b::OPTION_CHARSET_FROM_PAGE;
    if (web_links) builder.link_options = b::LINK_OPTION_WEB_LINKS;
    for (int p = 0; p < FINISH_PAGES; ++p) {
        const std::string address = "file:///site/page-" + std::to_string(p) + ".htm";
        (void)builder.intern_target(qf::as_bytes(address), b::TargetEntry{0, 0, b::NONE, 0, b::NONE, 0, 0});
    }
    for (int p = 0; p < FINISH_PAGES; ++p) {
        const std::string address = "file:///site/page-" + std::to_string(p) + ".htm";
        if (builder.begin_page(qf::as_bytes(address), 2252) != 0) return builder;
        for (int l = 0; l < LINKS_PER_PAGE; ++l) {
            const std::string n = std::to_string(p * LINKS_PER_PAGE + l);
            (void)builder.add_anchor(qf::as_bytes("name-" + n));
            const std::string text = "Some text of the page before link " + n + ". ";
            builder.text.insert(builder.text.end(), text.begin(), text.end());
            std::string target;
            std::string fragment;
            switch (l % 3) {
                case 0:
                    target = "file:///site/page-" + std::to_string((p * 7 + l) % FINISH_PAGES) + ".htm";
                    fragment = "name-" + std::to_string(((p * 7 + l) % FINISH_PAGES) * LINKS_PER_PAGE + l / 2);
                    break;
                case 1: target = "file:///elsewhere/missing-" + n + ".htm"; break;
                default:
                    target = "http://site-" + std::to_string(l) + ".example.org/docs/p" + n + ".htm";
                    fragment = "part-" + n;
                    break;
            }
            std::optional<qf::ByteView> f;
            if (!fragment.empty()) f = qf::as_bytes(fragment);
            if (builder.begin_link(qf::as_bytes(target), false, f, b::NONE) != 0) return builder;
            builder.close_link();
        }
    }
    return builder;
}

void finish(benchmark::State& state, bool web_links) {
    const b::DocumentBuilder base = site(web_links);
    for (auto _ : state) {
        state.PauseTiming();
        b::DocumentBuilder builder = base;
        state.ResumeTiming();
        auto r = b::finish_document(builder, qf::as_bytes(b::UNRESOLVED_HEADING));
        benchmark::DoNotOptimize(r);
        if (!r) state.SkipWithError("the finish failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * FINISH_PAGES * LINKS_PER_PAGE);
}

void BM_FinishWithUnresolvedPage(benchmark::State& state) { finish(state, false); }
BENCHMARK(BM_FinishWithUnresolvedPage)->Unit(benchmark::kMillisecond);

void BM_FinishWithWebLinks(benchmark::State& state) { finish(state, true); }
BENCHMARK(BM_FinishWithWebLinks)->Unit(benchmark::kMillisecond);

// Every link to a site of its own: each makes a specification that every later address is
// matched against (the first in order wins). Ten times the sites should cost about ten times
// the time, not a hundred.
void BM_FinishWebLinksToDistinctSites(benchmark::State& state) {
    const auto sites = static_cast<int>(state.range(0));
    b::DocumentBuilder base;
    base.link_options = b::LINK_OPTION_WEB_LINKS;
    (void)base.intern_target(qf::as_bytes("a.htm"), b::TargetEntry{0, 0, b::NONE, 0, b::NONE, 0, 0});
    if (base.begin_page(qf::as_bytes("a.htm"), 2252) != 0) return;
    for (int i = 0; i < sites; ++i) {
        const std::string target = "http://host-" + std::to_string(i) + ".example.org/index.htm";
        if (base.begin_link(qf::as_bytes(target), false, std::nullopt, b::NONE) != 0) return;
        base.close_link();
    }
    for (auto _ : state) {
        state.PauseTiming();
        b::DocumentBuilder builder = base;
        state.ResumeTiming();
        auto r = b::finish_document(builder, std::nullopt);
        benchmark::DoNotOptimize(r);
        if (!r) state.SkipWithError("the finish failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * sites);
}
BENCHMARK(BM_FinishWebLinksToDistinctSites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
