#!/usr/bin/env bash
# Installs the Debian package into a bare Debian 12 root, as a user on a fresh machine would, and
# checks what the user meets there:
#   scripts/test-package.sh [DEB]   default: the package that scripts/package.sh made
# - apt-get install ./poise_<version>_<arch>.deb pulls in every library (without the
#   recommended packages, so the package's own dependencies must suffice);
# - poise-sim --help works, each program's --version names the package's version, poise
#   rejects an unknown option with 2, and the CJK typeface is there;
# - poise starts and shows its window, on an Xvfb display of this machine, and ends with 0 on
#   SIGTERM (the window's picture is left in build-package/bare-root/window.png);
# - man poise and man poise-sim show the pages, desktop-file-validate and appstreamcli validate
#   pass (these tools are installed into the root after the checks above).
# The root is made with debootstrap (variant minbase) from the Debian mirror that apt's sources
# name; it is kept in build-package/bare-root/base and copied afresh for every run, and the copy
# is removed again unless a check failed.
# Exits 0 when every check passes, 1 when one fails, and 77 with a message when it cannot make
# the root (not root, no debootstrap, no mirror).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/harness.sh
# The root's mounts live in a mount namespace of their own, so they go when the script does,
# however it ends.
if [ -z "${POISE_PRIVATE_MOUNTS:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  exec env POISE_PRIVATE_MOUNTS=1 unshare --mount --propagation private "$0" "$@"
fi
root=$PWD
version=$(sed -n 's/^project(Poise VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$root/build-package/bare-root
base=$work/base
run=$work/run

skip() {
  echo "test-package: SKIP: $*" >&2
  exit 77
}
fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
step() { echo "test-package: $*"; }

[ "$(id -u)" -eq 0 ] || skip "making a root needs root"
command -v dpkg >/dev/null 2>&1 || skip "not a Debian system"
deb=${1:-$root/build-package/package/poise_${version}_$(dpkg --print-architecture).deb}
[ -f "$deb" ] || fail "no package $deb: run scripts/package.sh first"
deb=$(realpath "$deb")
./scripts/install-deps.sh debootstrap xvfb xdotool x11-utils imagemagick ||
  skip "cannot install debootstrap and the X tools"

# The Debian mirror apt already uses for bookworm, deb.debian.org when none says so.
# shellcheck disable=SC2016 # $(REPO_URI) and $(RELEASE) are apt's own fields, not the shell's
mirror=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
  awk '$2 == "bookworm" { print $1; exit }')
mirror=${mirror:-http://deb.debian.org/debian/}

if [ ! -f "$base/.complete" ]; then
  step "making a bare Debian 12 root from $mirror (a few minutes)"
  rm -rf "$base"
  mkdir -p "$work"
  if ! debootstrap --variant=minbase bookworm "$base" "$mirror" >"$work/debootstrap.log" 2>&1; then
    tail -n 5 "$work/debootstrap.log" >&2
    rm -rf "$base"
    skip "debootstrap could not make the root (see $work/debootstrap.log)"
  fi
  touch "$base/.complete"
fi

unmount_all() {
  local m
  for m in $(findmnt -rn -o TARGET | grep "^$run/" | sort -r || true); do umount -l "$m"; done
}
unmount_all
rm -rf "$run"
cp -a "$base" "$run"
cp /etc/resolv.conf "$run/etc/resolv.conf"
cp "$deb" "$run/tmp/"
debname=$(basename "$deb")

xvfb=
poise=
cleanup() {
  [ -z "$poise" ] || kill "$poise" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  unmount_all
}
trap cleanup EXIT
mount -t proc proc "$run/proc"
mount -t tmpfs tmpfs "$run/dev/shm"

in_root() { chroot "$run" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step "apt-get install ./$debname"
in_root apt-get update -q >"$work/apt.log" 2>&1 || {
  tail -n 5 "$work/apt.log" >&2
  skip "apt-get update in the root failed: no mirror"
}
in_root sh -c "cd /tmp && DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -q --no-install-recommends ./$debname" >>"$work/apt.log" 2>&1 || {
  tail -n 20 "$work/apt.log" >&2
  fail "the package does not install (see $work/apt.log)"
}

step "every library found"
for program in poise poise-sim; do
  missing=$(in_root ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program lacks: $missing"
done

step "poise-sim --help"
help=$(in_root poise-sim --help) || fail "poise-sim --help exited with $?"
grep -q '^Usage: poise-sim' <<<"$help" || fail "poise-sim --help printed: $help"
step "--version of each program, and poise's usage error"
for prog in poise poise-sim poise-scope; do
  got=$(in_root "$prog" --version) || fail "$prog --version exited with $?"
  [ "$got" = "$prog $version" ] || fail "$prog --version printed: $got"
done
status=0
in_root poise --no-such-option >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "poise --no-such-option exited with $status, not 2"

step "a Song-style CJK typeface for the window"
fonts=$(in_root fc-list :lang=zh-cn family)
grep -q 'AR PL UMing' <<<"$fonts" || fail "no AR PL UMing among the fonts: $fonts"

step "poise shows its window"
start_xvfb "$work" || fail "no X display"
xvfb=$XVFB_PID
mkdir -p "$run/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$run/tmp/.X11-unix"
chroot "$run" env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
  XDG_RUNTIME_DIR=/tmp poise >"$work/poise.log" 2>&1 &
poise=$!
window=$(wait_for_window Form1 "$poise" 30) || fail "$(cat "$work/poise.log")"
geometry=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
[ "$geometry" = 917x465 ] || fail "the window is $geometry, not 917x465"
import -window "$window" "$work/window.png" || fail "no picture of the window"
kill -TERM "$poise"
status=0
wait "$poise" || status=$?
poise=
[ "$status" -eq 0 ] || fail "poise ended with $status after SIGTERM: $(cat "$work/poise.log")"

step "the checking tools: man-db, desktop-file-utils, appstream"
in_root sh -c "DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  man-db desktop-file-utils appstream" >>"$work/apt.log" 2>&1 || {
  tail -n 20 "$work/apt.log" >&2
  skip "could not install the checking tools in the root"
}

step "man poise, man poise-sim"
page=$(in_root env MANPAGER=cat MANWIDTH=80 man poise) || fail "man poise exited with $?"
grep -q 'operator console for a two-wheeled self-balancing vehicle' <<<"$page" ||
  fail "man poise shows: $page"
grep -q 'Alt+G' <<<"$page" || fail "man poise names no keys"
page=$(in_root env MANPAGER=cat MANWIDTH=80 man poise-sim) || fail "man poise-sim exited with $?"
grep -q -- '--corrupt-rate' <<<"$page" || fail "man poise-sim shows: $page"

step "desktop-file-validate, appstreamcli validate"
in_root desktop-file-validate /usr/share/applications/poise.desktop ||
  fail "the desktop entry does not validate"
metainfo=$(in_root dpkg -L poise | grep '^/usr/share/metainfo/.*\.metainfo\.xml$')
in_root appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"

# The root is left for a look only when a check failed.
cleanup
trap - EXIT
rm -rf "$run"
step "PASS: $debname installs and runs in a bare Debian 12 root"
