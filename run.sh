#!/usr/bin/env bash
# Installs what is missing, builds Release, starts the panel simulator with the
# sample project and runs Farview (its main window); the simulator stops when
# Farview ends. JOBS sets the number of compile jobs (default: one per
# processor).
set -euo pipefail
# A document named on the command line is the caller's: it is opened from the
# folder run.sh was started in, while the build runs in the source folder.
caller_dir="$PWD"
cd "$(dirname "$0")"
source_dir="$PWD"
./tools/install-deps.sh
source tools/build-env.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFARVIEW_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"

bin=build/release/bin
"$bin/farview" --version

# The sample project is written by the build into $bin/sample: the panel's
# storages in panel/ and its battery-backed memory in nvram.img.
panel_address=127.0.0.2
panel_log="$(mktemp -t farview-panelsim.XXXXXX)"
"$bin/farview-panelsim" --plant --address "$panel_address" --project "$bin/sample/panel" \
  --nvram "$bin/sample/nvram.img" >"$panel_log" 2>&1 &
panel_pid=$!
stop_panel() {
  kill "$panel_pid" 2>/dev/null || true
  wait "$panel_pid" 2>/dev/null || true
  rm -f "$panel_log"
}
trap stop_panel EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulator says when it answers; give it a few seconds.
for _ in $(seq 50); do
  if grep -q "answering on" "$panel_log" || ! kill -0 "$panel_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if grep -q "answering on" "$panel_log"; then
  echo "Panel simulator: a panel with the sample project answers on $panel_address."
  if [ "$#" -gt 0 ] && [[ "$1" != -* ]]; then
    # A document connects by itself, to the panel it was saved from.
    echo "Farview opens $1 and connects to the panel it was saved from (a document"
    echo "saved from this simulator connects to $panel_address again). If it does not"
    echo "open, type $panel_address in the start dialog (or Project > New Connection) and"
    echo "choose Connect. After Online > Request Control Authority the switches act."
  else
    echo "In Farview, type $panel_address in the start dialog (or Project > New Connection)"
    echo "and choose Connect: the panel's first screen appears with its lamps. After"
    echo "Online > Request Control Authority its switches act; Project > Save keeps the"
    echo "session as an .xrt document."
  fi
else
  echo "Panel simulator did not start; Farview runs without it:" >&2
  cat "$panel_log" >&2
fi

# The main window needs a display (DISPLAY or WAYLAND_DISPLAY, or a platform
# chosen with QT_QPA_PLATFORM); without one the program says so and fails,
# and the simulator is stopped all the same.
(cd "$caller_dir" && "$source_dir/$bin/farview" "$@")
