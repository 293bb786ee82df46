# The two commands of the README, plus benchmarks. Each does its own set-up.
#   make run [ARGS="..."]   release build, then run the program (on the sample site by default)
#   make test               sanitizer build (ASan + UBSan), then every test through ctest;
#                           then the tests of threaded code under ThreadSanitizer
#   make bench              release build of the benchmarks, then run them

MAKEFLAGS += --no-print-directory
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
WERROR  ?= OFF
CCACHE  := $(shell command -v ccache 2>/dev/null)
LAUNCH  := $(if $(CCACHE),-DCMAKE_CXX_COMPILER_LAUNCHER=$(CCACHE),)
ARGS    ?=

.PHONY: run test bench setup release testbuild clean

setup:
	@sh scripts/setup

release: setup
	@cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@cmake --build build/release --parallel $(JOBS) --target quorbel-builder

run: release
	@./build/release/quorbel-builder $(ARGS)

testbuild: setup
	@cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DQUORBEL_SANITIZE=ON -DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@cmake --build build/test --parallel $(JOBS)

test: testbuild
	@cd build/test && ctest --output-on-failure --parallel $(JOBS)
	@cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DQUORBEL_TSAN=ON -DQUORBEL_WERROR=$(WERROR) $(LAUNCH) >/dev/null
	@cmake --build build/tsan --parallel $(JOBS) --target quorbel_thread_tests
	@cd build/tsan && ctest --output-on-failure --parallel $(JOBS)

bench: setup
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUORBEL_BENCH=ON -DQUORBEL_TESTS=OFF $(LAUNCH) >/dev/null
	@cmake --build build/bench --parallel $(JOBS) --target quorbel_bench
	@./build/bench/quorbel_bench

clean:
	rm -rf build
