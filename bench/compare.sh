#!/usr/bin/env bash
# Builds Release with the benchmarks, runs every runtime benchmark (each side
# against its bare baseline, alternating, the best of several runs) and prints
# one table: benchmark, ours, baseline, ratio, target, met or not. With
# valgrind present it adds the instructions per iteration of each script
# workload on each side (callgrind counts only the measured run, so the
# figure holds on a noisy machine).
# Usage: bench/compare.sh [runs] [--upload]   (--upload also runs compare-upload.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
# Read before the loops below reuse the positional arguments.
upload="${2:-}"
./tools/install-deps.sh bench profile
source tools/build-env.sh
cmake -S . -B build/release-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFARVIEW_BENCH=ON \
  -DFARVIEW_TESTS=OFF >/dev/null
cmake --build build/release-bench -j 4 --target script_bench values_bench screen_bench
bin=build/release-bench/bin

rows="$(mktemp -t farview-bench.XXXXXX)"
trap 'rm -f "$rows" "$rows".cg' EXIT
printf 'benchmark\tours\tbaseline\tratio\ttarget\tresult\n' >"$rows"
for program in script_bench values_bench screen_bench; do
  "$bin/$program" "$runs" | tee /dev/stderr | sed -n 's/^row\t//p' >>"$rows" || {
    echo "compare.sh: $program failed" >&2
    exit 1
  }
done

# Instructions per iteration (per call for fib) of one run of each side.
instructions() {  # side workload iterations per-run
  valgrind --tool=callgrind --callgrind-out-file="$rows.cg" --collect-atstart=no \
    '--toggle-collect=*RunMeasured*' "$bin/script_bench" --only "$1" "$2" "$3" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk -v n="$4" '{ printf "%.0f", $1 / n }'
}
if command -v valgrind >/dev/null 2>&1; then
  for workload in "loop 5000 5000" "fib 0 240202"; do
    set -- $workload
    ours="$(instructions ours "$1" "$2" "$3")"
    lua="$(instructions lua "$1" "$2" "$3")"
    ratio="$(awk -v o="$ours" -v l="$lua" 'BEGIN { printf "%.2f", (o > 0 ? l / o : 0) }')"
    met="$(awk -v r="$ratio" 'BEGIN { print (r >= 0.5 ? "met" : "NOT met") }')"
    unit=iteration
    [ "$1" = fib ] && unit=call
    printf 'script %s (instructions per %s)\t%s\t%s\t%s\t>= 0.50\t%s\n' "$1" "$unit" "$ours" "$lua" "$ratio" \
      "$met" >>"$rows"
  done
else
  echo "valgrind not found: no instruction counts" >&2
fi

echo
column -t -s $'\t' "$rows"
echo "(ratio: ours / baseline for rates, baseline / ours for instruction counts and times)"

if [ "$upload" = "--upload" ]; then
  echo
  bench/compare-upload.sh 3
fi
