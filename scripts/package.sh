#!/usr/bin/env bash
# Makes the installable packages, each from a build folder of its own.
#   scripts/package.sh            build-package/package/poise_<version>_<arch>.deb, checked with
#                                 lintian (any error or warning fails)
#   scripts/package.sh windows    build-windows/package/poise-<version>-windows-x64.zip from the
#                                 `windows` preset, checked under Wine on a clean prefix
# The version is the one in the project() line of CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/x11.sh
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
  ./scripts/install-deps.sh zip unzip wine xvfb xdotool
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
  rm -rf "${out:?}/$name" "$out/$name.zip"
  mkdir -p "$out/$name"
  for exe in poise.exe poise-sim.exe; do
    found=$(find "$build" -name "$exe" -type f -not -path '*/CMakeFiles/*' -not -path "$out/*")
    if [ -z "$found" ]; then
      missing+=("$exe")
    elif [ "$(wc -l <<<"$found")" -ne 1 ]; then
      echo "package: more than one $exe in $build:" $found >&2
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
    sed "s/@PROJECT_VERSION@/$version/; s/\$/\r/" packaging/README-windows.txt
  } >"$out/$name/README.txt"
  sed 's/$/\r/' LICENSE >"$out/$name/LICENSE.txt"
  (cd "$out" && zip -q -r -X "$name.zip" "$name")
  check_windows "$out/$name.zip"
  echo "package: $out/$name.zip"
}

WINE_POISE=
XVFB_PID=
end_windows_check() {
  [ -z "$WINE_POISE" ] || kill "$WINE_POISE" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
}

# Unpacks the zip and starts both programs from it under Wine, on a prefix made for the check.
check_windows() {
  local zip=$1 dir
  dir=$(dirname "$zip")/check
  rm -rf "$dir"
  mkdir -p "$dir"
  unzip -q "$zip" -d "$dir/files"
  local files
  files=$(echo "$dir"/files/*)
  export WINEPREFIX=$dir/prefix
  source scripts/wine-env.sh
  trap end_windows_check EXIT
  start_xvfb "$dir" || exit 1
  # One warm server for the whole check; the first program also fills the prefix.
  mkdir -p "$WINEPREFIX"
  wineserver -p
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
  echo "package: poise.exe shows its window under Wine"
  "$wine" "$files/poise.exe" >"$dir/poise.log" 2>&1 &
  WINE_POISE=$!
  wait_for_window Form1 "$WINE_POISE" 120 >/dev/null || {
    echo "package: poise.exe under Wine: $(cat "$dir/poise.log")" >&2
    exit 1
  }
  # A close request, as the window's close button sends it; the console ends with 0.
  "$wine" taskkill /im poise.exe >/dev/null 2>&1 || true
  local status=0
  timeout 60 tail --pid="$WINE_POISE" -f /dev/null || status=124
  [ "$status" -ne 0 ] || wait "$WINE_POISE" || status=$?
  WINE_POISE=
  [ "$status" -eq 0 ] || {
    echo "package: poise.exe ended with $status after a close request" >&2
    exit 1
  }
}

case "${1:-debian}" in
  debian | deb) debian ;;
  windows) windows ;;
  *)
    echo "usage: scripts/package.sh [debian|windows]" >&2
    exit 2
    ;;
esac
