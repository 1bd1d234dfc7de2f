#!/usr/bin/env bash
# Ejecting right after a copy: `vornikctl eject loopN --json` on a slow stick (an ext4 volume of
# 512 MiB on a loop device whose image the slowfs helper writes at RATE MB/s, mounted through
# UDisks2) with MB megabytes of random data copied and not yet written. Per run, from the progress
# lines on stderr, each timestamped as it arrives:
# - the amount first shown against what the flush wrote (the "written" of the JSON);
# - the first time left shown from 5 s on against the time the writing really took from there;
# - the whole eject against `udisksctl unmount` + `udisksctl loop-delete` of the same copy on a
#   fresh, identical stick, which shows no figures at all.
# Each rate runs once per figure: "exact" (debugfs mounted, the disk's own figure), "estimate"
# (no debugfs: the system's unwritten data, as the machine is) and "estimate, after sync" (the
# same, with everything else written out just before the copy). Prints a Markdown table; removes
# every stick, mount and process it made, and unmounts debugfs if it mounted it.
#   bench/writeback.sh [BUILD_DIR]     (default: build; needs root)
#   RATES="2 4" MB=40 MODES="exact estimate synced" DEAD_SHARE=yes LOGS=DIR bench/writeback.sh build
# DEAD_SHARE=no leaves out the dead share; LOGS keeps each eject's timestamped stderr and JSON.
set -euo pipefail
# One decimal point for bash's clock and awk, and a UTF-8 locale so that Qt adds no warning line.
export LC_ALL=C.UTF-8

here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
rates=(${RATES:-2 4})
megabytes=${MB:-40}
modes=(${MODES:-exact estimate synced})
vornikctl="$build/cli/vornikctl"
slowfs="$build/tests/support/vornik-slowfs"
hungfs="$build/tests/support/vornik-hungfs"
debugfs=/sys/kernel/debug

die() { echo "writeback.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (loop devices, FUSE, debugfs, UDisks2)"
for tool in losetup mkfs.ext4 udisksctl udevadm findmnt fusermount3 timeout; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
[ -x "$vornikctl" ] && [ -x "$slowfs" ] && [ -x "$hungfs" ] ||
  die "build first: cmake --build $build --target vornikctl vornik-slowfs vornik-probe"

# The images live in tmpfs: what slowfs writes to them then leaves the machine's unwritten data
# as it would leave for a real stick, instead of turning into unwritten data of the system disk.
base=/tmp
[ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && base=/dev/shm
work=$(mktemp -d "$base/vornik-writeback-bench.XXXXXX")
state="$work/env"
sticks=() # "device medium slowfs-pid", one per stick not yet taken apart
we_mounted_debugfs=0
running="" stamper="" # the long step under way and its line reader, ended first when stopped

# In SlowDisk's order: the volume, the loop device, the medium, its server. Only a loop device
# that still holds this stick's image is touched: a freed number may be someone else's by now.
take_apart() { # DEVICE MEDIUM PID
  local dev=$1 medium=$2 pid=$3 backing="/sys/block/${1#/dev/}/loop/backing_file"
  if [ "$(cat "$backing" 2>/dev/null)" = "$medium/disk.img" ]; then
    for _ in $(seq 10); do findmnt -n -S "$dev" >/dev/null || break; umount -l "$dev"; done
    losetup -d "$dev" || true
  fi
  if mountpoint -q "$medium"; then fusermount3 -u "$medium" || umount -l "$medium"; fi
  # The server usually ends with its unmount; what is left of it is ended here.
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # Waited for, so that the device number is free again for the next stick.
  for _ in $(seq 100); do [ "$(cat "$backing" 2>/dev/null)" = "$medium/disk.img" ] || break; sleep 0.05; done
  return 0
}

cleanup() {
  set +e
  exec 2>/dev/null # bash would report every killed job
  local s
  [ -n "$running" ] && kill "$running" && wait "$running"
  [ -n "$stamper" ] && kill "$stamper" && wait "$stamper"
  for s in "${sticks[@]}"; do [ -n "$s" ] && take_apart $s; done
  [ "$we_mounted_debugfs" = 1 ] && umount "$debugfs"
  "$here/../scripts/integration-env" stop "$state"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The system bus and udisksd, as the integration tests have them (with a dead share beside).
share_helper=$hungfs
[ "${DEAD_SHARE:-yes}" = no ] && share_helper=""
"$here/../scripts/integration-env" start "$state" $share_helper >/dev/null
[ "$(cat "$state/status")" = ready ] || die "$(cat "$state/status")"

debugfs_on() { [ -e "$debugfs/bdi" ]; }
use_debugfs() { # yes|no; fails when the wish cannot be met
  if [ "$1" = yes ] && ! debugfs_on; then
    mount -t debugfs none "$debugfs" && we_mounted_debugfs=1
  elif [ "$1" = no ] && debugfs_on; then
    [ "$we_mounted_debugfs" = 1 ] || return 1 # someone else's: left alone
    umount "$debugfs" && we_mounted_debugfs=0
  fi
}

# A fresh stick at $1 bytes a second; sets dev (/dev/loopN) and mnt (where UDisks2 mounted it).
new_stick() {
  local dir medium pid
  dir=$(mktemp -d "$work/stick.XXXXXX")
  medium="$dir/medium"
  truncate -s 512M "$dir/image"
  # Fully initialised now, unthrottled: no lazy initialisation may write through the slow medium.
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 -L "WB${dir##*.}" "$dir/image"
  mkdir "$medium"
  "$slowfs" "$dir/image" "$medium" "$1" -f -o fsname=vornik-slowfs,subtype=slowfs \
    </dev/null >"$dir/slowfs.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do mountpoint -q "$medium" && break; sleep 0.05; done
  mountpoint -q "$medium" || { kill "$pid"; die "slowfs did not mount: $(cat "$dir/slowfs.log")"; }
  dev=$(losetup --find --show "$medium/disk.img")
  sticks+=("$dev $medium $pid")
  udevadm settle --timeout=30
  # udisksd learns of the file system from udev's probe, which may come late under load.
  local waited=0
  until udisksctl mount --no-user-interaction -b "$dev" >/dev/null 2>&1; do
    [ "$waited" -lt 80 ] || die "udisksctl could not mount $dev"
    udevadm trigger --action=change --settle "$dev" >/dev/null 2>&1 || true
    sleep 0.25
    waited=$((waited + 1))
  done
  mnt=$(findmnt -n -o TARGET --first-only -S "$dev")
}

# The stick made last, taken apart (a no-op for what the eject already detached).
drop_stick() {
  take_apart ${sticks[-1]}
  unset 'sticks[-1]'
}

unwritten_mb() { awk '/^(Dirty|Writeback):/ { kb += $2 } END { printf "%.0f", kb / 1000 }' /proc/meminfo; }

# The copy: a new file, not synced, so it waits in the page cache as after a file manager's copy.
copy() {
  dd if=/dev/urandom of="$mnt/copy.bin" bs=1000000 count="$megabytes" iflag=fullblock status=none
}

# Each line of stdin with the wall clock it arrived at.
stamp() { while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done; }

# A command waited for in the background: a signal to the script then ends the wait at once
# (bash runs traps only between foreground commands) and the cleanup can end the command.
step() {
  local rc=0
  "$@" &
  running=$!
  wait "$running" || rc=$?
  running=""
  return "$rc"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b == 0) print "–"; else printf "%.2f×", a / b }'; }
mb() { awk -v b="$1" 'BEGIN { if (b == "") print "–"; else printf "%.1f MB", b / 1e6 }'; }
seconds() { awk -v a="$1" 'BEGIN { if (a == "") print "–"; else printf "%.1f s", a }'; }

echo "| rate | figures asked for | shown as | unwritten elsewhere | first amount shown | written | written ÷ copied | shown ÷ written | first time left from 5 s (at) | real time left | shown ÷ real | vornikctl eject (writing began at) | udisksctl unmount + loop-delete | eject ÷ udisksctl |"
echo "|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
status=0
for rate in "${rates[@]}"; do
  for mode in "${modes[@]}"; do
    case "$mode" in
      exact) want=yes label="exact, root" ;;
      estimate) want=no label="estimate" ;;
      synced) want=no label="estimate, after sync" ;;
      *) die "unknown mode $mode (exact, estimate or synced)" ;;
    esac
    if ! use_debugfs "$want"; then
      echo "| $rate MB/s | $label | skipped: debugfs was mounted before, and is left alone ||||||||||||"
      continue
    fi

    # The eject, with every stderr line timestamped as it arrives.
    new_stick "$((rate * 1000000))"
    [ "$mode" = synced ] && sync
    elsewhere=$(unwritten_mb)
    copy
    log="$work/eject.$rate.$mode"
    start=$EPOCHREALTIME
    code=0
    mkfifo "$log.fifo"
    stamp <"$log.fifo" >"$log.err" &
    stamper=$!
    step timeout 300 "$vornikctl" eject "${dev#/dev/}" --json >"$log.json" 2>"$log.fifo" || code=$?
    end=$EPOCHREALTIME
    wait "$stamper" # done once the last line is in
    stamper=""
    drop_stick
    [ -n "${LOGS:-}" ] && mkdir -p "$LOGS" && cp "$log.err" "$log.json" "$LOGS/"
    json=$(cat "$log.json")
    result=$(sed -n 's/.*"result":"\([^"]*\)".*/\1/p' <<<"$json")
    written=$(sed -n 's/.*"written":\([0-9.e+]*\).*/\1/p' <<<"$json")
    write_seconds=$(sed -n 's/.*"writeSeconds":\([0-9.e+]*\).*/\1/p' <<<"$json")
    if [ "$code" -ne 0 ] || [ "$result" != done ]; then
      status=1
      echo "writeback.sh: eject at $rate MB/s ($label) ended with $code: $json $(cut -d' ' -f2- "$log.err" | tr '\n' ' ')" >&2
    fi
    # The writing began one reading (half a second) before the first progress line and took
    # writeSeconds.
    read -r kind shown at left_shown real_left total began < <(awk -v start="$start" -v end="$end" -v ws="$write_seconds" '
      function bytes(n, unit) { return n * (unit == "kB" ? 1e3 : unit == "MB" ? 1e6 : unit == "GB" ? 1e9 : 1) }
      / Writing / && first == "" { first = $1 }
      match($0, / Writing (up to )?[0-9.]+ (bytes|kB|MB|GB)/) && shown == "" {
        n = split(substr($0, RSTART, RLENGTH), w, " ")
        kind = (w[2] == "up") ? "estimate" : "exact"; shown = bytes(w[n - 1], w[n])
      }
      $1 - start >= 5 && at == "" && match($0, /(about|up to) [0-9]+ (s|min) left/) {
        n = split(substr($0, RSTART, RLENGTH), w, " ")
        left = w[n - 2] * (w[n - 1] == "min" ? 60 : 1); at = $1 - start; when = $1
      }
      END {
        if (kind == "") kind = (first == "") ? "no line" : "no amount"
        real = (at != "" && ws != "") ? first - 0.5 + ws - when : ""
        printf "%s %s %s %s %s %s %s\n", kind, (shown == "" ? "-" : shown), (at == "" ? "-" : at), \
          (left == "" ? "-" : left), (real == "" ? "-" : real), end - start, (first == "" ? "-" : first - 0.5 - start)
      }' "$log.err")
    [ "$shown" = - ] && shown="" ; [ "$at" = - ] && at="" ; [ "$left_shown" = - ] && left_shown="" ; [ "$real_left" = - ] && real_left=""

    # What a user would run otherwise, on a fresh stick with the same copy.
    new_stick "$((rate * 1000000))"
    [ "$mode" = synced ] && sync
    copy
    plain_start=$EPOCHREALTIME
    plain_note=""
    if ! { step udisksctl unmount --no-user-interaction -b "$dev" >/dev/null &&
      step udisksctl loop-delete --no-user-interaction -b "$dev" >/dev/null; } 2>"$log.udisksctl"; then
      plain_note=" (failed: $(head -c 80 "$log.udisksctl" | tr '\n' ' '))"
    fi
    plain_end=$EPOCHREALTIME
    drop_stick
    plain=$(awk -v a="$plain_start" -v b="$plain_end" 'BEGIN { printf "%.3f", b - a }')

    printf '| %s MB/s | %s | %s | %s MB | %s | %s | %s | %s | %s | %s | %s | %s | %s%s | %s |\n' \
      "$rate" "$label" "$kind" "$elsewhere" "$(mb "$shown")" "$(mb "$written")" \
      "$(ratio "$written" "$((megabytes * 1000000))")" "$(ratio "$shown" "$written")" \
      "$( [ -n "$left_shown" ] && printf '%s s (%.1f s)' "$left_shown" "$at" || echo –)" \
      "$(seconds "$real_left")" "$(ratio "$left_shown" "$real_left")" \
      "$(seconds "$total") ($(seconds "${began#-}"))" "$(seconds "$plain")" "$plain_note" "$(ratio "$total" "$plain")"
  done
done
echo
echo "$megabytes MB of random data copied to a 512 MiB ext4 volume, not synced, then ejected at once;"
echo "\"unwritten elsewhere\" is the system's Dirty + Writeback just before the copy. Times from the start"
echo "of the command; aims: amount within 25 %, time left within 30 %. $(nproc) cores, load average at"
echo "the end: $(cut -d' ' -f1-3 /proc/loadavg). Dead network shares mounted: $(grep -c ' fuse.sshfs ' /proc/self/mountinfo || true)."
exit "$status"
