#!/usr/bin/env bash
# Installs and builds what MOLK needs, then runs the headless runner: ./run.sh ARGS... runs molk-cli ARGS...
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/scripts/deps.sh"
molk_install_packages >&2
if [ ! -f "$here/build/release/build.ninja" ]; then
  (cd "$here" && cmake --preset release >&2)
fi
cmake --build "$here/build/release" -j "$(nproc 2>/dev/null || echo 2)" >&2
exec "$here/build/release/bin/molk-cli" "$@"
