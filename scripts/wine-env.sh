# The environment of every Wine run of ours, sourced by sh and bash scripts once WINEPREFIX is
# set; sets `wine` to the loader to run.
export WINEDEBUG="${WINEDEBUG:--all}"
# No .NET or HTML engine: our programs need neither, and Wine would offer to fetch them.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=wine
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
