# make test: configure, build both profiles (plain and sanitized), run every test.
# make demo: run the bundled sample site.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake

.PHONY: all build build-san test demo clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build build -j $(JOBS)

build-san:
	$(CMAKE) -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DQUAYMARK_SANITIZE=ON
	$(CMAKE) --build build-san -j $(JOBS)

test: build build-san
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-san && ctest --output-on-failure -j $(JOBS)

demo: build
	./demo/run-demo build

# Fuzzing, coverage and benchmarks keep their rules beside their sources.
-include fuzz/fuzz.mk
-include bench/bench.mk

clean:
	rm -rf build build-san
