// Passes of the writer close over a large document: the paragraph group pass over 100,000
// groups (parents with nested children, kept, dropped and merged by their formats), the
// property kinds of 5,000 used formats (2,500 paragraph and 2,500 character formats, with
// colours, margins, borders and padding), and the page list of 60,000 pages. The floor is
// one linear copy of the same group records into entries.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "css/builder.hpp"
#include "css/cells/groups.hpp"
#include "css/cells/pages.hpp"
#include "css/cells/properties.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;

constexpr std::uint32_t PASS_GROUPS = 100000;
constexpr std::uint32_t FORMATS = 2500;  // of each of the two kinds
constexpr std::uint32_t PASS_PAGES = 60000;

std::uint8_t byte(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

const b::DocumentBuilder& pass_document() {
    static const b::DocumentBuilder d = [] {
        b::DocumentBuilder out;
        for (std::uint32_t i = 1; i <= FORMATS; ++i) {
            b::ParagraphFormat p{};
            p[0] = byte(i % 5);
            p[12] = byte(0x02 | (i % 3 == 0 ? 0x11 : 0));  // second colour; some a first colour and padding
            p[13] = byte(i % 4 == 0 ? 0x11 : 0);            // a bordered side with its colour on some
            p[14] = byte(i % 4 == 0 ? 0x01 : 0);
            p[16] = byte(i % 7 == 0 ? i : 0);               // margins on a seventh
            p[24] = byte(i);
            p[32] = 1;
            p[48] = byte(i % 4 == 0 ? 1 : 0);
            p[36] = byte(i);
            p[53] = byte(i >> 3);
            p[56] = byte(i % 40);                           // 40 second colours: merges between siblings
            (void)out.intern_paragraph_format(p);

            b::CharacterFormat c{};
            c[0] = byte(i);
            c[1] = byte(i >> 2);
            c[4] = byte(8 + i % 12);
            c[8] = byte(0x01 | (i % 5 == 0 ? 0x10 : 0));
            c[20] = byte(i % 9);
            c[49] = byte(i % 60);
            c[50] = byte(i / 60);
            (void)out.intern_character_format(c);
        }
        // Parents at depth 0 with nine children each, touching one another.
        std::uint32_t at = 0;
        for (std::uint32_t g = 0; g < PASS_GROUPS; g += 10) {
            const std::uint32_t parent = g;
            const bool last_parent = g + 10 >= PASS_GROUPS;
            out.groups.records.push_back({last_parent ? b::NONE : (g + 10) * b::GROUP_SIZE, at, at + 90,
                                          1 + parent % FORMATS, 0, b::GROUP_HAS_CHILDREN});
            for (std::uint32_t k = 1; k < 10; ++k) {
                out.groups.records.push_back({k == 9 ? b::NONE : (g + k + 1) * b::GROUP_SIZE, at + 10 * (k - 1),
                                              at + 10 * k, 1 + (g + k) % FORMATS, 1, 0});
            }
            at += 100;
        }
        return out;
    }();
    return d;
}

cells::WriterState fresh_state(const b::DocumentBuilder& d) {
    cells::WriterState state;
    state.paragraph_uses.assign(d.paragraph_formats.records.size(), {1, 0});
    state.character_uses.assign(d.character_formats.records.size(), {1, 0});
    return state;
}

void BM_GroupPass(benchmark::State& state) {
    const b::DocumentBuilder& d = pass_document();
    for (auto _ : state) {
        cells::WriterState s = fresh_state(d);
        auto done = cells::group_pass(d, s);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(s.groups.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PASS_GROUPS);
}
BENCHMARK(BM_GroupPass)->Unit(benchmark::kMillisecond);

void BM_GroupCopyFloor(benchmark::State& state) {
    const b::DocumentBuilder& d = pass_document();
    for (auto _ : state) {
        std::vector<cells::GroupEntry> entries;
        entries.reserve(d.groups.records.size());
        for (const b::GroupRecord& g : d.groups.records) entries.push_back({g.next, g.depth, g.start, g.end, g.paragraph});
        benchmark::DoNotOptimize(entries.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PASS_GROUPS);
}
BENCHMARK(BM_GroupCopyFloor)->Unit(benchmark::kMillisecond);

// Every format used: the kinds pass 255 entries, so the pass ends with its refusal code,
// after doing all of its work.
void BM_FormatProperties(benchmark::State& state) {
    const b::DocumentBuilder& d = pass_document();
    for (auto _ : state) {
        cells::WriterState s = fresh_state(d);
        auto done = cells::format_properties(s, d);
        benchmark::DoNotOptimize(done);
        auto records = cells::collect_kind_records(s);
        benchmark::DoNotOptimize(records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * FORMATS);
}
BENCHMARK(BM_FormatProperties)->Unit(benchmark::kMillisecond);

void BM_PageRecords(benchmark::State& state) {
    std::vector<b::PageEntry> pages(PASS_PAGES);
    for (std::uint32_t i = 0; i < PASS_PAGES; ++i) {
        pages[i].start = 100 * i;
        pages[i].end = i % 10 == 9 ? 100 * i : 100 * i + 100;  // every tenth page empty
        pages[i].flags = i % 3 == 0 ? b::PAGE_CLASS : 0;
    }
    for (auto _ : state) {
        auto list = cells::page_records(pages, 100 * PASS_PAGES);
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * PASS_PAGES);
}
BENCHMARK(BM_PageRecords)->Unit(benchmark::kMicrosecond);

}  // namespace
