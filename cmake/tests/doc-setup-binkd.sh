#!/bin/sh
# Runs a document's binkd setup ("<!-- setup: binkd -->") as written, then
# serves a file request through Debian's binkd as Debian runs it, as the
# user ftn: started by its init script (MODE initscript), or as its
# systemd unit starts it, in the unit's sandbox (MODE unit: the whole tree
# read-only but for the unit's ReadWritePaths, a /tmp of its own, /home and
# /root hidden). A second binkd on 127.0.0.1 polls it with a request list
# (a name, a wildcard, <HOLD>, an update request) and must get exactly the
# expected files, byte for byte, and the report.
#
# Nothing of the machine changes: the test runs in a private mount
# namespace whose /etc/binkd, /var/spool/ftn, /var/log/binkd, /run and
# /usr/local/bin (where the programs under test lie) are scratch
# directories. It needs root, Debian's binkd package and util-linux.
#
#   doc-setup-binkd.sh DOCUMENT MODE TOOL PROGRAM SRIF
set -eu

document=$1
mode=$2
tool=$3
program=$4
srif=$5
. "$(dirname "$0")/common.sh"
shared=$(cd "$(dirname "$0")" && pwd)/binkd-site.sh

skip() {
  [ -z "${QUAYMARK_REQUIRE_PEERS:-}" ] || fail "$*"
  echo "SKIP: $*" >&2
  exit 77
}

# ---- Outside: checks, the scratch directory, the namespace ---------------
if [ -z "${QM_BINKD_SCRATCH:-}" ]; then
  case $mode in initscript | unit) ;; *) fail "unknown mode $mode" ;; esac
  [ "$(id -u)" -eq 0 ] || { echo "SKIP: runs binkd as the user ftn, which needs root" >&2; exit 77; }
  need_tools unshare setpriv runuser chroot timeout cmp mount
  command -v binkd >/dev/null 2>&1 || [ -x /usr/sbin/binkd ] || skip "binkd is not installed"
  for file in /etc/init.d/binkd /lib/systemd/system/binkd.service /etc/binkd/binkd.cfg; do
    [ -e "$file" ] || skip "Debian's binkd package is not installed ($file is missing)"
  done
  id ftn >/dev/null 2>&1 || skip "binkd's user ftn does not exist"

  scratch=$(mktemp -d /tmp/qm-binkd.XXXXXX)
  chmod 755 "$scratch"
  code=0
  QM_BINKD_SCRATCH=$scratch unshare -m --propagation private sh "$0" "$@" || code=$?
  # Whatever the namespace left running is stopped by its PID.
  for pid in $(cat "$scratch/pids" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
  # Out here the scratch directory holds no mount.
  [ -n "${KEEP:-}" ] && echo "kept $scratch" || rm -rf --one-file-system "$scratch"
  exit "$code"
fi

# ---- Inside the namespace ------------------------------------------------
scratch=$QM_BINKD_SCRATCH
block=$(sh "$shared" block "$document")
[ -n "$block" ] || fail "$document has no setup block for binkd"

binkd=$(command -v binkd || echo /usr/sbin/binkd)
site=/var/spool/ftn/quaymark

mkdir -p "$scratch/etc" "$scratch/spool/inb" "$scratch/spool/outb" "$scratch/log" "$scratch/bin" "$scratch/root"
cp -p /etc/binkd/binkd.cfg "$scratch/etc/"
[ ! -e /etc/binkd/binkd.inc ] || cp -p /etc/binkd/binkd.inc "$scratch/etc/"
# As binkd's package makes them.
chown -R ftn:ftn "$scratch/spool"
chmod 755 "$scratch/spool" "$scratch/spool/inb" "$scratch/spool/outb"
chown ftn:adm "$scratch/log" 2>/dev/null || chown ftn "$scratch/log"
chmod 750 "$scratch/log"
cp "$tool" "$scratch/bin/quaymark-tool"
cp "$program" "$scratch/bin/quaymark"
cp "$srif" "$scratch/bin/quaymark-srif"
chmod 755 "$scratch/bin"/*
mount --bind "$scratch/etc" /etc/binkd
mount --bind "$scratch/spool" /var/spool/ftn
mount --bind "$scratch/log" /var/log/binkd
mount --bind "$scratch/bin" /usr/local/bin
# A /run of our own: no pid file of the machine's binkd, and no systemd
# there, so the init script runs binkd itself.
mount -t tmpfs -o mode=755 tmpfs /run
export PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

daemon=
stop_binkd() {
  [ -n "$daemon" ] || return 0
  # Debian's own stop first, which refuses the pid file that ftn owns.
  [ "$mode" != initscript ] || /etc/init.d/binkd stop >/dev/null 2>&1 || true
  sh "$shared" stop "$daemon"
  daemon=
}
trap stop_binkd EXIT

# The README's block, as a sysop pastes it.
code=0
sh -eu -c "$block" >"$scratch/setup.txt" 2>&1 || code=$?
[ "$code" -eq 0 ] || fail "the binkd setup of $document failed ($code): $(cat "$scratch/setup.txt")"
! grep -q 'warning' "$scratch/setup.txt" || fail "the setup warns: $(cat "$scratch/setup.txt")"
[ "$(stat -c %U "$site/quaymark.cfg")" = ftn ] || fail "the site belongs to $(stat -c %U "$site/quaymark.cfg")"

sh "$shared" put-files
# A free port on 127.0.0.1 for the test's binkd, instead of binkp's own.
port=$(sh "$shared" free-port)
printf 'iport %s\nbindaddr 127.0.0.1\n' "$port" >>/etc/binkd/binkd.cfg

if [ "$mode" = initscript ]; then
  /etc/init.d/binkd start >"$scratch/start.txt" 2>&1 || fail "the init script did not start binkd: $(cat "$scratch/start.txt")"
  n=0
  while [ $n -lt 150 ] && [ ! -s /run/ftn/binkd.pid ]; do sleep 0.1; n=$((n + 1)); done
  daemon=$(cat /run/ftn/binkd.pid 2>/dev/null || true)
  [ -n "$daemon" ] || fail "binkd wrote no pid file: $(cat /var/log/binkd/binkd 2>/dev/null)"
else
  # The unit's sandbox: ProtectSystem=strict makes every mount read-only
  # but the API file systems; ReadWritePaths opens binkd's log and spool
  # again; PrivateTmp gives /tmp and /var/tmp of its own; ProtectHome
  # hides /home, /root and /run/user. (StateDirectory's /var/lib/ftn
  # exists only where systemd made it; the site does not use it.)
  root=$scratch/root
  mount --rbind / "$root"
  awk -v root="$root" '{ gsub(/\\040/, " ", $5); print $5 }' /proc/self/mountinfo | while IFS= read -r point; do
    case $point in
      "$root" | "$root"/*) ;;
      *) continue ;;
    esac
    case ${point#"$root"} in
      /dev | /dev/* | /proc | /proc/* | /sys | /sys/*) continue ;;
    esac
    mount -o remount,bind,ro "$point" 2>/dev/null || true
  done
  for dir in /var/log/binkd /var/spool/ftn /var/lib/ftn; do
    [ ! -d "$dir" ] || mount --bind "$dir" "$root$dir"
  done
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mount -t tmpfs -o mode=1777 tmpfs "$root/var/tmp"
  for dir in /home /root /run/user; do
    [ ! -d "$root$dir" ] || mount -t tmpfs -o ro,mode=000 tmpfs "$root$dir"
  done
  as_ftn="setpriv --reuid=ftn --regid=ftn --init-groups --no-new-privs"
  # Read-only for root too, which no file mode stops.
  if chroot "$root" sh -c 'touch /var/spool/qm-probe' 2>/dev/null; then
    rm -f /var/spool/qm-probe
    fail "the sandbox's tree is not read-only"
  fi
  chroot "$root" $as_ftn sh -c 'touch /var/spool/ftn/qm-probe && rm /var/spool/ftn/qm-probe' ||
    fail "the sandbox keeps ftn from writing /var/spool/ftn"
  # As the unit's ExecStart, in the foreground, from /.
  chroot "$root" sh -c "cd / && exec $as_ftn $binkd /etc/binkd/binkd.cfg -q -C" >"$scratch/binkd.out" 2>&1 &
  daemon=$!
fi
echo "$daemon" >>"$scratch/pids"
sh "$shared" wait "$port"
kill -0 "$daemon" 2>/dev/null || fail "binkd ended: $(cat /var/log/binkd/binkd 2>/dev/null)"
user=$(awk '/^Uid:/ { print $2 }' "/proc/$daemon/status")
[ "$user" = "$(id -u ftn)" ] || fail "binkd runs as user id $user, not as ftn"

# The caller, 2:463/68, with its own binkd, polls.
poller=$scratch/caller
sh "$shared" poll "$binkd" "$poller"
stop_binkd

# The transcript's key lines.
echo "binkd ($mode, user ftn, port $port): $(tr '\n' ' ' <"$poller/result/binkd.log")"
echo "caller received: $(cat "$poller/result/received")"
sed 's/^/caller: /' "$poller/result/caller.log"
sed 's/^/report: /' "$poller/result/report"
sed 's/^/quaymark.log: /' "$poller/result/quaymark.log"
echo "$document: the binkd setup serves Debian's binkd ($mode) as written"
