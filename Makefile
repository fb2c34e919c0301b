# Front door for building, running and testing the tool; CMake and Ninja do
# the work underneath. Every target first installs what the machine lacks.

SHELL := /bin/bash
BUILD := build
ASAN_BUILD := build-asan
WINDOWS_BUILD := build-windows
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
WINDOWS_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
JOBS ?= $(shell nproc)
CTEST_FLAGS := --output-on-failure --timeout 600 -j$(JOBS)
FUZZ_SECONDS ?= 600
BENCH_RUNS ?= 3

.PHONY: deps build build-asan windows run package check test demo demo-cli fuzz soak bench clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DVELKO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j$(JOBS)

# The Windows tool, one static .exe: build-windows/velko-firmware.exe.
windows: deps
	cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_FLAGS) -DVELKO_LINUX_BUILD_DIR=$(CURDIR)/$(BUILD)
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)

run: build
	./$(BUILD)/velko-firmware

package: build
	cmake --build $(BUILD) --target package

# The quick tier for the edit-test loop: the Linux build and every test of it
# but the slow proofs (no sanitizer build, no Windows build, no fuzzing).
check: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS) -LE slow

test: build build-asan windows
	@echo "== fuzz targets: regression inputs and a short run each =="
	scripts/fuzz.sh 5
	@echo "== tests, normal build =="
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS)
	@echo "== tests, AddressSanitizer and UndefinedBehaviorSanitizer build =="
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS)
	@echo "== tests, Windows build under Wine =="
	tests/wine/run-tests.sh $(WINDOWS_BUILD) $(CTEST_FLAGS)

fuzz: deps
	scripts/fuzz.sh $(FUZZ_SECONDS)

soak: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ./soak 50

# Figures only, nothing asserted (bench/run-all.sh says what runs).
bench: build
	bench/run-all.sh $(BUILD) $(WINDOWS_BUILD) $(BENCH_RUNS)

demo: build
	scripts/demo.sh

# The command line against a few simulated devices; BAUD=0 runs them at
# full speed instead of the line's 9600 baud.
demo-cli: build
	scripts/demo-cli.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) build-fuzz
