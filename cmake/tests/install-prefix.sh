#!/bin/sh
# Installs a build into a scratch prefix and checks the result: exactly
# the expected files, programs that run from there against the installed
# sample configuration, and man pages that man finds under the prefix.
#
#   install-prefix.sh CMAKE BUILD-DIR SOURCE-DIR static|dynamic
set -eu

cmake=$1
build=$2
source=$3
linking=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d /tmp/qm-prefix.XXXXXX)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 ||
  { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

expected=$(sh "$here/expected-files.sh" "$source" "$linking")
installed=$(cd "$prefix" && find . \( -type f -o -type l \) | sed 's#^\./##' | LC_ALL=C sort)
if [ "$installed" != "$expected" ]; then
  echo "expected:" >&2; echo "$expected" >&2
  echo "installed:" >&2; echo "$installed" >&2
  fail "the installed files differ"
fi
for program in quaymark quaymark-dos; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not executable"
done

examples=$prefix/share/doc/quaymark/examples
sh "$here/sample-site.sh" "$prefix/bin/quaymark" "$examples" "$prefix/bin/quaymark-tool"
sh "$here/sample-site.sh" "$prefix/bin/quaymark-dos" "$examples"

# Without arguments each program shows its usage and exits with 1.
for program in quaymark quaymark-dos; do
  code=0
  out=$("$prefix/bin/$program") || code=$?
  [ "$code" -eq 1 ] || fail "$program without arguments exited with $code"
  case $out in
    "Quaymark 1.1 for Tavorn "*) ;;
    *) fail "$program usage text: $out" ;;
  esac
done

if command -v man >/dev/null 2>&1; then
  for name in quaymark quaymark.cfg; do
    found=$(MANPATH="$prefix/share/man" man -w "$name" 2>/dev/null) || fail "man does not find $name under the prefix"
    case $found in
      "$prefix"/*) ;;
      *) fail "man found $name at $found" ;;
    esac
  done
fi
echo "install: every file in place under the prefix"
