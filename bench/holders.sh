#!/usr/bin/env bash
# Times `vornikctl holders` against `fuser -vm` and `lsof +f --` on the same loop-mounted volume,
# in one run, with growing numbers of noise processes (each with 20 files open elsewhere) and five
# holders of different kinds (open file, mapping, working directory, root directory, executable).
# Prints medians and ratios as a Markdown table, checks that every tool finds all five holders,
# and removes every process, mount and file it made.
#   bench/holders.sh [BUILD_DIR]        (default: build; needs root, fuser and lsof)
#   SIZES="200 1000 3000" RUNS=9 bench/holders.sh build
set -euo pipefail

build=$(realpath "${1:-build}")
sizes=(${SIZES:-200 1000 3000})
runs=${RUNS:-9}
vornikctl="$build/cli/vornikctl"
helper="$build/tests/integration/holders/vornik-holder-helper"

die() { echo "holders.sh: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || die "needs root (loop device, mount, chroot)"
for tool in fuser lsof losetup mkfs.ext4; do command -v "$tool" >/dev/null || die "$tool is missing"; done
[ -x "$vornikctl" ] && [ -x "$helper" ] ||
  die "build first: cmake --build $build --target vornikctl vornik-holder-helper"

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
mkdir -p "$mnt/data" "$mnt/work" "$mnt/jail" "$mnt/bin"
echo held >"$mnt/data/open.txt"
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

# How many of the five holders each tool names.
found() { # reads pids on stdin
  local pids; pids=$(tr -cs '0-9' '\n')
  local n=0 p
  for p in "${holders[@]}"; do grep -qx "$p" <<<"$pids" && n=$((n + 1)); done
  echo "$n"
}
found_vornik() { "$vornikctl" holders "$mnt" | grep -E '^  pids? ' | found; }
found_fuser() { fuser -m "$mnt" 2>/dev/null | found; }
found_lsof() { lsof -t +f -- "$mnt" 2>/dev/null | found; }

echo "| noise processes | vornikctl holders | fuser -vm | lsof +f -- | fuser ÷ vornikctl | lsof ÷ vornikctl | CPU: vornikctl / fuser / lsof | holders found (vornikctl/fuser/lsof) |"
echo "|---:|---:|---:|---:|---:|---:|---:|:---:|"
status=0
for size in "${sizes[@]}"; do
  add_noise "$size"
  measure "$vornikctl" holders "$mnt" >/dev/null # warm the caches once for every tool
  measure fuser -vm "$mnt" >/dev/null
  measure lsof +f -- "$mnt" >/dev/null
  vw=() fw=() lw=() vc=() fc=() lc=()
  for _ in $(seq "$runs"); do # interleaved, so drift on a shared machine hits all three alike
    read -r w c < <(measure "$vornikctl" holders "$mnt"); vw+=("$w") vc+=("$c")
    read -r w c < <(measure fuser -vm "$mnt"); fw+=("$w") fc+=("$c")
    read -r w c < <(measure lsof +f -- "$mnt"); lw+=("$w") lc+=("$c")
  done
  mv=$(median "${vw[@]}") mf=$(median "${fw[@]}") ml=$(median "${lw[@]}")
  fv=$(found_vornik) ff=$(found_fuser) fl=$(found_lsof)
  [ "$fv" -eq 5 ] || status=1
  printf '| %d | %.1f ms | %.1f ms | %.1f ms | %s× | %s× | %.0f / %.0f / %.0f ms | %s/%s/%s of 5 |\n' \
    "$size" "$mv" "$mf" "$ml" "$(ratio "$mf" "$mv")" "$(ratio "$ml" "$mv")" \
    "$(median "${vc[@]}")" "$(median "${fc[@]}")" "$(median "${lc[@]}")" "$fv" "$ff" "$fl"
done
echo
echo "Medians of $runs interleaved runs on $(nproc) cores (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg));"
echo "every noise process holds 20 files elsewhere. CPU is user + system time of the whole command."
exit "$status"
