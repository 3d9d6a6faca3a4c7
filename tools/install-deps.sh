#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: tools/install-deps.sh [bench] [gui] [profile]
#   bench    also the baselines the runtime benchmarks compare against (Lua 5.4)
#   gui      also an X server and a window manager, for tools/window-tests.sh
#   profile  also valgrind, for the instruction counts of bench/compare.sh
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-image-formats-plugins libqt6svg6 libgl-dev zlib1g-dev libzip-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(liblua5.4-dev) ;;
    gui) packages+=(xvfb openbox xdotool x11-utils) ;;
    profile) packages+=(valgrind) ;;
    *) echo "install-deps.sh: unknown set '$extra' (bench, gui, profile)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
