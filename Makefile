# Wrapper around CMake/Ninja. `make run` and `make test` work on a fresh machine.
# `make run` builds only the batch runner it runs; `make install PREFIX=P` builds the programs
# and installs them into P/bin, the examples into P/share/rheovantic/examples and the
# documentation into P/share/doc/rheovantic (PREFIX defaults to ~/.local).
BUILD_DIR ?= build
PREFIX ?= $(HOME)/.local
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
EXAMPLE ?= examples/cavity2d

.PHONY: all deps configure build programs test run install bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) > /dev/null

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
	@echo "install: $(PREFIX)/bin/rvx-batch; put $(PREFIX)/bin on PATH if it is not (see README)"

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD_DIR)
