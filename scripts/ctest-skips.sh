#!/usr/bin/env bash
# Runs ctest with the given arguments and then names each test that did not run, with the reason
# the test gave: ctest itself only says "Skipped", and the reason sits in LastTest.log.
#   scripts/ctest-skips.sh BUILD_DIR CTEST-ARGUMENTS...
# The exit code is ctest's.
set -uo pipefail
build=$1
shift
out=$(mktemp)
trap 'rm -f "$out" "$out.rc"' EXIT
{
  ctest "$@"
  echo $? >"$out.rc"
} 2>&1 | tee "$out"
status=$(cat "$out.rc" 2>/dev/null || echo 1)

# "  12 - Name (Skipped)" lines, as ctest lists them at the end.
mapfile -t skipped < <(sed -n '/^The following tests did not run:/,/^$/p' "$out" |
  sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\([^)]*\))$/\1\t\2/p')
[ ${#skipped[@]} -gt 0 ] || exit "$status"
log=$build/Testing/Temporary/LastTest.log
echo "Tests that did not run, and why:"
for entry in "${skipped[@]}"; do
  name=${entry%%$'\t'*}
  kind=${entry#*$'\t'}
  # The test's last output in the log (a test run again after a timeout appears twice). A
  # GoogleTest case's reason is the text after its "Skipped" line; any other test's is the end
  # of what it printed.
  reason=$(awk -v name="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " && substr($0, index($0, ": ") + 2) == name {
      mine = 1; n = 0; inside = 0; next
    }
    mine && /^Output:$/ { getline; inside = 1; next }
    mine && inside && /^<end of output>$/ { inside = 0; mine = 0; next }
    mine && inside { line[++n] = $0 }
    END {
      reason = ""
      for (i = 1; i <= n; i++)
        if (line[i] ~ /: Skipped$/) {
          for (j = i + 1; j <= n && line[j] !~ /^\[  SKIPPED \]/; j++)
            if (line[j] != "") reason = reason (reason == "" ? "" : " ") line[j]
          break
        }
      if (reason == "") {
        shown = 0
        for (i = n; i >= 1 && shown < 3; i--)
          if (line[i] != "") { last[++shown] = line[i] }
        for (i = shown; i >= 1; i--) reason = reason (reason == "" ? "" : " / ") last[i]
      }
      print reason
    }' "$log" 2>/dev/null)
  echo "  SKIPPED ($kind) $name: ${reason:-no reason given}"
done
exit "$status"
