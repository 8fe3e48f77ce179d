#!/usr/bin/env bash
# Makes the installable packages, each from a build folder of its own.
#   scripts/package.sh            build-package/package/poise_<version>_<arch>.deb, checked with
#                                 lintian (any error or warning fails)
#   scripts/package.sh windows    build-windows/package/poise-<version>-windows-x64.zip and .msi
#                                 from the `windows` preset, each checked under Wine on a clean
#                                 prefix (removed when the check passes)
# The version is the one in the project() line of CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/harness.sh
root=$PWD
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(sed -n 's/^project(Poise VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt's project() line" >&2; exit 1; }

debian() {
  # dpkg-dev: shlibdeps and the hardening flags; file: CPack's search for binaries.
  ./scripts/install-deps.sh dpkg-dev file lintian
  local build=$root/build-package
  # Debian's own compiler and linker flags (hardening, reproducible paths) on top of ours.
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOISE_TEST_DIRS= \
    -DPOISE_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
  cmake --build "$build" -j "$jobs"
  rm -f "$build"/package/*.deb
  (cd "$build" && cpack -G DEB)
  local deb
  deb=$build/package/poise_${version}_$(dpkg --print-architecture).deb
  [ -f "$deb" ] || { echo "package: cpack made no $deb" >&2; exit 1; }
  echo "package: checking $deb with lintian"
  lintian --info --fail-on error,warning "$deb"
  echo "package: $deb"
}

windows() {
  # wixl: the installer; ImageMagick: its icon file from the icon theme's pictures.
  ./scripts/install-deps.sh zip unzip wine xvfb xdotool wixl imagemagick
  local build=$root/build-windows
  local name=poise-${version}-windows-x64
  local out=$build/package
  if ! cmake --preset windows; then
    echo "package: no working \`windows\` preset (the MinGW-w64 build); it is needed here" >&2
    exit 1
  fi
  # Each program on its own, so that one that is not there yet is named below.
  local target exe missing=() found
  for target in poise poise-sim; do
    cmake --build --preset windows -j "$jobs" --target "$target" || true
  done
  rm -rf "${out:?}/$name" "$out/$name.zip" "$out/$name.msi" "$out/msi"
  mkdir -p "$out/$name"
  for exe in poise.exe poise-sim.exe; do
    found=$(find "$build" -name "$exe" -type f -not -path '*/CMakeFiles/*' -not -path "$out/*")
    if [ -z "$found" ]; then
      missing+=("$exe")
    elif [ "$(wc -l <<<"$found")" -ne 1 ]; then
      echo "package: more than one $exe in $build: ${found//$'\n'/ }" >&2
      exit 1
    else
      cp "$found" "$out/$name/"
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "package: the windows build made no ${missing[*]}; build-windows needs both programs" >&2
    exit 1
  fi
  # The programs link the MinGW runtime statically and need only the system's DLLs; the debug
  # information stays in the build.
  x86_64-w64-mingw32-strip --strip-unneeded "$out/$name"/*.exe
  # Windows operators read these in Notepad: CR LF line ends, and a byte-order mark so that
  # older versions take the README's Chinese captions as UTF-8.
  {
    printf '\xef\xbb\xbf'
    sed "s/@PROJECT_VERSION@/$version/g; s/\$/\r/" packaging/README-windows.txt
  } >"$out/$name/README.txt"
  sed 's/$/\r/' LICENSE >"$out/$name/LICENSE.txt"
  (cd "$out" && zip -q -r -X "$name.zip" "$name")
  installer "$out/$name" "$out/$name.msi"
  check_windows "$out/$name.zip"
  check_installer "$out/$name.msi"
  echo "package: $out/$name.zip"
  echo "package: $out/$name.msi"
}

# installer FILES MSI: the Windows installer of the files in FILES, with the icon drawn by
# poise-icons (a program of the Linux build) as the Start-menu entry's.
installer() {
  local files=$1 msi=$2 stage
  stage=$(dirname "$msi")/msi
  mkdir -p "$stage"
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs" --target poise-icons
  QT_QPA_PLATFORM=offscreen build/tools/icon/poise-icons "$stage/icons" poise 16 24 32 48 256
  convert "$stage"/icons/hicolor/{16x16,24x24,32x32,48x48,256x256}/apps/poise.png \
    "$stage/poise.ico"
  cp "$files"/* "$stage/"
  # wixl takes the files by paths relative to where it runs.
  (cd "$stage" && wixl -a x64 -D Version="$version" -D Files=. -o "$msi" "$root/packaging/poise.wxs")
  rm -rf "$stage"
  echo "package: $msi, $(stat -c %s "$msi") bytes"
}

WINE_POISE=
XVFB_PID=
CHECK_DIR=
end_windows_check() {
  local status=$?
  [ -z "$WINE_POISE" ] || kill "$WINE_POISE" 2>/dev/null || true
  stop_server
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
  if [ "$status" -ne 0 ] && [ -n "$CHECK_DIR" ]; then
    echo "package: the check's Wine prefix and logs are kept in $CHECK_DIR" >&2
  fi
}

# start_check DIR: a fresh folder, Wine prefix and X display for one check. What Wine writes for
# the desktop (menu entries, icons) stays in the folder, not in the user's home.
start_check() {
  local dir=$1
  rm -rf "$dir"
  mkdir -p "$dir"
  CHECK_DIR=$dir
  export XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config
  wine_env "$dir/prefix"
  trap end_windows_check EXIT
  start_xvfb "$dir" || exit 1
  # One warm server for the whole check; the first program also fills the prefix.
  start_server
}

# end_check: the check passed; its prefix (some 700 MB) goes.
end_check() {
  stop_server
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  rm -rf "$CHECK_DIR"
  CHECK_DIR=
  unset XDG_DATA_HOME XDG_CONFIG_HOME
  trap - EXIT
}

# show_window EXE LOG: starts EXE under Wine, waits for its window, sends it a close request as
# the window's close button does, and checks that it ends with 0.
show_window() {
  local exe=$1 log=$2
  "$wine" "$exe" >"$log" 2>&1 &
  WINE_POISE=$!
  wait_for_window Form1 "$WINE_POISE" 120 >/dev/null || {
    echo "package: $exe under Wine: $(cat "$log")" >&2
    exit 1
  }
  "$wine" taskkill /im poise.exe >/dev/null 2>&1 || true
  local status=0
  timeout 60 tail --pid="$WINE_POISE" -f /dev/null || status=124
  [ "$status" -ne 0 ] || wait "$WINE_POISE" || status=$?
  WINE_POISE=
  [ "$status" -eq 0 ] || {
    echo "package: $exe ended with $status after a close request" >&2
    exit 1
  }
}

# expect_version EXE PROGRAM: EXE --version under Wine says "PROGRAM VERSION".
expect_version() {
  local got
  got=$("$wine" "$1" --version 2>&1 | tr -d '\r') || true
  [ "$got" = "$2 $version" ] || {
    echo "package: $1 --version printed \"$got\", not \"$2 $version\"" >&2
    exit 1
  }
}

# Unpacks the zip and starts both programs from it under Wine, on a prefix made for the check.
check_windows() {
  local zip=$1 dir
  dir=$(dirname "$zip")/check
  start_check "$dir"
  unzip -q "$zip" -d "$dir/files"
  local files
  files=$(echo "$dir"/files/*)
  echo "package: poise-sim.exe --help under Wine"
  local help
  help=$("$wine" "$files/poise-sim.exe" --help 2>"$dir/sim.err" | tr -d '\r') || {
    echo "package: poise-sim.exe --help failed: $(cat "$dir/sim.err")" >&2
    exit 1
  }
  grep -q '^Usage: poise-sim' <<<"$help" || {
    echo "package: poise-sim.exe --help printed: $help" >&2
    exit 1
  }
  expect_version "$files/poise.exe" poise
  echo "package: poise.exe shows its window under Wine"
  show_window "$files/poise.exe" "$dir/poise.log"
  end_check
}

# Installs the MSI as an operator would (msiexec /i) into a fresh prefix, starts poise.exe from
# where it went, and uninstalls it (msiexec /x): every file it put there goes with it.
check_installer() {
  local msi=$1 dir started=$SECONDS
  dir=$(dirname "$msi")/msi-check
  start_check "$dir"
  echo "package: msiexec /i under Wine"
  "$wine" msiexec /i "$msi" /qn >"$dir/install.log" 2>&1 || {
    echo "package: msiexec /i failed ($?): $(cat "$dir/install.log")" >&2
    exit 1
  }
  local program_files=$WINEPREFIX/drive_c/Program\ Files/Poise f
  for f in poise.exe poise-sim.exe README.txt LICENSE.txt; do
    [ -s "$program_files/$f" ] || { echo "package: the MSI installed no Program Files\\Poise\\$f" >&2; exit 1; }
  done
  local shortcut
  shortcut=$(find "$WINEPREFIX/drive_c" -path '*/Start Menu/Programs/Poise.lnk' | head -n 1)
  [ -n "$shortcut" ] || { echo "package: the MSI made no Start-menu entry Poise" >&2; exit 1; }
  # Wine mirrors the Start-menu entry as a desktop entry, with the icon taken from it.
  local entry=$XDG_DATA_HOME/applications/wine/Programs/Poise.desktop icon i
  for ((i = 0; i < 100; i++)); do
    [ -s "$entry" ] && break
    sleep 0.1
  done
  icon=$(sed -n 's/^Icon=//p' "$entry" 2>/dev/null || true)
  if [ -z "$icon" ] || [ -z "$(find "$XDG_DATA_HOME/icons" -name "$icon.png" 2>/dev/null)" ]; then
    echo "package: the Start-menu entry Poise has no icon ($entry: $(cat "$entry" 2>&1))" >&2
    exit 1
  fi
  "$wine" uninstaller --list 2>/dev/null | tr -d '\r' | grep -q '|Poise$' ||
    { echo "package: Poise is not among the installed programs" >&2; exit 1; }
  expect_version "$program_files/poise.exe" poise
  echo "package: poise.exe from Program Files\\Poise shows its window"
  show_window "$program_files/poise.exe" "$dir/poise.log"
  echo "package: msiexec /x under Wine"
  "$wine" msiexec /x "$msi" /qn >"$dir/remove.log" 2>&1 || {
    echo "package: msiexec /x failed ($?): $(cat "$dir/remove.log")" >&2
    exit 1
  }
  local left
  left=$(find "$WINEPREFIX/drive_c" -iname '*poise*' | head)
  [ -z "$left" ] || { echo "package: msiexec /x left: $left" >&2; exit 1; }
  ! "$wine" uninstaller --list 2>/dev/null | tr -d '\r' | grep -q '|Poise$' ||
    { echo "package: Poise is still among the installed programs" >&2; exit 1; }
  end_check
  echo "package: the installer's check took $((SECONDS - started)) s"
}

case "${1:-debian}" in
  debian | deb) debian ;;
  windows) windows ;;
  *)
    echo "usage: scripts/package.sh [debian|windows]" >&2
    exit 2
    ;;
esac
