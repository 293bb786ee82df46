// One page judged as the check session reads it: the page reader with the page checkers
// observing, then the vErazO notes, beside the same read without an observer, so that the
// observer's cost shows row against row. Generated HTML of 1 MB read as 8-bit bytes and, behind
// a UTF-8 mark, as 16-bit units, and of 4 MB as 8-bit bytes: the MB/s of 1 and 4 MB agree when
// the recording stays linear.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dom/dom.hpp"
#include "lint/checkers.hpp"
#include "lint/verazo.hpp"
#include "quorbel_format/bytes.hpp"
#include "sample_page.hpp"

namespace {

namespace dom = quorbel::dom;
namespace lint = quorbel::lint;
namespace qf = quorbel_format;
using quorbel::bench::sample_page;

// Running text with characters beyond ASCII and an entity each section notes.
constexpr std::string_view WORD_1252 = "caf\xE9 &apos;quoted&apos; <span style=\"color: red\">na\xEFve</span>";
constexpr std::string_view WORD_UTF8 =
    "caf\xC3\xA9 &apos;quoted&apos; <span style=\"color: red\">na\xC3\xAFve \xE2\x98\xBA</span>";

enum Form : int { Eight1MB, Utf8Mark1MB, Eight4MB };

const std::string& page_of(int form) {
    static const std::string pages[] = {
        sample_page("", WORD_1252),
        "\xEF\xBB\xBF" + sample_page("", WORD_UTF8),
        sample_page("", WORD_1252, std::size_t{4} << 20),
    };
    return pages[form];
}

void BM_CheckPage(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const bool observed = state.range(1) != 0;
    const std::string& page = page_of(form);
    state.SetLabel(std::string(form == Eight1MB ? "1 MB, 8-bit" : form == Utf8Mark1MB ? "1 MB, 16-bit units" : "4 MB, 8-bit") +
                   (observed ? ", page checkers and notes" : ", no observer"));
    std::size_t notes = 0;
    for (auto _ : state) {
        if (!observed) {
            auto tree = dom::parse_observed(qf::as_bytes(page), nullptr);
            if (!tree) throw std::runtime_error("the benchmark page was not read");
            benchmark::DoNotOptimize(tree->nodes.data());
        } else {
            lint::HtmlChecker html("page.htm");
            lint::EncodingChecker encoding("page.htm");
            lint::StyleRecorder style("page.htm");
            lint::LinkChecker links("page.htm");
            lint::VerazoNotes verazo("page.htm");
            lint::PageCheckers checkers(html, encoding, style, links, verazo);
            auto tree = dom::parse_observed(qf::as_bytes(page), &checkers);
            if (!tree || links.links.empty() || style.texts.empty()) throw std::runtime_error("the page was not read");
            std::vector<lint::Diagnostic> list;
            lint::verazo::notes(verazo, list);
            notes = list.size();
            benchmark::DoNotOptimize(html.tokens.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["notes"] = static_cast<double>(notes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_CheckPage)
    ->ArgsProduct({{Eight1MB, Utf8Mark1MB, Eight4MB}, {0, 1}})
    ->ArgNames({"page", "observed"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
