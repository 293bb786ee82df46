// The legacy engine's HTML reading: html::tokenize and html::parse_page over the HTML manuals
// of the writer benchmarks and over the 1 MB sample page, each beside libxml2's HTML parser
// (errors, warnings and network off) on the same decoded text; the side-by-side table gives
// the ratios. Then pages made to find quadratic steps (10,000 scripts per MB; open divs then as
// many stray end tags; paragraphs of anchors only, carried from paragraph to paragraph) at 1 MB
// and 4 MB, whose MB/s must stay the same.

#include <benchmark/benchmark.h>
#include <libxml/HTMLparser.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "charset/decode.hpp"
#include "html/reader.hpp"
#include "html/tokenize.hpp"
#include "sample_page.hpp"
#include "side_by_side.hpp"

namespace {

namespace html = quorbel::html;

const std::string& manuals_text() {
    static const std::string text = quorbel::charset::decode_page_bytes(bench::html_corpus()).text;
    return text;
}

const std::string& sample_text() {
    static const std::string text = [] {
        const std::string page = quorbel::bench::sample_page("utf-8");
        const auto* data = reinterpret_cast<const std::uint8_t*>(page.data());
        return quorbel::charset::decode_page_bytes({data, page.size()}).text;
    }();
    return text;
}

void libxml2_parse(const std::string& text) {
    const htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                          HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (doc == nullptr) throw std::runtime_error("libxml2 read no document");
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
}

enum class Reader { Tokenize, ParsePage, Libxml2 };

void run(benchmark::State& state, const std::string& group, const std::string& text, Reader reader) {
    const auto body = [&] {
        switch (reader) {
            case Reader::Tokenize: {
                auto tokens = html::tokenize(text);
                benchmark::DoNotOptimize(tokens.data());
                break;
            }
            case Reader::ParsePage: {
                auto page = html::parse_page(text);
                benchmark::DoNotOptimize(page.blocks.data());
                break;
            }
            case Reader::Libxml2:
                libxml2_parse(text);
                break;
        }
        benchmark::ClobberMemory();
    };
    const double rate = bench::timed_loop(state, text.size(), body);
    switch (reader) {
        case Reader::Tokenize:
            bench::record_rate(group, "html::tokenize alone", rate);
            break;
        case Reader::ParsePage:
            bench::record_rate(group, "html::parse_page", rate, true);
            break;
        case Reader::Libxml2:
            bench::record_rate(group, "libxml2 htmlReadMemory", rate);
            break;
    }
}

void BM_LegacyHtmlManuals(benchmark::State& state) {
    run(state, "Legacy HTML reader, HTML manuals", manuals_text(), static_cast<Reader>(state.range(0)));
}
BENCHMARK(BM_LegacyHtmlManuals)->DenseRange(0, 2)->ArgName("tokenize/parse/libxml2")->Unit(benchmark::kMillisecond);

void BM_LegacyHtmlSample(benchmark::State& state) {
    run(state, "Legacy HTML reader, 1 MB sample page", sample_text(), static_cast<Reader>(state.range(0)));
}
BENCHMARK(BM_LegacyHtmlSample)->DenseRange(0, 2)->ArgName("tokenize/parse/libxml2")->Unit(benchmark::kMillisecond);

// `unit` repeated to `megabytes` MB.
std::string repeated(std::string_view unit, std::int64_t megabytes) {
    const auto size = static_cast<std::size_t>(megabytes) << 20;
    std::string page;
    page.reserve(size + unit.size());
    while (page.size() < size) page += unit;
    return page;
}

// Scripts, each searched to its end: about 10,000 per MB.
std::string scripts_page(std::int64_t megabytes) {
    return repeated("<script type=\"text/javascript\">var a = b < c ? \"</p>\" : '</scrip';</script> x\n", megabytes);
}

// Half the page opens divs, the other half holds end tags of elements that are not open.
std::string stray_end_tags_page(std::int64_t megabytes) {
    std::string page = repeated("<div>", megabytes) ;
    page.resize(page.size() / 2);
    page += repeated("</p></b></li></a>", megabytes).substr(0, page.size());
    return page;
}

// Paragraphs that hold only anchors (and blanks), each carried on to the next paragraph.
std::string anchors_page(std::int64_t megabytes) {
    return repeated("<a name=n></a><p> <pre> <a name=m></a></pre>", megabytes);
}

void hostile(benchmark::State& state, const std::string& page) {
    for (auto _ : state) {
        auto result = html::parse_page(page);
        benchmark::DoNotOptimize(result.blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_LegacyHtmlScripts(benchmark::State& state) { hostile(state, scripts_page(state.range(0))); }
BENCHMARK(BM_LegacyHtmlScripts)->Arg(1)->Arg(4)->ArgName("MB")->Unit(benchmark::kMillisecond);

void BM_LegacyHtmlStrayEndTags(benchmark::State& state) { hostile(state, stray_end_tags_page(state.range(0))); }
BENCHMARK(BM_LegacyHtmlStrayEndTags)->Arg(1)->Arg(4)->ArgName("MB")->Unit(benchmark::kMillisecond);

void BM_LegacyHtmlCarriedAnchors(benchmark::State& state) { hostile(state, anchors_page(state.range(0))); }
BENCHMARK(BM_LegacyHtmlCarriedAnchors)->Arg(1)->Arg(4)->ArgName("MB")->Unit(benchmark::kMillisecond);

}  // namespace
