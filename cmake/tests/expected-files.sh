#!/bin/sh
# The files that an installation holds, relative to its prefix, one a
# line and sorted: the programs, every man page of man/ (compressed, and
# quaymark-dos's a link to quaymark's), the documentation with the
# copyright and the changelog, the examples and, where the programs that
# serve requests are linked statically, the override of Debian's checker
# that they need.
#
#   expected-files.sh SOURCE-DIR static|dynamic
set -eu

source=$1
linking=$2
{
  echo bin/quaymark
  echo bin/quaymark-dos
  echo bin/quaymark-tool
  echo bin/quaymark-srif
  for page in "$source"/man/*.1; do [ -f "$page" ] && echo "share/man/man1/${page##*/}.gz"; done
  echo share/man/man1/quaymark-dos.1.gz
  for page in "$source"/man/*.5; do [ -f "$page" ] && echo "share/man/man5/${page##*/}.gz"; done
  echo share/doc/quaymark/changelog.gz
  echo share/doc/quaymark/copyright
  echo share/doc/quaymark/README.md
  echo share/doc/quaymark/mailer-recipes.md
  echo share/doc/quaymark/examples/quaymark.cfg
  [ "$linking" = dynamic ] || echo share/lintian/overrides/quaymark
} | LC_ALL=C sort
