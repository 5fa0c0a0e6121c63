#!/usr/bin/env bash
# Takes a picture of the main window under a virtual X server (Xvfb) for the README:
#   scripts/screenshot.sh [JOB_FILE] [OUT.png]      (defaults: examples/sample.molk, docs/window.png)
#   scripts/screenshot.sh --run [OUT.png]            (default: docs/window-run.png)
#   scripts/screenshot.sh --prompt [OUT.png]         (default: docs/window-prompt.png)
#   scripts/screenshot.sh --windows [OUT.png]        (default: docs/window-windows.png)
# --run makes a small tree with Japanese names, runs a job over it that copies it into a
# backup folder (the switch /RUN), and takes the picture once the run is over, so that every
# column of the result list is filled. --prompt copies 150 files and then one too large for the
# destination, a small tmpfs (mounting needs root), and takes the picture of the disk-change prompt
# over the list that went on filling under it.
# The columns keep their default widths (no ColWidths in the settings); the window is made wide
# enough for all six of them.
# --windows does the same as --run with the Windows build (build/windows/bin/molk.exe, scripts/windows.sh
# --build-only makes it) under Wine, on the windows platform of Qt, with the tree on Wine's C:.
# MOLK_BIN names the window's executable (default: build/release/bin/molk, built when missing).
# With ImageMagick the X server's own picture of the window is taken (xwd); without it the window
# saves a picture of itself (MOLK_SCREENSHOT).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

# The small tree of the pictures: Japanese names, files of a few sizes and dates.
sample_tree() {
  local tree=$1
  mkdir -p "$tree/報告書" "$tree/写真/夏休み"
  head -c 48213 /dev/urandom >"$tree/報告書/2026年度 予算.xlsx"
  head -c 3100 /dev/urandom >"$tree/報告書/議事録.txt"
  head -c 912345 /dev/urandom >"$tree/報告書/発表資料.pdf"
  head -c 2400000 /dev/urandom >"$tree/写真/夏休み/花火.jpg"
  head -c 734000 /dev/urandom >"$tree/写真/夏休み/海辺.png"
  head -c 820 /dev/urandom >"$tree/写真/撮影メモ.txt"
  head -c 15000 /dev/urandom >"$tree/住所録.csv"
  touch -d "2026-12-18 09:05" "$tree/報告書/2026年度 予算.xlsx" "$tree/住所録.csv"
  touch -d "2026-12-19 17:42" "$tree/報告書/議事録.txt" "$tree/報告書/発表資料.pdf"
  touch -d "2026-08-14 20:31" "$tree/写真/夏休み/花火.jpg" "$tree/写真/夏休み/海辺.png"
  touch -d "2026-08-15 08:10" "$tree/写真/撮影メモ.txt"
}

if [ "${1:-}" = "--windows" ]; then
  shift
  out="${1:-$here/docs/window-windows.png}"
  case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
  [ -x "$here/build/windows/bin/molk.exe" ] || "$here/scripts/windows.sh" --build-only >&2
  command -v Xvfb >/dev/null || { echo "screenshot.sh: Xvfb is not installed (package xvfb)" >&2; exit 1; }
  prefix="$here/build/windows/wineprefix"
  drive="$prefix/drive_c"
  [ -d "$drive" ] || WINEPREFIX="$prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1 || true
  work="$drive/molk-screenshot"
  rm -rf "$work"
  xvfb_pid=""
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
  display=99
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  # The tree of the Linux picture, at C:\molk-screenshot.
  tree="$work/見本"
  sample_tree "$tree"
  mkdir -p "$work/バックアップ"
  printf '[default]\r\nExitOnSuccess=0\r\n[1]\r\nsrc=%s\r\ndst=%s\r\nselect=*.*\r\nignore=\r\ntime=すべての日時\r\n' \
    'C:\molk-screenshot\見本' 'C:\molk-screenshot\バックアップ' | iconv -f UTF-8 -t CP932 >"$work/バックアップ.molk"
  printf '[default]\r\nColWidths=150,250,70,175,116,96\r\nWndBounds=40,40,920,430\r\n' >"$work/molk.ini"
  mkdir -p "$(dirname "$out")"
  MOLK_INI='C:\molk-screenshot\molk.ini' MOLK_SCREENSHOT='C:\molk-screenshot\shot.png' QT_QPA_PLATFORM=windows \
    timeout 120 "$here/scripts/wine-run.sh" "$prefix" "$here/build/windows/bin/molk.exe" \
    /RUN 'C:\molk-screenshot\バックアップ.molk' >/dev/null 2>&1 || true
  [ -s "$work/shot.png" ] || { echo "screenshot.sh: molk.exe took no picture" >&2; exit 1; }
  cp "$work/shot.png" "$out"
  echo "$out"
  exit 0
fi

run_job=0
prompt=0
if [ "${1:-}" = "--run" ]; then
  run_job=1
  shift
  job=""
  out="${1:-$here/docs/window-run.png}"
elif [ "${1:-}" = "--prompt" ]; then
  run_job=1
  prompt=1
  shift
  job=""
  out="${1:-$here/docs/window-prompt.png}"
else
  job="${1:-$here/examples/sample.molk}"
  out="${2:-$here/docs/window.png}"
fi
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac
molk="${MOLK_BIN:-$here/build/release/bin/molk}"

if [ ! -x "$molk" ]; then
  [ -f "$here/build/release/build.ninja" ] || (cd "$here" && cmake --preset release >&2)
  cmake --build "$here/build/release" --target molk -j "$(nproc 2>/dev/null || echo 2)" >&2
fi
command -v Xvfb >/dev/null || { echo "screenshot.sh: Xvfb is not installed (package xvfb)" >&2; exit 1; }

work="$(mktemp -d /tmp/molk.XXXX)"
xvfb_pid=""
molk_pid=""
disk=""
cleanup() {
  [ -n "$molk_pid" ] && kill "$molk_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$disk" ] && umount -l "$disk" 2>/dev/null || true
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
# The file types' names come in the user's interface language (LANGUAGE goes before LC_ALL there),
# as on a Japanese desktop, even where no Japanese locale is installed.
export LANGUAGE=ja
mkdir -p "$(dirname "$out")"
cd "$here"  # the sample job names its folders relative to the repository

args=("$job")
if [ "$run_job" = 1 ]; then
  # A small tree with Japanese names, files of a few sizes and dates, copied into a backup folder.
  tree="$work/見本"
  dst="$work/バックアップ"
  sample_tree "$tree"
  mkdir -p "$dst"
  src="$tree"
  if [ "$prompt" = 1 ]; then
    # 150 small files first, then one that the 1 MB destination cannot hold.
    mkdir -p "$tree/日報" "$tree/動画"
    for i in $(seq -w 1 150); do
      head -c 300 /dev/urandom >"$tree/日報/日報$i.txt"
      touch -d "2026-12-19 18:$((10#$i % 60))" "$tree/日報/日報$i.txt"
    done
    head -c 3000000 /dev/urandom >"$tree/動画/発表会.mp4"
    touch -d "2026-12-20 10:15" "$tree/動画/発表会.mp4"
    src="$tree/日報;$tree/動画"
    disk="$work/USB"
    mkdir -p "$disk"
    mount -t tmpfs -o size=1m tmpfs "$disk" ||
      { disk=""; echo "screenshot.sh: --prompt needs a small tmpfs, and mounting one needs root" >&2; exit 1; }
    dst="$disk/バックアップ"
    mkdir -p "$dst"
  fi
  # Job files are code page 932.
  job="$work/バックアップ.molk"
  printf '[default]\r\nExitOnSuccess=0\r\n[1]\r\nsrc=%s\r\ndst=%s\r\nselect=*.*\r\nignore=\r\ntime=すべての日時\r\n' \
    "$src" "$dst" | iconv -f UTF-8 -t CP932 >"$job"
  # The columns at their default widths; the window wide enough to show all six.
  printf '[default]\nWndBounds=40,40,960,440\n' >"$MOLK_INI"
  args=(/RUN "$job")
fi

if [ "$prompt" = 1 ]; then
  # The prompt is a window of its own: the picture is the screen under both.
  MOLK_SCREENSHOT="$out" MOLK_SCREENSHOT_PROMPT=1 "$molk" "${args[@]}"
  echo "$out"
  exit 0
fi
if convert -version 2>/dev/null | grep -q ImageMagick; then
  "$molk" "${args[@]}" &
  molk_pid=$!
  sleep 4  # long enough for the window to open and a small run to end
  xwd -silent -name "MOLK - $(basename "$job")" | convert xwd:- "$out"
else
  MOLK_SCREENSHOT="$out" "$molk" "${args[@]}"
fi
echo "$out"
