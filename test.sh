#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test. Exits non-zero on any failure.
#   ./test.sh          the default build (optimised, with debug info)
#   ./test.sh asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./test.sh all      both, one after the other
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_preset() {
  local preset=$1
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
}

case "${1:-default}" in
  default) run_preset default ;;
  asan) run_preset asan ;;
  all) run_preset default; run_preset asan ;;
  *) echo "usage: ./test.sh [default|asan|all]" >&2; exit 2 ;;
esac
