#!/usr/bin/env bash
# Puts the panel simulator and Farview on a segment of their own, so that Scan
# can be tried by hand as on a real network: two network namespaces joined by
# a virtual Ethernet pair, the simulator (with the sample project) in one and
# Farview in the other. Broadcast probes cross the pair as they cross a wire.
# Needs root and iproute2 (ip netns, veth); the namespaces, the pair and the
# simulator are removed when Farview ends.
#
# Usage: tools/panel-lan.sh [bin folder] [-- farview arguments]
# The bin folder defaults to build/release/bin (./run.sh builds it).
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/release/bin
if [[ $# -gt 0 && $1 != -- ]]; then
  bin=$1
  shift
fi
[[ ${1:-} == -- ]] && shift

if [[ $(id -u) -ne 0 ]]; then
  echo "panel-lan.sh: making network namespaces needs root (try: sudo $0)" >&2
  exit 1
fi
if ! command -v ip >/dev/null; then
  echo "panel-lan.sh: iproute2's ip is missing (apt-get install iproute2)" >&2
  exit 1
fi
for program in farview farview-panelsim; do
  if [[ ! -x $bin/$program ]]; then
    echo "panel-lan.sh: $bin/$program is missing; build first (./run.sh builds build/release)" >&2
    exit 1
  fi
done
if [[ ! -d $bin/sample/panel ]]; then
  echo "panel-lan.sh: the sample project $bin/sample is missing; build first" >&2
  exit 1
fi

panel_ns=fvlan-panel-$$
program_ns=fvlan-pc-$$
panel_end=fvlanp$$
program_end=fvlanf$$
panel_address=10.213.8.1
program_address=10.213.8.2
panel_log="$(mktemp -t farview-panelsim.XXXXXX)"
panel_pid=

clean_up() {
  if [[ -n $panel_pid ]]; then
    kill "$panel_pid" 2>/dev/null || true
    wait "$panel_pid" 2>/dev/null || true
  fi
  # Deleting the namespaces deletes the pair with them.
  ip netns del "$panel_ns" 2>/dev/null || true
  ip netns del "$program_ns" 2>/dev/null || true
  rm -f "$panel_log"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

ip netns add "$panel_ns"
ip netns add "$program_ns"
ip link add "$panel_end" netns "$panel_ns" type veth peer name "$program_end" netns "$program_ns"
ip -n "$panel_ns" addr add "$panel_address/24" brd + dev "$panel_end"
ip -n "$program_ns" addr add "$program_address/24" brd + dev "$program_end"
for ns in "$panel_ns" "$program_ns"; do
  ip -n "$ns" link set lo up
done
ip -n "$panel_ns" link set "$panel_end" up
ip -n "$program_ns" link set "$program_end" up

ip netns exec "$panel_ns" "$bin/farview-panelsim" --address "$panel_address" \
  --project "$bin/sample/panel" --nvram "$bin/sample/nvram.img" >"$panel_log" 2>&1 &
panel_pid=$!
for _ in $(seq 50); do
  if grep -q "answering on" "$panel_log" || ! kill -0 "$panel_pid" 2>/dev/null; then
    break
  fi
  sleep 0.1
done
if ! grep -q "answering on" "$panel_log"; then
  echo "panel-lan.sh: the panel simulator did not start:" >&2
  cat "$panel_log" >&2
  exit 1
fi

echo "A panel with the sample project answers on $panel_address, on a segment of its own."
echo "Farview runs at $program_address on the other end: choose Scan in the start dialog and"
echo "the panel is listed; or connect to $panel_address directly."
# The display's socket is a file, which every namespace reaches.
ip netns exec "$program_ns" "$bin/farview" "$@"
