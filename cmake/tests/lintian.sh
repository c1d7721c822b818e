#!/bin/sh
# Builds the Debian package of a build into a scratch directory and lets
# Debian's checker judge it: lintian must find no error and no warning
# (an override, if any, gives its reason on the comment line above it).
# Then, without dpkg-shlibdeps on the PATH, the package must not be built
# at all, with a message that says why: Depends are never left empty.
# Exits 77 (skipped) where lintian or the Debian tools are missing.
#
#   lintian.sh CPACK BUILD-DIR SOURCE-DIR
set -eu

cpack=$1
build=$2
source=$3
. "$(dirname "$0")/common.sh"
need_tools lintian dpkg-shlibdeps file

work=$(mktemp -d /tmp/qm-lintian.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
set -- "$work"/out/quaymark_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "not exactly one package"

code=0
lintian --fail-on error,warning --no-tag-display-limit "$1" >"$work/lintian.txt" 2>&1 || code=$?
grep -v '^running with root privileges' "$work/lintian.txt" >&2 || true
[ "$code" -eq 0 ] || fail "lintian found errors or warnings (exit $code)"
! grep -Eq '^[EW]: ' "$work/lintian.txt" || fail "lintian found errors or warnings"

overrides=$source/cmake/debian/lintian-overrides
if [ -f "$overrides" ]; then
  awk '/^[[:space:]]*$/ { next } /^#/ { reason = 1; next } !reason { bad = 1; print "no reason: " $0 } { reason = 0 }
       END { exit bad }' "$overrides" >&2 || fail "an override without its reason"
fi

# Without dpkg-shlibdeps: refused, with the reason, and no package.
mkdir "$work/bare"
code=0
PATH=$work/bare "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/bare-out" >"$work/bare.log" 2>&1 ||
  code=$?
[ "$code" -ne 0 ] || fail "cpack built a package without dpkg-shlibdeps"
tr -s ' \n' '  ' <"$work/bare.log" | grep -q "Depends cannot be computed without dpkg-shlibdeps: install dpkg-dev" ||
  { cat "$work/bare.log" >&2; fail "no clear message without dpkg-shlibdeps"; }
! ls "$work"/bare-out/*.deb >/dev/null 2>&1 || fail "a package was left without Depends"
echo "lintian: ${1##*/} has no error and no warning"
