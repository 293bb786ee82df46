// What telling a page that is no text costs: `conv::kind::not_text` over the 8 KiB head of a page
// before it is read, for the head of an HTML page (no NUL: one search), of a page with a stray
// NUL near its end, of UTF-16 text without its mark, and of binary data, each NUL and control
// counted (the last two walk the whole head).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "conv/kind.hpp"
#include "quorbel_format/bytes.hpp"

namespace {

namespace sniff = quorbel::conv::kind;
namespace qf = quorbel_format;

enum SniffedHead : int { HtmlHead, StrayNulHead, Utf16Head, BinaryHead };

std::string sniffed_head(int form) {
    std::string html;
    while (html.size() < sniff::SNIFF_BYTES) html += "<p>A line of <b>running</b> text, caf\xC3\xA9 and more.</p>\n";
    html.resize(sniff::SNIFF_BYTES);
    switch (form) {
        case StrayNulHead: html[sniff::SNIFF_BYTES - 10] = '\0'; return html;
        case Utf16Head: {
            std::string wide;
            for (std::size_t i = 0; i < sniff::SNIFF_BYTES / 2; ++i) wide += {html[i] & 0x7F ? html[i] : 'x', '\0'};
            return wide;
        }
        case BinaryHead: {
            std::string binary(sniff::SNIFF_BYTES, '\0');
            std::uint32_t x = 12345;
            for (char& c : binary) {
                x = x * 1103515245u + 12345u;
                c = static_cast<char>(x >> 24);
            }
            return binary;
        }
        default: return html;
    }
}

void BM_NotText(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const std::string head = sniffed_head(form);
    state.SetLabel(form == HtmlHead       ? "HTML"
                   : form == StrayNulHead ? "a stray NUL"
                   : form == Utf16Head    ? "UTF-16 without a mark"
                                          : "binary data");
    if (sniff::not_text(qf::as_bytes(head)).has_value() != (form == BinaryHead))
        throw std::runtime_error("the benchmark head was not told right");
    for (auto _ : state) benchmark::DoNotOptimize(sniff::not_text(qf::as_bytes(head)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(head.size()));
}
BENCHMARK(BM_NotText)->DenseRange(HtmlHead, BinaryHead);

}  // namespace
