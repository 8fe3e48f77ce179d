#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own:
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# Standard input, output, error and the exit code are the program's.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine: a console program needs neither, and Wine would offer to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Console programs only: no display, so nothing can open a window.
unset DISPLAY WAYLAND_DISPLAY
wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
mkdir -p "$prefix"

# Under one lock (not handed on to what starts here, or Wine's background programs would hold
# it), so that tests starting together find the same state:
# - a wineserver that outlives each program (one started afresh for every test costs time and
#   now and then leaves a finished program hanging); when none runs, one that ends 30 s after
#   the last program (test.sh starts one for its whole run instead);
# - the prefix, made once; our own mark says it is complete, as a persistent wineserver writes
#   the registry files only when it ends, and a second wineboot on a new prefix can hang;
# - Wine's own background programs, started here with no output of ours: started by the
#   program, they would hold its output open, and the test runner would wait for it to close.
flock -o "$prefix.lock" sh -c '
  wine=$1 ready=$2
  started=no
  wineserver -p30 && started=yes
  if [ ! -f "$ready" ]; then
    "$wine" wineboot -i && touch "$ready"
  elif [ "$started" = yes ]; then
    "$wine" cmd /c exit
  fi
' sh "$wine" "$prefix/.poise-ready" </dev/null >/dev/null 2>&1
exec "$wine" "$@"
