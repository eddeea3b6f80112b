# Mosavel: `make run` builds and starts the tool, `make test` builds and runs every test.
# Both install what is missing first (tools/setup.sh).

NATIVE := build/native
SANITIZE := build/sanitize
WASM := build/wasm
FIXTURES := build/fixtures
JOBS ?= $(shell nproc)
GRID_PHOTOS := astronaut coffee chelsea
GRIDS := $(foreach photo,$(GRID_PHOTOS),$(FIXTURES)/$(photo)-930x1240.png)

# Debian's emscripten loads acorn from the system's Node.js modules.
export NODE_PATH := /usr/share/nodejs

.PHONY: all setup native sanitize wasm grids test test-native test-sanitize test-web run bench clean

all: native wasm

setup:
	@tools/setup.sh

native: setup
	@cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(NATIVE)

# clang: its UndefinedBehaviorSanitizer also checks float-to-integer conversions.
sanitize: setup
	@CXX=clang++ cmake -S . -B $(SANITIZE) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMOSAVEL_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE)

wasm: setup
	@emcmake cmake -S . -B $(WASM) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node >/dev/null
	@cmake --build $(WASM)

$(FIXTURES)/%-930x1240.png: tools/fixtures/%.png | native
	@mkdir -p $(FIXTURES)
	@$(NATIVE)/mosavel-grid $< $@ 930 1240

grids: $(GRIDS)

test: test-native test-sanitize test-web

test-native: native grids
	@ctest --test-dir $(NATIVE) -j$(JOBS) --output-on-failure

test-sanitize: sanitize
	@ctest --test-dir $(SANITIZE) -j$(JOBS) --output-on-failure

test-web: native wasm grids
	@npx tsc --noEmit -p tsconfig.json
	@npx vitest run --passWithNoTests
	@tools/identity-check.sh

run: native grids
	@$(NATIVE)/mosavel-pipeline $(FIXTURES)/coffee-930x1240.png --colors 12 --detail 4

bench: native wasm grids
	@if [ -x $(NATIVE)/mosavel_bench ]; then $(NATIVE)/mosavel_bench; fi

clean:
	rm -rf build
