#!/usr/bin/env bash
# Installs and builds what MOLK needs, then starts it:
#   ./run.sh                     the window with a new job (without a display: the sample job is
#                                run by molk-cli instead)
#   ./run.sh molk-cli ARGS...    the headless runner, molk-cli ARGS...
#   ./run.sh ARGS...             the window with ARGS: a job file, or /RUN and a job file
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
program=molk
[ "${1:-}" = "molk-cli" ] && program=molk-cli
# A build that has the program already (test.sh's, or an earlier run's) is used as it is,
# brought up to date by the build tool alone: no package is looked up or installed then.
# Otherwise only what building and running needs is installed (not the test and benchmark
# packages), and the "run" preset builds the programs without tests and benchmarks.
build=""
for dir in "$here/build/release" "$here/build/run"; do
  if [ -x "$dir/bin/$program" ] && [ -f "$dir/build.ninja" ]; then
    build="$dir"
    break
  fi
done
if [ -z "$build" ]; then
  molk_install_packages "${MOLK_RUN_PACKAGES[@]}" >&2
  build="$here/build/run"
  [ -f "$build/build.ninja" ] || (cd "$here" && cmake --preset run >&2)
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >&2
bin="$build/bin"

if [ "${1:-}" = "molk-cli" ]; then
  shift
  exec "$bin/molk-cli" "$@"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  if [ $# -gt 0 ]; then
    echo "run.sh: no display (DISPLAY is not set), so the window cannot open." >&2
    echo "run.sh: run it under a desktop or xvfb-run, or use ./run.sh molk-cli ARGS..." >&2
    exit 1
  fi
  jobs=("$here"/examples/*.molk)
  if [ ! -e "${jobs[0]}" ]; then
    echo "run.sh: no display (DISPLAY is not set), and no sample job in examples/ to run instead." >&2
    exit 1
  fi
  echo "run.sh: no display (DISPLAY is not set), so the window cannot open;" >&2
  echo "run.sh: running the sample job ${jobs[0]#"$here"/} with molk-cli instead." >&2
  cd "$here"  # the sample job names its folders relative to the repository
  exec "$bin/molk-cli" run "${jobs[0]#"$here"/}"
fi
exec "$bin/molk" "$@"
