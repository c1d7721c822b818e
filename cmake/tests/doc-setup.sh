#!/bin/sh
# Runs a document's site setup as written, then its commands that try the
# site (a send, a hold list, a cancel), in a scratch root, and checks what
# they did. The commands are the sh blocks after the document's markers
# "<!-- setup: NAME -->" and "<!-- try: NAME -->". In them /srv/fido and
# /tmp/ become directories of the scratch root, and the programs are found
# on the PATH. The user that the document makes (fido, with useradd) is
# nobody here, where the tests run as root; otherwise the site stays the
# test's own, and --user and runuser are left out.
#
#   doc-setup.sh DOCUMENT NAME TOOL PROGRAM
set -eu

document=$1
name=$2
tool=$3
program=$4
. "$(dirname "$0")/common.sh"

block() {
  awk -v marker="<!-- $1: $name -->" '
    $0 == marker { found = 1; next }
    found == 1 && /^```sh$/ { found = 2; next }
    found == 2 && /^```$/ { exit }
    found == 2 { print }' "$document"
}
setup=$(block setup)
try=$(block try)
[ -n "$setup" ] || fail "$document has no setup block for $name"
[ -n "$try" ] || fail "$document has no try block for $name"
printf '%s\n' "$setup" | grep -q '^quaymark-tool init ' || fail "the setup does not start from quaymark-tool init"

root=$(mktemp -d /tmp/qm-doc.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$root"' EXIT
chmod 755 "$root"
mkdir -p "$root/bin" "$root/srv" "$root/tmp"
chmod 1777 "$root/tmp"
# Copies that every user can reach: init links the quaymark beside the tool.
cp "$tool" "$root/bin/quaymark-tool"
cp "$program" "$root/bin/quaymark"
chmod 755 "$root/bin/quaymark-tool" "$root/bin/quaymark"

if [ "$(id -u)" -eq 0 ] && command -v runuser >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
  as_user='s#--user fido#--user nobody#g; s#runuser -u fido -- #runuser -u nobody -- #g'
  owner=nobody
else
  as_user='s#--user fido ##g; s#runuser -u fido -- ##g'
  owner=$(id -un)
fi
rewrite() {
  printf '%s\n' "$1" | sed "/^useradd /d; s#/srv/fido#@SITE@#g; s#/tmp/#@TMP@#g; $as_user" |
    sed "s#@SITE@#$root/srv/fido#g; s#@TMP@#$root/tmp/#g"
}

cd "$root/tmp"
code=0
PATH=$root/bin:$PATH sh -eu -c "$(rewrite "$setup")" >"$root/setup.txt" 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "the setup of $document failed ($code): $(cat "$root/setup.txt")"
! grep -q 'warning' "$root/setup.txt" || fail "quaymark-tool check warns: $(cat "$root/setup.txt")"
site=$root/srv/fido
for entry in quaymark quaymark.cfg netmail/1.msg log files/hello.txt; do
  [ -e "$site/$entry" ] || fail "the setup made no $entry"
done
[ "$(stat -c %U "$site/netmail")" = "$owner" ] || fail "netmail belongs to $(stat -c %U "$site/netmail")"

code=0
PATH=$root/bin:$PATH sh -eu -c "$(rewrite "$try")" >"$root/try.txt" 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "the commands that try the site failed ($code): $(cat "$root/try.txt")"
[ "$(cat "$root/tmp/send.txt")" = "Send file $site/files/hello.txt (19 bytes)" ] ||
  fail "send answer: $(cat "$root/tmp/send.txt")"
grep -q ' 19 bytes in file hello.txt$' "$root/tmp/hold.txt" || fail "hold list answer: $(cat "$root/tmp/hold.txt")"
[ "$(cat "$root/tmp/cancel.txt")" = "File $site/files/hello.txt cancelled" ] ||
  fail "cancel answer: $(cat "$root/tmp/cancel.txt")"
grep -q "= Send $site/files/hello.txt \[19 bytes\]" "$site/log/quaymark.log" || fail "no send in the log"
[ "$(stat -c %U "$site/netmail/2.msg")" = "$owner" ] || fail "2.msg belongs to $(stat -c %U "$site/netmail/2.msg")"
echo "$document: the setup and the tries of $name work as written"
