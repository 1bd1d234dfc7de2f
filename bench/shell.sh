#!/usr/bin/env bash
# The running application on the demo drives, on an X server of its own (Xvfb):
# - idle memory: `vornik --demo` beside a tray (a watcher on its session bus) and a configuration
#   past the first run, 8 s after start with the popover never opened, then 8 s after one open
#   and close: resident, proportional (Pss) and private dirty memory (medians of STARTS starts);
# - first open: with a tray, the icon's first click after start until the popover's first frame
#   (median of STARTS processes), and later clicks, each after the popover was closed (median of
#   all of them);
# - activation: the popover shown from closed, until its next frame (median of RUNS);
# - idle: context switches per second of the whole process (all threads) over IDLE seconds with
#   the drives listed and the popover closed: every wake-up, the application's own timers included;
# - memory: resident memory after REFRESHES refreshes of the drive list, one every INTERVAL ms
#   (1800 at 2000 ms is an hour), at half-time and at the end, against the figure after the first
#   tenth (the heap's warm-up).
#   bench/shell.sh [BUILD_DIR]     RUNS=20 STARTS=9 IDLE=60 REFRESHES=1800 INTERVAL=2000 bench/shell.sh
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${RUNS:-20}
starts=${STARTS:-9}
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
# The benchmark's own Shell opens the pages library of this build (vornik finds it beside itself).
export VORNIK_PAGES_LIBRARY="$build/lib/vornik/plugins/vornik-pages.so"
sleep 1

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

activation=$(dbus-run-session -- "$bench" activation "$runs" 2>/dev/null | median)

# One start of the tray beside a tray host, on the session bus it runs in: prints
# "idle RSS PSS DIRTY" and "closed RSS PSS DIRTY" in kB.
cat >"$work/idle.sh" <<'EOF_IDLE'
set -u
bench=$1 vornik=$2
export XDG_CONFIG_HOME=$(mktemp -d)
exec 3< <(exec "$bench" tray-host 2>/dev/null)
host=$!
read -r -t 20 ready <&3
"$vornik" --demo >/dev/null 2>&1 &
app=$!
trap 'kill $app $host 2>/dev/null; rm -rf "$XDG_CONFIG_HOME"' EXIT
read -r -t 20 item <&3 || { echo "shell.sh: the tray item did not register" >&2; exit 1; }
memory() { awk '/^Rss:/ { r = $2 } /^Pss:/ { p = $2 } /^Private_Dirty:/ { d = $2 } END { print r, p, d }' /proc/$app/smaps_rollup; }
click() { dbus-send --session --print-reply=literal --dest="${item%%/*}" /StatusNotifierItem org.kde.StatusNotifierItem.Activate int32:0 int32:0 >/dev/null; }
sleep 8
echo "idle $(memory)"
click; sleep 2; click; sleep 8
echo "closed $(memory)"
EOF_IDLE
for ((i = 0; i < starts; i++)); do
  dbus-run-session -- bash "$work/idle.sh" "$bench" "$vornik" 2>/dev/null
done >"$work/idle"
idle_of() { awk -v what="$1" -v col="$2" '$1 == what { print $col }' "$work/idle" | median; }
mb() { printf '%.1f' "$(echo "$1 / 1024" | bc -l)"; }

for ((i = 0; i < starts; i++)); do
  dbus-run-session -- "$bench" first-open 5 2>/dev/null | awk 'NR == 1 { print "first", $1 } NR > 1 { print "later", $1 }'
done >"$work/opens"
first=$(awk '$1 == "first" { print $2 }' "$work/opens" | median)
later=$(awk '$1 == "later" { print $2 }' "$work/opens" | median)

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
echo "| resident memory of the running tray, popover never opened (8 s after start; median of $starts) | $(mb "$(idle_of idle 2)") MB (Pss $(mb "$(idle_of idle 3)") MB, private dirty $(mb "$(idle_of idle 4)") MB) | ≤ 30 MB |"
echo "| the same 8 s after one open and close | $(mb "$(idle_of closed 2)") MB (Pss $(mb "$(idle_of closed 3)") MB, private dirty $(mb "$(idle_of closed 4)") MB) | |"
echo "| click on the icon → first frame, first open after start (median of $starts) | $first ms | ≤ 150 ms |"
echo "| the same, later opens (median of $((starts * 5))) | $later ms | ≤ 20 ms |"
echo "| activation to the popover's next frame, window without a tray (median of $runs) | $activation ms | under 100 ms |"
echo "| wake-ups per second while idle ($idle s, all threads) | $wakeups | 0 from own timers |"
printf '| resident memory over %s refreshes every %s ms: first tenth, half, end | %.1f / %.1f / %.1f MB | no growth |\n' \
  "$refreshes" "$interval" "$(echo "$early / 1024" | bc -l)" "$(echo "$half / 1024" | bc -l)" "$(echo "$late / 1024" | bc -l)"
