#!/usr/bin/env bash
# Builds MOLK for Windows with MinGW-w64 and runs the Windows tests under Wine.
#   scripts/windows.sh               install what is missing, build, run the tests under Wine, then
#                                    make and check build/windows/molk-win64.zip
#   scripts/windows.sh --build-only  install what is missing, build, make the zip
#   scripts/windows.sh --engine-only the engine, molk-cli and their tests only (no Qt; preset
#                                    windows-engine)
# Qt for Windows is built once per machine into a cache outside the clone (scripts/qt-windows.sh).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
build_only=0
preset=windows
for a in "$@"; do
  case "$a" in
    --build-only) build_only=1 ;;
    --engine-only) preset=windows-engine ;;
    *) echo "usage: scripts/windows.sh [--build-only] [--engine-only]" >&2; exit 2 ;;
  esac
done
jobs="${MOLK_JOBS:-6}"

packages=(g++-mingw-w64-x86-64-posix wine64 locales dpkg-dev cmake ninja-build xvfb qt6-translations-l10n)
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

if [ "$preset" = windows ]; then
  # Qt for Windows, for the window (reused from the cache when it is there).
  MOLK_QT_WINDOWS="$(MOLK_QT_JOBS="$jobs" scripts/qt-windows.sh | tail -n1)"
  export MOLK_QT_WINDOWS
fi

cmake --preset "$preset"
cmake --build --preset "$preset" -j"$jobs"

build="$here/build/$preset"
zip="$build/molk-win64.zip"
if [ "$preset" = windows ]; then
  # The package: what molk.exe needs beside itself and nothing else (build/windows/package-files.txt).
  stage="$build/package"
  rm -rf "$stage" "$zip"
  mkdir -p "$stage"
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    mkdir -p "$stage/$(dirname "$f")"
    cp "$build/bin/$f" "$stage/$f"
  done < "$build/package-files.txt"
  # Without their symbols: the runtime DLLs come with them and are most of the package.
  find "$stage" \( -name "*.exe" -o -name "*.dll" \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
  (cd "$stage" && cmake -E tar cf "$zip" --format=zip -- *)
  echo "windows: $zip ($(du -k "$zip" | cut -f1) KB)"
fi
[ "$build_only" -eq 1 ] && exit 0

# The window's own run (molk.exe /run) shows on the windows platform, which under Wine needs an X
# display: a virtual one when there is none, started before the wine server so that every Wine
# process of the run sees the same display.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=90
  while [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ]; do display=$((display + 1)); done
  Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$display"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    sleep 0.1
  done
fi
whole=""
stop_xvfb() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "$whole" ]; then
    "${mount_cmd[@]}" umount "$whole" 2>/dev/null || true
    rm -f "$whole.img" "$prefix/dosdevices/w:"
  fi
}
trap stop_xvfb EXIT

prefix="$build/wineprefix"
export WINEPREFIX="$prefix" WINEDEBUG=-all LC_ALL=ja_JP.UTF-8
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine="$(command -v wine64)"
if [ ! -f "$prefix/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1 || true
fi
# A volume that keeps whole seconds on a drive letter, which Wine calls NTFS, as many NAS shares
# do (the test WinWholeSeconds): an ext4 image with 128-byte inodes, where it may be loop-mounted
# (as root, or with sudo that asks no password).
mount_cmd=()
[ "$(id -u)" -eq 0 ] || mount_cmd=(sudo -n)
rm -f "$prefix/dosdevices/w:"
if command -v mkfs.ext4 >/dev/null; then
  image_dir="$build/whole-seconds"
  mkdir -p "$image_dir"
  "${mount_cmd[@]}" umount "$image_dir" 2>/dev/null || true
  if truncate -s 16M "$image_dir.img" && mkfs.ext4 -q -F -I 128 "$image_dir.img" 2>/dev/null &&
    "${mount_cmd[@]}" mount -o loop "$image_dir.img" "$image_dir" 2>/dev/null; then
    whole="$image_dir"
    "${mount_cmd[@]}" chmod 777 "$whole"
    ln -s "$whole" "$prefix/dosdevices/w:"
    export MOLK_WHOLE_SECOND_DIR='W:\'
  else
    rm -f "$image_dir.img"
    echo "windows: no whole-second volume (cannot loop-mount here); WinWholeSeconds is skipped" >&2
  fi
fi
# Two names that differ only in letter case, which only the host can make side by side (the test
# WinCaseCollisions).
case_pair="$build/case-pair"
rm -rf "$case_pair"
mkdir -p "$case_pair"
printf 'lower' >"$case_pair/a.txt"
printf 'upper' >"$case_pair/A.txt"
export MOLK_CASE_PAIR_DIR="Z:${case_pair//\//\\}"
# One wine server for the whole test run, so that each test does not start its own.
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver="$(command -v wineserver)"
"$wineserver" -p 60 || true
# Wine's background processes (services, the desktop) start with the first program and would hold
# ctest's output pipes open until its timeout: start them here, outside ctest.
"$wine" cmd /c exit </dev/null >/dev/null 2>&1 || true
status=0
# Under load, Wine now and then fails to start a test program at all (it ends at once, with no
# output): such a test is run once more. A test that fails on its own fails both times.
ctest --preset "$preset" -j"$jobs" --repeat until-pass:2 || status=$?

if [ "$preset" = windows ] && [ $status -eq 0 ]; then
  # The package as a user gets it: unpacked into a new folder with a Japanese name, a job run from
  # there copies, writes molk.ini beside molk.exe and ends with 0; the registration's open command
  # is what the shell runs for a job file.
  check="$prefix/drive_c/molk-package-check"
  app="$check/ソフト/MOLK"
  rm -rf "$check"
  mkdir -p "$app" "$check/src/sub" "$check/dst"
  (cd "$app" && cmake -E tar xf "$zip")
  printf 'alpha' >"$check/src/a.txt"
  printf 'beta' >"$check/src/sub/b.txt"
  printf '[default]\r\nExitOnSuccess=1\r\n[1]\r\nsrc=C:\\molk-package-check\\src\r\ndst=C:\\molk-package-check\\dst\r\nselect=*.*\r\nignore=\r\ntime=%s\r\n' \
    "$(printf 'すべての日時' | iconv -f UTF-8 -t CP932)" >"$check/job.molk"
  run_window() { env QT_QPA_PLATFORM=windows timeout 120 scripts/wine-run.sh "$prefix" "$@"; }
  package_ok=1
  run_window 'C:\molk-package-check\ソフト\MOLK\molk.exe' /run 'C:\molk-package-check\job.molk' \
    >/dev/null 2>&1 || { echo "windows: molk.exe /run job.molk did not end with 0" >&2; package_ok=0; }
  [ "$(cat "$check/dst/sub/b.txt" 2>/dev/null)" = beta ] || { echo "windows: the job copied nothing" >&2; package_ok=0; }
  grep -q '^WndBounds=' "$app/molk.ini" 2>/dev/null ||
    { echo "windows: no molk.ini beside molk.exe" >&2; package_ok=0; }
  # The registration of the menu, made by the unpacked molk.exe's path: its keys, and its open
  # command with %1 the job run as the shell runs it (the window test RegistrationWin).
  rm -rf "${check:?}/dst"/* "$app/molk.ini"
  MOLK_EXE='C:\molk-package-check\ソフト\MOLK\molk.exe' QT_QPA_PLATFORM=offscreen timeout 180 \
    scripts/wine-run.sh "$prefix" "$build/bin/molk_window_tests.exe" --gtest_filter='RegistrationWin.*' \
    >"$build/package-check.log" 2>&1 || { echo "windows: registration of the package failed (see $build/package-check.log)" >&2; package_ok=0; }
  [ $package_ok -eq 1 ] && echo "windows: the unpacked package runs a job, writes molk.ini beside molk.exe" || status=1
fi
"$wineserver" -k >/dev/null 2>&1 || true
exit $status
