#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (with Address and
# UndefinedBehavior sanitizers, and the benchmarks, whose smoke runs are
# tests), runs the fuzz targets for a bounded time and then every test;
# ctest's summary is the last word.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh bench
source tools/build-env.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFARVIEW_SANITIZE=ON -DFARVIEW_TESTS=ON \
  -DFARVIEW_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"

if command -v clang++ >/dev/null 2>&1; then
  jobs="$jobs" ./fuzz/run-fuzzers.sh "${FARVIEW_FUZZ_SECONDS:-20}" build/test
else
  echo "clang not found: fuzz targets skipped"
fi

cd build/test
ctest --output-on-failure -j "$jobs" --timeout 300
