#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan+UBSan and runs each for a given time.
#   scripts/fuzz.sh [seconds] [target ...]     default: 60 seconds, every target
#   JOBS=4 scripts/fuzz.sh 600                 four fuzzing processes per target
# Targets: decode_line line_reader timer_timer. The seed corpus in fuzz/corpus/<target> is
# read, never written; new inputs go to build-fuzz/corpus/<target>, findings to fuzz-out/.
# Exits non-zero when a target finds anything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(decode_line line_reader timer_timer)
jobs=${JOBS:-1}
build=${BUILD_DIR:-$root/build-fuzz}

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target \
  "${targets[@]/#/fuzz_}"

mkdir -p fuzz-out
status=0
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  logs=$build/logs/$t
  mkdir -p "$corpus" "$logs"
  rm -f "$logs"/*.log
  pids=()
  for ((j = 0; j < jobs; j++)); do
    "$build/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=4096 -artifact_prefix="$root/fuzz-out/$t-" \
      "$corpus" "fuzz/corpus/$t" >"$logs/$j.log" 2>&1 &
    pids+=($!)
  done
  failed=0
  for p in "${pids[@]}"; do wait "$p" || failed=1; done
  runs=$(awk '/^Done [0-9]+ runs/ { n += $2 } END { print n + 0 }' "$logs"/*.log)
  if [ "$failed" -ne 0 ]; then
    status=1
    echo "$t: FINDING after ${runs:-?} runs; see $logs and fuzz-out/" >&2
    grep -h -m1 -E 'ERROR|invariant failed' "$logs"/*.log >&2 || true
  else
    echo "$t: ${runs} runs in ${seconds} s x ${jobs} process(es), no finding"
  fi
done
exit $status
