#!/usr/bin/env bash
# Builds the test programs of the libraries that run threads under
# ThreadSanitizer, in build/tsan, and runs them. The run fails when a test
# fails or when ThreadSanitizer reports anything that tools/tsan.supp does not
# suppress; every report is also kept in build/tsan/tsan-reports/.
#
# Usage: tools/tsan.sh [--build-only] [library ...]
#   library  the libraries whose tests to build and run (default: all of
#            those below); e.g. `tools/tsan.sh tagpool vistel`
#
# Environment: JOBS (parallel compiles and tests, default: the processors),
# TSAN_CTEST_ARGS (more arguments for ctest, split into words as the shell
# splits them, quotes kept together and taken off, nothing expanded: e.g.
# TSAN_CTEST_ARGS='-R "Picture|Gif"').
#
# The configuration: clang with its own ThreadSanitizer runtime, optimised a
# little (-O1) so the tests run at a useful speed, line tables for the
# reports. Qt stays uninstrumented (Debian's build): its own accesses are not
# seen, and the order that its event queue and its locks give is not seen
# either; tools/tsan.supp names the few reports that follow from that.
set -euo pipefail
cd "$(dirname "$0")/.."

default_libs=(platform kernit meshwire kadkit devrun linkwell tagpool alertor scriven formulon timekeep diarist
  vistel farview)

build_only=0
libs=()
for arg in "$@"; do
  case "$arg" in
    --build-only) build_only=1 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "tsan.sh: unknown option '$arg'" >&2; exit 2 ;;
    *) libs+=("$arg") ;;
  esac
done
((${#libs[@]})) || libs=("${default_libs[@]}")

# xargs splits words as the shell does, with quotes, and expands nothing; an
# unmatched quote stops here, before the build.
ctest_args=()
if [[ -n "${TSAN_CTEST_ARGS:-}" ]]; then
  mapfile -d '' ctest_args < <(xargs -r printf '%s\0' <<<"$TSAN_CTEST_ARGS")
  wait $! || { echo "tsan.sh: TSAN_CTEST_ARGS cannot be split into words: $TSAN_CTEST_ARGS" >&2; exit 2; }
fi

source tools/build-env.sh
jobs="${JOBS:-$jobs}"
build=build/tsan

flags="-fsanitize=thread -fno-omit-frame-pointer"
# Every program of this build takes tools/tsan-vfork.c's clone(): it lets Qt
# start a child process, which the runtime's own clone() breaks (see there).
mkdir -p "$build"
vfork="$PWD/$build/tsan-vfork.o"
clang -c -O2 -fPIC tools/tsan-vfork.c -o "$vfork.new"
cmp -s "$vfork.new" "$vfork" && rm "$vfork.new" || mv "$vfork.new" "$vfork"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread $vfork" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread" \
  "-DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread" \
  -DFARVIEW_SANITIZE=OFF -DFARVIEW_TESTS=ON -DFARVIEW_BENCH=OFF -DFARVIEW_FUZZ=OFF >/dev/null

targets=()
labels=()
for lib in "${libs[@]}"; do
  targets+=("${lib}_tests")
  labels+=("$lib")
done
# Modules the tests load by name are built with every test program.
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
((build_only)) && exit 0

reports="$PWD/$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
export QT_QPA_PLATFORM=offscreen
# halt_on_error=0: a test goes on after a report, so one run shows them all;
# the process still ends with exit code 66 when it printed a report.
# ignore_noninstrumented_modules: calls of the C library made by Qt's own
# (uninstrumented) code are not checked; Qt's accesses are not seen either.
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 \
history_size=4 ignore_noninstrumented_modules=1 log_path=$reports/report"

label_regex="^($(IFS='|'; echo "${labels[*]}"))\$"

status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 900 -L "$label_regex" "${ctest_args[@]}") \
  | tee "$build/ctest.log" || status=$?

# log_path writes one file per process that reported.
shopt -s nullglob
files=("$reports"/report.*)
count=0
((${#files[@]})) && count=$(cat "${files[@]}" | grep -c '^WARNING: ThreadSanitizer' || true)
echo "ThreadSanitizer reports outside the suppressions: $count (in $reports)"
if ((count)); then
  grep -h -A3 '^WARNING: ThreadSanitizer' "${files[@]}" | grep -E '^WARNING|#0 ' | sort | uniq -c | sort -rn | head -40
  status=1
fi
exit "$status"
