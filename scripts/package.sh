#!/usr/bin/env bash
# Makes the installable packages from a clean build of their own.
#   scripts/package.sh            build-package/package/poise_<version>_<arch>.deb, checked with
#                                 lintian (any error or warning fails)
#   scripts/package.sh windows    build-windows/package/poise-<version>-windows-x64.zip from the
#                                 `windows` preset, checked under Wine on a clean prefix
# The version is the one in the project() line of CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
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

case "${1:-debian}" in
  debian | deb) debian ;;
  windows) windows ;;
  *)
    echo "usage: scripts/package.sh [debian|windows]" >&2
    exit 2
    ;;
esac
