#!/usr/bin/env bash
# Takes a picture of the main window under a virtual X server (Xvfb) for the README:
#   scripts/screenshot.sh [JOB_FILE] [OUT.png]      (defaults: examples/sample.molk, docs/window.png)
# MOLK_BIN names the window's executable (default: build/release/bin/molk, built when missing).
# With ImageMagick the X server's own picture of the window is taken (xwd); without it the window
# saves a picture of itself (MOLK_SCREENSHOT).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
job="${1:-$here/examples/sample.molk}"
out="${2:-$here/docs/window.png}"
molk="${MOLK_BIN:-$here/build/release/bin/molk}"

if [ ! -x "$molk" ]; then
  [ -f "$here/build/release/build.ninja" ] || (cd "$here" && cmake --preset release >&2)
  cmake --build "$here/build/release" --target molk -j "$(nproc 2>/dev/null || echo 2)" >&2
fi
command -v Xvfb >/dev/null || { echo "screenshot.sh: Xvfb is not installed (package xvfb)" >&2; exit 1; }

work="$(mktemp -d)"
xvfb_pid=""
molk_pid=""
cleanup() {
  [ -n "$molk_pid" ] && kill "$molk_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number: the first without a lock file.
display=99
while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done

# The window keeps its settings and its picture of the file types apart from the user's.
export MOLK_INI="$work/molk.ini" HOME="$work" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
export LANG=ja_JP.UTF-8 LC_ALL=C.UTF-8
mkdir -p "$(dirname "$out")"
cd "$here"  # the sample job names its folders relative to the repository

if convert -version 2>/dev/null | grep -q ImageMagick; then
  "$molk" "$job" &
  molk_pid=$!
  sleep 3
  xwd -silent -name "MOLK - $(basename "$job")" | convert xwd:- "$out"
else
  MOLK_SCREENSHOT="$out" "$molk" "$job"
fi
echo "$out"
