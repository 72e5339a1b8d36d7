# The two commands of the README, over CMake: `make run` and `make test`.
BUILD ?= build
CROSS ?= mips-linux-gnu-
RAM_BYTES ?= 33554432
JOBS ?= $(shell nproc)

.PHONY: deps configure build test

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTERVANE_CROSS_PREFIX=$(CROSS) -DTERVANE_RAM_BYTES=$(RAM_BYTES) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
