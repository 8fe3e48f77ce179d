#!/usr/bin/env bash
# Installs the dependencies, builds the console and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" --target poise
build/src/app/poise
