// The cascade: a generated page of 20,000 elements styled under html40.css and a sheet of 300
// rules (classes, ids, descendant and adjacent selectors), beside the page reader's pass over
// the same page; pages nested 50,000 and 100,000 deep (and 10,000 and 20,000 deep under 100
// descendant rules); sheets whose rules each match few elements of many (one rule of N
// selectors `div.cI p#xI` over N `<div class=cI><p id=xI>`, 40,000 and 80,000; N rules `.cI`
// over 20 paragraphs of the N classes each, 10,000 and 20,000; rules keyed only on an
// ancestor's class, an attribute's word or an attribute, at two sizes each), each time with a
// new engine (the sheet parsed and indexed); and the key of one style beside zlib's crc32 of
// the same 1512 bytes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "css/engine.hpp"
#include "css/html40.hpp"
#include "dom/dom.hpp"
#include "quorbel_format/bytes.hpp"
#include "styled_page.hpp"

namespace {

namespace css = quorbel::css;
namespace dom = quorbel::dom;
namespace qf = quorbel_format;

struct Fixture {
    std::string page = quorbel::bench::styled_page_text();
    std::string sheet = quorbel::bench::styled_sheet_text();
    css::RuleEngine engine;
    dom::Builder tree;
    std::vector<css::NodeStyle> records;

    Fixture() {
        engine.install_initial_style();
        chain();
        auto read = dom::parse_observed(qf::as_bytes(page), nullptr);
        if (!read) std::abort();
        tree = std::move(*read);
        records.resize(tree.nodes.size());
    }
    // The page's sheets come into force (parsed once, chained again at each page).
    void chain() {
        engine.start_page();
        const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
        if ((engine.sheets()[html40].flags & css::SHEET_PARSED) == 0)
            (void)engine.parse_sheet(html40, qf::as_bytes(css::HTML40_CSS));
        const std::uint32_t own = engine.add_sheet("file:///site/style.css", false);
        if ((engine.sheets()[own].flags & css::SHEET_PARSED) == 0) (void)engine.parse_sheet(own, qf::as_bytes(sheet));
    }
};

void BM_StylePage(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.chain();
        const auto r = f.engine.style_page(f.tree, f.records);
        if (!r) state.SkipWithError("the page was refused");
        benchmark::DoNotOptimize(f.records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(f.tree.nodes.size()));
}
BENCHMARK(BM_StylePage)->Unit(benchmark::kMillisecond);

// Deep nesting: `depth` nested lists (<ul><li>) under html40.css, whose "OL UL, UL OL, UL UL,
// OL OL" look for a list above every list, and `depth` nested divs under "section div" with no
// section: each element's nearest-ancestor questions cost the same at any depth, so the time
// grows with the depth, not with its square.
void style_deep(benchmark::State& state, const std::string& page, std::string_view sheet) {
    css::RuleEngine engine;
    engine.install_initial_style();
    auto read = dom::parse_observed(qf::as_bytes(page), nullptr);
    if (!read) std::abort();
    std::vector<css::NodeStyle> records(read->nodes.size());
    for (auto _ : state) {
        engine.start_page();
        const std::uint32_t html40 = engine.add_sheet(css::HTML40_CSS_NAME, false);
        if ((engine.sheets()[html40].flags & css::SHEET_PARSED) == 0)
            (void)engine.parse_sheet(html40, qf::as_bytes(css::HTML40_CSS));
        if (!sheet.empty()) {
            const std::uint32_t own = engine.add_sheet("file:///site/deep.css", false);
            if ((engine.sheets()[own].flags & css::SHEET_PARSED) == 0) (void)engine.parse_sheet(own, qf::as_bytes(sheet));
        }
        if (!engine.style_page(*read, records)) state.SkipWithError("the page was refused");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

std::string repeated(std::string_view piece, std::int64_t times) {
    std::string out;
    for (std::int64_t i = 0; i < times; ++i) out += piece;
    return out;
}

void BM_StyleNestedLists(benchmark::State& state) { style_deep(state, repeated("<ul><li>", state.range(0)), {}); }
BENCHMARK(BM_StyleNestedLists)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_StyleNestedDivs(benchmark::State& state) {
    style_deep(state, repeated("<div>", state.range(0)), "section div { color: red }");
}
BENCHMARK(BM_StyleNestedDivs)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same under "div div p" (a descendant rule whose subject no element is) and "div + div"
// (an adjacent rule every div tries, with no sibling before it).
void BM_StyleNestedDivsAdjacentRules(benchmark::State& state) {
    style_deep(state, repeated("<div>", state.range(0)), "div div p { color: red } div + div { color: blue }");
}
BENCHMARK(BM_StyleNestedDivsAdjacentRules)->Arg(50'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same under 100 rules "aN div" that match nothing: each div asks for 100 compounds above
// it, each remembered at every checkpoint depth.
void BM_StyleNestedDivsHundredRules(benchmark::State& state) {
    std::string sheet;
    for (int i = 0; i < 100; ++i) sheet += "a" + std::to_string(i) + " div { color: red }\n";
    style_deep(state, repeated("<div>", state.range(0)), sheet);
}
BENCHMARK(BM_StyleNestedDivsHundredRules)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// A new engine per page: html40.css and the sheet parsed (and the rules indexed), then the
// page styled.
void style_fresh(benchmark::State& state, const std::string& page, const std::string& sheet) {
    auto read = dom::parse_observed(qf::as_bytes(page), nullptr);
    if (!read) std::abort();
    std::vector<css::NodeStyle> records(read->nodes.size());
    for (auto _ : state) {
        css::RuleEngine engine;
        engine.install_initial_style();
        engine.start_page();
        (void)engine.parse_sheet(engine.add_sheet(css::HTML40_CSS_NAME, false), qf::as_bytes(css::HTML40_CSS));
        (void)engine.parse_sheet(engine.add_sheet("file:///site/many.css", false), qf::as_bytes(sheet));
        if (!engine.style_page(*read, records)) state.SkipWithError("the page was refused");
        benchmark::DoNotOptimize(records.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.size() + sheet.size()));
}

// Each p matches its own selector of the one rule: the rule index finds it by the p's id.
void BM_StyleSelectorList(benchmark::State& state) {
    std::string sheet;
    std::string page;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        sheet += (i == 0 ? "" : ",") + ("div.c" + n + " p#x" + n);
        page += "<div class=c" + n + "><p id=x" + n + ">t</p></div>";
    }
    sheet += " { color: red }";
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleSelectorList)->Arg(40'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

// Every rule matches every paragraph: each `.cI` test looks the word up among the paragraph's
// classes, read once.
void BM_StyleManyClasses(benchmark::State& state) {
    std::string sheet;
    std::string classes;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        sheet += ".c" + std::to_string(i) + "{color:red}";
        classes += (i == 0 ? "c" : " c") + std::to_string(i);
    }
    std::string page;
    for (int p = 0; p < 20; ++p) page += "<p class=\"" + classes + "\">t</p>";
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleManyClasses)->Arg(10'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

// Rules keyed only on what an ancestor has: N rules `div.cI p` over N `<div class=cI><p>`
// (each p is tried against the one rule of its parent's class), and the same as one rule of N
// selectors.
void BM_StyleAncestorClassRules(benchmark::State& state) {
    std::string sheet;
    std::string page;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        sheet += "div.c" + n + " p { color: red }\n";
        page += "<div class=c" + n + "><p>t</p></div>";
    }
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleAncestorClassRules)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_StyleAncestorClassSelectorList(benchmark::State& state) {
    std::string sheet;
    std::string page;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        sheet += (i == 0 ? "div.c" : ", div.c") + n + " p";
        page += "<div class=c" + n + "><p>t</p></div>";
    }
    sheet += " { color: red }";
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleAncestorClassSelectorList)->Arg(40'000)->Arg(80'000)->Unit(benchmark::kMillisecond);

// N rules `div.cI p` over N paragraphs under 200 nested divs of the classes c0 to c199: every
// paragraph matches the 200 rules of its ancestors, whose walks its siblings share.
void BM_StyleUnderNestedClasses(benchmark::State& state) {
    std::string sheet;
    for (std::int64_t i = 0; i < state.range(0); ++i) sheet += "div.c" + std::to_string(i) + " p { color: red }\n";
    std::string page;
    for (int i = 0; i < 200; ++i) page += "<div class=c" + std::to_string(i) + ">";
    page += repeated("<p>t</p>", state.range(0));
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleUnderNestedClasses)->Arg(4'000)->Arg(8'000)->Unit(benchmark::kMillisecond);

// Rules keyed on an attribute's word: N rules `p[title~=wI]` over N `<p title=wI>`.
void BM_StyleAttributeWords(benchmark::State& state) {
    std::string sheet;
    std::string page;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        sheet += "p[title~=w" + n + "] { color: red }\n";
        page += "<p title=w" + n + ">t</p>";
    }
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleAttributeWords)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

// Rules keyed on an attribute: N rules `p[aI]` over 20 paragraphs of the N attributes each,
// every rule matching every paragraph (each test finds the attribute in a table of the
// paragraph's attributes).
void BM_StyleManyAttributes(benchmark::State& state) {
    std::string sheet;
    std::string attributes;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        const std::string n = std::to_string(i);
        sheet += "p[a" + n + "] { color: red }\n";
        attributes += " a" + n + "=1";
    }
    std::string page;
    for (int p = 0; p < 20; ++p) page += "<p" + attributes + ">t</p>";
    style_fresh(state, page, sheet);
}
BENCHMARK(BM_StyleManyAttributes)->Arg(20'000)->Arg(40'000)->Unit(benchmark::kMillisecond);

void BM_ReadStyledPage(benchmark::State& state) {
    const std::string page = quorbel::bench::styled_page_text();
    for (auto _ : state) {
        auto tree = dom::parse_observed(qf::as_bytes(page), nullptr);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ReadStyledPage)->Unit(benchmark::kMillisecond);

void BM_StyleKey(benchmark::State& state) {
    css::ComputedStyle style;
    for (std::size_t i = 0; i < style.values.size(); ++i) style.values[i] = static_cast<std::uint8_t>(i * 7);
    for (std::uint32_t s = 0; s < css::SLOT_COUNT; ++s) style.kinds[s] = s % 46;
    for (auto _ : state) benchmark::DoNotOptimize(css::style_key(style.kinds, style.values));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1512);
}
BENCHMARK(BM_StyleKey);

void BM_StyleKeyZlibCrc32(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(1512);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1512);
}
BENCHMARK(BM_StyleKeyZlibCrc32);

}  // namespace
