#pragma once
// What the writer benchmarks share: the corpus of real HTML they all read, a hash of what a
// writer produced (so that a speed change that alters a byte shows at once), and the table
// printed after the run that sets each contender beside the project's own writer.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quorbel_format/bytes.hpp"

namespace bench {

// About 16 MiB of HTML manuals installed by `make bench` (scripts/setup bench): every .html
// file under the manual folders, in the order of their paths. Ends the run with a message
// when the manuals are missing.
[[nodiscard]] const std::vector<std::uint8_t>& html_corpus();

// Every page of the same manuals, whole and one by one, in the order of their paths (no cap on
// the bytes).
[[nodiscard]] const std::vector<std::vector<std::uint8_t>>& html_pages();

// The same corpus repeated up to `size` bytes (for the documents of the thread benchmark).
[[nodiscard]] std::vector<std::uint8_t> html_corpus_of(std::size_t size);

// 64-bit FNV-1a, chained: hash(b, hash(a)) is the hash of a then b.
[[nodiscard]] std::uint64_t fnv1a(quorbel_format::ByteView bytes, std::uint64_t seed = 0xCBF29CE484222325ull);

// Records one figure of a group: the project's own entry is marked `project`, every other one
// is printed with its speed as a ratio to it. A later record of the same group and name
// replaces the earlier one (Google Benchmark calls a benchmark more than once).
void record_rate(const std::string& group, const std::string& name, double bytes_per_second, bool project = false);
// Records a line printed under the group's table as it is (hashes, peaks).
void record_note(const std::string& group, const std::string& name, const std::string& text);

// Runs the benchmark's loop, calling body() once per iteration, sets the bytes processed
// and answers the speed in bytes per second of wall time.
template <class F>
double timed_loop(benchmark::State& state, std::size_t bytes, F&& body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) body();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    return seconds.count() > 0 ? static_cast<double>(bytes) * static_cast<double>(state.iterations()) / seconds.count()
                               : 0;
}

// The hash as 16 hexadecimal digits.
[[nodiscard]] std::string hex64(std::uint64_t value);

}  // namespace bench
