#!/usr/bin/env bash
# Installs the dependencies, builds the console and the simulated vehicle, and starts both.
#   ./run.sh          the console and the simulated vehicle
#   ./run.sh scope    poise-scope between them as well, its charts in a window of their own
set -euo pipefail
cd "$(dirname "$0")"
case "${1:-}" in
  "" | scope) ;;
  *) echo "usage: ./run.sh [scope]" >&2; exit 2 ;;
esac
./scripts/install-deps.sh
cmake --preset default
targets=(poise poise-sim)
[ "${1:-}" = scope ] && targets+=(poise-scope)
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"
# A simulated vehicle to connect to (and the scope); they end when the console does.
build/tools/sim/poise-sim --host 127.0.0.1 --port 8090 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null || true; wait "${pids[@]}" 2>/dev/null || true' EXIT
echo "run.sh: a simulated vehicle listens on 127.0.0.1:8090." \
  "Type 127.0.0.1 into the IP box and press 重连 (R)."
if [ "${1:-}" = scope ]; then
  build/tools/scope/poise-scope --vehicle 127.0.0.1:8090 --listen 127.0.0.1:8091 &
  pids+=($!)
  echo "run.sh: poise-scope listens on 127.0.0.1:8091 and passes everything on to the vehicle." \
    "Type 8091 into the Port box as well to watch the link."
fi
build/src/app/poise
