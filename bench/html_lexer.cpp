// The page reader over about 1 MB of generated HTML (tags with attributes, references,
// comments, a script, text), as an 8-bit page and as a wide one, without an observer and with
// one that does nothing; against the floor of a loop that only counts the `<` and `&` of the
// same bytes. A last case reads markup that makes the reader look ahead again and again (end
// tags inside a script, comments closed by their first `>`), which must stay linear.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "dom/lexer.hpp"
#include "dom/observer.hpp"
#include "dom/tree.hpp"
#include "sample_page.hpp"

namespace {

namespace dom = quorbel::dom;

class NullObserver : public dom::PageObserver {
public:
    void begin_page(const std::uint8_t*, std::size_t, bool, const dom::Builder&) override {}
    void token(const dom::LexEvent& e) override { benchmark::DoNotOptimize(e.kind); }
};

std::string ordinary_page() { return quorbel::bench::sample_page("windows-1252"); }

// The same page as UTF-16 units in machine order, with a few characters above 255.
std::vector<std::uint8_t> wide_page(const std::string& page) {
    std::vector<std::uint8_t> out(page.size() * 2);
    for (std::size_t i = 0; i < page.size(); ++i) {
        std::uint16_t unit = static_cast<std::uint8_t>(page[i]);
        if (unit == 'q' && i % 7 == 0) unit = 0x263A;
        std::memcpy(out.data() + 2 * i, &unit, sizeof unit);
    }
    return out;
}

// End tags of other elements inside a script, and comments closed by their first `>`.
std::string hostile_page() {
    std::string page = "<script>";
    while (page.size() < (1u << 19)) page += "</pre/</pre x=\"a\"/";
    page += "</script>";
    while (page.size() < (1u << 20)) page += "<!-- a > b ";
    return page;
}

void read(benchmark::State& state, const std::uint8_t* data, std::size_t size, bool wide, bool observed) {
    NullObserver observer;
    for (auto _ : state) {
        dom::Builder b;
        if (!dom::parse_pass({data, size}, wide, b, observed ? &observer : nullptr)) {
            throw std::runtime_error("the benchmark page failed");
        }
        benchmark::DoNotOptimize(b.nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

void BM_HtmlLexer8bit(benchmark::State& state) {
    const std::string page = ordinary_page();
    read(state, reinterpret_cast<const std::uint8_t*>(page.data()), page.size(), false, state.range(0) != 0);
}
BENCHMARK(BM_HtmlLexer8bit)->Arg(0)->Arg(1)->ArgName("observed")->Unit(benchmark::kMillisecond);

void BM_HtmlLexerWide(benchmark::State& state) {
    const std::vector<std::uint8_t> page = wide_page(ordinary_page());
    read(state, page.data(), page.size(), true, state.range(0) != 0);
}
BENCHMARK(BM_HtmlLexerWide)->Arg(0)->Arg(1)->ArgName("observed")->Unit(benchmark::kMillisecond);

void BM_HtmlLexerHostile(benchmark::State& state) {
    const std::string page = hostile_page();
    read(state, reinterpret_cast<const std::uint8_t*>(page.data()), page.size(), false, false);
}
BENCHMARK(BM_HtmlLexerHostile)->Unit(benchmark::kMillisecond);

// The floor: one pass that only counts the bytes a reader has to look at.
void BM_HtmlLexerFloor(benchmark::State& state) {
    const std::string page = ordinary_page();
    for (auto _ : state) {
        std::size_t marks = 0;
        for (const char c : page) marks += static_cast<std::size_t>(c == '<' || c == '&');
        benchmark::DoNotOptimize(marks);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_HtmlLexerFloor)->Unit(benchmark::kMillisecond);

}  // namespace
