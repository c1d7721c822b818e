# Fuzzing and coverage; included by the top-level Makefile.
#
# make fuzz               each fuzz target for FUZZ_SECONDS (60) seconds, one
#                         after another (make -j fuzz runs them side by side);
#                         an input that crashes is copied into
#                         fuzz/corpus/<target>/ so that make test replays it.
# make fuzz-<target>      one target only: each fuzz/<target>_fuzz.cpp is one
#                         (address, config, filelist, flow, reader, request,
#                         srif, subject, wildcard).
# make coverage           line and branch coverage of core/, msgbase/, bso/,
#                         freq/, manager/, platform/, srif/ and tool/ after a
#                         run of every test.

FUZZ_SECONDS ?= 60
# Every fuzz/<target>_fuzz.cpp, as fuzz/CMakeLists.txt finds them too, so
# that no target is built or replayed and never fuzzed.
FUZZ_TARGETS := $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
FUZZ_DIR := build-fuzz
FUZZ_CXX ?= $(shell command -v clang++-14 2>/dev/null || command -v clang++ 2>/dev/null || echo clang++)
FUZZ_FLAGS := -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
# Longest input per target (4096 where none is given): a message may hold
# 4000 bytes of text behind its header.
FUZZ_MAXLEN_reader := 4400
FUZZ_MAXLEN_config := 4096
FUZZ_MAXLEN_address := 256
FUZZ_MAXLEN_wildcard := 1024
FUZZ_MAXLEN_subject := 191
FUZZ_MAXLEN_srif := 2048
FUZZ_MAXLEN_request := 8192
# A flow file of a few hundred lines.
FUZZ_MAXLEN_flow := 8192
# A FILES.BBS or descript.ion of some dozens of entries, long lines included.
FUZZ_MAXLEN_filelist := 8192

COV_DIR := build-cov
COV_FOLDERS := core msgbase bso freq manager platform srif tool

.PHONY: fuzz fuzz-build coverage $(addprefix fuzz-,$(FUZZ_TARGETS))

fuzz-build:
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DQUAYMARK_TESTS=OFF -DQUAYMARK_FUZZ=ON -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))

fuzz: $(addprefix fuzz-,$(FUZZ_TARGETS))

# Paths are absolute: a target may change its working directory.
# Each run grows a working corpus in build-fuzz (seeded from the repository's
# small corpus, which stays as it is) and leaves crashes in build-fuzz/artifacts;
# every crash, leak, timeout or out-of-memory input is then copied into the
# repository corpus as a regression case, and the target fails.
$(addprefix fuzz-,$(FUZZ_TARGETS)): fuzz-%: fuzz-build
	@mkdir -p $(FUZZ_DIR)/corpus/$* $(FUZZ_DIR)/artifacts/$*
	@status=0; \
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(FUZZ_DIR)/fuzz/fuzz_$* -max_total_time=$(FUZZ_SECONDS) -max_len=$(or $(FUZZ_MAXLEN_$*),4096) \
	  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	  -artifact_prefix=$(CURDIR)/$(FUZZ_DIR)/artifacts/$*/ \
	  $(CURDIR)/$(FUZZ_DIR)/corpus/$* $(CURDIR)/fuzz/corpus/$* \
	  > $(FUZZ_DIR)/fuzz-$*.log 2>&1 || status=$$?; \
	grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE' $(FUZZ_DIR)/fuzz-$*.log | sed 's/^/$*: /'; \
	for f in $(FUZZ_DIR)/artifacts/$*/*; do \
	  [ -f "$$f" ] || continue; \
	  cp "$$f" fuzz/corpus/$*/; echo "$*: new regression input fuzz/corpus/$*/$$(basename $$f)"; \
	  rm -f "$$f"; status=1; \
	done; \
	if [ $$status -ne 0 ]; then echo "$*: FAILED, see $(FUZZ_DIR)/fuzz-$*.log"; tail -40 $(FUZZ_DIR)/fuzz-$*.log; exit 1; fi

# gcovr comes from Debian's packages; it is installed when missing.
coverage:
	@command -v gcovr >/dev/null 2>&1 || (apt-get update -qq && apt-get install -y -qq gcovr)
	$(CMAKE) -S . -B $(COV_DIR) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="--coverage -O0 -fprofile-update=atomic" \
	  -DCMAKE_EXE_LINKER_FLAGS=--coverage
	$(CMAKE) --build $(COV_DIR) -j $(JOBS)
	find $(COV_DIR) -name '*.gcda' -delete
	cd $(COV_DIR) && ctest -j $(JOBS) --output-on-failure || true
	@for d in $(COV_FOLDERS); do \
	  echo "== $$d/"; \
	  gcovr -r . --object-directory $(COV_DIR) --filter "$$d/" --exclude '.*_test\.cpp' \
	    --exclude-unreachable-branches --exclude-throw-branches --gcov-ignore-parse-errors --print-summary \
	    -o $(COV_DIR)/coverage-$$d.txt | grep -E '^(lines|branches):' || exit 1; \
	done
	@echo "== all folders"
	gcovr -r . --object-directory $(COV_DIR) $(foreach d,$(COV_FOLDERS),--filter "$(d)/") \
	  --exclude '.*_test\.cpp' --exclude-unreachable-branches --exclude-throw-branches --gcov-ignore-parse-errors \
	  --html-details $(COV_DIR)/coverage.html --print-summary | grep -E '^(lines|branches):'
	@echo "Per-file reports: $(COV_DIR)/coverage-<folder>.txt, $(COV_DIR)/coverage.html"
