# On a bare Debian or Ubuntu machine, ./demo.sh and ./test.sh install what
# is missing first (the packages of .ci/packages), then run these targets.
# make test: configure, build both profiles (plain and sanitized), run every
# test; the summary names each skipped test with its reason. make test-plain
# and make test-san are its two halves.
# make demo: run the bundled sample site (KEEP=1 keeps it).
# make install PREFIX=DIR: build, then install under DIR (default /usr/local).
# make package: build, then the Debian package in build/; prints its name.
# make windows: cross-build both programs and every test for Windows
# (MinGW-w64), the programs gathered in $(WINBUILD)/dist.
# make test-windows: that build's tests, run under Wine.
# make format-check: the C++ sources against .clang-format; make format
# formats them in place. FORMAT_CHECK=ON makes it part of make test.
# make test-debian: the README's binkd setup in a fresh Debian bookworm tree,
# served by binkd from its init script and under its systemd unit (root,
# network, minutes).
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
CPACK ?= cpack
CTEST ?= ctest
PREFIX ?= /usr/local
WINBUILD ?= build-win
# The check of the C++ sources against .clang-format in make test (the plain
# build's ctest); FORMAT_CHECK=OFF leaves it out.
FORMAT_CHECK ?= ON

.PHONY: all build build-san test test-plain test-san test-debian demo install package windows test-windows \
  format format-check clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAYMARK_FORMAT_CHECK=$(FORMAT_CHECK)
	$(CMAKE) --build build -j $(JOBS)

build-san:
	$(CMAKE) -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DQUAYMARK_SANITIZE=ON
	$(CMAKE) --build build-san -j $(JOBS)

test: test-plain test-san

# The two halves of make test, each its own run (./test.sh gives a verdict
# over them and the Windows run).
test-plain: build
	cmake/ctest-report build $(CTEST) --test-dir build --output-on-failure -j $(JOBS)

test-san: build-san
	cmake/ctest-report build-san $(CTEST) --test-dir build-san --output-on-failure -j $(JOBS)

windows:
	$(CMAKE) -S . -B $(WINBUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	$(CMAKE) --build $(WINBUILD) -j $(JOBS)

# Wine gets a prefix and a wineserver of its own for this run (cmake/with-wine),
# so that two build directories can be tested at the same time.
test-windows: windows
	cmake/ctest-report $(WINBUILD) cmake/with-wine $(CTEST) --test-dir $(WINBUILD) --output-on-failure -j $(JOBS)

# The README's binkd setup on a fresh Debian bookworm (debootstrap), with
# binkd by its init script and under its systemd unit (systemd-nspawn):
# needs root and the network, and takes minutes; not part of make test.
test-debian:
	cmake/test-debian

format-check:
	sh cmake/tests/clang-format.sh .

format:
	sh cmake/tests/clang-format.sh . fix

demo: build
	./demo/run-demo build

install: build
	$(CMAKE) --install build --prefix "$(PREFIX)"

# The package of the plain build, stripped; the old one goes first, so
# that the name printed is the one just made. Its Depends come from its
# dynamically linked programs (quaymark-tool); the statically linked ones
# need nothing at run time. A package with a dynamically linked program
# whose Depends came out empty would install where it cannot run: it is
# removed again.
package: build
	rm -f build/quaymark_*.deb
	cd build && $(CPACK) -G DEB --config CPackConfig.cmake
	@deb=$$(ls build/quaymark_*.deb) && cmake/package-depends "$$deb" || { rm -f "$$deb"; exit 1; }; \
	echo "Package: $$deb"

# Fuzzing, coverage and benchmarks keep their rules beside their sources.
include fuzz/fuzz.mk
include bench/bench.mk

clean:
	rm -rf build build-san $(WINBUILD)
