#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a bounded time,
# seeded with the datagrams the unit tests exchange and the kept regression
# inputs. Fails on the first crash; the crash input is left in
# build/fuzz/artifacts/ (keep it under fuzz/regressions/<parser>/, where the
# library's tests replay it).
# Usage: fuzz/run-fuzzers.sh <seconds per target> <test build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
test_build="${2:-build/test}"
jobs="${jobs:-$(nproc)}"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFARVIEW_FUZZ=ON -DFARVIEW_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets

# Seeds: every datagram the unit tests exchange and every script file they
# run, dumped by the tests themselves.
seeds=build/fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds"
for tests in "$test_build"/bin/meshwire_tests "$test_build"/bin/scriven_tests; do
  [ -x "$tests" ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen "$tests" >/dev/null
done
# Whole request and answer exchanges of the link client with the panel simulator, saved project
# documents, and the engine files the engine manager's tests write.
[ -x "$test_build"/bin/farview_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/farview_tests --gtest_filter='PanelLink*:ProjectFile*:EngineManager*' >/dev/null
# The vector images the player's tests build, and the screen data of the factory's tests.
[ -x "$test_build"/bin/vistel_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/vistel_tests --gtest_filter='VectorImage*:ScreenWalk*:SubRecord*' >/dev/null

# The alarm engine files the alarm factory's tests load.
[ -x "$test_build"/bin/alertor_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/alertor_tests --gtest_filter='AlarmFactory*' >/dev/null
# The recipe sections, CSV recipe files and recipe dump files of the recipe engine's tests.
[ -x "$test_build"/bin/formulon_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/formulon_tests >/dev/null

# The device service's exchanges of the internal-memory client with the panel simulator.
[ -x "$test_build"/bin/tagpool_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/tagpool_tests --gtest_filter='DeviceLink*' >/dev/null
# The logging sections and transform formats of the logging engine's tests.
[ -x "$test_build"/bin/diarist_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/diarist_tests --gtest_filter='LoggingFactory*:LoggingTransformFormat*' >/dev/null

# The schedule sections of the schedule engine's tests, and the requests the
# remote schedule link's tests send to its server.
[ -x "$test_build"/bin/timekeep_tests ] && FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen \
  "$test_build"/bin/timekeep_tests --gtest_filter='ScheduleFactory*:RemoteLink*' >/dev/null

mkdir -p build/fuzz/artifacts
for target in build/fuzz/bin/fuzz_*; do
  name="$(basename "$target")"
  parser="${name#fuzz_}"
  work="build/fuzz/work/$parser"
  mkdir -p "$work"
  dirs=("$work")
  for d in "$seeds/$parser" "fuzz/regressions/$parser"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  echo "Fuzzing $parser for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix=build/fuzz/artifacts/"$parser"- \
      "${dirs[@]}" >"build/fuzz/$parser.log" 2>&1; then
    tail -n 40 "build/fuzz/$parser.log"
    echo "Fuzzer $parser found a crash: see build/fuzz/artifacts/" >&2
    exit 1
  fi
done
