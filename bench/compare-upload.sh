#!/usr/bin/env bash
# Builds Release with the benchmarks and runs upload_bench: the program's
# upload against the simulator on loopback beside a bare lockstep UDP
# transfer of the same bytes, alternating; MB/s of each and their ratio.
# Usage: bench/compare-upload.sh [runs per case]
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmark build needs the baselines of the runtime benchmarks too.
./tools/install-deps.sh bench
source tools/build-env.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFARVIEW_BENCH=ON -DFARVIEW_TESTS=OFF >/dev/null
cmake --build build/bench -j 4 --target upload_bench farview
exec build/bench/bin/upload_bench "${1:-3}"
