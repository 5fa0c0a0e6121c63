#!/usr/bin/env bash
# Installs and builds what MOLK needs, then starts it:
#   ./run.sh                     the window with a new job (without a display: the sample job is
#                                run by molk-cli instead)
#   ./run.sh molk-cli ARGS...    the headless runner, molk-cli ARGS...
#   ./run.sh ARGS...             the window with ARGS: a job file, or /RUN and a job file
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
molk_install_packages >&2
if [ ! -f "$here/build/release/build.ninja" ]; then
  (cd "$here" && cmake --preset release >&2)
fi
cmake --build "$here/build/release" -j "$(nproc 2>/dev/null || echo 2)" >&2
bin="$here/build/release/bin"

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
