#!/usr/bin/env bash
# Times `vornikctl list` on three mounted loop volumes with each volume probed in its helper
# process (as installed) and in-process (no helper), beside `df` and `lsblk` on the same machine.
# Prints medians in milliseconds and ratios as a Markdown table; removes what it made.
#   bench/listing.sh [BUILD_DIR]     (default: build; needs root)   RUNS=31 bench/listing.sh
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${RUNS:-31}
vornikctl="$build/cli/vornikctl"
probe="$build/core/volumes/probehelper/vornik-probe"
[ "$(id -u)" -eq 0 ] || { echo "listing.sh: needs root" >&2; exit 1; }
[ -x "$vornikctl" ] && [ -x "$probe" ] || { echo "listing.sh: build vornikctl and vornik-probe first" >&2; exit 1; }

work=$(mktemp -d /tmp/vornik-bench.XXXXXX)
loops=()
cleanup() {
  set +e
  for m in "$work"/m*; do mountpoint -q "$m" && umount "$m"; done
  for l in "${loops[@]}"; do losetup -d "$l"; done
  rm -rf "$work"
}
trap cleanup EXIT

for i in 1 2 3; do
  truncate -s 32M "$work/disk$i"
  mkfs.ext4 -q -L "Bench$i" "$work/disk$i"
  loops+=("$(losetup --find --show "$work/disk$i")")
  mkdir "$work/m$i"
  mount "${loops[-1]}" "$work/m$i"
done

# Median wall time of a command in ms over $runs runs.
median() {
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.1f", a[int((NR + 1) / 2)] / 1000 }'
}

helper=$(VORNIK_PROBE_HELPER="$probe" median "$vornikctl" list)
inprocess=$(VORNIK_PROBE_HELPER=/nonexistent median "$vornikctl" list)
df_ms=$(median df -h)
lsblk_ms=$(median lsblk -o NAME,LABEL,SIZE,MOUNTPOINTS)
echo "| what | median ms | ÷ df |"
echo "|---|---:|---:|"
for row in "vornikctl list, probes in helpers:$helper" "vornikctl list, probes in-process:$inprocess" "df -h:$df_ms" "lsblk:$lsblk_ms"; do
  name=${row%%:*}; ms=${row##*:}
  echo "| $name | $ms | $(awk -v a="$ms" -v b="$df_ms" 'BEGIN { printf "%.2f", a / b }') |"
done
