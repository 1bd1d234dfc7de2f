#!/usr/bin/env bash
# Cold starts of the popover on the demo drives: time from creating its QML to the first frame,
# and resident memory with the frame shown, beside a bare Qt Quick window with one label (the floor
# of any Qt Quick popover), and what letting the popover go again (window and engine deleted, the
# heap trimmed) gives back. Runs on the current display, else on Xvfb when it is installed, else
# offscreen. Prints medians and ratios as a Markdown table.
#   bench/popover.sh [BUILD_DIR]        (default: build)   RUNS=15 bench/popover.sh
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${RUNS:-15}
bench="$build/bench/popover/vornik-bench-popover"
[ -x "$bench" ] || { echo "popover.sh: build first: cmake --build $build --target vornik-bench-popover" >&2; exit 1; }

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  platform="the current display"; run=("$bench")
elif command -v xvfb-run >/dev/null; then
  platform="Xvfb (xcb)"; run=(xvfb-run -a -s "-screen 0 1280x800x24" "$bench")
else
  platform="offscreen"; export QT_QPA_PLATFORM=offscreen; run=("$bench")
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -a pop_ms pop_kb bare_ms bare_kb pre_kb post_kb
for ((i = 0; i < runs; i++)); do
  read -r ms kb pre post < <("${run[@]}" --release 2>/dev/null)
  pop_ms+=("$ms"); pop_kb+=("$kb"); pre_kb+=("$pre"); post_kb+=("$post")
  read -r ms kb < <("${run[@]}" --bare 2>/dev/null); bare_ms+=("$ms"); bare_kb+=("$kb")
done

pm=$(printf '%s\n' "${pop_ms[@]}" | median); pk=$(printf '%s\n' "${pop_kb[@]}" | median)
bm=$(printf '%s\n' "${bare_ms[@]}" | median); bk=$(printf '%s\n' "${bare_kb[@]}" | median)
prek=$(printf '%s\n' "${pre_kb[@]}" | median); postk=$(printf '%s\n' "${post_kb[@]}" | median)
echo "| | first frame | resident memory |"
echo "|---|---:|---:|"
printf '| Vornik popover, demo drives | %s ms | %.1f MB |\n' "$pm" "$(echo "$pk / 1024" | bc -l)"
printf '| bare Qt Quick window, one label | %s ms | %.1f MB |\n' "$bm" "$(echo "$bk / 1024" | bc -l)"
printf '| popover ÷ bare | %.2f× | %.2f× |\n' "$(echo "$pm / $bm" | bc -l)" "$(echo "$pk / $bk" | bc -l)"
printf '| resident memory before the popover, with it shown, after letting it go | | %.1f / %.1f / %.1f MB |\n' \
  "$(echo "$prek / 1024" | bc -l)" "$(echo "$pk / 1024" | bc -l)" "$(echo "$postk / 1024" | bc -l)"
echo
echo "Medians of $runs interleaved cold starts on $platform; targets: first frame within 150 ms, under 80 MB."
