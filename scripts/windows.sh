#!/usr/bin/env bash
# Builds MOLK for Windows with MinGW-w64 and runs the Windows tests under Wine.
#   scripts/windows.sh              install what is missing, build, run the tests
#   scripts/windows.sh --build-only install what is missing, build
# Qt for Windows is built once per machine into a cache outside the clone (scripts/qt-windows.sh).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build_only=0
for a in "$@"; do
  case "$a" in
    --build-only) build_only=1 ;;
    *) echo "usage: scripts/windows.sh [--build-only]" >&2; exit 2 ;;
  esac
done
jobs="${MOLK_JOBS:-6}"

packages=(g++-mingw-w64-x86-64-posix wine64 locales dpkg-dev cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page from the locale: without ja_JP.UTF-8 it would be 1252, not 932.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi

# Qt for Windows, for the window (reused from the cache when it is there).
MOLK_QT_JOBS="$jobs" scripts/qt-windows.sh >/dev/null

cmake --preset windows
cmake --build --preset windows -j"$jobs"
[ "$build_only" -eq 1 ] && exit 0

prefix="$here/build/windows/wineprefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64)"
if [ ! -f "$prefix/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
fi
# One wine server for the whole test run, so that each test does not start its own.
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
"$wineserver" -p 60 || true
# Start the prefix's services now, with their output going nowhere: the first Wine program of a
# session starts them, they inherit its output, and a test listing read through a pipe would then
# wait for them to end (the test discovery's time-out).
"$wine" wineboot </dev/null >/dev/null 2>&1 || true
status=0
ctest --preset windows -j"$jobs" || status=$?
"$wineserver" -k >/dev/null 2>&1 || true
exit $status
