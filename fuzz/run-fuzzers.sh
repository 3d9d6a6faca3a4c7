#!/usr/bin/env bash
# Runs every libFuzzer target of the test build for a bounded time, side by
# side (as many at once as there are cores), seeded with the datagrams the unit
# tests exchange and the kept regression inputs. Fails when any target finds a
# crash; its input is left in <build>/fuzz/artifacts/ (keep it under
# fuzz/regressions/<parser>/, where the library's tests replay it).
# The targets are built with the tests (FARVIEW_FUZZ=ON, clang; test.sh).
# Usage: fuzz/run-fuzzers.sh <seconds per target> <test build folder>
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
test_build="${2:-build/test}"
jobs="${jobs:-$(nproc)}"
out="$test_build/fuzz"

if ! compgen -G "$test_build/bin/fuzz_*" >/dev/null; then
  echo "No fuzz targets in $test_build/bin: configure it with clang and -DFARVIEW_FUZZ=ON" >&2
  exit 1
fi

# A test program that dumps seeds must pass; when it does not, its output
# names the failing test.
dump_seeds() {
  local tests="$1"
  shift
  [ -x "$tests" ] || return 0
  local log
  log="$out/seeds-$(basename "$tests").log"
  if ! FARVIEW_SEED_DIR="$PWD/$seeds" QT_QPA_PLATFORM=offscreen "$tests" "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "Seed step: $tests failed (whole output in $log)" >&2
    exit 1
  fi
}

# Seeds: every datagram the unit tests exchange and every script file they
# run, dumped by the tests themselves.
seeds="$out/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
dump_seeds "$test_build"/bin/meshwire_tests
dump_seeds "$test_build"/bin/scriven_tests
# Whole request and answer exchanges of the link client with the panel simulator, saved project
# documents, and the engine files the engine manager's tests write.
dump_seeds "$test_build"/bin/farview_tests --gtest_filter='PanelLink*:ProjectFile*:EngineManager*'
# The vector images the player's tests build, and the screen data of the factory's tests:
# every grid record kind (data list, logging viewers, file and recipe explorers, alarm
# viewer and navigator, data editor), the trend, log-trend and scatter records, and the
# screens that draw the target's own project: lamps, parts, graphs, a clock, an animation
# and a message with its pictures, window objects and the flow alarm band.
dump_seeds "$test_build"/bin/vistel_tests --gtest_filter='VectorImage*:ScreenWalk*:SubRecord*:GraphBuilder*:GridBuilder*:LoggingViewerExt*:ExplorerGrid*:DataEditorBuilder*:TrendBuilder*:ViewerPlacement*:ScreenDataReach*'
# The tool link's Ethernet and serial frames, download packages and storage-path lists, and
# the command bodies the session tests hand the session machine, directly and over the link.
dump_seeds "$test_build"/bin/linkwell_tests \
  --gtest_filter='EthChannel*:SerialChannel*:DownloadPackage*:StoragePaths*:SessionMachine*:PasswordSession*:SessionHost*'

# The alarm engine files the alarm factory's tests load.
dump_seeds "$test_build"/bin/alertor_tests --gtest_filter='AlarmFactory*'
# The recipe sections, CSV recipe files and recipe dump files of the recipe engine's tests.
dump_seeds "$test_build"/bin/formulon_tests

# The device service's exchanges of the internal-memory client with the panel simulator.
dump_seeds "$test_build"/bin/tagpool_tests --gtest_filter='DeviceLink*'
# The logging sections and transform formats of the logging engine's tests.
dump_seeds "$test_build"/bin/diarist_tests --gtest_filter='LoggingFactory*:LoggingTransformFormat*'

# The schedule sections of the schedule engine's tests, and the requests the
# remote schedule link's tests send to its server.
dump_seeds "$test_build"/bin/timekeep_tests --gtest_filter='ScheduleFactory*:RemoteLink*'

mkdir -p "$out/artifacts"
# One target: its log is printed only when it found something.
run_target() {
  local target="$1" name parser work dirs d
  name="$(basename "$target")"
  parser="${name#fuzz_}"
  work="$out/work/$parser"
  mkdir -p "$work"
  dirs=("$work")
  for d in "$seeds/$parser" "fuzz/regressions/$parser"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  local limits=()
  # The screen target builds, refreshes and draws whole screens: it runs as on a
  # small machine, where an allocation above 256 MB fails (and is a find).
  if [ "$parser" = screen_data ]; then
    limits=(-malloc_limit_mb=256 -rss_limit_mb=1024)
  fi
  # A seed of the recipe dump target is a whole dump of 1 MB: unbounded, the
  # fuzzer makes inputs near that size and tries only a few dozen in a short
  # run. A few KB hold every part of a dump.
  if [ "$parser" = recipe_dump ]; then
    limits=(-max_len=4096)
  fi
  if ! "$target" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="$out/artifacts/$parser-" \
      "${limits[@]}" "${dirs[@]}" >"$out/$parser.log" 2>&1; then
    tail -n 40 "$out/$parser.log"
    echo "Fuzzer $parser found a crash: see $out/artifacts/" >&2
    return 1
  fi
  echo "Fuzzed $parser for ${seconds}s"
}

failed=0
running=0
for target in "$test_build"/bin/fuzz_*; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
