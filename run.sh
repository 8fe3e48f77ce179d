#!/usr/bin/env bash
# Installs the dependencies, builds the console and the simulated vehicle, and starts both.
#   ./run.sh          the console and the simulated vehicle
#   ./run.sh scope    poise-scope between them as well, its charts in a window of their own
# JOBS=N limits the parallel build jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  "" | scope) ;;
  *) echo "usage: ./run.sh [scope]" >&2; exit 2 ;;
esac
./scripts/install-deps.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --preset default
targets=(poise poise-sim)
[ "${1:-}" = scope ] && targets+=(poise-scope)
cmake --build --preset default -j "$jobs" --target "${targets[@]}"

# The simulated vehicle (and the scope) end when the console does.
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait "${pids[@]}" 2>/dev/null || true; rm -rf "$tmp"' EXIT

# Starts a program that prints "listening on ADDR:PORT" first, and sets `address` to what it
# printed once it listens. Returns the program's exit code when it ends before that (3: the port
# is taken), after printing what it said on standard error; 1 when it says nothing for 30 s.
listening() {
  local name=$1 pid status tenths=0
  shift
  "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
  pid=$!
  address=
  while [ -z "$address" ]; do
    address=$(sed -n '1s/^listening on \([0-9.]*:[0-9]*\)$/\1/p' "$tmp/$name.out")
    [ -n "$address" ] && break
    if [ $((tenths += 1)) -gt 300 ]; then
      echo "run.sh: $name said nothing in 30 s: $(cat "$tmp/$name.err")" >&2
      kill "$pid" 2>/dev/null || true
      return 1
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      [ "$status" -eq 3 ] || cat "$tmp/$name.err" >&2
      return "$((status == 0 ? 1 : status))"
    fi
    sleep 0.1
  done
  pids+=("$pid")
}

# Started on its usual port, or, when something else holds that, on a free one: the console must
# never be pointed at a stranger. "{}" in the command stands for the port.
start() {
  local name=$1 usual=$2 status=0
  shift 2
  listening "$name" "${@//\{\}/$usual}" || status=$?
  if [ "$status" -eq 3 ]; then
    echo "run.sh: port $usual is taken by another program; $name listens on a free one instead."
    status=0
    listening "$name" "${@//\{\}/0}" || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    echo "run.sh: $name did not start (exit code $status), so neither does the console." >&2
    exit 1
  fi
}

start poise-sim 8090 build/tools/sim/poise-sim --host 127.0.0.1 --port {}
vehicle=$address
if [ "${vehicle#*:}" = 8090 ]; then
  echo "run.sh: a simulated vehicle listens on $vehicle." \
    "Type 127.0.0.1 into the IP box and press 重连 (R)."
else
  echo "run.sh: a simulated vehicle listens on $vehicle." \
    "Type 127.0.0.1 into the IP box and ${vehicle#*:} into the Port box, and press 重连 (R)."
fi
if [ "${1:-}" = scope ]; then
  start poise-scope 8091 build/tools/scope/poise-scope --vehicle "$vehicle" --listen 127.0.0.1:{}
  echo "run.sh: poise-scope listens on $address and passes everything on to the vehicle." \
    "Type ${address#*:} into the Port box instead to watch the link."
fi
build/src/app/poise
