#!/bin/sh
# Builds the Debian package of a build into a scratch directory and checks
# it: its metadata, its file list, stripped programs linked as the build
# says, and programs that work when unpacked. Nothing is installed. Exits
# 77 (skipped) where the Debian tools are missing.
#
#   package.sh CPACK BUILD-DIR SOURCE-DIR VERSION static|dynamic
set -eu

cpack=$1
build=$2
source=$3
version=$4
linking=$5
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
need_tools dpkg dpkg-deb dpkg-shlibdeps file

work=$(mktemp -d /tmp/qm-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
set -- "$work"/out/quaymark_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { ls -l "$work/out" >&2; fail "not exactly one package"; }
deb=$1
arch=$(dpkg --print-architecture)
[ "${deb##*/}" = "quaymark_${version}_$arch.deb" ] || fail "package file name ${deb##*/}"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quaymark ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fail "Priority: $(field Priority)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# A maintainer with an address of the project's own.
case $(field Maintainer) in
  "The Quaymark developers <"*@*.invalid">") ;;
  *) fail "Maintainer: $(field Maintainer)" ;;
esac
# Computed from the dynamically linked programs (quaymark-tool at least,
# which looks users up by name), so the C library is among them; a static
# program needs nothing at run time.
field Depends | tr ',' '\n' | grep -Eq '^ *libc6( |$)' || fail "Depends without libc6: $(field Depends)"
description=$(field Description)
summary=$(printf '%s\n' "$description" | sed -n 1p)
[ "$summary" = "file-request handler for FidoNet mail systems" ] || fail "Description summary: $summary"
[ "$(printf '%s\n' "$description" | wc -l)" -ge 5 ] || fail "no long description: $description"
printf '%s\n' "$description" | grep -q 'netmail' || fail "long description: $description"
printf '%s\n' "$description" | grep -q 'quaymark-srif' || fail "the long description does not name quaymark-srif: $description"

expected=$(sh "$here/expected-files.sh" "$source" "$linking" | sed 's#^#usr/#')
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's#^\./##' | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  echo "expected:" >&2; echo "$expected" >&2
  echo "in the package:" >&2; echo "$listed" >&2
  fail "the package's files differ"
fi
# Every file belongs to root.
dpkg-deb -c "$deb" | awk '$2 != "root/root" { bad = 1; print } END { exit bad }' >&2 ||
  fail "files not owned by root"

dpkg-deb -x "$deb" "$work/root"
doc=$work/root/usr/share/doc/quaymark
# The copyright file carries the licence of LICENSE, word for word.
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright: no Expat licence"
grep -qx 'Copyright: 2026 The Quaymark developers' "$doc/copyright" || fail "copyright: no copyright line"
licence=$(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" | tr -s ' \n' '  ')
carried=$(sed -n '/^ Permission is hereby granted/,$p' "$doc/copyright" | sed 's/^ \.$//; s/^ //' | tr -s ' \n' '  ')
[ "$carried" = "$licence" ] || fail "copyright: the licence differs from LICENSE"
# The changelog, compressed, names this version first.
gzip -t "$doc/changelog.gz" || fail "changelog.gz is no gzip file"
case $(gzip -dc "$doc/changelog.gz" | sed -n 1p) in
  "quaymark ($version) "*) ;;
  *) fail "changelog: $(gzip -dc "$doc/changelog.gz" | sed -n 1p)" ;;
esac
# Every man page compressed; quaymark-dos's is quaymark's.
for page in "$work"/root/usr/share/man/man*/*; do
  case $page in *.gz) ;; *) fail "man page not compressed: $page" ;; esac
done
[ "$(readlink "$work/root/usr/share/man/man1/quaymark-dos.1.gz")" = quaymark.1.gz ] ||
  fail "quaymark-dos.1.gz is not a link to quaymark.1.gz"
gzip -dc "$work/root/usr/share/man/man1/quaymark.1.gz" | cmp -s - "$source/man/quaymark.1" ||
  fail "quaymark.1.gz is not man/quaymark.1"
for program in quaymark quaymark-dos quaymark-tool quaymark-srif; do
  binary=$work/root/usr/bin/$program
  if command -v readelf >/dev/null 2>&1; then
    ! readelf -S "$binary" | grep -Eq '\.(symtab|debug_info)' || fail "$program is not stripped"
  fi
  # The programs that serve requests are linked as the build says; the
  # tool always dynamically, as the name service wants.
  want=dynamic
  [ "$program" = quaymark-tool ] || want=$linking
  case $(file -b "$binary") in
    *"static-pie linked"* | *"statically linked"*) got=static ;;
    *"dynamically linked"*) got=dynamic ;;
    *) got=unknown ;;
  esac
  [ "$got" = "$want" ] || fail "$program is linked $got, not $want: $(file -b "$binary")"
done
sh "$here/sample-site.sh" "$work/root/usr/bin/quaymark" "$work/root/usr/share/doc/quaymark/examples" \
  "$work/root/usr/bin/quaymark-tool"
echo "package: ${deb##*/} checked"
