// The 16-bit check of sealed records against zlib's CRC-32 on the same bytes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "quorbel_format/seal.hpp"

namespace {

// Times seal_record, seal_check and zlib's crc32 on the same 1 MiB of pseudo-random bytes,
// generated from a fixed seed before each timed loop so that the three byte rates can be compared
// directly.
std::vector<std::uint8_t> payload() {
    std::vector<std::uint8_t> data(1 << 20);
    std::mt19937 rng(1);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

void BM_SealRecord(benchmark::State& state) {
    auto data = payload();
    // Times building the sealed record as a whole, whereas BM_SealCheck times the check alone.
    for (auto _ : state) benchmark::DoNotOptimize(quorbel_format::seal_record(0x02, data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_SealRecord);

void BM_SealCheck(benchmark::State& state) {
    auto data = payload();
    for (auto _ : state) benchmark::DoNotOptimize(quorbel_format::seal_check(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_SealCheck);

void BM_ZlibCrc32(benchmark::State& state) {
    auto data = payload();
    // Zero is zlib's starting value for a new CRC-32, so each iteration computes a complete
    // checksum.
    for (auto _ : state) benchmark::DoNotOptimize(::crc32(0L, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(data.size()));
}
BENCHMARK(BM_ZlibCrc32);

}  // namespace
