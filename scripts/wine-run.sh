#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own:
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Standard input, output, error and the exit code are the program's.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix"
. "$(dirname "$0")/wine-env.sh"
# Console programs only: no display, so nothing can open a window.
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$prefix"

# Under one lock (not handed on to what starts here, or Wine's background programs would hold
# it), so that tests starting together find the same state:
# - a wineserver that outlives each program (one started afresh for every test costs time and
#   now and then leaves a finished program hanging); when none runs, one that ends 30 s after
#   the last program (test.sh starts one for its whole run instead);
# - the prefix, made once; our own mark says it is complete, as a persistent wineserver writes
#   the registry files only when it ends, and a second wineboot on a new prefix can hang;
# - Wine's own background programs, started here with no output of ours when the prefix's
#   services.exe is not running (also under a server started by hand): started by the program,
#   they would hold its output open, and the test runner would wait for it to close.
# What goes wrong here is noted in PREFIX.log; the program is run all the same.
flock -o "$prefix.lock" sh -c '
  wine=$1 prefix=$2 ready=$2/.poise-ready
  background_running() {
    for d in /proc/[0-9]*; do
      read -r name 2>/dev/null <"$d/comm" || continue
      [ "$name" = services.exe ] || continue
      tr "\0" "\n" <"$d/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && return 0
    done
    return 1
  }
  wineserver -p30 || true
  if [ ! -f "$ready" ]; then
    "$wine" wineboot -i && touch "$ready"
  elif ! background_running; then
    "$wine" cmd /c exit
  fi
' sh "$wine" "$prefix" </dev/null >/dev/null 2>>"$prefix.log" ||
  echo "wine-run.sh: setting up failed ($?) before $*" >>"$prefix.log"
# A fixed address space layout: with a random one, Wine now and then finds the place of its
# shared user data taken and the program ends before it starts ("failed to map the shared user
# data").
if command -v setarch >/dev/null 2>&1; then
  exec setarch "$(uname -m)" -R "$wine" "$@"
fi
exec "$wine" "$@"
