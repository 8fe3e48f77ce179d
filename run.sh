#!/usr/bin/env bash
# Installs the dependencies, builds the console and the simulated vehicle, and starts both.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target poise poise-sim
# A simulated vehicle to connect to; it ends when the console does.
build/tools/sim/poise-sim --host 127.0.0.1 --port 8090 &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
echo "run.sh: a simulated vehicle listens on 127.0.0.1:8090." \
  "Type 127.0.0.1 into the IP box and press 重连 (R)."
build/src/app/poise
