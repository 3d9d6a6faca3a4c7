#!/usr/bin/env bash
# Builds Release with the benchmarks and runs upload_bench: the program's
# upload against the simulator on loopback beside a bare lockstep UDP
# transfer of the same bytes, each timed run a fresh process, in pairs after
# a discarded warm-up pair; the median MB/s of each, their ratio and the
# range of the pairs' ratios.
# Usage: bench/compare-upload.sh [pairs per case [big|small|project|nvram]]
# BENCH_BUILD names the build folder (default build/bench; build/release
# shares the tree run.sh builds).
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmark build needs the baselines of the runtime benchmarks too.
./tools/install-deps.sh bench
source tools/build-env.sh
build="${BENCH_BUILD:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFARVIEW_BENCH=ON -DFARVIEW_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target upload_bench farview
exec "$build/bin/upload_bench" "${1:-9}" ${2:+"$2"}
