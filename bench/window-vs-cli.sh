#!/usr/bin/env bash
# Times the window's list-only run against molk-cli's same run over one tree, warm cache, and
# prints the ratio (the window's time / molk-cli's; the goal is at most 3):
#   the window: bench/window_run_qt_bench types the job into the main window (every file, no
#               ignore list, every time, no destination), starts it and waits until every found
#               file is listed;
#   molk-cli:   molk-cli run with the same entry, every record printed (tsv) into /dev/null.
# The best of MOLK_BENCH_REPEAT runs of each counts. The window's longest event-loop stall is
# printed beside it (the goal for one turn of the list is 20 ms).
#
# Usage: bench/window-vs-cli.sh [FILES]
#   FILES              number of files (default 200000), in a tree made by bench/make-big-tree.sh
#                      (kept in the cache folder for later runs)
#   MOLK_BENCH_REPEAT  timed repetitions of each (default 3)
#   MOLK_BUILD         the build folder (default build/release; both programs are built if missing)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
files=${1:-200000}
repeat=${MOLK_BENCH_REPEAT:-3}
build=${MOLK_BUILD:-$here/build/release}
cli=$build/bin/molk-cli
window=$build/bin/window_run_qt_bench
if [ ! -x "$cli" ] || [ ! -x "$window" ]; then
  (cd "$here" && { [ -f "$build/build.ninja" ] || cmake --preset release; } &&
    cmake --build "$build" --target molk-cli window_run_qt_bench) >&2
fi
tree=$(MOLK_BIG_FILES=$files "$here/bench/make-big-tree.sh")
find "$tree" >/dev/null  # warm the cache of folders and inodes

now_ns() { date +%s%N; }
cli_run() { "$cli" run --format tsv --src "$tree" --select '*.*' --ignore '' --time 'すべての日時' >/dev/null 2>&1; }

found_cli=$("$cli" run --format tsv --src "$tree" --select '*.*' --ignore '' --time 'すべての日時' 2>/dev/null | wc -l)
best_cli=
for _ in $(seq "$repeat"); do
  s=$(now_ns)
  cli_run
  t=$(( ($(now_ns) - s) / 1000000 ))
  if [ -z "$best_cli" ] || [ "$t" -lt "$best_cli" ]; then best_cli=$t; fi
done

best_window=
stall=
for _ in $(seq "$repeat"); do
  line=$("$window" "$tree" | grep '^RESULT')
  n=$(sed -E 's/.*files=([0-9]+).*/\1/' <<<"$line")
  t=$(sed -E 's/.*window_ms=([0-9]+).*/\1/' <<<"$line")
  st=$(sed -E 's/.*longest_stall_ms=([0-9.]+).*/\1/' <<<"$line")
  if [ "$n" != "$found_cli" ]; then
    echo "window-vs-cli: the window listed $n files, molk-cli $found_cli: not the same work" >&2
    exit 1
  fi
  if [ -z "$best_window" ] || [ "$t" -lt "$best_window" ]; then best_window=$t; stall=$st; fi
done

echo "window-vs-cli: $found_cli files below $tree, best of $repeat, $(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg)"
echo "molk-cli run (tsv into /dev/null)  ${best_cli} ms"
echo "window, list complete              ${best_window} ms  (longest event-loop stall ${stall} ms)"
awk -v a="$best_window" -v b="$best_cli" 'BEGIN { printf "ratio window / molk-cli           %.2f (goal <= 3)\n", (b > 0 ? a / b : 0) }'
