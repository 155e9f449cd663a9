# The two set-up commands (make demo, make test) and the developer targets.
# Every target installs missing Debian packages first (scripts/install-deps).

JOBS      ?= $(shell nproc)
BUILD     ?= build
ASAN      ?= build-asan
FUZZDIR   ?= build-fuzz
FUZZ_SECS ?= 60
CMAKE_GEN  = -G Ninja

.PHONY: all deps configure build test test-asan fuzz bench demo install clean

all: build

deps:
	@./scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGX_BENCH=ON

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

$(ASAN)/build.ninja: | deps
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DGX_SANITIZE=ON

test-asan: deps $(ASAN)/build.ninja
	cmake --build $(ASAN) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS) --timeout 900

$(FUZZDIR)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZDIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DGX_FUZZ=ON -DGX_TESTS=OFF

# Each fuzzer runs for FUZZ_SECS seconds under AddressSanitizer and UBSan.
fuzz: deps $(FUZZDIR)/build.ninja
	cmake --build $(FUZZDIR) -j $(JOBS)
	./scripts/run-fuzzers $(FUZZDIR) $(FUZZ_SECS)

bench: build
	@set -e; for b in $(BUILD)/bench/bench-*; do [ -x "$$b" ] && "$$b"; done

demo: build
	@if [ -x $(BUILD)/glyphane-demo ]; then \
	  $(BUILD)/glyphane-demo -p $(BUILD)/data; \
	else \
	  echo "glyphane-demo is not built yet: the demonstration program does not exist in this tree."; \
	fi

# Installs the libraries, headers and glyphane-demo under the configured prefix.
install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZDIR)
