# Mosavel: `make run` builds and starts the tool, `make test` builds and runs every test.
# Both install what is missing first (tools/setup.sh). A step runs only when its inputs changed:
# ninja decides for the CMake builds, stamps under build/stamps for the rest.

NATIVE := build/native
SANITIZE := build/sanitize
WASM := build/wasm
HOST := build/host
HOST_SANITIZE := build/host-sanitize
FIXTURES := build/fixtures
GENERATED := build/generated
NODE_BUILD := build/node
PAGE := build/page
STAMPS := build/stamps
FUZZ := build/fuzz
FUZZ_TARGETS := start_message_fuzzer region_map_fuzzer
# Seconds each fuzz target runs: `make fuzz FUZZ_SECONDS=3600 FUZZ_JOBS=4` for a long run.
FUZZ_SECONDS ?= 180
FUZZ_JOBS ?= 1
JOBS ?= $(shell nproc)
GRID_PHOTOS := astronaut coffee chelsea
GRIDS := $(foreach photo,$(GRID_PHOTOS),$(FIXTURES)/$(photo)-930x1240.png)

# Debian's emscripten loads acorn from the system's Node.js modules.
export NODE_PATH := /usr/share/nodejs

.PHONY: all setup native sanitize wasm web page host host-sanitize grids test test-native \
  test-sanitize test-web test-cli-identity test-e2e test-host test-identity run serve bench \
  bench-intake bench-app bench-fresh-worker clean fuzz-build fuzz test-fuzz sanitize-tests \
  test-idle-build FORCE

# Configures a CMake build folder when it has none or when its configure command changed (the
# folder keeps the last one); in between, ninja reruns CMake itself when a CMake file changes.
define cmake_configure
@if [ ! -f $(1)/build.ninja ] || [ "$$(cat $(1)/configure-command 2>/dev/null)" != '$(strip $(2))' ]; then \
  $(2) >/dev/null && echo '$(strip $(2))' >$(1)/configure-command; \
fi
endef

NATIVE_CONFIGURE := cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=Release
SANITIZE_CONFIGURE := CXX=clang++ cmake -S . -B $(SANITIZE) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DMOSAVEL_SANITIZE=ON
WASM_CONFIGURE := emcmake cmake -S . -B $(WASM) -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node
HOST_CONFIGURE := cmake -S host -B $(HOST) -G Ninja -DCMAKE_BUILD_TYPE=Release
HOST_SANITIZE_CONFIGURE := CXX=clang++ cmake -S host -B $(HOST_SANITIZE) -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DMOSAVEL_HOST_SANITIZE=ON -DMOSAVEL_HOST_GTK=OFF
FUZZ_CONFIGURE := CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMOSAVEL_FUZZ=ON

# FORCE when FILE is missing, so that a stamp whose output was removed builds it again.
missing = $(if $(wildcard $(1)),,FORCE)

all: native wasm

setup:
	@tools/setup.sh

native: setup
	$(call cmake_configure,$(NATIVE),$(NATIVE_CONFIGURE))
	@cmake --build $(NATIVE)

# clang: its UndefinedBehaviorSanitizer also checks float-to-integer conversions.
sanitize: setup
	$(call cmake_configure,$(SANITIZE),$(SANITIZE_CONFIGURE))
	@cmake --build $(SANITIZE)

# Only its test program, for the test run: nothing runs the sanitized tools and benchmarks,
# whose sources the native build compiles anyway.
sanitize-tests: setup
	$(call cmake_configure,$(SANITIZE),$(SANITIZE_CONFIGURE))
	@cmake --build $(SANITIZE) --target mosavel_tests

wasm: setup
	$(call cmake_configure,$(WASM),$(WASM_CONFIGURE))
	@cmake --build $(WASM)

# The outputs of the CMake builds: ninja remakes them, make then only compares their times.
$(WASM)/pipeline.wasm: wasm ;
$(NATIVE)/mosavel-grid: native ;

# The worker's script carries the WebAssembly module as generated TypeScript (rewritten only
# when its text changes; the stamp keeps a relinked but equal module from embedding again).
$(STAMPS)/embed-wasm: $(WASM)/pipeline.wasm tools/embed-wasm.mjs $(call missing,$(GENERATED)/pipeline-wasm.ts)
	@node tools/embed-wasm.mjs $(WASM)/pipeline.wasm $(GENERATED)/pipeline-wasm.ts
	@mkdir -p $(@D) && touch $@

# Everything the Vite builds read, by content: the names and digests of every file under web/,
# the TypeScript tools, the configurations, the package lock npm installed from and the
# generated module. The list is rewritten only when a byte or a name changed, so a checkout
# that adds, removes or restores files counts exactly as an edit does.
VITE_INPUTS := Makefile package.json package-lock.json tsconfig.json vite.node.config.ts \
  tools/copy-changed.mjs $(GENERATED)/pipeline-wasm.ts
$(STAMPS)/vite-inputs: $(STAMPS)/embed-wasm FORCE
	@{ find web -type f -print0; printf '%s\0' tools/*.ts $(VITE_INPUTS); } | LC_ALL=C sort -z | \
	  xargs -0 sha1sum >$@.new
	@if cmp -s $@.new $@; then rm $@.new; else mv $@.new $@; fi

# The Node.js tools run the worker's own loader, built into build/node.
$(STAMPS)/node: $(STAMPS)/vite-inputs $(call missing,$(NODE_BUILD)/embedded-pipeline.js) | setup
	@npx vite build -c vite.node.config.ts
	@touch $@

# The page as the host serves it and a browser opens it: exactly its eight files, in build/page.
# It is built beside build/page, and only its changed files are copied in: a page built again
# to the same bytes leaves the host's asset table alone.
$(STAMPS)/page: $(STAMPS)/vite-inputs $(call missing,$(PAGE)/index.html) | setup
	@rm -rf $(PAGE)-new
	@npx vite build -c web/vite.config.ts --outDir $(CURDIR)/$(PAGE)-new
	@node tools/copy-changed.mjs $(PAGE)-new $(PAGE)
	@rm -rf $(PAGE)-new
	@touch $@

web: $(STAMPS)/node

page: $(STAMPS)/page

# The desktop host carries the page build as its asset table (host/CMakeLists.txt).
host: page
	$(call cmake_configure,$(HOST),$(HOST_CONFIGURE))
	@cmake --build $(HOST)

# The host's platform-free core and its tests under both sanitizers.
host-sanitize: page
	$(call cmake_configure,$(HOST_SANITIZE),$(HOST_SANITIZE_CONFIGURE))
	@cmake --build $(HOST_SANITIZE)

# The grids are made again when the grid tool changes, not only when their photograph does.
$(FIXTURES)/%-930x1240.png: tools/fixtures/%.png $(NATIVE)/mosavel-grid
	@mkdir -p $(FIXTURES)
	@$(NATIVE)/mosavel-grid $< $@ 930 1240

# The same grid as bare RGBA samples, for the stage timer's WebAssembly build.
$(FIXTURES)/%-930x1240.rgba: tools/fixtures/%.png $(NATIVE)/mosavel-grid
	@mkdir -p $(FIXTURES)
	@$(NATIVE)/mosavel-grid $< $@ 930 1240

# A real page grid: coffee (600 × 400) as laid out on A4 at 12 colours, for the page
# composition tests and benchmark.
PAGE_GRID := $(FIXTURES)/coffee-1200x800.png
$(PAGE_GRID): tools/fixtures/coffee.png $(NATIVE)/mosavel-grid
	@mkdir -p $(FIXTURES)
	@$(NATIVE)/mosavel-grid $< $@ 1200 800

# A landscape page's grid, for the fresh-worker benchmark.
$(FIXTURES)/%-930x628.rgba: tools/fixtures/%.png $(NATIVE)/mosavel-grid
	@mkdir -p $(FIXTURES)
	@$(NATIVE)/mosavel-grid $< $@ 930 628

grids: $(GRIDS) $(PAGE_GRID)

# The probe identity check runs last, so that a difference it finds leaves the other
# steps (which compare whole results on their own) still run.
test: test-native test-sanitize test-web test-cli-identity test-e2e test-host test-fuzz \
  test-idle-build test-identity

test-native: native grids
	@ctest --test-dir $(NATIVE) -j$(JOBS) --output-on-failure

test-sanitize: sanitize-tests
	@ctest --test-dir $(SANITIZE) -j$(JOBS) --output-on-failure

test-web: page $(PAGE_GRID)
	@npx tsc --noEmit -p tsconfig.json
	@npx vitest run

# Both builds of the stage driver on the photo grids: same lines, same JSON bytes.
test-cli-identity: native web grids
	@tools/cli-identity.sh $(GRIDS)

# The built worker, the page's parts and the built page in headless Chromium under the page's
# security policy; the PNG export's and the PDF writer's tests run it on the page grid.
test-e2e: page $(PAGE_GRID)
	@npx vitest run -c vitest.e2e.config.ts

# The core's tests (also under both sanitizers), then the real program under Xvfb.
test-host: host host-sanitize
	@ctest --test-dir $(HOST) -j$(JOBS) --output-on-failure
	@ctest --test-dir $(HOST_SANITIZE) -j$(JOBS) --output-on-failure
	@xvfb-run -a npx vitest run -c host/e2e/vitest.config.ts

test-identity: native wasm
	@tools/identity-check.sh

# Every build the tests use, made again on the built tree, runs nothing.
TEST_BUILDS := native grids sanitize-tests wasm web page host host-sanitize fuzz-build
test-idle-build: $(TEST_BUILDS)
	@tools/idle-build-check.sh $(MAKE) $(TEST_BUILDS)

# libFuzzer targets, clang with AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go
# to build/fuzz/corpus, the committed seeds are only read; a crash, an input slower than 10 s
# (a hang) or more than 2 GB of memory fails the run and leaves its input in build/fuzz.
fuzz-build: setup
	$(call cmake_configure,$(FUZZ),$(FUZZ_CONFIGURE))
	@cmake --build $(FUZZ)

# Each fuzz target for $(1) seconds.
define fuzz_run
@for target in $(FUZZ_TARGETS); do \
  mkdir -p $(FUZZ)/corpus/$$target $(FUZZ)/artifacts && \
  echo "fuzz: $$target for $(1) s" && \
  $(FUZZ)/$$target -max_total_time=$(1) -timeout=10 -rss_limit_mb=2048 \
    $(if $(filter-out 1,$(FUZZ_JOBS)),-fork=$(FUZZ_JOBS)) -print_final_stats=1 \
    -artifact_prefix=$(FUZZ)/artifacts/$$target- \
    $(FUZZ)/corpus/$$target pipeline/fuzz/corpus/$$target 2>$(FUZZ)/$$target.log || \
    { tail -n 40 $(FUZZ)/$$target.log; exit 1; }; \
  grep -E '^(stat::number_of_executed_units|#[0-9]+:)' $(FUZZ)/$$target.log | tail -n 1; \
done
endef

fuzz: fuzz-build
	$(call fuzz_run,$(FUZZ_SECONDS))

test-fuzz: fuzz-build
	$(call fuzz_run,30)

# The desktop program where there is a display to open its window on; without one, the
# browser form (the host's page is the one it serves).
run: host
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then exec $(HOST)/mosavel; fi; \
	  echo "run: no display to open the desktop window on, so the browser form is served instead"; \
	  exec $(SERVE_PAGE)

# The browser form of the tool: the built page on 127.0.0.1 under its security policy, until
# Ctrl+C (`make serve PORT=N` for another port).
PORT ?= 8080
SERVE_PAGE = node tools/serve-page.mjs --port $(PORT)
serve: page
	@$(SERVE_PAGE)

# The native micro-benchmarks, the stage timer's table of both builds side by side, then page
# composition and the PDF writer (in Node.js and Chromium) on a real result, image intake, the
# PNG export of real results and the whole tool in Chromium, the desktop program's start-up
# and 20 MB write under Xvfb, and the built page's worker, a new one each run, in Chromium and
# WebKitGTK. (tools/bench.mjs compares the two command-line drivers on any grid and setting.)
# The steps also run alone come in as canned recipes, so that one make checks every build once.
bench: native wasm web host $(FIXTURES)/coffee-930x1240.rgba $(PAGE_GRID) $(FIXTURES)/coffee-930x628.rgba
	@if [ -x $(NATIVE)/mosavel_bench ]; then $(NATIVE)/mosavel_bench; fi
	@node tools/stage-bench.mjs --grids $(FIXTURES)
	@node tools/compose-bench.mjs
	@node tools/pdf-bench.mjs
	$(bench_intake)
	@node tools/png-bench.mjs
	$(bench_app)
	@npx rolldown host/e2e/host-bench.ts --format esm --platform node --file $(HOST)/host-bench.mjs >/dev/null
	@xvfb-run -a node $(HOST)/host-bench.mjs
	$(bench_fresh_worker)

# Image intake of a 12-megapixel JPEG through to the A4 grid, in headless Chromium.
define bench_intake
@node tools/intake-bench.mjs
endef
bench-intake: setup
	$(bench_intake)

# The whole tool through the built page in headless Chromium: a 12-megapixel JPEG to its
# preview, a rerun, the PDF and PNG exports.
define bench_app
@node tools/app-bench.mjs
endef
bench-app: page
	$(bench_app)

# `make bench-fresh-worker FRESH_WORKER_ARGS="--runs 20 --engine webkit"` for other settings.
define bench_fresh_worker
@npx rolldown tools/fresh-worker-bench.ts --platform node --format esm \
  --file build/bench/fresh-worker-bench.mjs -e playwright-core >/dev/null
@xvfb-run -a node build/bench/fresh-worker-bench.mjs $(FRESH_WORKER_ARGS)
endef
bench-fresh-worker: host $(FIXTURES)/coffee-930x628.rgba
	$(bench_fresh_worker)

clean:
	rm -rf build
