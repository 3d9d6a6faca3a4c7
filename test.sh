#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (with Address and
# UndefinedBehavior sanitizers) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
source tools/build-env.sh

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFARVIEW_SANITIZE=ON -DFARVIEW_TESTS=ON >/dev/null
cmake --build build/test -j "$jobs"

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"
cd build/test
ctest --output-on-failure -j "$jobs" --timeout 300
