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

namespace {

namespace dom = quorbel::dom;

class NullObserver : public dom::PageObserver {
public:
    void begin_page(const std::uint8_t*, std::size_t, bool, const dom::Builder&) override {}
    void token(const dom::LexEvent& e) override { benchmark::DoNotOptimize(e.kind); }
};

std::string ordinary_page() {
    std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n<html><head>\n"
        "<title>A manual &mdash; chapter one</title>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">\n"
        "<style type=\"text/css\"><!-- body { margin: 0 } p.note { color: #333 } --></style>\n"
        "<script type=\"text/javascript\">function f(a, b) { return a < b ? a : b; }</script>\n"
        "</head>\n<body bgcolor=\"#ffffff\">\n";
    while (page.size() < (1u << 20)) {
        page +=
            "<!-- section -->\n<div class=\"section\"><h2><a name=\"s1\" id=\"s1\">A heading &amp; more</a></h2>\n"
            "<p>Some running text of a paragraph, with <a href=\"chapter/page.html#anchor\" title='a link'>a "
            "link</a>, <b>bold <i>italic</i></b> words &ndash; and &copy; 2004 &#8220;quotes&#8221; that go\n"
            "on for a while before the paragraph ends.</p>\n<ul>\n<li>an item</li>\n<li>another&nbsp;item</li>\n"
            "</ul>\n<table border=1 cellpadding=\"2\"><tr><td>cell</td><td align=right>42</td></tr></table>\n"
            "<pre>\n  preformatted &lt;code&gt;\n</pre>\n<img src=\"picture.png\" alt=\"a picture\" width=100><br>\n"
            "</div>\n";
    }
    page += "</body></html>\n";
    return page;
}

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
