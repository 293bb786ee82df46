# Benchmark sources, one per line.
set(QUORBEL_BENCH_SOURCES
  bench/seal_check.cpp
)
