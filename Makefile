# SPDX-License-Identifier: MIT
# Afterglow: `make run` plays the show, `make test` runs the whole suite.
BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: desktop-sync desktop-slow-host all setup setup-run configure configure-run build run test test-release test-tsan test-sanitize \
	test-web fuzz fuzz-build fuzz-long fuzz-seeds soak assets bench video programs package install web web-configure web-serve libretro \
	web-timing web-seek-timing web-slow-host web-bench web-paint-rate web-start-timing clean

all: build

# scripts/setup.sh installs what is missing, by group: `run` is what building
# and running the show needs, `test` everything (tests, fuzzing, benchmarks,
# the film, the package, the browser build).
setup:
	@bash scripts/setup.sh test

setup-run:
	@bash scripts/setup.sh run

# One build directory for both: `make run` configures it without the tests and
# builds the window program only; `make test` turns the tests on and builds
# everything. Neither turns the other's setting off, so switching between the
# two rebuilds nothing that is up to date.
configure-run: setup-run
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) >/dev/null

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DAG_BUILD_TESTS=ON $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target afterglow
	./$(BUILD)/afterglow

# The libretro core: $(BUILD)/afterglow_libretro.so and afterglow_libretro.info
# beside it (RetroArch: Load Core, then Start Core). It turns position-
# independent code on in $(BUILD); make run still builds the window program
# only.
libretro:
	@bash scripts/setup.sh libretro
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DAG_LIBRETRO=ON $(CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target afterglow_libretro
	@echo "libretro: $(BUILD)/afterglow_libretro.so"

# The tests that open a window need a display: without one they run under
# a virtual X server.
CTEST_IN = if [ -z "$${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then \
	  cd $(1) && SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS); \
	else \
	  cd $(1) && SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS); \
	fi

# The whole suite in Release, the keyboard port under ThreadSanitizer, then the
# suite again built with AddressSanitizer and UndefinedBehaviorSanitizer (any
# finding fails the run), then the page in headless Chromium.
test: test-release test-tsan test-sanitize test-web

test-release: build
	@$(call CTEST_IN,$(BUILD))

# The keyboard port's test built with ThreadSanitizer: two files, their
# threads feeding and reading the port at once; any report fails.
test-tsan: configure
	@cmake --build $(BUILD) -j $(JOBS) --target test_keyboard_tsan
	@TSAN_OPTIONS=halt_on_error=1 ./$(BUILD)/test_keyboard_tsan --gtest_brief=1

test-sanitize: setup
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAG_SANITIZE=ON -DAG_BUILD_TESTS=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	  $(call CTEST_IN,build-sanitize)

# The window program in real time against the renderer, for each card
# (scripts/desktop_sync.sh; also the ctest desktop_sync).
desktop-sync: build
	@bash scripts/desktop_sync.sh $(BUILD)/afterglow $(BUILD)/afterglow-render $(BUILD)/ag-sync-check

# The window program short of CPU under a PulseAudio null sink of its own:
# ticks, underruns, frames drawn and dropped, and picture against the sound
# recorded from the sink (scripts/desktop_slow_host.sh; docs/PERFORMANCE.md).
# SLOW_ARGS: SECONDS BUSY CARD CORE (default 20 s, 3 busy loops, sb, core 1).
SLOW_ARGS ?= 20 3 sb 1
desktop-slow-host: configure
	@cmake --build $(BUILD) -j $(JOBS) --target afterglow afterglow-render ag-pulse-capture
	@bash scripts/desktop_slow_host.sh $(BUILD)/afterglow $(SLOW_ARGS)

# Fuzzing with libFuzzer (clang): every fuzz/fuzz_* target for FUZZ_SECONDS
# seconds (default 60), from the seeds in fuzz/corpus (scripts/fuzz.sh).
# fuzz-long is the long campaign: FUZZ_SECONDS defaults to 600 per target, and
# with KEEP_CORPUS=1 what the targets grew is merged into fuzz/corpus
# (-merge=1: only inputs that add coverage, smallest first, as many as keep
# fuzz/corpus within 2 MB and each target's seeds within SEED_SECONDS, default
# 2, of running: libFuzzer runs every seed before its time limit counts).
FUZZ_SECONDS ?=
fuzz-build: setup
	@CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAG_FUZZ=ON \
	  -DAG_BUILD_TESTS=OFF -DAG_WITH_SDL=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@bash scripts/fuzz.sh build-fuzz $(or $(FUZZ_SECONDS),60)

fuzz-long: fuzz-build
	@bash scripts/fuzz.sh build-fuzz $(or $(FUZZ_SECONDS),600) $(if $(filter-out 0,$(KEEP_CORPUS)),--keep)

# The snapshot targets' seeds, remade from the show: every file of
# fuzz/corpus/snapshot_<choice> is replaced by the real snapshots the target
# takes (one after start-up, one near the end of each phase). Run after any
# change of the snapshot format or of the show, and commit the result.
fuzz-seeds: fuzz-build
	@set -e; for choice in none sb sbpro gus; do \
	  dir=fuzz/corpus/snapshot_$$choice; rm -rf $$dir; mkdir -p $$dir; \
	  AG_SNAPSHOT_SEEDS=$$dir build-fuzz/fuzz/fuzz_snapshot_$$choice; \
	done

# The real program in a window, the whole show twice with each sound choice,
# built with the sanitizers and checked for leaks (scripts/soak.sh).
soak: setup
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAG_SANITIZE=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS) --target afterglow
	@bash scripts/soak.sh build-sanitize/afterglow 0 2

assets:
	@bash scripts/setup.sh assets
	@set -e; for g in tools/assets/*/generate; do \
	  if [ -x "$$g" ]; then echo "assets: $$g"; "$$g"; fi; \
	done

# The Google Benchmark suite, then the whole-process timings and a summary
# table (scripts/bench.sh; docs/PERFORMANCE.md keeps this machine's figures).
bench: setup
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DAG_BUILD_BENCH=ON -DAG_BUILD_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash scripts/bench.sh build-bench

# The whole show as a film: 60 frames per second, 4:3 at 320N x 240N.
VIDEO ?= afterglow.mp4
SOUND ?= sb
SCALE ?= 3
video: configure-run
	@bash scripts/setup.sh video
	@cmake --build $(BUILD) -j $(JOBS) --target afterglow-render
	./$(BUILD)/afterglow-render --video $(VIDEO) --sound $(SOUND) --scale $(SCALE)

# The show as a static web page (build-web/: index.html, afterglow.js,
# afterglow.wasm), built with Debian's emscripten. emcc wants Debian's own
# python3 first on PATH and its node modules on NODE_PATH.
EM_ENV = PATH=/usr/bin:$$PATH NODE_PATH=/usr/share/nodejs
WEB_PORT ?= 8000
# build-emscripten/ is the cross build; the embedding tool runs during the
# build, so it is built for this machine first.
web-configure:
	@bash scripts/setup.sh web
	@mkdir -p build-emscripten
	@c++ -std=c++20 -O2 -o build-emscripten/ag-bin2cpp-host tools/bin2cpp.cpp
	@$(EM_ENV) emcmake cmake -S . -B build-emscripten -DCMAKE_BUILD_TYPE=Release \
	  -DAG_HOST_BIN2CPP=$(CURDIR)/build-emscripten/ag-bin2cpp-host >/dev/null

web: web-configure
	@mkdir -p build-web
	@$(EM_ENV) cmake --build build-emscripten -j $(JOBS) --target afterglow-web
	@rm -f build-web/*
	@cp web/index.html build-emscripten/afterglow.js build-emscripten/afterglow.wasm build-web/
	@echo "web: build-web/ $$(du -cb build-web/* | tail -1 | cut -f1) bytes"

# The page in headless Chromium (tests/web, node's test runner with
# puppeteer-core), compared with the desktop build's renderer in $(BUILD).
test-web: build web
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@cd tests/web && AG_NATIVE_BUILD=$(CURDIR)/$(BUILD) AG_WEB_DIR=$(CURDIR)/build-web node --test --test-concurrency=1

# Seeks in the page: 30 random targets, median and worst (headless Chromium).
web-seek-timing: web
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@node scripts/web-seek-timing.mjs

# Animation frames painted a second and waits over 25 ms over the whole show
# (scripts/web-paint-rate.mjs; headless Chromium, a quiet machine).
web-paint-rate: web
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@node scripts/web-paint-rate.mjs sb

# Links with a card: the visitor's click to the first frame, 3 s after the
# page has loaded (scripts/web-start-timing.mjs).
web-start-timing: web
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@node scripts/web-start-timing.mjs

# The page with Chromium's CPU 4x and 6x slower, at 1280x900 and a phone's
# size: ticks a second, underruns, frames drawn and dropped, the sound
# against the render's (scripts/web-slow-host.mjs).
web-slow-host: configure web
	@cmake --build $(BUILD) -j $(JOBS) --target afterglow-render
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@cd tests/web && AG_NATIVE_BUILD=$(CURDIR)/$(BUILD) AG_WEB_DIR=$(CURDIR)/build-web node ../../scripts/web-slow-host.mjs

# Load to the menu and answer to the first frame, in headless Chromium.
web-timing: web
	@cd tests/web && npm ci --no-audit --no-fund --loglevel=error
	@node scripts/web-timing.mjs 7

# One frame of every phase natively and in WebAssembly, side by side.
web-bench: setup web-configure
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DAG_BUILD_BENCH=ON -DAG_BUILD_TESTS=OFF >/dev/null
	@$(EM_ENV) bash scripts/web-bench.sh

# Serves build-web/ on 127.0.0.1 (WEB_PORT, default 8000).
web-serve: web
	@node web/serve.mjs build-web $(WEB_PORT)

# All four programs (and the icon, the manual pages, the changelog) without the tests.
PROGRAMS = afterglow afterglow-render afterglow-play afterglow-inspect afterglow_icon afterglow_docs
programs: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# The Debian package (CPack): $(PKG_BUILD)/package/afterglow_<version>_<arch>.deb,
# built in a directory of its own with the flags of dpkg-buildflags (hardening)
# and the manual pages. Its bytes depend only on the sources: the time stamps
# in it are SOURCE_DATE_EPOCH, the last commit's time unless it is set.
PKG_BUILD ?= build-package
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
package:
	@bash scripts/setup.sh run package libretro
	@test -n "$(SOURCE_DATE_EPOCH)" || { echo "package: set SOURCE_DATE_EPOCH (not a git checkout)" >&2; exit 1; }
	@cmake -S . -B $(PKG_BUILD) -DCMAKE_BUILD_TYPE=Release -DAG_DEB_PACKAGE=ON -DAG_LIBRETRO=ON $(CMAKE_ARGS) >/dev/null
	@SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cmake --build $(PKG_BUILD) -j $(JOBS)
	@rm -f $(PKG_BUILD)/package/*.deb
	@cd $(PKG_BUILD) && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB >/dev/null
	@ls $(PKG_BUILD)/package/*.deb

# Installs the programs, the desktop entry, the icon and the documents
# (PREFIX, default /usr/local; DESTDIR is honoured).
PREFIX ?= /usr/local
install: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-bench build-sanitize build-fuzz build-emscripten build-web $(PKG_BUILD)
