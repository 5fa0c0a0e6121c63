#!/usr/bin/env bash
# Installs what the build needs, builds from scratch and runs every test:
# release (all tests), then ASan+UBSan (all tests again), TSan (engine), and a bounded fuzz run.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
molk_install_packages

jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_PARALLEL_LEVEL=$jobs

rm -rf build/release build/asan build/tsan build/fuzz
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$jobs" -L 'platform|engine|cli|list|window'

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs" -L engine

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
for f in build/fuzz/bin/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$PWD/build/fuzz/corpus-$name"  # absolute: a target may change its current folder
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzzing $name for ${MOLK_FUZZ_SECONDS:-60} s"
  "$f" -max_total_time="${MOLK_FUZZ_SECONDS:-60}" -print_final_stats=1 "$corpus"
done
echo "All tests passed."
