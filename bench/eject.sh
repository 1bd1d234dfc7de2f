#!/usr/bin/env bash
# The tray's path from a refused eject to the holders page, on a loop disk mounted through UDisks2
# with NOISE processes holding files elsewhere (see bench/eject/ejectbench.cpp). Starts the system
# services it needs the way the integration tests do, and stops only what it started.
#   bench/eject.sh [BUILD_DIR]          (default: build; needs root)
#   NOISE=1000 RUNS=15 bench/eject.sh build
set -euo pipefail

here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
bench="$build/bench/eject/vornik-bench-eject"
[ -x "$bench" ] || { echo "eject.sh: build first: cmake --build $build --target vornik-bench-eject" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "eject.sh: needs root (loop devices, UDisks2)" >&2; exit 1; }

state=$(mktemp -d /tmp/vornik-eject-bench.XXXXXX)
trap '"$here/../scripts/integration-env" stop "$state"; rm -rf "$state"' EXIT
"$here/../scripts/integration-env" start "$state"
[ "$(cat "$state/status")" = ready ] || { echo "eject.sh: $(cat "$state/status")" >&2; exit 1; }

# The model leaves a thread stuck on any dead network share the machine has (by design: it
# never waits for one), and such a process cannot end until the share answers. So the results
# come through a file, and the script goes on once the last line is there.
out="$state/results"
"$bench" "${NOISE:-1000}" "${RUNS:-15}" >"$out" 2>"$state/log" &
bench_pid=$!
until grep -q '^median' "$out" 2>/dev/null; do
  kill -0 "$bench_pid" 2>/dev/null || { cat "$state/log" >&2; echo "eject.sh: the benchmark failed" >&2; exit 1; }
  sleep 0.2
done
echo "runs (ms): $(grep -v '^median\|^parts' "$out" | tr '\n' ' ')"
grep '^parts' "$out"
grep '^median' "$out"
echo "on $(nproc) cores, offscreen; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
