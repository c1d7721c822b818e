# Sourced by the install tests: a failure with its reason, and the tools a
# test needs. A missing tool skips the test (exit 77, which ctest reports
# as skipped, with the reason on the SKIP line); where QUAYMARK_ALL_TOOLS=1
# (CI, after installing .ci/packages) it fails instead, so that no test
# is skipped there for want of a tool.

fail() { echo "FAIL: $*" >&2; exit 1; }

need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    [ "${QUAYMARK_ALL_TOOLS:-}" != 1 ] || fail "$tool is not installed (add its package to .ci/packages)"
    echo "SKIP: $tool is not installed" >&2
    exit 77
  done
}
