#!/usr/bin/env bash
# scripts/ctest-skips.sh over a small CTest project of its own: each test that did not run is
# named with the reason it gave (a GoogleTest skip, a skip exit code), no other test is, and the
# exit code stays ctest's.
#   skip_report_test.sh SOURCE_DIR
set -euo pipefail
script=$1/scripts/ctest-skips.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(skips NONE)
enable_testing()
add_test(NAME gtest_skip COMMAND sh -c "echo '[ RUN      ] A.B'; echo 'x.cpp:3: Skipped'; \
echo 'no locale with a decimal comma'; echo ''; echo '[  SKIPPED ] A.B (0 ms)'")
set_tests_properties(gtest_skip PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME exit_skip COMMAND sh -c "echo starting; echo 'skipped: Xvfb is not installed'; exit 77")
set_tests_properties(exit_skip PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME passes COMMAND sh -c "echo fine")
add_test(NAME fails COMMAND sh -c "echo broken; exit 1")
CMAKE
cmake -S "$tmp" -B "$tmp/build" >"$tmp/configure.log" || { cat "$tmp/configure.log"; exit 1; }
status=0
(cd "$tmp/build" && "$script" . -j 2) >"$tmp/out" 2>&1 || status=$?
failures=0
check() {
  grep -qxF -- "$1" "$tmp/out" || { echo "FAIL: no line \"$1\""; failures=$((failures + 1)); }
}
check "Tests that did not run, and why:"
check "  SKIPPED (Skipped) gtest_skip: no locale with a decimal comma"
check "  SKIPPED (Skipped) exit_skip: starting / skipped: Xvfb is not installed"
[ "$(grep -c '^  SKIPPED ' "$tmp/out")" -eq 2 ] || { echo "FAIL: other tests named"; failures=$((failures + 1)); }
[ "$status" -eq 8 ] || { echo "FAIL: exit code $status, not ctest's 8"; failures=$((failures + 1)); }
if [ "$failures" -gt 0 ]; then
  cat "$tmp/out"
  exit 1
fi
echo "skip report: both skips named with their reasons"
