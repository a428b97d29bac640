# Wrapper around CMake/Ninja. `make run` and `make test` work on a fresh machine.
# `make run` builds only the batch runner it runs; `make install PREFIX=P` builds the programs
# and installs them into P/bin, the examples into P/share/rheovantic/examples and the
# documentation into P/share/doc/rheovantic (PREFIX defaults to ~/.local).
BUILD_DIR ?= build
PREFIX ?= $(HOME)/.local
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
EXAMPLE ?= examples/cavity2d
# SANITIZE=1: the whole program and its tests under AddressSanitizer and UBSan, in build-sanitize.
SANITIZE ?= 0
ifeq ($(SANITIZE),1)
BUILD_DIR ?= build-sanitize
CMAKE_EXTRA = -DRV_SANITIZE=ON -DRV_BUILD_BENCH=OFF
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/scripts/lsan-suppressions.txt
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
else
BUILD_DIR ?= build
CMAKE_EXTRA =
endif
# Seconds each fuzz target runs for `make fuzz` (all side by side, one core each).
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build programs test run install bench format clean fuzz fuzz-replay

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_EXTRA) > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

programs: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target rv_programs

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

run: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target rvx-batch
	@bash scripts/run-example.sh $(BUILD_DIR) $(EXAMPLE)

install: programs
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@echo "install: $(PREFIX)/bin/rvx and rvx-batch (and the desktop menu entry of rvx); put $(PREFIX)/bin on PATH if it is not (see README)"

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fuzz every reader for FUZZ_SECONDS (clang, libFuzzer, ASan, UBSan; in build-fuzz).
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh run

# Every seed and reproducer once under the fuzzers' sanitizers: seconds once built.
fuzz-replay: deps
	@bash scripts/fuzz.sh replay

clean:
	@rm -rf $(BUILD_DIR)
