#!/usr/bin/env bash
# File requests through the real mailer: node A (2:5020/1) runs binkd as a
# daemon on 127.0.0.1 with `exec "quaymark-srif --config CFG *S" *.req`;
# for each case a node B puts a .req for A in its outbound and polls A once
# with binkd as a client. B must receive, in that same session, exactly the
# granted files (byte for byte) and the report. Ports are found free at run
# time, every wait is bounded, and the daemon is stopped by its PID.
#
# Usage: binkd-session.sh QUAYMARK_SRIF   (exit 77: binkd missing, skipped)
set -u
SRIF=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if ! command -v binkd >/dev/null 2>&1; then
  echo "binkd is not installed: skipped"
  exit 77
fi

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/qm-binkd.XXXXXX")
APID=
cleanup() {
  if [ -n "$APID" ] && kill -0 "$APID" 2>/dev/null; then
    kill "$APID" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$APID" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$APID" 2>/dev/null
  fi
  [ -n "${KEEP:-}" ] || rm -rf "$ROOT"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL [$CASE]: $*"; failures=$((failures + 1)); }

# A port that nothing on 127.0.0.1 answers on.
freePort() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# ---- Node A: the site and its mailer --------------------------------------
SITE=$ROOT/site
mkdir -p "$SITE"/{netmail,files,members,locked,mailer/in,mailer/tin,mailer/out} "$ROOT/b"
head -c 3000 /dev/urandom >"$SITE/files/alpha.zip"
head -c 2000 /dev/urandom >"$SITE/files/beta.zip"
head -c 1000 /dev/urandom >"$SITE/files/gamma.zip"
printf 'old news\n' >"$SITE/files/news.txt"
touch -d '2001-01-01 00:00:00 UTC' "$SITE/files/news.txt"
printf 'for listed nodes only\n' >"$SITE/members/private.txt"
printf 'locked away\n' >"$SITE/locked/vault.txt"
printf 'blank in the name\n' >"$SITE/files/two words.txt"

cat >"$SITE/quaymark.cfg" <<EOF
Address 2:5020/1
NetMail $SITE/netmail
Log $SITE/quaymark.log
Node 2:5020/2 secret L
Node 2:5020/3 pw3 L
Node 2:5020/4 pw4 L
Count 2
Size 100000
Public
PubCount 1
PubSize 100000
Dir $SITE/files
SDir $SITE/members
LDir $SITE/locked
Alias LATEST alpha.zip
EOF

startA() {
  local port
  for _ in 1 2 3 4 5; do
    port=$(freePort) || break
    cat >"$SITE/mailer/binkd.cfg" <<EOF
domain fidonet $SITE/mailer/out 2
address 2:5020/1@fidonet
sysname "Node A"
sysop "Sysop A"
location "loopback"
nodeinfo 115200,TCP,BINKP
iport $port
listen 127.0.0.1
inbound $SITE/mailer/in
temp-inbound $SITE/mailer/tin
log $SITE/mailer/binkd.log
loglevel 6
exec "$SRIF --config $SITE/quaymark.cfg *S" *.req
# Holds back the outbound from unprotected sessions, but not what a
# response list names: the public and !password cases still get their files.
send-if-pwd
node 2:5020/2@fidonet - secret
node 2:5020/3@fidonet - -
node 2:5020/4@fidonet - -
EOF
    binkd -s "$SITE/mailer/binkd.cfg" >"$SITE/mailer/stdout" 2>&1 &
    APID=$!
    for _ in $(seq 50); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        APORT=$port
        return 0
      fi
      kill -0 "$APID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$APID" 2>/dev/null
    wait "$APID" 2>/dev/null
    APID=
  done
  echo "binkd for node A did not start"
  cat "$SITE/mailer/stdout"
  exit 1
}
startA

# ---- One case: node B with its addresses and password polls A -------------
# pollA CASE "AKA..." PASSWORD REQUEST-LINES...
pollA() {
  CASE=$1
  local akas=$2 password=$3
  shift 3
  local b=$ROOT/b/$CASE
  mkdir -p "$b"/{in,tin,out}
  local first=${akas%% *}
  cat >"$b/binkd.cfg" <<EOF
domain fidonet $b/out 2
address $(for a in $akas; do printf '%s@fidonet ' "$a"; done)
sysname "Node B"
sysop "Sysop B"
location "loopback"
nodeinfo 115200,TCP,BINKP
inbound $b/in
temp-inbound $b/tin
log $b/binkd.log
loglevel 6
node 2:5020/1@fidonet 127.0.0.1:$APORT $password
EOF
  : >"$b/out/139c0001.req"
  for line in "$@"; do printf '%s\r\n' "$line" >>"$b/out/139c0001.req"; done
  timeout 60 binkd -c -p -P 2:5020/1 "$b/binkd.cfg" >"$b/stdout" 2>&1
  local rc=$?
  [ "$rc" -eq 124 ] && fail "the poll did not end within 60 s"
  IN=$b/in
  REPORT=$(ls "$IN"/FREQRP*.TXT 2>/dev/null | head -1)
  [ -n "$REPORT" ] || fail "no report received (poll exit $rc; first AKA $first)"
}

# The files that B received besides the report, sorted by name.
received() { (cd "$IN" && ls | grep -v '^FREQRP' | sort | tr '\n' ' '); }

expectFiles() {
  local got
  got=$(received)
  [ "$got" = "$1" ] || fail "received '$got', expected '$1'"
}

sameBytes() { cmp -s "$1" "$IN/$(basename "$1")" || fail "$(basename "$1") differs from the served file"; }

reportHas() { grep -qF -- "$1" "$REPORT" 2>/dev/null || fail "report lacks: $1"; }

# A listed node that proves itself with its password on a request line, in
# a session that binkd does not protect (no password for it there).
pollA listed_password "2:5020/3" - "alpha.zip !pw3"
expectFiles "alpha.zip "
sameBytes "$SITE/files/alpha.zip"
reportHas "Served as listed node 2:5020/3"
reportHas "Send file $SITE/files/alpha.zip (3000 bytes)"

# A protected session of one address: binkd checked its password.
pollA protected "2:5020/2" secret "private.txt"
expectFiles "private.txt "
sameBytes "$SITE/members/private.txt"
reportHas "Served as listed node 2:5020/2"

# An unlisted caller is public: no SDir area, and PubCount 1.
pollA public "2:5020/9" - "private.txt" "gamma.zip"
expectFiles "gamma.zip "
sameBytes "$SITE/files/gamma.zip"
reportHas "Served as public caller 2:5020/9"
reportHas "There are no matched files!"

# A listed address without proof is refused, whatever it asks for.
pollA refused "2:5020/3" - "alpha.zip"
expectFiles ""
reportHas "Your password 2:5020/3 incorrect!"

# A protected session with an address that has no password at binkd in
# front: "protected" proves neither, so nothing is served.
pollA protected_two_akas "2:5020/4 2:5020/2" secret "alpha.zip"
expectFiles ""
reportHas "Your password 2:5020/4 incorrect!"

# Three lines, Count 2: the first two are served, the third refused.
pollA count "2:5020/2" secret "alpha.zip" "beta.zip" "gamma.zip"
expectFiles "alpha.zip beta.zip "
sameBytes "$SITE/files/alpha.zip"
sameBytes "$SITE/files/beta.zip"
reportHas "You exceeded COUNT limit - 2 files"

# Update requests: news.txt dates from 2001 (978307200).
pollA update "2:5020/2" secret "news.txt +978307300" "news.txt -978307300"
expectFiles "news.txt "
sameBytes "$SITE/files/news.txt"
reportHas "There are no matched files!"

# An alias, a locked full path, and a path that binkd cannot take.
pollA alias_lock "2:5020/2" secret "LATEST" "$SITE/locked/vault.txt" "two?words.txt"
expectFiles "alpha.zip "
sameBytes "$SITE/files/alpha.zip"
reportHas "Path $SITE/locked/ is locked!"
reportHas "can not be sent in this session"

# The hold list over the mailer.
pollA holdlist "2:5020/2" secret "<HOLD>"
expectFiles ""
reportHas "File attaches for You:"
reportHas "No attaches"

# What binkd was told, and what the log says.
grep -q "rc=" "$SITE/mailer/binkd.log" || fail "binkd never ran the request processor"
grep -q "+ Node 2:5020/3, listed, proved by password" "$SITE/quaymark.log" || { CASE=log; fail "log lacks the proof"; }
grep -q "+ Node 2:5020/2, listed, proved by protected session" "$SITE/quaymark.log" || { CASE=log; fail "log lacks the session proof"; }
if grep -q "pw3\|secret" "$SITE/quaymark.log"; then CASE=log; fail "a password is in the log"; fi
# Nothing was written into the netmail directory in session mode, and the
# report and response lists are gone after sending.
[ -z "$(ls -A "$SITE/netmail")" ] || { CASE=netmail; fail "netmail written: $(ls "$SITE/netmail")"; }
leftover=$(ls "$SITE/mailer/out" | grep -i 'FREQRP\|\.rsp$\|\.srf$')
[ -z "$leftover" ] || { CASE=outbound; fail "left in the outbound: $leftover"; }

if [ "$failures" -ne 0 ]; then
  echo "--- quaymark log"; cat "$SITE/quaymark.log"
  echo "--- binkd log (A)"; tail -60 "$SITE/mailer/binkd.log"
  exit 1
fi
echo "binkd session: all cases passed"
