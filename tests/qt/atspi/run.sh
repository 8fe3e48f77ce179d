#!/usr/bin/env bash
# The window as a screen reader sees it: poise on a private Xvfb display with accessibility on,
# on a private session bus with its own accessibility bus, read and driven over AT-SPI by
# check.py (which also reads the log's selection as the X primary selection). Usage: run.sh
# POISE-BINARY. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
poise=$1
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
for tool in Xvfb dbus-run-session xdotool xclip "$python"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed" >&2; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "skipped: no python3-pyatspi" >&2; exit 77; }

if [ "${POISE_ATSPI_SESSION:-}" != 1 ]; then
  export POISE_ATSPI_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi

logs=$(mktemp -d)
. "$here/../../../scripts/x11.sh"
pids=()
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap finish EXIT
start_xvfb "$logs"
pids+=("$XVFB_PID")
export XDG_RUNTIME_DIR=$logs QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$poise" >"$logs/poise.log" 2>&1 &
pids+=("$!")
if ! timeout 60 "$python" "$here/check.py" "$(basename "$poise")"; then
  echo "--- poise's output:" >&2
  cat "$logs/poise.log" >&2
  exit 1
fi
