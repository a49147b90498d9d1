# Top-level commands: `make` builds the program, `make test` sets up and runs
# every test, `make demo` sets up and runs the program against the
# instrument emulator. `make`, `make install` and `make demo` set up and
# build only what the program needs (scripts/setup.sh program): the program,
# its English catalogue and the emulator; the build's test programs are
# switched on and built by `make test` alone.
# `make test` runs the suite twice: in the normal build and in the sanitizer
# build (AddressSanitizer, UndefinedBehaviorSanitizer), which is made with
# clang when it is there and then also holds the fuzz targets (`make fuzz`
# runs those for FUZZ_SECONDS each, or only those named in FUZZ_TARGETS);
# last it runs the tests of the Windows cross build (`make windows`,
# mingw-w64) under Wine. Each tree after the first is built beside the
# suite before it, and the time of each stage is printed at the end
# (scripts/make-test.sh). `make install`
# installs the build under PREFIX (default /usr/local), below DESTDIR when
# that is set; `make package` makes the Debian package of the same files
# from the build ($(BUILD)/kxmodul_<version>_amd64.deb), `make
# windows-package` the Windows zip and installer. `make screenshots` draws
# the README's pictures of the screen. `make format` checks the layout of
# the C++ sources against .clang-format.
BUILD ?= build
SAN_BUILD ?= build-asan
SAN_CXX ?= $(shell command -v clang++ >/dev/null 2>&1 && echo clang++ || echo c++)
FUZZ_SECONDS ?= 600
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# How many tests the Linux suites of `make test` run at once. Most of them
# wait on the line or a terminal, but some measure the line's pace, which a
# busy machine upsets: as many as processors.
TEST_JOBS ?= $(JOBS)
PREFIX ?= /usr/local
WIN_BUILD ?= build-windows

# The demo's targets: the program, its English catalogue, the emulator. An
# installation also holds the README's picture, which the program draws.
DEMO_TARGETS = kxmodul messages kxemu
BENCH_TARGETS = kxbench_console kxbench_reception
PROGRAM_TARGETS = $(DEMO_TARGETS) example-flight-svg

.PHONY: all build build-tests sanitize windows setup setup-program setup-package test demo bench fuzz install package windows-package screenshots format clean

all: build

setup:
	@bash scripts/setup.sh test

setup-program:
	@bash scripts/setup.sh program

setup-package:
	@bash scripts/setup.sh package

# Configured without the test programs (GoogleTest need not be there);
# build-tests switches them on.
$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAM_TARGETS)

# Everything, the test programs and benchmarks too: configured again, so
# packages set up since the first configure are found.
build-tests: $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON
	cmake --build $(BUILD) -j $(JOBS)

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKX_SANITIZE=ON -DCMAKE_CXX_COMPILER=$(SAN_CXX)

sanitize: $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS)

# The Windows cross build (mingw-w64): kxmodul.exe, kxbrv.exe and the tests
# ctest runs under Wine; the end-to-end run there uses the Linux build's
# instrument emulator. Configured without the test programs, as the Linux
# build: `make windows` switches them on, `make windows-package` needs none.
$(WIN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKX_LINUX_BUILD=$(abspath $(BUILD)) -DBUILD_TESTING=OFF

windows: $(WIN_BUILD)/CMakeCache.txt
	cmake -S . -B $(WIN_BUILD) -DBUILD_TESTING=ON
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The zip and the NSIS installer of the Windows programs:
# $(WIN_BUILD)/package/kxmodul-<version>-win64.zip and
# kxmodul-<version>-setup.exe.
windows-package: setup-package $(WIN_BUILD)/CMakeCache.txt
	cmake --build $(WIN_BUILD) -j $(JOBS) --target windows-package

# The stages and their times: scripts/make-test.sh.
test:
	@bash scripts/make-test.sh $(BUILD) $(SAN_BUILD) $(WIN_BUILD) $(JOBS) $(TEST_JOBS)

fuzz: setup $(SAN_BUILD)/CMakeCache.txt
	cmake --build $(SAN_BUILD) -j $(JOBS) --target fuzz_targets
	@bash scripts/fuzz.sh $(SAN_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

demo: setup-program $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo.sh $(BUILD) $(ARGS)

# The bench builds what it runs: the program, its catalogue, the emulator
# and the in-process benchmarks (configured again, so Google Benchmark set
# up since the first configure is found).
bench: setup $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS) $(BENCH_TARGETS)
	python3 bench/run.py $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The README's pictures of the screen, drawn from real runs against the
# emulator into docs/ (scripts/screenshots.py).
screenshots: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	python3 scripts/screenshots.py $(BUILD) docs

# CPack installs the build below /usr in a staging folder of its own and
# builds nothing itself.
package: setup-package
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && cpack -G DEB

# The layout of .clang-format: checked, or applied with FIX=1.
format:
	@files=$$(git ls-files '*.cpp' '*.h'); \
	if [ -n "$(FIX)" ]; then clang-format -i $$files; \
	else clang-format --dry-run --Werror $$files && echo "format: all files follow .clang-format"; fi

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(WIN_BUILD)
