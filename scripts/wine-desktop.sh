#!/usr/bin/env bash
# Runs a Windows program that opens windows, under Wine on a private X display:
#   scripts/wine-desktop.sh PREFIX PROGRAM.exe [ARGUMENTS...]
#   scripts/wine-desktop.sh --prepare PREFIX      (only makes the prefix ready)
# The prefix is made on first use with what the window needs to look as on Windows: a Song face
# from Debian (fonts-arphic-uming) standing in for 宋体 and SimSun, and Windows' own standard
# colours instead of Wine's theme. Wine draws the windows' frames and moves the focus itself, as
# no window manager runs (left to one, every window that opens, closes or takes the focus would
# wait for it for two seconds).
# Every run has an X server (Xvfb) and a wineserver of its own, both ended with it; runs in one
# prefix take turns. Standard output, error and the exit code are the program's; 77 (a skip)
# when Wine or Xvfb is not installed.
set -eu

prepare_only=false
if [ "${1:-}" = "--prepare" ]; then
  prepare_only=true
  shift
fi
prefix=$1
shift
case $prefix in /*) ;; *) prefix=$PWD/$prefix ;; esac

export WINEPREFIX="$prefix"
source "$(dirname "$0")/wine-env.sh"
source "$(dirname "$0")/x11.sh"
command -v "$wine" >/dev/null 2>&1 || { echo "skipped: Wine is not installed" >&2; exit 77; }

mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9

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
      '"Managed"="N"' \
      | iconv -f UTF-8 -t UTF-16 >"$settings"
    "$wine" regedit /S "$settings" >/dev/null 2>&1
    wineserver -w
  )
  touch "$prefix/.poise-desktop"
fi
# Wine's own fonts (fonts-wine) in the prefix's font folder, where this Wine looks for them; it
# does not load them from its data folder, and without Marlett a caption's close button reads
# "r". Also in prefixes made before.
if [ -d /usr/share/wine/fonts ] && [ -d "$prefix/drive_c/windows/Fonts" ]; then
  for font in /usr/share/wine/fonts/*; do
    [ -e "$prefix/drive_c/windows/Fonts/${font##*/}" ] ||
      ln -s "$font" "$prefix/drive_c/windows/Fonts/${font##*/}"
  done
fi
$prepare_only && exit 0

command -v Xvfb >/dev/null 2>&1 || { echo "skipped: Xvfb is not installed" >&2; exit 77; }

run=$(mktemp -d)
xvfb=
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$run" -dpi 96 -noreset || { xvfb=${XVFB_PID:-}; exit 1; }
xvfb=$XVFB_PID

# A cold wineserver of this run's own, so that Wine's desktop belongs to this display.
wineserver -k >/dev/null 2>&1 || true
status=0
"$wine" "$@" || status=$?
exit "$status"
