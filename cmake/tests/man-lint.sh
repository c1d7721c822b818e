#!/bin/sh
# Lints one man page: groff with every warning on must say nothing, and
# man must render it without a warning. Exits 77 (skipped) when groff or
# man is not on the machine.
#
#   man-lint.sh PAGE
set -eu

page=$1
. "$(dirname "$0")/common.sh"
[ -f "$page" ] || fail "$page is missing"
need_tools groff man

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
