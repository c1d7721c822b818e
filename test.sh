#!/bin/sh
# Every test on a bare Debian or Ubuntu machine: installs what the tests
# need when it is missing, then both profiles, plain and sanitized
# (make test), then the Windows build's tests under Wine (make
# test-windows).
#   ./test.sh            JOBS=6 ./test.sh limits the parallel jobs
set -eu
cd "$(dirname "$0")"
.ci/install-packages test
# Every tool is there now: a test that would skip for want of one fails,
# the peers' tests (binkd, crashmail) included.
export QUAYMARK_ALL_TOOLS=1 QUAYMARK_REQUIRE_PEERS=1
make test
make test-windows
