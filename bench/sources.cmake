# Benchmark sources, one per line.
set(QUORBEL_BENCH_SOURCES
  bench/assemble.cpp
  bench/externals.cpp
  bench/builder_walk.cpp
  bench/css_parse.cpp
  bench/image_depth.cpp
  bench/links.cpp
  bench/mbcs.cpp
  bench/names.cpp
  bench/page_tree.cpp
  bench/palmdoc.cpp
  bench/pcre.cpp
  bench/read.cpp
  bench/record_compressor.cpp
  bench/seal_check.cpp
  bench/string_pool.cpp
)
