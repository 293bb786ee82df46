// The page reader's entry over about 1 MB of HTML: a windows-1252 page read as 8-bit bytes, a
// UTF-8 page behind a byte-order mark (decoded, then read as wide text), a UTF-8 page with a
// Content-Type meta before <body>, and one that declares nothing (both found UTF-8 throughout,
// so read as behind a mark); the floor beside them is one pass of the lexer over the 8-bit page.
// Then the UTF-8 decoding alone, beside the C library's iconv(3) turning the same bytes into
// UTF-16; and the decoder of pages read outside the css engine (the legacy engine, link
// following), on the 8-bit page and on UTF-8 pages declared nowhere and in a meta, at two sizes.

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "charset/decode.hpp"
#include "dom/dom.hpp"
#include "dom/lexer.hpp"
#include "quorbel_format/bytes.hpp"
#include "sample_page.hpp"

namespace {

namespace dom = quorbel::dom;
namespace qf = quorbel_format;
using quorbel::bench::sample_page;

// The running text's word with characters beyond ASCII, in windows-1252 and in UTF-8.
constexpr std::string_view WORD_1252 = "caf\xE9 \x96 na\xEFve \x93quoted\x94";
constexpr std::string_view WORD_UTF8 = "caf\xC3\xA9 \xE2\x80\x93 na\xC3\xAFve \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x98\xBA";

enum Form : int { Windows1252, Utf8Mark, Utf8Meta, Utf8Undeclared };

const std::string& page_of(int form) {
    static const std::string pages[] = {
        sample_page("", WORD_1252),
        "\xEF\xBB\xBF" + sample_page("", WORD_UTF8),
        sample_page("utf-8", WORD_UTF8),
        sample_page("", WORD_UTF8),
    };
    return pages[form];
}

void BM_ParseObserved(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const std::string& page = page_of(form);
    state.SetLabel(form == Windows1252  ? "windows-1252, 8-bit"
                   : form == Utf8Mark ? "UTF-8 mark"
                   : form == Utf8Meta ? "utf-8 meta"
                                      : "UTF-8 declared nowhere");
    const std::uint32_t charset = form == Windows1252 ? 0 : 106;
    for (auto _ : state) {
        auto tree = dom::parse_observed(qf::as_bytes(page), nullptr);
        if (!tree || tree->page_charset != charset) throw std::runtime_error("the benchmark page was not read");
        benchmark::DoNotOptimize(tree->nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParseObserved)
    ->Arg(Windows1252)
    ->Arg(Utf8Mark)
    ->Arg(Utf8Meta)
    ->Arg(Utf8Undeclared)
    ->Unit(benchmark::kMillisecond);

// The floor of the 8-bit case: the lexer's one pass over the same bytes on a tree made beforehand.
void BM_ParseObservedFloor(benchmark::State& state) {
    const std::string& page = page_of(Windows1252);
    for (auto _ : state) {
        dom::Builder b;
        if (!dom::parse_pass(qf::as_bytes(page), false, b, nullptr)) throw std::runtime_error("the page failed");
        benchmark::DoNotOptimize(b.nodes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_ParseObservedFloor)->Unit(benchmark::kMillisecond);

void BM_DecodePageUtf8(benchmark::State& state) {
    const std::string page = sample_page("", WORD_UTF8);
    for (auto _ : state) {
        auto text = dom::decode_page(106, qf::as_bytes(page));
        if (!text || !*text) throw std::runtime_error("the page did not decode");
        benchmark::DoNotOptimize((*text)->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_DecodePageUtf8)->Unit(benchmark::kMillisecond);

void BM_IconvUtf8ToUtf16(benchmark::State& state) {
    const std::string page = sample_page("", WORD_UTF8);
    const iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv has no UTF-16LE");
        return;
    }
    std::u16string out;
    for (auto _ : state) {
        // Sized per call like decode_page's answer, so both pay for their output.
        out.assign(page.size(), u'\0');
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(page.data());
        std::size_t in_left = page.size();
        char* o = reinterpret_cast<char*>(out.data());
        std::size_t out_left = out.size() * sizeof(char16_t);
        if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<std::size_t>(-1)) {
            state.SkipWithError("iconv refused the page");
            break;
        }
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_IconvUtf8ToUtf16)->Unit(benchmark::kMillisecond);

// The decoder of pages outside the css engine: an 8-bit page (runs of ASCII copied whole, the
// other bytes through a table), a page found UTF-8 throughout, and one that declares UTF-8 in
// a meta (checked and copied whole), of 1 and 4 MB.
void BM_DecodePageBytes(benchmark::State& state) {
    const auto form = static_cast<int>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(state.range(1)) << 20;
    const std::string page =
        sample_page(form == Utf8Meta ? "utf-8" : "", form == Windows1252 ? WORD_1252 : WORD_UTF8, size);
    state.SetLabel(form == Windows1252 ? "windows-1252, 8-bit"
                   : form == Utf8Meta  ? "UTF-8 declared in a meta"
                                       : "UTF-8 declared nowhere");
    const quorbel::cli::PageCharset expected =
        form == Windows1252 ? quorbel::cli::PageCharset::Latin1 : quorbel::cli::PageCharset::Utf8;
    for (auto _ : state) {
        const quorbel::charset::PageText text = quorbel::charset::decode_page_bytes(qf::as_bytes(page));
        if (text.charset != expected) throw std::runtime_error("the page was read in another charset");
        benchmark::DoNotOptimize(text.text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_DecodePageBytes)
    ->ArgsProduct({{Windows1252, Utf8Undeclared, Utf8Meta}, {1, 4}})
    ->ArgNames({"form", "MB"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
