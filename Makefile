# Afterglow: `make run` plays the show, `make test` runs the whole suite.
BUILD      ?= build
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all setup setup-run configure configure-run build run test test-release test-sanitize \
	fuzz soak assets bench video programs package install clean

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

# The tests that open a window need a display: without one they run under
# a virtual X server.
CTEST_IN = if [ -z "$${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then \
	  cd $(1) && SDL_AUDIODRIVER=dummy xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS); \
	else \
	  cd $(1) && SDL_AUDIODRIVER=dummy ctest --output-on-failure -j $(JOBS); \
	fi

# The whole suite in Release, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding fails the run).
test: test-release test-sanitize

test-release: build
	@$(call CTEST_IN,$(BUILD))

test-sanitize: setup
	@cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAG_SANITIZE=ON -DAG_BUILD_TESTS=ON >/dev/null
	@cmake --build build-sanitize -j $(JOBS)
	@export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1; \
	  $(call CTEST_IN,build-sanitize)

# Fuzzing with libFuzzer (clang): every fuzz/fuzz_* target for FUZZ_SECONDS
# seconds, from the seeds in fuzz/corpus (scripts/fuzz.sh).
FUZZ_SECONDS ?= 60
fuzz: setup
	@CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAG_FUZZ=ON \
	  -DAG_BUILD_TESTS=OFF -DAG_WITH_SDL=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	@bash scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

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

# All four programs (and the icon) without the tests.
PROGRAMS = afterglow afterglow-render afterglow-play afterglow-inspect afterglow_icon
programs: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# The Debian package (CPack): $(BUILD)/package/afterglow_<version>_<arch>.deb.
package: configure-run
	@bash scripts/setup.sh package
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/package/*.deb

# Installs the programs, the desktop entry, the icon and the documents
# (PREFIX, default /usr/local; DESTDIR is honoured).
PREFIX ?= /usr/local
install: configure-run
	@cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-bench build-sanitize build-fuzz
