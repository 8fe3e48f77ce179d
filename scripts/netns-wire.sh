#!/usr/bin/env bash
# A WiFi-like link between the console and the vehicle, for measuring what the operator meets:
# two network namespaces of our own, NAME-c (the console, 10.23.0.1) and NAME-v (the vehicle,
# 10.23.0.2), joined by a wire that delays every frame both ways (a vde hub and wirefilter) and
# loses a share of the packets each way (nftables, as they arrive). Nothing leaves the two.
#
#   scripts/netns-wire.sh up NAME DELAY_MS JITTER_MS LOSS_PERCENT   # one-way delay and jitter
#   scripts/netns-wire.sh down NAME
#   scripts/netns-wire.sh table [BUILD_DIR] [STOPS]                 # the stop-latency table
#
# `table` measures, on five wires at once, the time from a stop pressed at the console to the
# vehicle receiving it (bench_wire, from BUILD_DIR, default build), and prints one line a wire.
# It needs root, vde_switch and wirefilter (Debian's vde-switch and vde-wirefilter) and nft;
# without them it says so and exits with 77. It takes a few minutes.
set -euo pipefail

STATE=/run/poise-wire

need() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "netns-wire: needs root (network namespaces, taps, nftables)" >&2
    exit 77
  fi
  local missing=()
  for tool in vde_switch wirefilter nft ip; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "netns-wire: missing ${missing[*]} (scripts/install-deps.sh installs vde-switch," \
      "vde-wirefilter, nftables and iproute2)" >&2
    exit 77
  fi
  if [ ! -c /dev/net/tun ]; then
    echo "netns-wire: no /dev/net/tun, so no tap devices" >&2
    exit 77
  fi
}

# Waits up to 5 s for a device to appear in a namespace.
await_device() {
  local ns=$1 dev=$2
  for _ in $(seq 50); do
    ip -n "$ns" link show "$dev" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "netns-wire: $dev did not appear in $ns (see $STATE/*.log)" >&2
  return 1
}

loss_rule() {
  local ns=$1 dev=$2 loss=$3
  [ "$loss" -gt 0 ] || return 0
  # Dropped as they arrive, so the sender has sent them: lost on the wire, not refused at home.
  ip netns exec "$ns" nft -f - <<EOF
table inet wire {
  chain in { type filter hook input priority 0; iifname "$dev" numgen random mod 100 < $loss drop; }
}
EOF
}

up() {
  local name=$1 delay=$2 jitter=$3 loss=$4
  local dir=$STATE/$name
  down "$name" 2>/dev/null || true
  mkdir -p "$dir"
  ip netns add "$name-c"
  ip netns add "$name-v"
  ip -n "$name-c" link set lo up
  ip -n "$name-v" link set lo up
  ip netns exec "$name-c" vde_switch --daemon --hub --tap wc --sock "$dir/switch" \
    --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
  await_device "$name-c" wc
  ip -n "$name-c" addr add 10.23.0.1/24 dev wc
  ip -n "$name-c" link set wc up
  local d=$delay
  [ "$jitter" -gt 0 ] && d="$delay+$jitter"
  # wirefilter ends when its input does; the sleep keeps it open. The session's id is the
  # group's, so that `down` ends both.
  ip netns exec "$name-v" setsid -f sh -c \
    "echo \$\$ >'$dir/wire.pid'; sleep infinity | exec wirefilter -v '$dir/switch:tap://wv' -d $d" \
    </dev/null >"$dir/wire.log" 2>&1
  await_device "$name-v" wv
  ip -n "$name-v" addr add 10.23.0.2/24 dev wv
  ip -n "$name-v" link set wv up
  loss_rule "$name-c" wc "$loss"
  loss_rule "$name-v" wv "$loss"
}

down() {
  local name=$1
  local dir=$STATE/$name
  if [ -f "$dir/wire.pid" ]; then kill -- "-$(cat "$dir/wire.pid")" 2>/dev/null || true; fi
  if [ -f "$dir/switch.pid" ]; then kill "$(cat "$dir/switch.pid")" 2>/dev/null || true; fi
  ip netns del "$name-c" 2>/dev/null || true
  ip netns del "$name-v" 2>/dev/null || true
  rm -rf "$dir"
}

# What `table` started, ended however it ends.
names=()
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for name in "${names[@]}"; do down "$name"; done
}

table() {
  local build=${1:-build} stops=${2:-125}
  local bench=$build/bench/bench_wire
  if [ ! -x "$bench" ]; then
    echo "netns-wire: $bench is not built (cmake --build --preset default)" >&2
    exit 1
  fi
  # name, one-way delay, jitter, loss each way, label
  local wires=(
    "pw0 25 10 0 50±20ms"
    "pw1 150 0 0 300ms"
    "pw2 25 10 20 50±20ms,20%loss"
    "pw3 25 10 30 50±20ms,30%loss"
    "pw4 25 10 40 50±20ms,40%loss"
  )
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  for w in "${wires[@]}"; do
    read -r name delay jitter loss label <<<"$w"
    names+=("$name")
    up "$name" "$delay" "$jitter" "$loss"
  done
  for w in "${wires[@]}"; do
    read -r name delay jitter loss label <<<"$w"
    "$bench" --console-ns "$name-c" --vehicle-ns "$name-v" --vehicle 10.23.0.2 \
      --stops "$stops" --label "$label" --seed "${#pids[@]}" >"$STATE/$name.out" 2>&1 &
    pids+=($!)
  done
  local rc=0
  for pid in "${pids[@]}"; do wait "$pid" || rc=1; done
  pids=()
  for name in "${names[@]}"; do cat "$STATE/$name.out"; done
  return $rc
}

case "${1:-}" in
up)
  need
  [ $# -eq 5 ] || { echo "usage: $0 up NAME DELAY_MS JITTER_MS LOSS_PERCENT" >&2; exit 2; }
  up "$2" "$3" "$4" "$5"
  ;;
down)
  [ $# -eq 2 ] || { echo "usage: $0 down NAME" >&2; exit 2; }
  down "$2"
  ;;
table)
  need
  table "${2:-build}" "${3:-125}"
  ;;
*)
  echo "usage: $0 up NAME DELAY_MS JITTER_MS LOSS_PERCENT | down NAME | table [BUILD_DIR] [STOPS]" >&2
  exit 2
  ;;
esac
