#!/usr/bin/env bash
# Installs what is missing, builds the test configuration once, runs the fuzz
# targets for a bounded time and then every test; prints how long each phase
# took, and ctest's summary is the last word. JOBS sets how many compile
# jobs, fuzz targets and tests run at once (default: one per processor).
#
# One configuration serves the tests, the benchmarks' smoke runs and the fuzz
# targets: clang with AddressSanitizer and UndefinedBehaviorSanitizer, so the
# tree is compiled once. The libraries a fuzz target links also carry
# libFuzzer's coverage hooks; the tests run them as well, unaffected.
# Line tables (not full debug information) are enough for the sanitizers'
# reports and halve the cost of the debug information.
set -euo pipefail
cd "$(dirname "$0")"

phase_names=()
phase_times=()
phase_start=$SECONDS
end_phase() {
  phase_names+=("$1")
  phase_times+=($((SECONDS - phase_start)))
  phase_start=$SECONDS
}
print_phases() {
  echo "Phase times:"
  local total=0
  for i in "${!phase_names[@]}"; do
    printf '  %-10s %5d s\n' "${phase_names[$i]}" "${phase_times[$i]}"
    total=$((total + phase_times[i]))
  done
  printf '  %-10s %5d s\n' "total" "$total"
}

# gui: the X server and window manager of tools/window-tests.sh, four small
# packages that add a few seconds once.
./tools/install-deps.sh bench gui
source tools/build-env.sh
end_phase install

CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DFARVIEW_SANITIZE=ON -DFARVIEW_TESTS=ON \
  -DFARVIEW_BENCH=ON -DFARVIEW_FUZZ=ON >/dev/null
end_phase configure

cmake --build build/test -j "$jobs"
end_phase build

export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp"

jobs="$jobs" ./fuzz/run-fuzzers.sh "${FARVIEW_FUZZ_SECONDS:-20}" build/test
end_phase fuzz

status=0
(cd build/test && ctest --output-on-failure -j "$jobs" --timeout 300) | tee build/test/ctest.log || status=$?
end_phase tests

# The tests that need a real window system (how the window manager stacks
# the program's windows) run on an X server and window manager of their own.
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  ./tools/window-tests.sh build/test || status=1
  end_phase window
fi

# ThreadSanitizer (tools/tsan.sh) checks the threads of platform, kernit,
# meshwire, devrun, linkwell, tagpool, the engines, vistel and farview: every
# test of those libraries, including the ones that start the program or the
# simulator, in a build of its own. TSan cannot share the build above, so it
# compiles nearly the whole tree a second time, and its tests run several
# times slower, mostly waiting. Together that is about as much processor
# time again as this script spends already (the README gives the last
# measured figures), which on CI's 2 cores does not fit in its 90 minutes.
# Dropping the libraries without threads saves little, since farview's
# tests build nearly all of them. So it runs here only when asked:
# FARVIEW_TSAN=1 ./test.sh.
if [ "${FARVIEW_TSAN:-0}" = 1 ]; then
  JOBS="$jobs" ./tools/tsan.sh || status=1
  end_phase tsan
fi

print_phases
# ctest's summary again, so the log ends with it.
grep -E '^[0-9]+% tests passed|^Total Test time' build/test/ctest.log || true
exit "$status"
