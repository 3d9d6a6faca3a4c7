#!/usr/bin/env bash
# Installs what is missing, builds Release and runs Farview (its main window).
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
source tools/build-env.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFARVIEW_TESTS=OFF >/dev/null
cmake --build build/release -j "$jobs"

build/release/bin/farview --version
# The main window needs a display (DISPLAY or WAYLAND_DISPLAY, or a platform
# chosen with QT_QPA_PLATFORM); without one the program says so and fails.
exec build/release/bin/farview "$@"
