#!/bin/sh
# The files that an installation holds, relative to its prefix, one a
# line and sorted: the programs, every man page of man/, the documentation
# and the examples.
#
#   expected-files.sh SOURCE-DIR
set -eu

source=$1
{
  echo bin/quaymark
  echo bin/quaymark-dos
  echo bin/quaymark-tool
  echo bin/quaymark-srif
  for page in "$source"/man/*.1; do [ -f "$page" ] && echo "share/man/man1/${page##*/}"; done
  for page in "$source"/man/*.5; do [ -f "$page" ] && echo "share/man/man5/${page##*/}"; done
  echo share/doc/quaymark/README.md
  echo share/doc/quaymark/mailer-recipes.md
  echo share/doc/quaymark/examples/quaymark.cfg
  echo share/doc/quaymark/examples/members.lst
} | LC_ALL=C sort
