# Thin wrapper over CMake presets: every target installs what it needs first.
JOBS ?= 2
CMAKE_FLAGS ?=
DEV_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DTOVALIS_WERROR=ON
# CI reads test output, never a debugger's: the same optimised code without debug info builds
# and links about a quarter faster.
DEV_FLAGS += "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
endif

.PHONY: all deps configure build program package run test test-asan test-tsan fuzz fuzz-ci bench demo screenshot clean format-check translations

all: build

deps:
	scripts/install-deps

configure: deps
	cmake --preset dev $(CMAKE_FLAGS) $(DEV_FLAGS) >/dev/null

build: configure
	cmake --build build/dev -j$(JOBS)

# Only the program: what `run` and `demo` need, without the tests and benchmarks.
program: configure
	cmake --build build/dev -j$(JOBS) --target tovalis

# A Debian package of the program, its desktop entry, metainfo and icons (build/release).
package: deps
	cmake --preset release -DTOVALIS_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build build/release -j$(JOBS)
	cd build/release && cpack
	@ls build/release/tovalis_*.deb

# Starts Tovalis on this machine's network and display.
run: program
	build/dev/src/tovalis

# Starts Tovalis inside the lab (scripts/lab), on this display, with MiniDLNA, Gerbera and
# gmediarender as its peers; the lab comes down when Tovalis exits, unless it was up before. X11 reaches the
# display through its socket file, which works from another network namespace.
demo: program
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then echo "demo: needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2; exit 1; fi
	@bash -c 'if scripts/lab status >/dev/null 2>&1; then exec scripts/lab run -- build/dev/src/tovalis; fi; \
	  trap "scripts/lab down" EXIT; trap "exit 130" INT TERM HUP; \
	  scripts/lab up >/dev/null || exit 1; \
	  scripts/lab run -- build/dev/src/tovalis'

# The whole suite: unit, protocol, window and lab tiers (the lab ones in private namespaces).
test: build
	cd build/dev && ctest --output-on-failure --timeout 600 -j$(JOBS)

# Brings translations/*.ts up to date with the texts of the sources; new texts come in
# unfinished, for a translator to fill in (the test suite fails until they are). The sources go
# in a sorted list, headers first, with the include path (a class's namespace must be known before its
# definitions), so that the file's order never depends on the order of a directory.
translations: deps
	/usr/lib/qt6/bin/lupdate -silent -locations none -no-obsolete -I src \
	  $$(find src -name '*.h' | LC_ALL=C sort) $$(find src -name '*.cpp' | LC_ALL=C sort) -ts translations/tovalis_*.ts

# Every C++ source as .clang-format writes it (scripts/check-format --fix rewrites them).
format-check: deps
	scripts/check-format

# The network side's tests, and the playlist files' readers, under AddressSanitizer and
# UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset asan $(CMAKE_FLAGS) >/dev/null
	cmake --build build/asan -j$(JOBS) --target upnp_unit_tests upnp_protocol_tests upnp_lab_tests \
	  core_playlist_tests write_sample_playlist
	cd build/asan && ctest --output-on-failure --timeout 600 -L 'unit|protocol|lab' -j$(JOBS)

# The window's thread hand-offs under ThreadSanitizer.
test-tsan: deps
	cmake --preset tsan $(CMAKE_FLAGS) >/dev/null
	cmake --build build/tsan -j$(JOBS) --target race_tests
	cd build/tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/app/tsan.supp halt_on_error=1" \
	  ctest --output-on-failure --timeout 600 -L race -j$(JOBS)

# libFuzzer over every reader of device input (clang, ASan and UBSan), FUZZ_SECONDS each, two at
# a time. A crash fails the run and leaves its input in build/fuzz/artifacts.
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz $(CMAKE_FLAGS) >/dev/null
	cmake --build build/fuzz -j$(JOBS) --target fuzzers
	fuzz/run $(FUZZ_SECONDS) $(JOBS)

# The CI's share: about 30 s for each reader.
fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=30

# Each prints its ratios against a floor or a goal measured in the same run, in a private
# network namespace (the window's under Xvfb there).
bench: build
	cmake --build build/dev -j$(JOBS) --target benchmarks tovalis
	tests/lab/netns-run build/dev/bench/bench_browse
	tests/lab/netns-run build/dev/bench/bench_load_folder
	tests/lab/netns-run xvfb-run -a -s "-screen 0 1280x1024x24" build/dev/bench/bench_startup build/dev/src/tovalis 5
	tests/lab/netns-run build/dev/bench/bench_discovery
	tests/lab/netns-run xvfb-run -a build/dev/bench/bench_polling
	tests/lab/netns-run build/dev/bench/bench_covers
	tests/lab/netns-run build/dev/bench/bench_covers --albums=50000

clean:
	rm -rf build
