# Helpers for the packaging checks and the Wine window runs, sourced by scripts/test-package.sh,
# scripts/package.sh and scripts/wine-desktop.sh: a private Xvfb display and the wait for a
# program's window.

# start_xvfb LOGDIR [XVFB-ARGUMENTS...]: starts Xvfb on a free display; sets DISPLAY and
# XVFB_PID.
start_xvfb() {
  local logs=$1 display= i
  shift
  Xvfb -displayfd 1 -nolisten tcp -screen 0 1600x900x24 "$@" >"$logs/display" \
    2>"$logs/xvfb.log" &
  XVFB_PID=$!
  for ((i = 0; i < 300; i++)); do # up to 30 s
    display=$(head -n 1 "$logs/display")
    [ -n "$display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$display" ] || { echo "Xvfb did not start: $(cat "$logs/xvfb.log")" >&2; return 1; }
  export DISPLAY=:$display
}

# wait_for_window NAME PID SECONDS: prints the id of the first visible window whose title is
# NAME, once there is one; fails when PID ends first or the time runs out.
wait_for_window() {
  local name=$1 pid=$2 tenths=$(($3 * 10)) window i
  for ((i = 0; i < tenths; i++)); do
    window=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && { echo "$window"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "the program ended before its window showed" >&2; return 1; }
    sleep 0.1
  done
  echo "no window $name within $3 s" >&2
  return 1
}
