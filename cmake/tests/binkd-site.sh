#!/bin/sh
# What the tests of a binkd site share (doc-setup-binkd.sh in a scratch
# namespace, test-debian in a fresh Debian tree): the document's binkd
# block, a free port, the files to request, and the poll of a caller with
# its checks. Runs where the site's paths are Debian's: the site in
# /var/spool/ftn/quaymark, binkd's configuration /etc/binkd/binkd.cfg and
# log /var/log/binkd/binkd.
#
#   binkd-site.sh block DOCUMENT       the sh block after "<!-- setup: binkd -->"
#   binkd-site.sh free-port            a TCP port that nobody listens on
#   binkd-site.sh put-files            the files the caller asks for, in the site's files/
#   binkd-site.sh wait PORT            waits (30 s at most) until 127.0.0.1:PORT listens
#   binkd-site.sh stop PID             stops binkd by its PID, and the managers it forked
#                                      by theirs (Debian's init script cannot: its
#                                      start-stop-daemon refuses the pid file of ftn's)
#   binkd-site.sh poll BINKD DIR       the caller 2:463/68, with its binkd in
#                                      DIR, polls binkd at the port of the
#                                      last iport line; checks what came in
set -eu

site=/var/spool/ftn/quaymark

fail() { echo "FAIL: $*" >&2; exit 1; }

# A port of 127.0.0.1 in LISTEN state, as /proc/net/tcp shows it.
listening() {
  awk -v port="$(printf '%04X' "$1")" 'NR > 1 { split($2, a, ":"); if (a[2] == port && $4 == "0A") found = 1 }
    END { exit !found }' /proc/net/tcp
}
wait_listening() {
  n=0
  while [ $n -lt 300 ] && ! listening "$1"; do sleep 0.1; n=$((n + 1)); done
  listening "$1" || fail "binkd does not listen on $1: $(tail -n 20 /var/log/binkd/binkd 2>/dev/null)"
}

case ${1:-} in
  block)
    awk '$0 == "<!-- setup: binkd -->" { found = 1; next }
      found == 1 && /^```sh$/ { found = 2; next }
      found == 2 && /^```$/ { exit }
      found == 2 { print }' "$2"
    ;;
  free-port)
    used=$(awk 'NR > 1 { split($2, a, ":"); print a[2] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null || true)
    n=0
    while [ $n -lt 200 ]; do
      port=$(( $(od -An -N2 -tu2 /dev/urandom) % 30000 + 20000 ))
      printf '%s\n' "$used" | grep -qx "$(printf '%04X' "$port")" || { echo "$port"; exit 0; }
      n=$((n + 1))
    done
    fail "no free port"
    ;;
  wait)
    wait_listening "$2"
    ;;
  stop)
    daemon=$2
    children=$(for stat in /proc/[0-9]*/stat; do
      sed -n 's/^\([0-9]*\) .*) [A-Za-z] \([0-9]*\) .*/\1 \2/p' "$stat" 2>/dev/null
    done | awk -v parent="$daemon" '$2 == parent { print $1 }')
    for pid in "$daemon" $children; do kill "$pid" 2>/dev/null || true; done
    n=0
    while [ $n -lt 100 ] && kill -0 "$daemon" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done
    for pid in "$daemon" $children; do kill -9 "$pid" 2>/dev/null || true; done
    ;;
  put-files)
    # Two for the wildcard (bytes that a text conversion would change), one
    # newer and one older than the update requests' time, an hour ago.
    printf 'zip one\r\n\000\032' >"$site/files/a.zip"
    head -c 5000 /dev/urandom >"$site/files/b.zip"
    echo news >"$site/files/news.txt"
    echo 'old news' >"$site/files/old.txt"
    touch -d "@$(( $(date +%s) - 7200 ))" "$site/files/old.txt"
    ;;
  poll)
    binkd=$2
    dir=$3
    port=$(sed -n 's/^iport //p' /etc/binkd/binkd.cfg | tail -n 1)
    [ -n "$port" ] || fail "binkd's configuration has no iport line"
    rm -rf "$dir"
    mkdir -p "$dir/out" "$dir/in" "$dir/inu" "$dir/tmp" "$dir/result"
    cat >"$dir/binkd.cfg" <<EOF
domain fidonet $dir/out 2
address 2:463/68@fidonet
sysname "Caller"
sysop "Sysop"
location "Loopback"
nodeinfo 115200,TCP,BINKP
inbound $dir/in
inbound-nonsecure $dir/inu
temp-inbound $dir/tmp
log $dir/binkd.log
loglevel 5
node 2:463/1@fidonet 127.0.0.1:$port Secret
EOF
    then=$(( $(date +%s) - 3600 ))
    printf 'hello.txt\r\n*.zip\r\n<HOLD>\r\nnews.txt +%s\r\nold.txt +%s\r\n' "$then" "$then" >"$dir/out/01cf0001.req"
    wait_listening "$port"
    log=$site/log/quaymark.log
    lines=0
    [ ! -f "$log" ] || lines=$(wc -l <"$log")
    code=0
    timeout 60 "$binkd" -c -p -P 2:463/1 "$dir/binkd.cfg" >"$dir/poll.out" 2>&1 || code=$?
    [ "$code" -eq 0 ] || fail "the poll failed ($code): $(cat "$dir/poll.out")"

    # What the transcript shows.
    result=$dir/result
    # The report comes twice: as text, and as a netmail packet named by its
    # MSGID serial.
    received=$(ls "$dir/in" | sed 's/^[0-9a-f]\{8\}\.pkt$/PACKET.pkt/' | LC_ALL=C sort | tr '\n' ' ')
    echo "$received" >"$result/received"
    cp "$dir/in/FREQRPT.TXT" "$result/report" 2>/dev/null || : >"$result/report"
    cat "$dir"/in/*.pkt >"$result/packet" 2>/dev/null || : >"$result/packet"
    grep -E 'rcvd:|sent:|done' "$dir/binkd.log" >"$result/caller.log" || true
    grep -E 'executing|rc=' /var/log/binkd/binkd | tail -n 2 >"$result/binkd.log" || true
    tail -n "+$((lines + 1))" "$log" >"$result/quaymark.log" 2>/dev/null || true

    [ "$received" = "FREQRPT.TXT PACKET.pkt a.zip b.zip hello.txt news.txt " ] ||
      fail "received: $received; binkd's log: $(tail -n 20 /var/log/binkd/binkd)"
    for name in a.zip b.zip hello.txt news.txt; do
      cmp -s "$site/files/$name" "$dir/in/$name" || fail "$name differs from the served file"
    done
    report=$result/report
    grep -q 'Served as listed node 2:463/68' "$report" || fail "report: $(cat "$report")"
    grep -q "Send file $site/files/hello.txt (19 bytes)" "$report" || fail "report: $(cat "$report")"
    grep -q '<HOLD>' "$report" || fail "report: $(cat "$report")"
    grep -aq "Send file $site/files/hello.txt (19 bytes)" "$result/packet" || fail "the packet lacks the report"
    ! grep -q "Send file $site/files/old.txt" "$report" || fail "report: $(cat "$report")"
    grep -q '+ Node 2:463/68, listed, proved by protected session' "$log" || fail "log: $(cat "$log")"
    ! grep -q Secret "$log" || fail "a password in the log"
    # quaymark-srif ran as binkd's user: the log it made is that user's.
    [ "$(stat -c %U "$log")" = ftn ] || fail "the log belongs to $(stat -c %U "$log")"
    ;;
  *)
    fail "usage: binkd-site.sh block DOCUMENT | free-port | wait PORT | stop PID | put-files | poll BINKD DIR"
    ;;
esac
