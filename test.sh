#!/usr/bin/env bash
# Installs what the build needs, builds from scratch and runs every test:
# release (all tests), then ASan+UBSan (all tests again), TSan (engine), a bounded fuzz run, and
# the Windows build under Wine (scripts/windows.sh; MOLK_SKIP_WINDOWS=1 leaves it out).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
molk_install_packages

jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_PARALLEL_LEVEL=$jobs

# Each stage says how long it took, so the README's figures can be checked on any machine.
started=$SECONDS
stage_start=$SECONDS
stage() {
  echo "== $1 took $((SECONDS - stage_start)) s (total $((SECONDS - started)) s)"
  stage_start=$SECONDS
}

rm -rf build/release build/asan build/tsan build/fuzz build/windows
cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
stage "release build and tests"

cmake --preset asan
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --preset asan -j "$jobs" -L 'platform|engine|cli|list|window'
stage "ASan+UBSan build and tests"

cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --preset tsan -j "$jobs" -L engine
stage "TSan build and engine tests"

cmake --preset fuzz
cmake --build --preset fuzz -j "$jobs"
# The targets run side by side, each for MOLK_FUZZ_SECONDS (default 30), from its seed corpus.
# A target that finds a broken promise leaves its input in build/fuzz/ and fails the run.
fuzz_seconds=${MOLK_FUZZ_SECONDS:-30}
fuzz_runs=()
for f in build/fuzz/bin/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$PWD/build/fuzz/corpus-$name"  # absolute: a target may change its current folder
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "fuzzing $name for $fuzz_seconds s"
  "$f" -max_total_time="$fuzz_seconds" -print_final_stats=1 -artifact_prefix="$PWD/build/fuzz/$name-" \
    "$corpus" >"build/fuzz/$name.log" 2>&1 &
  fuzz_runs+=("$!:$name")
done
fuzz_failed=0
for run in "${fuzz_runs[@]}"; do
  name=${run#*:}
  if wait "${run%%:*}"; then
    echo "$name: $(grep -E 'number_of_executed_units|average_exec_per_sec' "build/fuzz/$name.log" | tr -s ' ' | tr '\n' ' ')"
  else
    echo "$name FAILED (build/fuzz/$name.log):"
    grep -vE '^(#|INFO|MS:|\s*$)' "build/fuzz/$name.log" | tail -40 || true
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ]
stage "fuzz build and runs"

if [ "${MOLK_SKIP_WINDOWS:-0}" != 1 ]; then
  MOLK_JOBS=$jobs scripts/windows.sh
  stage "Windows build and tests under Wine"
fi
echo "All tests passed in $((SECONDS - started)) s."
