#!/usr/bin/env bash
# The harness of every Wine and X run of ours: the Wine environment, the prefixes, the
# wineserver's lifetime, and the private X displays (Xvfb) with the wait for a program's window.
# Sourced by the scripts for its functions (below); run for one step:
#   scripts/harness.sh run PREFIX PROGRAM.exe [ARGUMENTS...]
#       a console program under Wine in PREFIX (CTest's emulator for the Windows build)
#   scripts/harness.sh desktop PREFIX PROGRAM.exe [ARGUMENTS...]
#       a program that opens windows, under Wine on a private X display
#   scripts/harness.sh prepare-desktop PREFIX
#       only makes PREFIX ready for the programs that open windows
#   scripts/harness.sh wine PREFIX PROGRAM.exe [ARGUMENTS...]
#       a program under Wine in PREFIX, on the caller's display and wineserver
#   scripts/harness.sh start-server PREFIX
#       a wineserver for PREFIX that stays until stop-server
#   scripts/harness.sh stop-server PREFIX
#       ends PREFIX's wineserver, if one runs, and waits until it has gone
#   scripts/harness.sh xvfb [ARGUMENTS...]
#       Xvfb with our flags; it writes its display number to standard output
# Standard input, output, error and the exit code of run, desktop and wine are the program's;
# desktop exits with 77 (a skip) when Wine or Xvfb is not installed.

# Every display of ours: Xvfb picks a free one and writes its number to standard output; no TCP;
# a screen larger than any of our windows, at Windows' standard 96 dpi; kept as it is when its
# last client goes.
XVFB_FLAGS=(-displayfd 1 -nolisten tcp -screen 0 1600x900x24 -dpi 96 -noreset)

# wine_env PREFIX: the environment of every Wine run of ours, in PREFIX (made absolute); sets
# `wine` to the loader to run.
wine_env() {
  local prefix=$1
  case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac
  export WINEPREFIX=$prefix
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No .NET or HTML engine: our programs need neither, and Wine would offer to fetch them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wine=wine
  if [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
}

# start_server: a wineserver for $WINEPREFIX that stays until stop_server, so that programs run
# one after another find it warm (a server started cold for each costs time and now and then
# leaves a finished program hanging). One left from before is not ours to keep warm.
start_server() {
  mkdir -p "$WINEPREFIX"
  stop_server
  wineserver -p
}

# stop_server: ends $WINEPREFIX's wineserver, if one runs, and waits until it has gone.
stop_server() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}

# start_xvfb LOGDIR: starts Xvfb on a free display; sets DISPLAY and XVFB_PID.
start_xvfb() {
  local logs=$1 display='' i
  Xvfb "${XVFB_FLAGS[@]}" >"$logs/display" 2>"$logs/xvfb.log" &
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

# Whether Wine's own background programs (services.exe) run for $WINEPREFIX.
background_running() {
  local d name
  for d in /proc/[0-9]*; do
    read -r name 2>/dev/null <"$d/comm" || continue
    [ "$name" = services.exe ] || continue
    tr "\0" "\n" <"$d/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

# The console program's prefix, under the lock on descriptor 9, which nothing started here keeps
# (or Wine's background programs would hold it), so that tests starting together find the same
# state:
# - a wineserver that outlives each program; when none runs, one that ends 30 s after the last
#   program (test.sh starts one for its whole run instead);
# - the prefix, made once; our own mark says it is complete, as a persistent wineserver writes
#   the registry files only when it ends, and a second wineboot on a new prefix can hang;
# - Wine's own background programs, started here with no output of ours when the prefix's
#   services.exe is not running (also under a server started by hand): started by the program,
#   they would hold its output open, and the test runner would wait for it to close.
prepare_console() {
  wineserver -p30 9>&- || true
  if [ ! -f "$WINEPREFIX/.poise-ready" ]; then
    "$wine" wineboot -i 9>&- && touch "$WINEPREFIX/.poise-ready"
  elif ! background_running; then
    "$wine" cmd /c exit 9>&-
  fi
}

# run_console PREFIX PROGRAM [ARGUMENTS...]
run_console() {
  wine_env "$1"
  shift
  # Console programs only: no display, so nothing can open a window.
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  # What goes wrong here is noted in PREFIX.log; the program is run all the same.
  (flock 9 && prepare_console) 9>"$WINEPREFIX.lock" </dev/null >/dev/null \
    2>>"$WINEPREFIX.log" ||
    echo "harness.sh: setting up failed ($?) before $*" >>"$WINEPREFIX.log"
  # A fixed address space layout: with a random one, Wine now and then finds the place of its
  # shared user data taken and the program ends before it starts ("failed to map the shared
  # user data").
  if command -v setarch >/dev/null 2>&1; then
    exec setarch "$(uname -m)" -R "$wine" "$@"
  fi
  exec "$wine" "$@"
}

# The desktop prefix, made on first use with what the window needs to look as on Windows: a Song
# face from Debian (fonts-arphic-uming) standing in for 宋体 and SimSun, and Windows' own
# standard colours instead of Wine's theme. Wine draws the windows' frames and moves the focus
# itself, as no window manager runs (left to one, every window that opens, closes or takes the
# focus would wait for it for two seconds). The caller holds the prefix's lock.
prepare_desktop() {
  local prefix=$WINEPREFIX
  # The settings, once per prefix. Registry files that name 宋体 must be UTF-16.
  if [ ! -f "$prefix/.poise-desktop" ]; then
    (
      unset DISPLAY WAYLAND_DISPLAY
      [ -f "$prefix/system.reg" ] || "$wine" wineboot -i >/dev/null 2>&1
      settings=$prefix/poise-desktop.reg
      printf '%s\r\n' \
        'Windows Registry Editor Version 5.00' '' \
        '[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]' \
        '"宋体"="AR PL UMing CN"' \
        '"SimSun"="AR PL UMing CN"' '' \
        '[HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\ThemeManager]' \
        '"ThemeActive"="0"' '' \
        '[HKEY_CURRENT_USER\Control Panel\Colors]' \
        '"ButtonFace"="240 240 240"' '"ButtonHilight"="255 255 255"' \
        '"ButtonLight"="227 227 227"' '"ButtonShadow"="160 160 160"' \
        '"ButtonDkShadow"="105 105 105"' '"ButtonText"="0 0 0"' \
        '"InfoWindow"="255 255 225"' '"InfoText"="0 0 0"' \
        '"Window"="255 255 255"' '"WindowText"="0 0 0"' '"GrayText"="109 109 109"' \
        '"Hilight"="0 120 215"' '"HilightText"="255 255 255"' '"Scrollbar"="200 200 200"' \
        '"Menu"="240 240 240"' '"MenuText"="0 0 0"' '' \
        '[HKEY_CURRENT_USER\Software\Wine\X11 Driver]' \
        '"Managed"="N"' |
        iconv -f UTF-8 -t UTF-16 >"$settings"
      "$wine" regedit /S "$settings" >/dev/null 2>&1
      # The server writes the registry files when it ends.
      wineserver -w
    )
    touch "$prefix/.poise-desktop"
  fi
  # Wine's own fonts (fonts-wine) in the prefix's font folder, where this Wine looks for them;
  # it does not load them from its data folder, and without Marlett a caption's close button
  # reads "r". Also in prefixes made before.
  if [ -d /usr/share/wine/fonts ] && [ -d "$prefix/drive_c/windows/Fonts" ]; then
    local font
    for font in /usr/share/wine/fonts/*; do
      [ -e "$prefix/drive_c/windows/Fonts/${font##*/}" ] ||
        ln -s "$font" "$prefix/drive_c/windows/Fonts/${font##*/}"
    done
  fi
}

# run_desktop PREPARE-ONLY PREFIX [PROGRAM [ARGUMENTS...]]: every run has an X server and a
# wineserver of its own, both ended with it; runs in one prefix take turns.
run_desktop() {
  local prepare_only=$1
  wine_env "$2"
  shift 2
  command -v "$wine" >/dev/null 2>&1 || { echo "skipped: Wine is not installed" >&2; exit 77; }
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  prepare_desktop
  "$prepare_only" && exit 0

  command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed" >&2; exit 77; }
  DESKTOP_RUN=$(mktemp -d)
  DESKTOP_XVFB=
  trap end_desktop EXIT
  trap 'exit 130' INT TERM
  start_xvfb "$DESKTOP_RUN" || { DESKTOP_XVFB=${XVFB_PID:-}; exit 1; }
  DESKTOP_XVFB=$XVFB_PID
  # A cold wineserver of this run's own, so that Wine's desktop belongs to this display.
  stop_server
  local status=0
  "$wine" "$@" || status=$?
  exit "$status"
}

end_desktop() {
  stop_server
  if [ -n "$DESKTOP_XVFB" ] && kill "$DESKTOP_XVFB" 2>/dev/null; then
    wait "$DESKTOP_XVFB" 2>/dev/null
  fi
  rm -rf "$DESKTOP_RUN"
}

harness_usage() {
  echo "usage: scripts/harness.sh run|desktop|wine PREFIX PROGRAM [ARGUMENTS...]" >&2
  echo "       scripts/harness.sh prepare-desktop|start-server|stop-server PREFIX" >&2
  echo "       scripts/harness.sh xvfb [ARGUMENTS...]" >&2
  exit 2
}

# Run rather than sourced: one step.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -eu
  [ $# -ge 1 ] || harness_usage
  step=$1
  shift
  case $step in
    run | desktop | wine) [ $# -ge 2 ] || harness_usage ;;
    prepare-desktop | start-server | stop-server) [ $# -eq 1 ] || harness_usage ;;
    xvfb) ;;
    *) harness_usage ;;
  esac
  case $step in
    run) run_console "$@" ;;
    desktop) run_desktop false "$@" ;;
    prepare-desktop) run_desktop true "$@" ;;
    wine)
      wine_env "$1"
      shift
      exec "$wine" "$@"
      ;;
    start-server)
      wine_env "$1"
      start_server
      ;;
    stop-server)
      wine_env "$1"
      stop_server
      ;;
    xvfb) exec Xvfb "${XVFB_FLAGS[@]}" "$@" ;;
  esac
fi
