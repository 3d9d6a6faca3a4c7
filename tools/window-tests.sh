#!/usr/bin/env bash
# Runs the tests that need a real window system: how the window manager
# stacks the program's windows cannot be seen on the offscreen platform, so
# these tests skip there. This starts an X server (Xvfb) and a window manager
# (openbox) on a display of their own, runs those tests on it and stops both.
# A test that skips here fails the run: here it must run.
#
# Usage: tools/window-tests.sh [build folder] [display number]
# Without a display number the X server takes a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/test}"
tests="$build/bin/farview_tests"
filter='SampleFaultsTest.TicketWindowsStayAboveTheMainWindowWhenItIsTouched:FrameLook.WithoutAStoredPlaceASecondInstanceOpensAStepOffTheFirst'

for tool in Xvfb openbox xdotool xprop xdpyinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "window-tests.sh: $tool is missing (tools/install-deps.sh gui installs it)" >&2
    exit 2
  fi
done
if [ ! -x "$tests" ]; then
  echo "window-tests.sh: $tests is not built" >&2
  exit 2
fi

work="$(mktemp -d -t farview-window-tests.XXXXXX)"
xvfb_pid=""
wm_pid=""
stop() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap stop EXIT

# Polls a condition ten times a second for at most ten seconds.
wait_for() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

if [ -n "${2:-}" ]; then
  display="$2"
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
else
  # The server writes the number of the display it took to descriptor 3.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if ! wait_for test -s "$work/display"; then
    echo "window-tests.sh: the X server did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  display="$(tr -d '[:space:]' <"$work/display")"
fi
export DISPLAY=":$display"
server_ready() { xdpyinfo >/dev/null 2>&1; }
if ! wait_for server_ready; then
  echo "window-tests.sh: the X server on $DISPLAY does not answer:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if ! wait_for wm_ready; then
  echo "window-tests.sh: the window manager did not start:" >&2
  cat "$work/openbox.log" >&2
  exit 1
fi

status=0
QT_QPA_PLATFORM=xcb LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp" \
  timeout 300 "$tests" --gtest_filter="$filter" | tee "$work/tests.log" || status=$?
if grep -q '^\[  SKIPPED \]' "$work/tests.log"; then
  echo "window-tests.sh: a test skipped on the X server" >&2
  status=1
fi
if ! grep -q '^\[  PASSED  \]' "$work/tests.log"; then
  status=1
fi
exit "$status"
