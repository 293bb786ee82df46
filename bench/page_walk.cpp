// An HTML page of about 1 MB (nested blocks, inline formatting, lists, preformatted text and
// runs of white space) converted as a page of a document: read, styled under html40.css and
// its own sheet, begun, and its body walked into the page text; beside the page reader alone
// on the same bytes, the reference point the styling, the walk and the text should stay
// within a small multiple of.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "conv/converter.hpp"
#include "conv/page.hpp"
#include "css/builder.hpp"
#include "dom/dom.hpp"
#include "quorbel_format/bytes.hpp"
#include "request.hpp"

namespace {

namespace conv = quorbel::conv;
namespace qf = quorbel_format;

constexpr std::string_view ADDRESS = "file:///site/page.html";

std::string walk_page_text() {
    std::string page =
        "<html><head><title>A page of sections</title>\n"
        "<style>div.box { margin-left: 10pt } p.note { text-transform: uppercase } em { font-style: normal }</style>"
        "</head><body>\n";
    for (std::uint32_t i = 0; page.size() < (1u << 20); ++i) {
        const std::string n = std::to_string(i);
        page += "<div class=\"box\" id=\"s" + n + "\"><h2>Section " + n + "</h2>\n<div>";
        page += "<p>Some   running text,\n\twith <b>bold <i>and italic</i></b>   words and <a href=\"#s" + n +
                "\">a link</a>\n      that goes on   for a while.</p>\n";
        page += "<p class=\"note\">A note with <em>emphasis</em>, <span>a span</span> and <code>code</code>.</p>\n";
        page += "<ul><li>one <li>two   items<li><font size=\"+1\">three</font></ul>\n";
        page += "<pre>\tpreformatted\n  text\twith tabs\n</pre></div></div>\n";
    }
    return page + "</body></html>\n";
}

void BM_ConvertHtmlPage(benchmark::State& state) {
    const std::string page = walk_page_text();
    for (auto _ : state) {
        state.PauseTiming();
        auto converter = std::make_unique<conv::Converter>(quorbel::ListOptions::defaults());
        converter->builder.option_flags = quorbel::css::builder::OPTION_CHARSET_FROM_PAGE;
        if (!converter->builder.intern_target(qf::as_bytes(ADDRESS), quorbel::css::builder::TargetEntry{
                                                                          0, quorbel::css::builder::NONE,
                                                                          quorbel::css::builder::NONE, 0,
                                                                          quorbel::css::builder::NONE, 0, 0}))
            state.SkipWithError("the page was not registered");
        conv::PageContext context{{}, std::string(ADDRESS)};
        state.ResumeTiming();
        const auto converted = conv::convert_html_page(*converter, qf::as_bytes(page), context, 0);
        if (!converted) state.SkipWithError("the page was refused");
        benchmark::DoNotOptimize(converter->builder.text.data());
        state.PauseTiming();
        converter.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ConvertHtmlPage)->Unit(benchmark::kMillisecond);

void BM_ConvertHtmlPageReadOnly(benchmark::State& state) {
    const std::string page = walk_page_text();
    for (auto _ : state) {
        auto tree = quorbel::dom::parse_observed(qf::as_bytes(page), nullptr);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ConvertHtmlPageReadOnly)->Unit(benchmark::kMillisecond);

}  // namespace
