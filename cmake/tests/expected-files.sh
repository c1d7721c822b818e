#!/bin/sh
# The files that an installation holds, relative to its prefix, one a
# line and sorted: the programs, every man page of man/, the documentation
# and the examples.
#
#   expected-files.sh SOURCE-DIR WITH-TOOL(0|1)
set -eu

source=$1
with_tool=$2
{
  echo bin/quaymark
  echo bin/quaymark-dos
  [ "$with_tool" = 1 ] && echo bin/quaymark-tool
  for page in "$source"/man/*.1; do [ -f "$page" ] && echo "share/man/man1/${page##*/}"; done
  for page in "$source"/man/*.5; do [ -f "$page" ] && echo "share/man/man5/${page##*/}"; done
  echo share/doc/quaymark/README.md
  echo share/doc/quaymark/mailer-recipes.md
  echo share/doc/quaymark/examples/quaymark.cfg
} | LC_ALL=C sort
