// The page tree built from the calls a reader makes for about 1 MB of ordinary markup
// (sections with headings, paragraphs, links, inline formatting, lists and tables), and from
// markup that re-opens inline elements at every block. Bytes are those of the markup the calls
// stand for, so the rate compares with a whole page reader's. The pages that leave an inline
// element open in every block (`<p><b>x` or `<div><b></div>` repeated) nest one more copy per
// block; they run at two sizes, whose time per block should stay the same.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dom/construct.hpp"
#include "dom/names.hpp"
#include "dom/tree.hpp"

namespace {

namespace dom = quorbel::dom;

struct Call {
    enum Kind : std::uint8_t { Start, Attribute, AfterStart, End, Text } kind;
    std::uint32_t code;
    std::string_view name;
    std::string_view value;
};

// The calls of a page, and the length of the markup they stand for.
struct Script {
    std::vector<Call> calls;
    std::size_t markup_bytes = 0;

    void start(std::string_view tag, std::initializer_list<std::pair<std::string_view, std::string_view>> attrs = {}) {
        calls.push_back({Call::Start, dom::tag_code(tag), tag, {}});
        markup_bytes += tag.size() + 2;
        for (const auto& [name, value] : attrs) {
            calls.push_back({Call::Attribute, dom::attribute_code(name), name, value});
            markup_bytes += name.size() + value.size() + 4;
        }
        calls.push_back({Call::AfterStart, 0, {}, {}});
    }
    void end(std::string_view tag) {
        calls.push_back({Call::End, dom::tag_code(tag), tag, {}});
        markup_bytes += tag.size() + 3;
    }
    void text(std::string_view t) {
        calls.push_back({Call::Text, 0, {}, t});
        markup_bytes += t.size();
    }
};

Script ordinary_page() {
    Script s;
    s.start("title");
    s.text("A page of sections");
    s.end("title");
    while (s.markup_bytes < (1u << 20)) {
        s.start("div", {{"class", "section"}});
        s.start("h2", {{"id", "part"}});
        s.text("A heading of the section");
        s.end("h2");
        s.start("p");
        s.text("Some running text of a paragraph, with ");
        s.start("a", {{"href", "chapter/page.html#anchor"}, {"title", "a link"}});
        s.text("a link");
        s.end("a");
        s.text(" and ");
        s.start("b");
        s.text("bold ");
        s.start("i");
        s.text("italic");
        s.end("i");
        s.end("b");
        s.text(" words that go on for a while before the paragraph ends.");
        s.end("p");
        s.start("ul");
        for (int i = 0; i < 3; ++i) {
            s.start("li");
            s.text("an item of the list");
        }
        s.end("ul");
        s.start("table", {{"border", "1"}});
        for (int r = 0; r < 2; ++r) {
            s.start("tr");
            for (int c = 0; c < 3; ++c) {
                s.start("td");
                s.text("cell");
                s.end("td");
            }
            s.end("tr");
        }
        s.end("table");
        s.start("img", {{"src", "picture.png"}, {"alt", "a picture"}});
        s.start("br");
        s.end("div");
    }
    return s;
}

// Inline elements left open over many paragraphs: every block re-creates them.
Script reopening_page() {
    Script s;
    s.start("p");
    s.start("font", {{"face", "serif"}});
    s.start("b");
    s.start("i");
    while (s.markup_bytes < (1u << 20)) {
        s.start("p");
        s.text("A paragraph inside formatting that was never closed.");
    }
    return s;
}

// `<p><b>x` (shape 0), `<div><b></div>` (shape 1) or `<p><b>x</span>` (shape 2) repeated: each
// block leaves a <b> open inside the copies of the earlier ones; in shape 2 an end tag of an
// element that is not open follows.
Script left_open_page(std::int64_t shape, std::int64_t blocks) {
    Script s;
    for (std::int64_t i = 0; i < blocks; ++i) {
        if (shape != 1) {
            s.start("p");
            s.start("b");
            s.text("x");
            if (shape == 2) s.end("span");
        } else {
            s.start("div");
            s.start("b");
            s.end("div");
        }
    }
    return s;
}

// `<div>` x `depth`, then two runs of every kind of re-openable inline element, then `</div>` x
// `depth`: each end tag re-creates the chain of 54 copies above the next div.
Script reopened_kinds_page(std::int64_t depth) {
    static constexpr const char* KINDS[] = {
        "abbr", "acronym", "b", "basefont", "bdo", "big", "cite", "code", "del", "dfn", "em", "font", "i", "ins",
        "kbd", "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup", "tt", "u", "var"};
    Script s;
    for (std::int64_t i = 0; i < depth; ++i) s.start("div");
    for (int round = 0; round < 2; ++round) {
        for (const char* kind : KINDS) s.start(kind);
    }
    s.text("x");
    for (std::int64_t i = 0; i < depth; ++i) s.end("div");
    return s;
}

// Builds the page; answers the walk steps its construction took.
std::uint64_t build(const Script& s) {
    dom::Builder b;
    b.reserve_for_page(s.markup_bytes);
    for (const Call& c : s.calls) {
        bool ok = true;
        switch (c.kind) {
            case Call::Start:
                ok = dom::start_tag(b, c.code).has_value();
                break;
            case Call::Attribute: {
                ok = dom::begin_attribute(b, c.name, c.code).has_value();
                const auto* v = reinterpret_cast<const std::uint8_t*>(c.value.data());
                ok = ok && dom::attribute_chunk_8bit(b, {v, c.value.size()}).has_value();
                dom::end_attribute(b);
                break;
            }
            case Call::AfterStart:
                ok = dom::after_start_tag(b).has_value();
                break;
            case Call::End:
                ok = dom::end_tag(b, c.code).has_value();
                break;
            case Call::Text: {
                const auto* t = reinterpret_cast<const std::uint8_t*>(c.value.data());
                ok = dom::flush_8bit(b, {t, c.value.size()}).has_value();
                dom::end_text_run(b);
                break;
            }
        }
        if (!ok) throw std::runtime_error("the benchmark page failed");
    }
    benchmark::DoNotOptimize(b.nodes.data());
    benchmark::ClobberMemory();
    return b.walk_steps;
}

void run(benchmark::State& state, const Script& s) {
    for (auto _ : state) benchmark::DoNotOptimize(build(s));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(s.markup_bytes));
}

void BM_PageTreeOrdinary(benchmark::State& state) { run(state, ordinary_page()); }
BENCHMARK(BM_PageTreeOrdinary)->Unit(benchmark::kMillisecond);

void BM_PageTreeReopening(benchmark::State& state) { run(state, reopening_page()); }
BENCHMARK(BM_PageTreeReopening)->Unit(benchmark::kMillisecond);

void BM_PageTreeLeftOpen(benchmark::State& state) {
    const Script s = left_open_page(state.range(0), state.range(1));
    run(state, s);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(1));
    // The construction's steps per block stay the same at every size (the time per block
    // grows a little with the memory of a larger tree).
    state.counters["steps_per_block"] =
        static_cast<double>(build(s)) / static_cast<double>(state.range(1));
}
BENCHMARK(BM_PageTreeLeftOpen)
    ->ArgNames({"shape", "blocks"})
    ->Args({0, 10'000})
    ->Args({0, 80'000})
    ->Args({1, 10'000})
    ->Args({1, 80'000})
    ->Args({2, 10'000})
    ->Args({2, 80'000})
    ->Unit(benchmark::kMillisecond);

void BM_PageTreeReopenedKinds(benchmark::State& state) {
    const Script s = reopened_kinds_page(state.range(0));
    run(state, s);
    const std::int64_t copies = state.range(0) * 54;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * copies);
    // The same few steps per copy at every depth, whatever the kinds of the chain.
    state.counters["steps_per_copy"] = static_cast<double>(build(s)) / static_cast<double>(copies);
}
BENCHMARK(BM_PageTreeReopenedKinds)->ArgName("depth")->Arg(200)->Arg(1'600)->Unit(benchmark::kMillisecond);

}  // namespace
