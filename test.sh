#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test. Exits non-zero on any failure.
#   ./test.sh          the default build (optimised, with debug info)
#   ./test.sh asan     the same suite under AddressSanitizer and UndefinedBehaviorSanitizer
#   ./test.sh windows  the core, poise-sim, the Windows window (poise.exe) and their tests built
#                      with MinGW-w64 and run under Wine; then poise.exe end to end, driven from
#                      this system's build (the windows-e2e test preset)
#   ./test.sh all      all three, one after the other
# JOBS=N limits the parallel build and test jobs (default: the number of processors).
# Each test run ends with the tests that did not run and the reason each gave.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

run_preset() {
  local preset=$1
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  scripts/ctest-skips.sh "$(binary_dir "$preset")" --preset "$preset" -j "$jobs"
}

binary_dir() {
  case $1 in
    asan) echo build-asan ;;
    windows) echo build-windows ;;
    *) echo build ;;
  esac
}

# One warm wineserver for the whole run, in the build's own prefix, ended afterwards.
run_windows() {
  cmake --preset windows
  cmake --build --preset windows -j "$jobs"
  wine_prefix=$PWD/build-windows/wine
  scripts/harness.sh start-server "$wine_prefix"
  trap 'scripts/harness.sh stop-server "$wine_prefix"' EXIT
  # Makes the prefix if need be and starts Wine's background programs, away from our output.
  scripts/harness.sh run "$wine_prefix" cmd /c exit </dev/null >/dev/null 2>&1
  scripts/ctest-skips.sh build-windows --preset windows -j "$jobs"
  scripts/harness.sh stop-server "$wine_prefix"
  trap - EXIT
  # The end-to-end driver, xdotool's and xclip's side, is a program of this system.
  cmake --preset default
  cmake --build --preset default -j "$jobs" --target win32_e2e_tests poise-sim
  scripts/ctest-skips.sh build --preset windows-e2e
}

case "${1:-default}" in
  default) run_preset default ;;
  asan) run_preset asan ;;
  windows) run_windows ;;
  all) run_preset default; run_preset asan; run_windows ;;
  *) echo "usage: ./test.sh [default|asan|windows|all]" >&2; exit 2 ;;
esac
