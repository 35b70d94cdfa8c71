# The two set-up commands: `make demo` runs Velotrim on a safe sample workspace, `make test` runs
# every test. Both install what they need first (scripts/setup).

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Qt's offscreen platform with a screen that holds the window at its default size (the window
# keeps inside its screen, and the platform's own screen is only 800 × 600).
OFFSCREEN := offscreen:configfile=$(CURDIR)/tests/app/offscreen.json

.PHONY: setup configure build test demo bench fuzz screenshots clean

setup:
	@bash scripts/setup

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@bash scripts/demo $(BUILD)/app/velotrim

bench: setup
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build-release -j $(JOBS)
	@for b in build-release/bench/*_bench build-release/bench/app/*_bench; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=$(OFFSCREEN) "$$b" || exit 1; done

fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVELOTRIM_FUZZ=ON -DVELOTRIM_SANITIZE=address,undefined -DVELOTRIM_BUILD_APP=OFF -DVELOTRIM_BUILD_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	@bash scripts/fuzz build-fuzz $${FUZZ_SECONDS:-300}

screenshots: build
	@mkdir -p $(BUILD)/screenshots
	QT_QPA_PLATFORM=$(OFFSCREEN) QT_FONT_DPI=96 $(BUILD)/screenshots/velotrim_screenshots $(BUILD)/screenshots

clean:
	rm -rf $(BUILD) build-release build-fuzz build-asan
