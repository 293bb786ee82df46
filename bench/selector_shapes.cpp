// The cascade by the shape of a page's rules (bench/selector_shapes.hpp): a page of R rules of
// one shape in its <style> over R/2 elements that each match one of them, styled as the
// conversion styles a page (its <style> sheet parsed and indexed, html40.css kept from the page
// before), at R = 10,000 and 20,000. The time per byte of page stays flat when the rules an
// element is tried against do not grow with the sheet.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "quorbel_format/bytes.hpp"
#include "selector_shapes.hpp"

namespace {

namespace css = quorbel::css;
namespace dom = quorbel::dom;
namespace qf = quorbel_format;
namespace qb = quorbel::bench;

void style_shape_page(benchmark::State& state, qb::SelectorShape shape) {
    const auto rules = static_cast<std::uint64_t>(state.range(0));
    const std::string page = qb::selector_shape_page(shape, rules, rules / 2);
    auto read = dom::parse_observed(qf::as_bytes(page), nullptr);
    if (!read) std::abort();
    const std::size_t from = page.find("<style>\n") + 8;
    const std::string style = page.substr(from, page.find("</style>") - from);
    std::vector<css::NodeStyle> records(read->nodes.size());
    css::RuleEngine engine;
    engine.install_initial_style();
    for (auto _ : state) {
        engine.start_page();
        const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
        if ((engine.sheets()[html40].flags & css::SHEET_PARSED) == 0)
            (void)engine.parse_sheet(html40, qf::as_bytes(css::HTML40_CSS));
        (void)engine.parse_sheet(engine.add_sheet(style, true), qf::as_bytes(style));
        if (!engine.style_page(*read, records)) state.SkipWithError("the page was refused");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}

void shape_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(style_shape_page, dash, qb::SelectorShape::DASH)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, equals_descendant, qb::SelectorShape::EQUALS_DESCENDANT)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, adjacent, qb::SelectorShape::ADJACENT)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, equals, qb::SelectorShape::EQUALS)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, equals_any, qb::SelectorShape::EQUALS_ANY)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, child, qb::SelectorShape::CHILD)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, descendant, qb::SelectorShape::DESCENDANT)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, includes, qb::SelectorShape::INCLUDES)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, present, qb::SelectorShape::PRESENT)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, id, qb::SelectorShape::ID)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, classes, qb::SelectorShape::CLASSES)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, title, qb::SelectorShape::TITLE)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, unnamed, qb::SelectorShape::UNNAMED)->Apply(shape_sizes);
BENCHMARK_CAPTURE(style_shape_page, six_of_forty, qb::SelectorShape::SIX_OF_FORTY)->Apply(shape_sizes);

}  // namespace
