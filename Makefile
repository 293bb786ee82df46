# The two commands of the README, plus benchmarks. Each does its own set-up. A bare `make` is
# `make run`.
#   make run [ARGS="..."]   release build, then run the program with ARGS, or without ARGS convert
#                           the sample site of examples/ into build/release/sample.pdb (replacing
#                           only that build product); the build's own lines go to standard error,
#                           so standard output is the program's alone
#   make test               sanitizer build (ASan + UBSan), then every test through ctest;
#                           then the tests of threaded code under ThreadSanitizer
#   make bench [BENCH_ARGS="--benchmark_filter=Text"]
#                           release build of the benchmarks, then run them
#   make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS="inflate ..."] [FUZZ_FLAGS="-max_len=33000"]
#                           clang build of the fuzzers, then each runs FUZZ_SECONDS on its
#                           corpus (build/fuzz/corpus/NAME, seeded from tests/data/fuzz/NAME);
#                           what it finds lands in build/fuzz/artifacts/; every target runs, and
#                           the run fails at the end, listing each target that crashed
#   make releasecheck       release build of every target (tests and benchmarks included), not
#                           run: CI builds it with WERROR=ON so the optimized build stays warning-free

MAKEFLAGS += --no-print-directory
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
WERROR  ?= OFF
CCACHE  := $(shell command -v ccache 2>/dev/null)
# The compiler cache keys paths below the project's root as relative paths and leaves the build
# folder's own path out, so the objects a build compiled in one checkout are hits in a clone in any
# other folder (CI's clone of main reuses what `make test` and `make releasecheck` compiled here).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
LAUNCH  := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE),)
ARGS    ?=
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(patsubst tests/fuzz/%_fuzz.cpp,%,$(wildcard tests/fuzz/*_fuzz.cpp))
FUZZ_FLAGS   ?=
# ARGS reach the program split at blanks and otherwise as written: no quote, variable, pattern
# or command in them is interpreted by make or the shell.
RUN_ARGS := $(value ARGS)
export RUN_ARGS
SAMPLE_ARGS := examples/index.html --follow --force -o build/release/sample.pdb
BENCH_ARGS   ?=

.DEFAULT_GOAL := run
.PHONY: run test bench fuzz setup release releasecheck testbuild clean

setup:
	@sh scripts/timed "set-up" sh scripts/setup >&2

release: setup
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@cmake --build build/release --parallel $(JOBS) --target quorbel-builder >&2

run: release
	@set -f; exec ./build/release/quorbel-builder $${RUN_ARGS:-$(SAMPLE_ARGS)}

releasecheck: setup
	@cmake -S . -B build/releasecheck -DCMAKE_BUILD_TYPE=Release -DQUORBEL_TESTS=ON -DQUORBEL_BENCH=ON \
		-DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@sh scripts/timed "release build of every target" cmake --build build/releasecheck --parallel $(JOBS)

testbuild: setup
	@cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUORBEL_SANITIZE=ON -DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@sh scripts/timed "sanitizer build" cmake --build build/test --parallel $(JOBS)

test: testbuild
	@cd build/test && sh ../../scripts/timed "sanitizer tests" ctest --output-on-failure --parallel $(JOBS)
	@cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DQUORBEL_TSAN=ON -DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@sh scripts/timed "ThreadSanitizer build" cmake --build build/tsan --parallel $(JOBS) --target quorbel_thread_tests
	@cd build/tsan && sh ../../scripts/timed "ThreadSanitizer tests" ctest --output-on-failure --parallel $(JOBS)

bench:
	@sh scripts/setup bench >&2
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BENCH=ON -DQUORBEL_TESTS=OFF $(LAUNCH) >/dev/null
	@cmake --build build/bench --parallel $(JOBS) --target quorbel_bench
	@./build/bench/quorbel_bench $(BENCH_ARGS)

fuzz:
	@sh scripts/setup fuzz
	@cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16 \
		-DQUORBEL_FUZZ=ON -DQUORBEL_TESTS=OFF $(LAUNCH) >/dev/null
	@cmake --build build/fuzz --parallel $(JOBS) --target $(addsuffix _fuzz,$(FUZZ_TARGETS))
	@mkdir -p build/fuzz/artifacts
	@failed=""; \
	for t in $(FUZZ_TARGETS); do \
		mkdir -p build/fuzz/corpus/$$t && cp tests/data/fuzz/$$t/* build/fuzz/corpus/$$t/ && \
		echo "fuzzing $$t for $(FUZZ_SECONDS) s" && \
		if ./build/fuzz/$${t}_fuzz build/fuzz/corpus/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 $(FUZZ_FLAGS) \
			-artifact_prefix=build/fuzz/artifacts/$$t- -print_final_stats=1 2>build/fuzz/$$t.log; then \
			tail -n 12 build/fuzz/$$t.log | grep -E '^(stat::number_of_executed_units|Done)'; \
		else \
			tail -n 60 build/fuzz/$$t.log; failed="$$failed $$t"; \
		fi; \
	done; \
	if [ -n "$$failed" ]; then \
		echo "fuzz targets that failed (log in build/fuzz/NAME.log):"; \
		for t in $$failed; do \
			echo "  $$t"; grep -h 'Test unit written to' build/fuzz/$$t.log | sed 's/.*written to /    /'; \
		done; \
		exit 1; \
	fi

clean:
	rm -rf build
