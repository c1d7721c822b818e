#!/bin/sh
# Runs a program on the site that the sample configuration describes, the
# layout of the documentation: the program linked as quaymark beside
# quaymark.cfg, netmail/ with its placeholder 1.msg, log/ and files/, with
# /srv/fido moved into a scratch root.
#
#   sample-site.sh PROGRAM EXAMPLES-DIR [TOOL]
#
# EXAMPLES-DIR holds quaymark.cfg (doc/ in the source tree,
# share/doc/quaymark/examples once installed). With TOOL the site is made
# by TOOL init, which must write the sample's very text, and the tool's
# check must find nothing to warn about; without it the site is laid out
# by hand. Exits 0 when every check passes.
set -eu

program=$1
examples=$2
tool=${3:-}
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -x "$program" ] || fail "$program is not an executable file"
[ -f "$examples/quaymark.cfg" ] || fail "$examples/quaymark.cfg is missing"

# A short root: the attached paths must fit the 71-character subject.
root=$(mktemp -d /tmp/qm-site.XXXXXX)
trap 'rm -rf "$root"' EXIT
site=$root/srv/fido

# Every keyword of the format has its line or its commented line.
for keyword in Address NetMail Log Name Outbound AttachTo Node Count Size Public PubCount PubSize Dir SDir LDir Lock Alias \
    SrifDelivery SrifMagicNames Domain; do
  grep -Eq "^[;#]?$keyword([[:space:]]|\$)" "$examples/quaymark.cfg" ||
    fail "the sample configuration has no line for $keyword"
done

if [ -n "$tool" ]; then
  # init links the quaymark beside the tool; this run is the program's.
  mkdir "$root/bin"
  cp "$tool" "$root/bin/quaymark-tool"
  ln -s "$program" "$root/bin/quaymark"
  "$root/bin/quaymark-tool" init --address 2:463/1 "$site" >"$root/init.txt" 2>&1 ||
    fail "quaymark-tool init: $(cat "$root/init.txt")"
  sed "s#$root##g" "$site/quaymark.cfg" | cmp -s - "$examples/quaymark.cfg" ||
    fail "init's configuration differs from the sample: $(sed "s#$root##g" "$site/quaymark.cfg" | diff "$examples/quaymark.cfg" - || true)"
else
  mkdir -p "$site/netmail" "$site/log" "$site/files"
  head -c 191 /dev/zero >"$site/netmail/1.msg"
  sed "s#/srv/fido#$site#g" "$examples/quaymark.cfg" >"$site/quaymark.cfg"
  ln -s "$program" "$site/quaymark"
fi
printf 'hello\n' >"$site/files/report.txt"

# Started by the site's path, from another directory.
cd /

if [ -n "$tool" ]; then
  code=0
  "$tool" check "$site/quaymark.cfg" >"$root/check.txt" 2>&1 || code=$?
  [ "$code" -eq 0 ] || fail "quaymark-tool check exited with $code: $(cat "$root/check.txt")"
  ! grep -q '^warning' "$root/check.txt" || fail "quaymark-tool check warns: $(cat "$root/check.txt")"
fi

# Any caller, listed or not, gets the files area's files by name.
code=0
"$site/quaymark" s "$root/send.txt" 2:5020/1 guest REPORT.TXT >"$root/out.txt" || code=$?
[ "$code" -eq 0 ] || fail "send exited with $code: $(cat "$root/send.txt")"
[ ! -s "$root/out.txt" ] || fail "send wrote to standard output: $(cat "$root/out.txt")"
[ "$(cat "$root/send.txt")" = "Send file $site/files/report.txt (6 bytes)" ] ||
  fail "send answer: $(cat "$root/send.txt")"
[ -f "$site/netmail/2.msg" ] || fail "the first message is not 2.msg: $(ls "$site/netmail")"
grep -q '^-------- Quaymark 1.1 ' "$site/log/quaymark.log" || fail "no log header"
grep -qx '+ Node 2:5020/1' "$site/log/quaymark.log" || fail "no admission in the log"

code=0
"$site/quaymark" h "$root/hold.txt" 2:5020/1 guest >"$root/out.txt" || code=$?
[ "$code" -eq 0 ] || fail "hold list exited with $code: $(cat "$root/hold.txt")"
grep -q ' 6 bytes in file report.txt$' "$root/hold.txt" || fail "hold list answer: $(cat "$root/hold.txt")"

# A listed node: every full path is locked, the system's files and the
# configuration included.
printf 'Node 2:463/68 Secret CL\n' >>"$site/quaymark.cfg"
for path in /etc/passwd "$site/quaymark.cfg" "$site/files/report.txt"; do
  rm -f "$root/full.txt"
  code=0
  "$site/quaymark" s "$root/full.txt" 2:463/68 secret "$path" >"$root/out.txt" || code=$?
  [ "$code" -eq 1 ] || fail "a full path to $path gave exit code $code"
  [ "$(cat "$root/full.txt")" = "Path / is locked!" ] || fail "full path to $path, answer: $(cat "$root/full.txt")"
done

code=0
"$site/quaymark" c "$root/cancel.txt" 2:5020/1 guest '*.txt' >"$root/out.txt" || code=$?
[ "$code" -eq 0 ] || fail "cancel exited with $code"
[ "$(cat "$root/cancel.txt")" = "File $site/files/report.txt cancelled" ] ||
  fail "cancel answer: $(cat "$root/cancel.txt")"

echo "sample site: $program ok"
