#!/bin/sh
# Runs a Windows program under Wine in a prefix of its own:
#   scripts/wine-run.sh PREFIX PROGRAM.exe [ARGUMENTS...]
# The prefix is made on first use (once, even when several tests start at the same moment).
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
# Our own mark that the prefix is complete: a persistent wineserver writes the registry files
# only when it ends, so they tell nothing, and a second wineboot on a new prefix can hang.
ready="$prefix/.poise-ready"
if [ ! -f "$ready" ]; then
  mkdir -p "$prefix"
  flock "$prefix.lock" sh -c '[ -f "$2" ] || { "$1" wineboot -i >/dev/null 2>&1 && touch "$2"; }' \
    sh "$wine" "$ready"
fi
exec "$wine" "$@"
