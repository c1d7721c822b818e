# make bench: generate sites in a temporary directory, time whole runs of
# quaymark against the baselines, print the table. Writes nothing into the
# repository, except that `make bench RESULTS=1` rewrites the generated part
# of bench/RESULTS.md.
#   make bench QUAYMARK=/path/to/quaymark   time another binary (the build
#                                           then makes only the bench tools)
#   make bench BENCH_ARGS="--n 1000,10000 --m 1000 --reps 5"
#                                           options of the driver (qmbench --help)
BENCH_BUILD ?= build
BENCH_BUILD_TYPE ?= RelWithDebInfo

ifdef QUAYMARK
BENCH_PROGRAM := $(QUAYMARK)
BENCH_TARGETS := quaymark-srif qmbench
BENCH_LABEL ?= given binary
else
BENCH_PROGRAM := $(BENCH_BUILD)/quaymark
BENCH_TARGETS := quaymark quaymark-srif qmbench
# The commit the program was built from, and whether its sources differ.
BENCH_LABEL ?= tree at $(shell git rev-parse --short HEAD 2>/dev/null || echo unknown)$(shell \
  git diff --quiet HEAD -- core platform msgbase manager 2>/dev/null || echo ' with changes')
endif

.PHONY: bench
bench:
	$(CMAKE) -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=$(BENCH_BUILD_TYPE)
	$(CMAKE) --build $(BENCH_BUILD) --target $(BENCH_TARGETS) -j $(JOBS)
	$(BENCH_BUILD)/bench/qmbench --quaymark $(BENCH_PROGRAM) --label "$(BENCH_LABEL)" \
	  $(if $(RESULTS),--results bench/RESULTS.md) $(BENCH_ARGS)
