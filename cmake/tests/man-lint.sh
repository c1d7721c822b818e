#!/bin/sh
# Lints one man page: groff with every warning on must say nothing, and
# man must render it without a warning. Exits 77 (skipped) when groff or
# man is not on the machine.
#
#   man-lint.sh PAGE
set -eu

page=$1
[ -f "$page" ] || { echo "FAIL: $page is missing" >&2; exit 1; }
for tool in groff man; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

groff -man -ww -z "$page" 2>"$errors" || { cat "$errors" >&2; echo "FAIL: groff failed on $page" >&2; exit 1; }
if [ -s "$errors" ]; then
  cat "$errors" >&2
  echo "FAIL: groff warns about $page" >&2
  exit 1
fi

for locale in C C.UTF-8; do
  LC_ALL=$locale MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$errors" ||
    { cat "$errors" >&2; echo "FAIL: man failed on $page" >&2; exit 1; }
  if [ -s "$errors" ]; then
    cat "$errors" >&2
    echo "FAIL: man warns about $page (LC_ALL=$locale)" >&2
    exit 1
  fi
done
echo "$page: no warnings"
