#!/usr/bin/env bash
# The installed tree, as `cmake --install` lays it out: every file where desktops, man and the
# software centres look for it, each one valid, and the manual pages in step with the programs.
#   install_test.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app_id=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; exit 1; }
cd "$tmp/usr"

sizes=(16 22 24 32 48 64 128 256)
expected=(bin/poise bin/poise-sim bin/poise-scope share/applications/poise.desktop
  "share/metainfo/$app_id.metainfo.xml" share/icons/hicolor/scalable/apps/poise.svg
  share/man/man1/poise.1.gz share/man/man1/poise-sim.1.gz share/man/man1/poise-scope.1.gz
  share/doc/poise/README.md
  share/doc/poise/LICENSE share/doc/poise/copyright share/doc/poise/changelog.gz
  share/doc/poise/docs/screenshot.png share/doc/poise/docs/scope.png)
for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/poise.png"); done
for f in "${expected[@]}"; do [ -s "$f" ] || fail "not installed: $f"; done
for f in bin/poise bin/poise-sim bin/poise-scope; do [ -x "$f" ] || fail "not executable: $f"; done

# Every PNG is as large as the folder it is in says.
for s in "${sizes[@]}"; do
  f=share/icons/hicolor/${s}x${s}/apps/poise.png
  [ -f "$f" ] || continue
  got=$(identify -format '%wx%h' "$f")
  [ "$got" = "${s}x${s}" ] || fail "$f is $got"
done

# The validator prints nothing for a clean entry; its hints (a category without its main one,
# say) count as faults too.
hints=$(desktop-file-validate share/applications/poise.desktop 2>&1) && [ -z "$hints" ] ||
  fail "the desktop entry: $hints"
appstreamcli validate --no-net --pedantic "share/metainfo/$app_id.metainfo.xml" >"$tmp/as.log" ||
  { cat "$tmp/as.log" >&2; fail "the metainfo"; }
grep -q "<launchable type=\"desktop-id\">poise.desktop</launchable>" \
  "share/metainfo/$app_id.metainfo.xml" || fail "the metainfo launches no poise.desktop"

# The pages render without a warning from groff; long lines keep each option on one line.
render() { MANWIDTH=250 man --warnings --no-hyphenation --no-justification -E UTF-8 -l "$1"; }
for page in poise poise-sim poise-scope; do
  render "share/man/man1/$page.1.gz" >"$tmp/$page.txt" 2>"$tmp/$page.err" ||
    fail "man $page exited with $?"
  [ ! -s "$tmp/$page.err" ] || fail "man $page warns: $(cat "$tmp/$page.err")"
done

# Each page names each option and each exit code that its program's --help names, and each
# program's --version is the package's version (the changelog's newest entry).
version=$(zcat share/doc/poise/changelog.gz | sed -n '1s/^poise (\([^)]*\)).*/\1/p')
for prog in poise poise-sim poise-scope; do
  got=$(QT_QPA_PLATFORM=offscreen "bin/$prog" --version) || fail "$prog --version exited with $?"
  [ "$got" = "$prog $version" ] || fail "$prog --version says \"$got\", not \"$prog $version\""
  see_also=$(sed -n '/^SEE ALSO/,/^[A-Z]/p' "$tmp/$prog.txt")
  for other in poise poise-sim poise-scope; do
    [ "$other" = "$prog" ] || grep -qF "$other(1)" <<<"$see_also" ||
      fail "man $prog does not point to $other(1)"
  done
  help=$(QT_QPA_PLATFORM=offscreen "bin/$prog" --help) || fail "$prog --help exited with $?"
  options() { grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u; }
  for opt in $(options <<<"$help"); do
    grep -qE -- "(^|[ ,])$opt([ ,=]|$)" "$tmp/$prog.txt" || fail "man $prog lacks $opt"
  done
  # ...and the other way round: each option the page describes is one that --help names.
  for opt in $(sed -n '/^OPTIONS/,/^[A-Z]/p' "$tmp/$prog.txt" | grep -E '^ {7}-' | options); do
    grep -qE -- "(^|[ ,])$opt([ ,=]|$)" <<<"$help" || fail "$prog --help lacks $opt, its page names it"
  done
  status=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$tmp/$prog.txt")
  codes=$(sed -n '/^Exit codes:/,$p' <<<"$help" | grep -oE '(: |, |^)[0-9]+ ' | grep -oE '[0-9]+')
  [ -n "$codes" ] || fail "$prog --help names no exit codes"
  for code in $codes; do
    grep -qE "^ +$code( |$)" <<<"$status" || fail "man $prog lacks exit code $code"
  done
done

# poise's page: its keys, its one exit status, and where the README is.
for text in Alt+G Alt+W Alt+S Alt+A Alt+D Alt+R Tab Enter "exits with status 0" \
  /usr/share/doc/poise; do
  grep -qF -- "$text" "$tmp/poise.txt" || fail "man poise lacks \"$text\""
done

# The README is about the installed programs: each picture or file it links is installed beside
# it, and it names no place in a build tree or the repository's scripts.
readme=share/doc/poise/README.md
for link in $(grep -oE '\]\([^)#]+\)' "$readme" | sed 's/^](//; s/)$//'); do
  case $link in *://*) continue ;; esac
  [ -s "share/doc/poise/$link" ] || fail "the README links $link, which is not installed"
done
grep -nE '(^|[^a-z-])(build[a-z-]*/|\./run\.sh|\./test\.sh|scripts/|cmake )' "$readme" >"$tmp/paths" &&
  fail "the README names build or repository paths: $(cat "$tmp/paths")"
grep -q '@[A-Z_]*@' "$readme" && fail "the README has an unreplaced @VARIABLE@"

# The documentation: the licence text, and the changelog for this version.
grep -q '^MIT License' share/doc/poise/LICENSE || fail "LICENSE is not the MIT licence"
grep -q '^License: Expat' share/doc/poise/copyright || fail "copyright names no licence"
zcat share/doc/poise/changelog.gz | head -n 1 | grep -q '^poise (' || fail "changelog.gz"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install tree: ${#expected[@]} files in place and valid"
