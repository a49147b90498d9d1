# Top-level commands: `make` builds, `make test` sets up and runs every test,
# `make demo` sets up and runs the program against the instrument emulator.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build setup test demo bench clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: setup
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: setup
	$(MAKE) build
	@bash scripts/demo.sh $(BUILD) $(ARGS)

bench: setup
	$(MAKE) build
	python3 bench/run.py $(BUILD)

clean:
	rm -rf $(BUILD)
