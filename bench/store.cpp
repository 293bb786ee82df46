// Store mode: 60,000 small records checked against the trace that builds them, with the heap
// peak of the check (beyond the records and the trace, which the writer holds anyway).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "heap_count.hpp"
#include "quorbel_format/seal.hpp"
#include "quorbel_format/store.hpp"
#include "side_by_side.hpp"

namespace {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;

constexpr std::size_t RECORDS = 60000;

// Builds the records and their trace once, outside the timed loop, so that only the check is
// measured.
void BM_StoreCheck60000Records(benchmark::State& state) {
    std::vector<qf::SealedRecord> records;
    st::Trace trace;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < RECORDS; ++i) {
        // Lengths cycle from 24 to 63 bytes and the fill byte wraps at 256: record 300 has 24 + 20
        // = 44 bytes of value 44.
        qf::Bytes payload(24 + i % 40, static_cast<std::uint8_t>(i));
        records.push_back(qf::seal_record(0x05, payload));
        const auto size = static_cast<std::uint32_t>(records.back().size());
        trace.emplace_back(st::CreateOpen{size, 0});
        trace.emplace_back(st::Zero{0, 4, 0});
        // The first 4 bytes of the sealed record are left out of the write, so the offset passed
        // is 4 as well.
        st::append_write(trace, qf::ByteView(records.back()).subspan(4), 4);
        trace.emplace_back(st::Seal{0, 0x05, size});
        trace.emplace_back(st::Close{0});
        bytes += size;
    }
    std::size_t peak = 0;
    const double speed = bench::timed_loop(state, bytes, [&] {
        // The records and trace are already in this figure, so subtracting it leaves what the
        // check itself adds. The store is new in each iteration and still alive when the peak is
        // read.
        const std::size_t before = bench::heap_in_use();
        bench::reset_heap_peak();
        st::Store store;
        if (!st::check_trace(store, "bench", trace, records, 0)) state.SkipWithError("the trace does not match");
        // Overwritten each time, so the last iteration's peak is reported.
        peak = bench::heap_peak() - before;
    });
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
    const char* group = "Store mode: 60,000 small records checked against their trace";
    bench::record_rate(group, "project store check", speed, true);
    bench::record_note(group, "heap peak of the check",
                       std::to_string(peak >> 10) + " KiB (the records themselves: " + std::to_string(bytes >> 10) +
                           " KiB)");
}
BENCHMARK(BM_StoreCheck60000Records)->Unit(benchmark::kMillisecond);

}  // namespace
