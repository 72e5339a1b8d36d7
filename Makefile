# The commands of the README, over CMake: `make run`, `make test`, `make image`, `make bench`,
# `make install`.
BUILD ?= build
CROSS ?= mips-linux-gnu-
RAM_BYTES ?= 33554432
JOBS ?= $(shell nproc)
# The builds CMake starts are make runs too; their "Entering directory" lines are noise.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build test run image bench install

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

REFERENCE_KERNEL = $(BUILD)/testkernel/reference-kernel.bin
RUN_IMAGE = $(BUILD)/run-image
OUT ?= out

# Builds the default kernel's image and boots it, kernel included, on the board model.
run: build
	@cmake --build $(BUILD) --target reference_kernel >/dev/null
	@$(BUILD)/image/tervane-image $(REFERENCE_KERNEL) -o $(RUN_IMAGE)
	@$(BUILD)/board/board-run --run-kernel --kernel-bytes $$(stat -c %s $(REFERENCE_KERNEL)) $(RUN_IMAGE)/loader.elf

# make image KERNEL=path [OUT=dir]. The names reach the recipe through the environment,
# unexpanded ($(value)), so that neither make nor the shell reads anything in them.
image: export TERVANE_KERNEL := $(value KERNEL)
image: export TERVANE_OUT := $(value OUT)
image: build
	@if [ -z "$$TERVANE_KERNEL" ]; then echo "usage: make image KERNEL=path/to/kernel [OUT=dir]" >&2; exit 2; fi
	@$(BUILD)/image/tervane-image -o "$$TERVANE_OUT" -- "$$TERVANE_KERNEL"

bench: build
	@cmake --build $(BUILD) --target reference_kernel >/dev/null
	@for b in $(BUILD)/bench/*/bench_*; do echo "== $$b"; "$$b" $(REFERENCE_KERNEL) || exit 1; done

# make install [PREFIX=dir]: the builder in PREFIX/bin, its board libraries and link
# description in PREFIX/lib/tervane. The prefix reaches the shell through the environment,
# so any name is taken literally.
PREFIX ?= /usr/local
install: export TERVANE_PREFIX = $(value PREFIX)
install: build
	@cmake --install $(BUILD) --prefix "$$TERVANE_PREFIX"
