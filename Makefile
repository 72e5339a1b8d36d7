# The commands of the README, over CMake: `make run`, `make test`, `make image`, `make bench`,
# `make install`.
BUILD ?= build
CROSS ?= mips-linux-gnu-
RAM_BYTES ?= 33554432
JOBS ?= $(shell nproc)
# The builds CMake starts are make runs too; their "Entering directory" lines are noise.
MAKEFLAGS += --no-print-directory

# Names are taken literally. make would otherwise export these, set on its command line, to
# every recipe's environment and (through MAKEFLAGS) to the makes CMake starts, expanding
# them on the way: a `$(shell ...)` inside a name would run. The recipes get the raw text
# ($(value)) in variables of their own and quote it; the sub-makes need none of them.
unexport BUILD KERNEL OUT PREFIX
MAKEOVERRIDES :=
export TERVANE_BUILD := $(value BUILD)

.PHONY: deps configure build test run image bench install

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B "$$TERVANE_BUILD" -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DTERVANE_CROSS_PREFIX=$(CROSS) -DTERVANE_RAM_BYTES=$(RAM_BYTES) >/dev/null

build: configure
	@cmake --build "$$TERVANE_BUILD" -j $(JOBS)

test: build
	@ctest --test-dir "$$TERVANE_BUILD" --output-on-failure -j $(JOBS)

OUT ?= out

# Builds the default kernel's image and boots it, kernel included, on the board model.
run: build
	@cmake --build "$$TERVANE_BUILD" --target reference_kernel >/dev/null
	@kernel="$$TERVANE_BUILD"/testkernel/reference-kernel.bin image="$$TERVANE_BUILD"/run-image && \
	  "$$TERVANE_BUILD"/image/tervane-image -o "$$image" -- "$$kernel" && \
	  "$$TERVANE_BUILD"/board/board-run --run-kernel --kernel-bytes "$$(stat -c %s -- "$$kernel")" -- "$$image"/loader.elf

# make image KERNEL=path [OUT=dir]. The names reach the recipe through the environment,
# unexpanded ($(value)), so that neither make nor the shell reads anything in them.
image: export TERVANE_KERNEL := $(value KERNEL)
image: export TERVANE_OUT := $(value OUT)
image: build
	@if [ -z "$$TERVANE_KERNEL" ]; then echo "usage: make image KERNEL=path/to/kernel [OUT=dir]" >&2; exit 2; fi
	@if [ -z "$$TERVANE_OUT" ]; then echo "make image: OUT= is empty: name the output directory, or leave OUT out for ./out" >&2; exit 2; fi
	@"$$TERVANE_BUILD"/image/tervane-image -o "$$TERVANE_OUT" -- "$$TERVANE_KERNEL"

bench: build
	@cmake --build "$$TERVANE_BUILD" --target reference_kernel >/dev/null
	@for b in "$$TERVANE_BUILD"/bench/*/bench_*; do echo "== $$b"; "$$b" "$$TERVANE_BUILD"/testkernel/reference-kernel.bin || exit 1; done

# make install [PREFIX=dir]: the builder in PREFIX/bin, its board libraries and link
# description in PREFIX/lib/tervane. The prefix reaches the shell through the environment,
# so any name is taken literally.
PREFIX ?= /usr/local
install: export TERVANE_PREFIX := $(value PREFIX)
install: build
	@cmake --install "$$TERVANE_BUILD" --prefix "$$TERVANE_PREFIX"
