#!/usr/bin/env bash
# Installs every Debian package that Poise's build, tests, benchmarks and program need.
# Idempotent: packages already present are left alone. Package names given as arguments are
# installed as well (the packaging scripts' own tools).
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake make ninja-build git pkg-config
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and the sanitizer runtime
  clang-14 libclang-rt-14-dev
  # CI's checks of the sources' format and of the scripts
  clang-format shellcheck
  # the window
  qt6-base-dev qt6-base-dev-tools libgl-dev libxkbcommon-dev
  # poise-scope's SVG export
  qt6-svg-dev
  # the window's typeface: a Song/Ming-style CJK font
  fonts-arphic-uming fontconfig
  # end-to-end tests and screenshots: a private X server and real input
  xvfb xauth xdotool xclip imagemagick x11-utils
  # the benchmark of both windows from outside: real X keys (XTest)
  libx11-dev libxtst-dev
  # the screen-reader check: a private session bus, the accessibility bus and a client of it
  dbus-daemon at-spi2-core python3-pyatspi
  # process inspection in the tests
  procps psmisc
  # link failures for real: a network namespace of the test's own, packets dropped in it
  nftables iproute2
  # a delayed wire between two namespaces, for measuring the stop (scripts/netns-wire.sh)
  vde-switch vde-wirefilter
  # the install check: the desktop entry, the metainfo and the manual pages
  desktop-file-utils appstream man-db
  # the Windows build and its tests: MinGW-w64 (with POSIX threads) and Wine to run them, with
  # Wine's own fonts (a recommendation, not a dependency, of its packages): Marlett draws the
  # caption buttons' glyphs, Tahoma the captions and message boxes
  g++-mingw-w64-x86-64-posix wine wine64 fonts-wine
)
PACKAGES+=("$@")

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO=sudo; else
    echo "install-deps: these packages are missing and I am not root: ${missing[*]}" >&2
    exit 1
  fi
else
  SUDO=
fi
if ! command -v apt-get >/dev/null 2>&1; then
  echo "install-deps: apt-get not found; install these by hand: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! $SUDO apt-get update -q; then
  echo "install-deps: apt-get update failed" >&2
  exit 1
fi
if ! $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi
echo "install-deps: done"
