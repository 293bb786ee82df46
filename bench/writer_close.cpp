// The writer close of a synthetic document of 5,000 pages (about 5 MB of text in paragraphs
// of 100 bytes, each with its paragraph run, two character runs and a group; every 50th
// paragraph preformatted, a link every 200 bytes), beside the text records of the same text:
// the close should take a small fraction of the compressor's time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "conv/imgout.hpp"
#include "css/builder.hpp"
#include "css/cells/close.hpp"
#include "css/cells/columns.hpp"
#include "quorbel_format/text_record.hpp"

namespace {

namespace b = quorbel::css::builder;
namespace cells = quorbel::css::cells;
namespace df = quorbel_format::deflate;

// These sizes multiply to 5,000,000 bytes of text, which fits the 32-bit offsets used below. A
// page is 1,000 bytes, a multiple of LINK_EVERY, so each page starts with a link and no link
// crosses a page end.
constexpr std::uint32_t PAGES = 5000;
constexpr std::uint32_t PARAGRAPHS_PER_PAGE = 10;
constexpr std::uint32_t PARAGRAPH = 100;  // bytes
constexpr std::uint32_t LINK_EVERY = 200;
constexpr std::uint32_t LINK_LENGTH = 20;

// Built on the first call and kept for the process, so both benchmarks work on the same text.
const b::DocumentBuilder& document() {
    static const b::DocumentBuilder d = [] {
        b::DocumentBuilder out;
        b::ParagraphFormat pre{};
        pre[0] = cells::PARAGRAPH_PRE;
        const std::uint32_t pre_format = out.intern_paragraph_format(pre);
        b::ParagraphFormat margins{};
        margins[12] = 0x02;  // a second colour of its own: the group is kept
        margins[56] = 0x40;
        const std::uint32_t kept_format = out.intern_paragraph_format(margins);
        b::CharacterFormat big{};
        big[4] = 12;
        const std::uint32_t big_format = out.intern_character_format(big);

        const std::uint32_t paragraphs = PAGES * PARAGRAPHS_PER_PAGE;
        out.text.reserve(static_cast<std::size_t>(paragraphs) * PARAGRAPH);
        for (std::uint32_t p = 0; p < paragraphs; ++p) {
            const std::uint32_t at = p * PARAGRAPH;
            // Writes 99 bytes, with a line feed at i = 32, 65 and 98; the one after the loop makes
            // the paragraph exactly 100 bytes, which the offsets computed from p rely on.
            for (std::uint32_t i = 0; i + 1 < PARAGRAPH; ++i) {
                out.text.push_back(static_cast<std::uint8_t>(i % 33 == 32 ? '\n' : 'a' + (p + i) % 26));
            }
            out.text.push_back('\n');
            // The test for 50 comes first, so paragraph 350, divisible by both 50 and 7, is
            // preformatted.
            const std::uint32_t format = p % 50 == 0 ? pre_format : (p % 7 == 0 ? kept_format : 0);
            out.paragraph_runs.runs.push_back({at, format});
            out.character_runs.runs.push_back({at, 0});
            // The second half of the paragraph takes the big format until the next paragraph's run
            // at its first byte sets 0 again. Runs are pushed in ascending text order.
            out.character_runs.runs.push_back({at + PARAGRAPH / 2, big_format});
            // The first value is the byte offset of the next group record, not its index; NONE
            // ends the chain at the last paragraph.
            out.groups.records.push_back({p + 1 == paragraphs ? b::NONE : (p + 1) * b::GROUP_SIZE, at,
                                          at + PARAGRAPH, format, 0, 0});
        }
        const std::uint32_t page_bytes = PARAGRAPH * PARAGRAPHS_PER_PAGE;
        for (std::uint32_t g = 0; g < PAGES; ++g) {
            b::PageEntry page{};
            page.start = g * page_bytes;
            page.end = page.start + page_bytes;
            page.flags = g % 3 == 0 ? b::PAGE_CLASS : 0;
            page.title = b::NONE;
            out.pages.push_back(page);
        }
        // The source page is given as a byte offset into the page records, the last value as a
        // plain page number. At 1,200 the page is 1, the link covers 1,200 to 1,220 and the last
        // value is 2; page 4,999 wraps to 0.
        for (std::uint32_t at = 0; at + LINK_LENGTH <= out.text.size(); at += LINK_EVERY) {
            const std::uint32_t page = at / page_bytes;
            out.links.push_back({0, b::NONE, b::NONE, page * b::PAGE_SIZE, at, at + LINK_LENGTH, (page + 1) % PAGES});
        }
        return out;
    }();
    return d;
}

void BM_WriterClose(benchmark::State& state) {
    const b::DocumentBuilder& d = document();
    // One untimed close checks for failure and supplies the counters, since the timed loop doesn't
    // test its result.
    const auto once = cells::close_writer(d, 0, quorbel::conv::imgout::image_writer(d, 0));
    if (!once) {
        state.SkipWithError("the close failed");
        return;
    }
    state.counters["links"] = static_cast<double>(once->links.size());
    state.counters["groups"] = static_cast<double>(once->paragraph_groups.empty() ? 0 : once->paragraph_groups[0].size());
    state.counters["pre"] = static_cast<double>(once->table_regions.size());
    for (auto _ : state) {
        // The image writer is made anew in each iteration, so its cost is part of the measured
        // time.
        auto sections = cells::close_writer(d, 0, quorbel::conv::imgout::image_writer(d, 0));
        benchmark::DoNotOptimize(sections);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(d.text.size()));
}
BENCHMARK(BM_WriterClose)->Unit(benchmark::kMillisecond);

// The text records of the same text, as the assembler compresses them.
void BM_WriterCloseTextRecords(benchmark::State& state) {
    const quorbel_format::ByteView text(document().text);
    for (auto _ : state) {
        std::size_t size = 0;
        // The last slice may be shorter than TEXT_SLICE, hence the minimum. Summing the record
        // sizes gives the loop a result to keep.
        for (std::size_t at = 0; at < text.size(); at += df::TEXT_SLICE) {
            size += df::build_text_record(text.subspan(at, std::min<std::size_t>(df::TEXT_SLICE, text.size() - at))).size();
        }
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WriterCloseTextRecords)->Unit(benchmark::kMillisecond);

}  // namespace
