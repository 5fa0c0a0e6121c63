#!/usr/bin/env bash
# Runs a Windows program under Wine the way the Windows tests expect: a private prefix, no Wine
# diagnostics, and a Japanese locale so that the ANSI code page is 932.
# Usage: wine-run.sh PREFIX PROGRAM.exe [ARGS...]
set -eu
prefix="$1"
shift
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export LC_ALL=ja_JP.UTF-8
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64 || command -v wine)"
exec "$wine" "$@"
