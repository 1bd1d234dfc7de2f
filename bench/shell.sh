#!/usr/bin/env bash
# The running application on the demo drives, on an X server of its own (Xvfb):
# - activation: the popover shown from closed, until its next frame (median of RUNS);
# - idle: context switches per second of the whole process (all threads) over IDLE seconds with
#   the drives listed and the popover closed: every wake-up, the application's own timers included;
# - memory: resident memory after REFRESHES refreshes of the drive list, one every INTERVAL ms
#   (1800 at 2000 ms is an hour), at half-time and at the end, against the figure after the first
#   tenth (the heap's warm-up).
#   bench/shell.sh [BUILD_DIR]     RUNS=20 IDLE=60 REFRESHES=1800 INTERVAL=2000 bench/shell.sh
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${RUNS:-20}
idle=${IDLE:-60}
refreshes=${REFRESHES:-1800}
interval=${INTERVAL:-2000}
bench="$build/bench/shell/vornik-bench-shell"
vornik="$build/app/vornik"
[ -x "$bench" ] && [ -x "$vornik" ] || { echo "shell.sh: build first: cmake --build $build" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "shell.sh: needs Xvfb" >&2; exit 1; }

work=$(mktemp -d)
Xvfb :93 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; [ -n "${app:-}" ] && kill $app 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=:93 QT_QPA_PLATFORM=xcb
sleep 1

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

activation=$(dbus-run-session -- "$bench" activation "$runs" 2>/dev/null | median)

# Context switches of every thread, "tid count" per line.
switches() {
  for s in /proc/"$1"/task/*/status; do
    tid=${s%/status}; tid=${tid##*/}
    echo "$tid $(awk '/^(non)?voluntary_ctxt_switches/ { s += $2 } END { print s }' "$s" 2>/dev/null || echo 0)"
  done
}
XDG_CONFIG_HOME="$work" dbus-run-session -- "$vornik" --demo --window >/dev/null 2>&1 &
# Past the start-up work and the thread pool's idle expiry (30 s).
sleep 40
app=$(pgrep -n -f "$vornik --demo --window")
switches "$app" >"$work/before"
sleep "$idle"
switches "$app" >"$work/after"
kill "$app"; app=""
# Threads present at both readings; one that ended meanwhile cannot be read any more.
delta=$(awk 'NR == FNR { b[$1] = $2; next } ($1 in b) { d += $2 - b[$1] } END { print d + 0 }' "$work/before" "$work/after")
wakeups=$(echo "scale=2; $delta / $idle" | bc)

read -r early half late < <(dbus-run-session -- "$bench" refreshes "$refreshes" "$interval" 2>/dev/null)

echo "| | measured | target |"
echo "|---|---:|---:|"
echo "| activation to the popover's next frame (median of $runs) | $activation ms | under 100 ms |"
echo "| wake-ups per second while idle ($idle s, all threads) | $wakeups | 0 from own timers |"
printf '| resident memory over %s refreshes every %s ms: first tenth, half, end | %.1f / %.1f / %.1f MB | no growth |\n' \
  "$refreshes" "$interval" "$(echo "$early / 1024" | bc -l)" "$(echo "$half / 1024" | bc -l)" "$(echo "$late / 1024" | bc -l)"
