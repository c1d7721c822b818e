#!/bin/sh
# The C++ sources of the tree (every *.cpp and *.h outside the build
# directories) against the house style of .clang-format: clang-format in
# dry-run mode must find nothing to change. Names each file that differs
# and the first of clang-format's findings. With "fix", formats those files
# in place instead (make format).
#
#   clang-format.sh SOURCE-DIR [fix]
set -eu

source_dir=$1
mode=${2:-check}
. "$(dirname "$0")/common.sh"
clang_format=${CLANG_FORMAT:-clang-format}
need_tools "$clang_format"
cd "$source_dir"
[ -f .clang-format ] || fail "$source_dir has no .clang-format"

files=$(mktemp)
findings=$(mktemp)
trap 'rm -f "$files" "$findings" "$findings.one"' EXIT
find . \( -path './build*' -o -path './.git' \) -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print |
  sed 's|^\./||' | LC_ALL=C sort >"$files"
[ -s "$files" ] || fail "no C++ source found in $source_dir"

if [ "$mode" = fix ]; then
  xargs "$clang_format" -i --style=file <"$files"
  echo "formatted $(wc -l <"$files") files with $("$clang_format" --version)"
  exit 0
fi

differ=0
while IFS= read -r file; do
  if ! "$clang_format" --dry-run --Werror --style=file "$file" >/dev/null 2>"$findings.one"; then
    differ=$((differ + 1))
    echo "differs from .clang-format: $file"
    [ "$differ" -gt 3 ] || head -n 12 "$findings.one" >>"$findings"
  fi
done <"$files"
rm -f "$findings.one"
total=$(wc -l <"$files")
if [ "$differ" -gt 0 ]; then
  echo
  echo "clang-format's first findings:"
  cat "$findings"
  fail "$differ of $total C++ files differ from .clang-format ($("$clang_format" --version)); make format formats them"
fi
echo "all $total C++ files follow .clang-format"
