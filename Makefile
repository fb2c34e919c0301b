# Front door for building, running and testing the tool; CMake and Ninja do
# the work underneath. Every target first installs what the machine lacks for
# that target alone (scripts/install-deps.sh names the packages of each need).

SHELL := /bin/bash
BUILD := build
ASAN_BUILD := build-asan
WINDOWS_BUILD := build-windows
CMAKE_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
WINDOWS_FLAGS := -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
JOBS ?= $(shell nproc)
# Most tests wait on a line's pace or a time-out rather than on the
# processor, so more of them run at once than there are cores.
TEST_JOBS ?= $(shell echo $$((2 * $(JOBS) + 2)))
# A build without its tests must not pass for a tested one.
CTEST_FLAGS := --output-on-failure --no-tests=error --timeout 600 -j$(TEST_JOBS)
FUZZ_SECONDS ?= 600
BENCH_RUNS ?= 3
DEPS := scripts/install-deps.sh

# What each target needs installed.
RUN_NEEDS := build run
BUILD_NEEDS := $(RUN_NEEDS) tests
CHECK_NEEDS := $(BUILD_NEEDS) xserver
# The Windows tests run the Linux build's simulated bootloader, and the
# window's on a virtual X server.
WINDOWS_NEEDS := $(CHECK_NEEDS) windows
TEST_NEEDS := $(WINDOWS_NEEDS) fuzz package package-checks bench vm

# The Linux build: configured, then the targets given (all when none).
define linux_build
cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
cmake --build $(BUILD) -j$(JOBS) $(if $(1),--target $(1))
endef

define asan_build
cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DVELKO_SANITIZE=ON
cmake --build $(ASAN_BUILD) -j$(JOBS)
endef

# The Windows programs, one static .exe each, and their tests, with what
# those tests run from the Linux build.
define windows_build
$(call linux_build,bootloader-sim device-report)
cmake -S . -B $(WINDOWS_BUILD) $(WINDOWS_FLAGS) -DVELKO_LINUX_BUILD_DIR=$(CURDIR)/$(BUILD)
cmake --build $(WINDOWS_BUILD) -j$(JOBS)
endef

.PHONY: build build-asan windows run package release check test demo demo-cli fuzz soak bench clean

# The tool alone, then its window.
run:
	@$(DEPS) $(RUN_NEEDS)
	$(call linux_build,velko-firmware)
	./$(BUILD)/velko-firmware

# The whole Linux build: the tool, its tests and the simulated bootloader.
build:
	@$(DEPS) $(BUILD_NEEDS)
	$(call linux_build)

build-asan:
	@$(DEPS) $(BUILD_NEEDS)
	$(asan_build)

windows:
	@$(DEPS) $(WINDOWS_NEEDS)
	$(windows_build)

package:
	@$(DEPS) $(RUN_NEEDS) package
	$(call linux_build,package)

# What a release page carries, in dist/, the same bytes from every build of a
# commit (scripts/release.sh); a tree that differs from its commit only with
# ALLOW_DIRTY=1, and then named -dirty.
release:
	@$(DEPS) $(RUN_NEEDS) package windows release tests
	scripts/release.sh $(JOBS) $(if $(filter 1,$(ALLOW_DIRTY)),--allow-dirty)

# The quick tier for the edit-test loop: the Linux build and every test of it
# but the slow proofs (no sanitizer build, no Windows build, no fuzzing).
check:
	@$(DEPS) $(CHECK_NEEDS)
	$(call linux_build)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS) -LE slow

test:
	@$(DEPS) $(TEST_NEEDS)
	$(call linux_build)
	$(asan_build)
	$(windows_build)
	@echo "== fuzz targets: regression inputs and a short run each =="
	scripts/fuzz.sh 5
	@echo "== tests, normal build =="
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS)
	@echo "== tests, AddressSanitizer and UndefinedBehaviorSanitizer build =="
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest $(CTEST_FLAGS)
	@echo "== tests, Windows build under Wine =="
	tests/wine/run-tests.sh $(WINDOWS_BUILD) $(CTEST_FLAGS)

fuzz:
	@$(DEPS) build fuzz
	scripts/fuzz.sh $(FUZZ_SECONDS)

soak:
	@$(DEPS) $(BUILD_NEEDS)
	$(call linux_build,soak)
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ./soak 50

# Figures only, nothing asserted (bench/run-all.sh says what runs); the
# figures through the window come from a virtual X server.
bench:
	@$(DEPS) $(CHECK_NEEDS) bench vm
	$(call linux_build)
	bench/run-all.sh $(BUILD) $(WINDOWS_BUILD) $(BENCH_RUNS)

# A whole update against the simulated bootloader, on the user's display.
demo:
	@$(DEPS) $(BUILD_NEEDS)
	$(call linux_build,velko-firmware bootloader-sim device-report)
	scripts/demo.sh

# The command line against a few simulated devices; BAUD=0 runs them at
# full speed instead of the line's 9600 baud.
demo-cli:
	@$(DEPS) $(BUILD_NEEDS)
	$(call linux_build,velko-firmware bootloader-sim device-report)
	scripts/demo-cli.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(WINDOWS_BUILD) build-fuzz build-release build-release-windows dist
