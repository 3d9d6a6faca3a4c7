#!/usr/bin/env bash
# Builds Release with the benchmarks, runs every runtime benchmark (each side
# against its bare baseline, alternating, several runs) and prints one table:
# benchmark, ours and baseline (the figures of the run at the median ratio,
# so that their ratio is the row's), the median of the runs' ratios and their
# range, target, met or not (with how many runs met it), then what each
# baseline is. With
# valgrind present it adds, for reference, the instructions per iteration of
# each script workload on each side (callgrind counts only the measured run,
# so the figure holds on a noisy machine where the rates do not).
# Usage: bench/compare.sh [runs] [--upload]   (--upload adds the upload's rows,
# each timed run a fresh process; runs is then also the number of pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-5}"
# Read before the loops below reuse the positional arguments.
upload="${2:-}"
./tools/install-deps.sh bench profile
source tools/build-env.sh
# The script rows compare against Lua built from its source as our code is
# built; without the source they fall back to the system's Lua, which the
# script baseline's line below the table then names.
lua_source=""
if lua_source="$(bench/lua-source.sh build/lua-source)"; then
  echo "compare.sh: Lua built from $lua_source with our compiler and flags" >&2
else
  echo "compare.sh: Lua's source is not available; the script rows use the system's Lua" >&2
  lua_source=""
fi
cmake -S . -B build/release-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFARVIEW_BENCH=ON \
  -DFARVIEW_TESTS=OFF "-DFARVIEW_LUA_SOURCE=$lua_source" >/dev/null
programs="script_bench values_bench screen_bench"
# The upload bench needs the program's language bundle beside it.
[ "$upload" = "--upload" ] && programs="$programs upload_bench farview"
cmake --build build/release-bench -j 4 --target $programs
bin=build/release-bench/bin

rows="$(mktemp -t farview-bench.XXXXXX)"
trap 'rm -f "$rows" "$rows".cg "$rows".out "$rows".baselines' EXIT
printf 'benchmark\tours\tbaseline\tratio\trange\ttarget\tresult\n' >"$rows"
: >"$rows".baselines
for program in $programs; do
  [ "$program" = farview ] && continue
  "$bin/$program" "$runs" >"$rows".out || {
    cat "$rows".out >&2
    echo "compare.sh: $program failed" >&2
    exit 1
  }
  cat "$rows".out >&2
  sed -n 's/^row\t//p' "$rows".out >>"$rows"
  sed -n 's/^baseline\t//p' "$rows".out >>"$rows".baselines
done

# Instructions per iteration (per call for fib) of one run of each side.
instructions() {  # side workload iterations per-run
  valgrind --tool=callgrind --callgrind-out-file="$rows.cg" --collect-atstart=no \
    '--toggle-collect=*RunMeasured*' "$bin/script_bench" --only "$1" "$2" "$3" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | awk -v n="$4" '{ printf "%.0f", $1 / n }'
}
if command -v valgrind >/dev/null 2>&1; then
  for workload in "loop 5000 5000" "text 5000 5000" "fib 0 240202"; do
    set -- $workload
    ours="$(instructions ours "$1" "$2" "$3")"
    lua="$(instructions lua "$1" "$2" "$3")"
    ratio="$(awk -v o="$ours" -v l="$lua" 'BEGIN { printf "%.2f", (o > 0 ? l / o : 0) }')"
    unit=iteration
    [ "$1" = fib ] && unit=call
    # The targets are the rates above; the counts say where a rate's gap
    # comes from, as they hold on a loaded machine where the rates do not.
    printf 'script %s (instructions per %s)\t%s\t%s\t%s\t-\t-\tfor reference\n' "$1" "$unit" "$ours" "$lua" \
      "$ratio" >>"$rows"
  done
else
  echo "valgrind not found: no instruction counts" >&2
fi

echo
column -t -s $'\t' "$rows"
echo "(ratio: ours / baseline for rates, baseline / ours for instruction counts and times;"
echo " the median of the runs' ratios, each run timing both sides one after the other, and"
echo " ours and baseline that median run's own figures;"
echo " range: the lowest and highest run)"
echo "Baselines:"
sed 's/^/  /' "$rows".baselines
echo "Load while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
