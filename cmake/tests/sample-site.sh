#!/bin/sh
# Runs a program against the sample configuration, laid out as a site
# directory the way the recipes describe: a link named quaymark beside
# quaymark.cfg, its directories made, /srv/fido moved to a scratch
# directory.
#
#   sample-site.sh PROGRAM EXAMPLES-DIR [TOOL]
#
# EXAMPLES-DIR holds quaymark.cfg and members.lst (doc/ in the source tree,
# share/doc/quaymark/examples once installed). With TOOL, the companion
# tool's check must accept the site's configuration too. Exits 0 when every
# check passes.
set -eu

program=$1
examples=$2
tool=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$program" ] || fail "$program is not an executable file"
for f in quaymark.cfg members.lst; do
  [ -f "$examples/$f" ] || fail "$examples/$f is missing"
done

# A short root: the attached paths must fit the 71-character subject.
site=$(mktemp -d /tmp/qm-site.XXXXXX)
trap 'rm -rf "$site"' EXIT

# Every keyword of the format has its line or its commented line.
for keyword in Address NetMail Log Name Node Count Size Public PubCount PubSize Dir SDir LDir Alias; do
  grep -Eq "^[;#]?$keyword([[:space:]]|\$)" "$examples/quaymark.cfg" ||
    fail "the sample configuration has no line for $keyword"
done

sed "s#/srv/fido#$site#g" "$examples/quaymark.cfg" >"$site/quaymark.cfg"
sed "s#/srv/fido#$site#g" "$examples/members.lst" >"$site/members.lst"
mkdir -p "$site/netmail" "$site/log" "$site/files/pub" "$site/files/members" "$site/private"
ln -s "$program" "$site/quaymark"
printf 'hello\n' >"$site/files/members/report.txt"
printf 'nodes\n' >"$site/files/pub/nodelist.zip"

# Started by the site's path, from another directory.
cd /

if [ -n "$tool" ]; then
  code=0
  "$tool" check "$site/quaymark.cfg" >"$site/check.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "quaymark-tool check exited with $code: $(cat "$site/check.txt")"
  ! grep -q Secret "$site/check.txt" || fail "quaymark-tool check shows a password"
fi

code=0
"$site/quaymark" h "$site/hold.txt" 2:463/68 secret >"$site/out.txt" || code=$?
[ "$code" -eq 0 ] || fail "hold list exited with $code: $(cat "$site/out.txt")"
[ ! -s "$site/out.txt" ] || fail "hold list wrote to standard output: $(cat "$site/out.txt")"
expected=$(printf 'File attaches for You:\nNo attaches')
[ "$(cat "$site/hold.txt")" = "$expected" ] || fail "hold list answer: $(cat "$site/hold.txt")"
grep -q '^-------- Quaymark 1.1 ' "$site/log/quaymark.log" || fail "no log header"
grep -qx '+ Node 2:463/68' "$site/log/quaymark.log" || fail "no admission in the log"

# A file from the list file's members area, and one through an alias.
code=0
"$site/quaymark" s "$site/send.txt" 2:463/68 Secret REPORT.TXT >"$site/out.txt" || code=$?
[ "$code" -eq 0 ] || fail "send exited with $code: $(cat "$site/send.txt")"
[ "$(cat "$site/send.txt")" = "Send file $site/files/members/report.txt (6 bytes)" ] ||
  fail "send answer: $(cat "$site/send.txt")"
code=0
"$site/quaymark" s "$site/alias.txt" 2:463/68 Secret NodeList >"$site/out.txt" || code=$?
[ "$code" -eq 0 ] || fail "alias send exited with $code: $(cat "$site/alias.txt")"
[ "$(cat "$site/alias.txt")" = "Send file $site/files/pub/nodelist.zip (6 bytes)" ] ||
  fail "alias answer: $(cat "$site/alias.txt")"
[ -f "$site/netmail/1.msg" ] && [ -f "$site/netmail/2.msg" ] || fail "no messages in the netmail directory"

# The sample admits no public caller.
code=0
"$site/quaymark" h "$site/public.txt" 2:5020/1 x >"$site/out.txt" || code=$?
[ "$code" -eq 1 ] || fail "an unlisted caller got exit code $code"
[ "$(cat "$site/public.txt")" = "Your address 2:5020/1 is unlisted in Quaymark config file" ] ||
  fail "unlisted answer: $(cat "$site/public.txt")"

echo "sample site: $program ok"
