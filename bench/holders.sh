#!/usr/bin/env bash
# Times `vornikctl holders` against `fuser -vm`, `lsof +f --` and `lsfd -Q 'DEV == ...'` on the
# same loop-mounted volume, and against the floor: vornik-floor-scan, a program without Qt that
# reads the same /proc entries on every core. One run, interleaved, with growing numbers of noise
# processes (each with 20 files open elsewhere) and seven holders of different kinds (open file,
# mapping, working directory, root directory, executable, a thread's own working directory, a
# file held by a process whose main thread has exited). Prints medians and ratios as a Markdown
# table and how many of the seven each tool names, fails unless vornikctl names all seven, and
# removes every process, mount and file it made.
#   bench/holders.sh [BUILD_DIR]        (default: build; needs root, fuser, lsof and lsfd)
#   SIZES="200 1000 3000" RUNS=9 bench/holders.sh build
set -euo pipefail

build=$(realpath "${1:-build}")
sizes=(${SIZES:-200 1000 3000})
runs=${RUNS:-9}
vornikctl="$build/cli/vornikctl"
helper="$build/tests/integration/holders/vornik-holder-helper"
floor="$build/bench/scan/vornik-floor-scan"

die() { echo "holders.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (loop device, mount, chroot)"
for tool in fuser lsof lsfd losetup mkfs.ext4 mountpoint; do command -v "$tool" >/dev/null || die "$tool is missing"; done
[ -x "$vornikctl" ] && [ -x "$helper" ] && [ -x "$floor" ] ||
  die "build first: cmake --build $build --target vornikctl vornik-holder-helper vornik-floor-scan"

# lsof stats every mount point: beside a share that no longer answers it would wait for it for
# ever. Such a mount is named to lsof with -e (no blocking calls on it), as a user would.
dead=()
while read -r _ _ _ _ point _; do
  point=$(printf '%b' "${point//\\/\\0}") # mountinfo's octal escapes
  (timeout -s KILL 3 stat -f "$point" >/dev/null 2>&1; [ $? -ne 137 ]) 2>/dev/null || dead+=(-e "$point")
done </proc/self/mountinfo
[ ${#dead[@]} -eq 0 ] || echo "Not answering, exempted for lsof:$(printf ' %s' "${dead[@]}" | sed 's/ -e / /g')" >&2

work=$(mktemp -d /tmp/vornik-bench.XXXXXX)
mnt="$work/mnt"
loop=""
spawned=()

cleanup() {
  set +e
  exec 2>/dev/null # bash would report every killed job
  [ ${#spawned[@]} -gt 0 ] && kill -9 "${spawned[@]}" 2>/dev/null
  wait 2>/dev/null
  mountpoint -q "$mnt" && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The volume and what the holders hold on it.
truncate -s 64M "$work/volume.img"
mkfs.ext4 -q -F "$work/volume.img"
loop=$(losetup --find --show "$work/volume.img")
mkdir -p "$mnt"
mount "$loop" "$mnt"
mkdir -p "$mnt/data" "$mnt/work" "$mnt/jail" "$mnt/bin" "$mnt/threadwork"
echo held >"$mnt/data/open.txt"
echo held >"$mnt/data/leader.txt"
head -c 65536 /dev/zero >"$mnt/data/mapped.bin"
cp "$helper" "$mnt/bin/runner"

# Noise: files elsewhere, opened once here and inherited by every noise process.
mkdir -p "$work/noise"
for i in $(seq 20); do echo noise >"$work/noise/f$i"; done

start_holder() { # waits until the holder really holds
  local out="$work/ready.$#.$RANDOM"
  "$@" >"$out" 2>/dev/null </dev/null &
  spawned+=($!)
  holders+=($!)
  for _ in $(seq 100); do grep -q ready "$out" 2>/dev/null && return; sleep 0.05; done
  die "holder $* did not start"
}
holders=()
start_holder "$helper" open "$mnt/data/open.txt"
start_holder "$helper" map "$mnt/data/mapped.bin"
start_holder "$helper" cwd "$mnt/work"
start_holder "$helper" chroot "$mnt/jail"
start_holder "$mnt/bin/runner" wait
start_holder "$helper" threadcwd "$mnt/threadwork"
start_holder "$helper" leaderexit "$mnt/data/leader.txt"
device=$(mountpoint -d "$mnt") # MAJ:MIN, as lsfd's DEV column writes it

noise=0
add_noise() { # brings the number of noise processes up to $1
  local fd stray=""
  for fd in $(seq 3 22); do eval "exec $fd<\"$work/noise/f$((fd - 2))\""; done
  # Whatever else this shell inherited stays out of the noise: exactly 0-2 and the 20 files.
  for fd in /proc/$BASHPID/fd/*; do fd=${fd##*/}; [ "$fd" -gt 22 ] && stray+=" $fd>&-"; done
  while [ "$noise" -lt "$1" ]; do
    eval "sleep infinity </dev/null >/dev/null 2>&1 $stray &"
    spawned+=($!)
    noise=$((noise + 1))
  done
  for fd in $(seq 3 22); do eval "exec $fd<&-"; done
}

measure() { # runs the command once; prints wall-clock and CPU (user + system) milliseconds
  local TIMEFORMAT='%3R %3U %3S' times
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1 || true)
  awk '{printf "%.1f %.1f\n", $1 * 1000, ($2 + $3) * 1000}' <<<"$times"
}
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# How many of the seven holders each tool names.
found() { # reads pids on stdin
  local pids; pids=$(tr -cs '0-9' '\n')
  local n=0 p
  for p in "${holders[@]}"; do grep -qx "$p" <<<"$pids" && n=$((n + 1)); done
  echo "$n"
}
found_vornik() { "$vornikctl" holders "$mnt" | grep -E '^  pids? ' | found; }
found_fuser() { fuser -m "$mnt" 2>/dev/null | found; }
found_lsof() { lsof "${dead[@]}" -t +f -- "$mnt" 2>/dev/null | found; }
found_lsfd() { lsfd -n -o PID -Q "DEV == \"$device\"" 2>/dev/null | found; }

echo "| noise processes | floor scan (no Qt) | vornikctl holders | fuser -vm | lsof +f -- | lsfd -Q DEV | vornikctl ÷ floor | fuser ÷ vornikctl | lsof ÷ vornikctl | lsfd ÷ vornikctl | CPU: floor / vornikctl / fuser / lsof / lsfd | holders found (vornikctl/fuser/lsof/lsfd) |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|:---:|"
status=0
tools=(floor vornik fuser lsof lsfd)
run_tool() { # one timed run of tool $1
  case $1 in
    floor) measure "$floor" ;;
    vornik) measure "$vornikctl" holders "$mnt" ;;
    fuser) measure fuser -vm "$mnt" ;;
    lsof) measure lsof "${dead[@]}" +f -- "$mnt" ;;
    lsfd) measure lsfd -n -Q "DEV == \"$device\"" ;;
  esac
}
for size in "${sizes[@]}"; do
  add_noise "$size"
  for tool in "${tools[@]}"; do # warm the caches once for every tool, and stop at one that hangs
    timeout -s KILL 120 bash -c "$(declare -f measure run_tool); $(declare -p floor vornikctl mnt device dead); run_tool $tool" \
      >/dev/null || die "$tool did not finish within two minutes"
  done
  declare -A wall=() cpu=()
  for _ in $(seq "$runs"); do # interleaved, so drift on a shared machine hits all alike
    for tool in "${tools[@]}"; do
      read -r w c < <(run_tool "$tool")
      wall[$tool]+=" $w" cpu[$tool]+=" $c"
    done
  done
  declare -A mw=() mc=()
  for tool in "${tools[@]}"; do mw[$tool]=$(median ${wall[$tool]}) mc[$tool]=$(median ${cpu[$tool]}); done
  fv=$(found_vornik) ff=$(found_fuser) fl=$(found_lsof) fd=$(found_lsfd)
  [ "$fv" -eq ${#holders[@]} ] || status=1
  printf '| %d | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %s× | %s× | %s× | %s× | %.0f / %.0f / %.0f / %.0f / %.0f ms | %s/%s/%s/%s of %d |\n' \
    "$size" "${mw[floor]}" "${mw[vornik]}" "${mw[fuser]}" "${mw[lsof]}" "${mw[lsfd]}" \
    "$(ratio "${mw[vornik]}" "${mw[floor]}")" "$(ratio "${mw[fuser]}" "${mw[vornik]}")" \
    "$(ratio "${mw[lsof]}" "${mw[vornik]}")" "$(ratio "${mw[lsfd]}" "${mw[vornik]}")" \
    "${mc[floor]}" "${mc[vornik]}" "${mc[fuser]}" "${mc[lsof]}" "${mc[lsfd]}" "$fv" "$ff" "$fl" "$fd" "${#holders[@]}"
done
echo
echo "Medians of $runs interleaved runs on $(nproc) cores (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg));"
echo "every noise process holds 20 files elsewhere. CPU is user + system time of the whole command."
echo "The floor scan finds nothing; it is the least any program reading these /proc entries costs."
exit "$status"
