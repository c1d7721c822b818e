#!/bin/sh
# Every test on a bare Debian or Ubuntu machine: installs what the tests
# need when it is missing, then both profiles, plain and sanitized (make
# test-plain, make test-san), then the Windows build's tests under Wine
# (make test-windows), and ends with a verdict over the three runs.
#   ./test.sh            JOBS=6 ./test.sh limits the parallel jobs
set -eu
cd "$(dirname "$0")"
.ci/install-packages test
# Every tool is there now: a test that would skip for want of one fails,
# the peers' tests (binkd, crashmail) included.
export QUAYMARK_ALL_TOOLS=1 QUAYMARK_REQUIRE_PEERS=1

# All three runs go, whatever one of them gives; the verdict comes last.
verdict=
failed=0
run() {
  name=$1 dir=$2 target=$3
  status=passed
  rm -f "$dir/Testing/ctest-output.txt"
  make "$target" || { status=FAILED; failed=1; }
  summary=$(grep -E '^[0-9]+% tests passed' "$dir/Testing/ctest-output.txt" 2>/dev/null | tail -n 1 || true)
  skipped=$(grep -c '^[[:space:]]*[0-9][0-9]* - .* (Skipped)$' "$dir/Testing/ctest-output.txt" 2>/dev/null || true)
  verdict="$verdict
  $name (make $target): $status${summary:+, $summary}${skipped:+, $skipped skipped}"
}
run "plain build" build test-plain
run "sanitized build" build-san test-san
run "Windows build" "${WINBUILD:-build-win}" test-windows
echo
echo "Verdict:$verdict"
if [ "$failed" -eq 0 ]; then
  echo "All three runs passed."
else
  echo "At least one run FAILED: see its output above."
fi
exit "$failed"
