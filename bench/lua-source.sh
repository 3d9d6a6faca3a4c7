#!/usr/bin/env bash
# Fetches Debian's source package of Lua 5.4 (the same code, patches applied,
# as the system's liblua5.4) into <folder> and prints the folder of its
# sources, so that script_bench can build Lua with our compiler and flags.
# The package comes through apt from Debian's own mirror, with a source list
# and package lists of its own under <folder>: the system's apt settings are
# left as they are. Fails (status 1, a line on stderr) when the source cannot
# be had; the bench then falls back to the system's Lua.
# Usage: bench/lua-source.sh <folder>
set -euo pipefail
folder="${1:?usage: bench/lua-source.sh <folder>}"
mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"

if [ -f "$folder/lua5.4-source/src/lapi.c" ]; then
  echo "$folder/lua5.4-source"
  exit 0
fi

for tool in apt-get dpkg-source; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "lua-source.sh: $tool not found (dpkg-dev provides dpkg-source)" >&2
    exit 1
  fi
done

apt_dir="$folder/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$folder/download"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
EOF
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/no-parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Debug::NoLocking=1"
)
if ! apt-get -qq "${apt_options[@]}" update >"$folder/apt.log" 2>&1 ||
  ! (cd "$folder/download" && apt-get -qq "${apt_options[@]}" source --download-only lua5.4) >>"$folder/apt.log" 2>&1; then
  echo "lua-source.sh: Debian's source package lua5.4 could not be fetched (see $folder/apt.log)" >&2
  exit 1
fi
dsc="$(ls "$folder"/download/lua5.4_*.dsc 2>/dev/null | head -n 1)"
if [ -z "$dsc" ] || ! (cd "$folder" && dpkg-source -x "$dsc" lua5.4-source) >>"$folder/apt.log" 2>&1; then
  echo "lua-source.sh: the source package lua5.4 could not be unpacked (see $folder/apt.log)" >&2
  exit 1
fi
rm -rf "$folder/download" "$apt_dir" "$folder"/lua5.4_*
echo "$folder/lua5.4-source"
