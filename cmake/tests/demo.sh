#!/bin/sh
# Plays the demo of a build and checks what it shows: each command as it
# is run, the headings of the message list, what the hold list's ruler
# is; its scratch site removed at the end, or kept and named with KEEP=1.
#
#   demo.sh RUN-DEMO BUILD-DIR
set -eu

demo=$1
build=$2
. "$(dirname "$0")/common.sh"
need_tools bash

scratch=$(mktemp -d /tmp/qm-demo.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tmp"

TMPDIR=$scratch/tmp LC_ALL=C bash "$demo" "$build" >"$scratch/out.txt" 2>&1 || fail "the demo failed: $(cat "$scratch/out.txt")"
for line in \
  "   \$ ./quaymark s answer1.txt 2:463/68 Secret '*.txt'" \
  "   \$ ./quaymark s answer5.txt 2:5020/99 '' news" \
  "   \$ $build/quaymark-tool list netmail" \
  "    No.  From              To             Attributes        FLAGS  Subject (the file attached)" \
  "The hold list's ruler is 39 bytes of 0xC4, code page 437's horizontal line: shown here as '-'." \
  "    | ---------------------------------------" \
  "It is removed when the demo ends; KEEP=1 keeps it."; do
  grep -qxF -- "$line" "$scratch/out.txt" || fail "the demo does not show: $line"
done
[ -z "$(ls "$scratch/tmp")" ] || fail "the demo left its site: $(ls "$scratch/tmp")"

KEEP=1 TMPDIR=$scratch/tmp LC_ALL=C bash "$demo" "$build" >"$scratch/kept.txt" 2>&1 || fail "the demo with KEEP=1 failed"
kept=$(sed -n 's/^The site is kept in \(.*\) (KEEP=1); remove it with: rm -r .*$/\1/p' "$scratch/kept.txt")
[ -n "$kept" ] || fail "KEEP=1 does not say where the site is: $(tail -3 "$scratch/kept.txt")"
[ -f "$kept/quaymark.cfg" ] && [ -f "$kept/answer1.txt" ] || fail "KEEP=1 did not keep the site in $kept"
echo "demo: shown as run, site removed, and kept with KEEP=1"
