#!/usr/bin/env bash
# Memory and time per listed file over a large tree (bench/make-big-tree.sh: 2,000,000 files in
# 200,000 folders, made once per machine), warm cache, against `find -printf` on the same tree:
#   molk-cli run --quiet  ("すべての日時", no destination)   peak resident memory, time per file
#   molk-cli run (TSV to /dev/null)                          the same, printing every record
#   the window's list (resultlist_qt_bench with MOLK_BENCH_TREE): the run's records and the list's
#     rows, bytes per file beyond the name, the longest timer turn, time per file
# Ratios are MOLK's figure / find's figure (find keeps nothing, so its peak is its base size).
#
# Usage: bench/memory-vs-find.sh
#   MOLK_BIG_FILES    files in the tree (default 2000000; see make-big-tree.sh)
#   MOLK_CLI          the molk-cli to measure (default build/release/bin/molk-cli)
#   MOLK_QT_BENCH     the list benchmark (default build/release/bin/resultlist_qt_bench);
#                     MOLK_BENCH_LIST=0 leaves the list out (it takes a few minutes: the window
#                     takes at most 50 records a turn once the list is long)
#   MOLK_BENCH_REPEAT runs of each command line, the fastest counts (default 3)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cli=${MOLK_CLI:-$here/build/release/bin/molk-cli}
qtbench=${MOLK_QT_BENCH:-$here/build/release/bin/resultlist_qt_bench}
repeat=${MOLK_BENCH_REPEAT:-3}
gnutime=/usr/bin/time
[ -x "$gnutime" ] || { echo "memory-vs-find: GNU time (/usr/bin/time) is needed" >&2; exit 2; }
[ -x "$cli" ] || { echo "memory-vs-find: build molk-cli first ($cli)" >&2; exit 2; }

tree=$("$here/bench/make-big-tree.sh")
find "$tree" >/dev/null  # warm the cache of folders and inodes
files=$(find "$tree" -type f | wc -l)
echo "memory-vs-find: $files files below $tree" >&2

# Runs a command line $repeat times; sets wall (s), cpu (s, user + system) of the fastest run,
# and kb, the highest peak resident set of all runs.
measure() {
  local k out w u s m
  wall="" cpu="" kb=0
  for ((k = 0; k < repeat; k++)); do
    out=$("$gnutime" -f 'TIME %e %U %S %M' "$@" 2>&1 >/dev/null | sed -n 's/^TIME //p' | tail -1)
    read -r w u s m <<<"$out"
    if [ -z "$wall" ] || awk -v a="$w" -v b="$wall" 'BEGIN { exit !(a < b) }'; then
      wall=$w
      cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    fi
    if ((m > kb)); then kb=$m; fi
  done
}
per_file_us() { awk -v t="$1" -v n="$files" 'BEGIN { printf "%.2f", t * 1e6 / n }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

found=$("$cli" run --format tsv --src "$tree" --time "すべての日時" 2>/dev/null | wc -l)
if [ "$found" != "$files" ]; then
  echo "memory-vs-find: molk-cli listed $found files, find $files: not the same work" >&2
  exit 1
fi

measure find "$tree" -type f -printf '%f\t%h\t%s\t%T@\n'
f_wall=$wall f_cpu=$cpu f_kb=$kb
measure "$cli" run --quiet --src "$tree" --time "すべての日時"
q_wall=$wall q_cpu=$cpu q_kb=$kb
measure "$cli" run --format tsv --src "$tree" --time "すべての日時"
t_wall=$wall t_cpu=$cpu t_kb=$kb

printf '\n%-34s %8s %9s %9s %9s %10s %10s %10s %s\n' "case ($files files)" "wall s" "us/file" \
  "cpu us/f" "peak MB" "peak B/f" "time/find" "peak/find" "target"
row() {
  printf '%-34s %8s %9s %9s %9s %10s %10s %10s %s\n' "$1" "$2" "$(per_file_us "$2")" \
    "$(per_file_us "$3")" "$(mb "$4")" "$(awk -v k="$4" -v n="$files" 'BEGIN { printf "%.1f", k * 1024 / n }')" \
    "$(ratio "$2" "$f_wall")" "$(ratio "$4" "$f_kb")" "$5"
}
row "find -type f -printf" "$f_wall" "$f_cpu" "$f_kb" ""
row "molk-cli run --quiet" "$q_wall" "$q_cpu" "$q_kb" "peak <= 32 MB"
row "molk-cli run --format tsv" "$t_wall" "$t_cpu" "$t_kb" ""

if [ "${MOLK_BENCH_LIST:-1}" != 0 ]; then
  if [ ! -x "$qtbench" ]; then
    echo "memory-vs-find: $qtbench is not built; the list is left out" >&2
    exit 0
  fi
  out=$(QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} MOLK_BENCH_TREE="$tree" \
    "$gnutime" -f 'TIME %e %U %S %M' "$qtbench" 2>&1)
  result=$(sed -n 's/^RESULT //p' <<<"$out")
  read -r l_wall l_user l_sys l_kb <<<"$(sed -n 's/^TIME //p' <<<"$out" | tail -1)"
  val() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p" <<<"$result"; }
  l_us=$(val run_us_per_file)
  printf '\n%-34s %9s %11s %9s %10s %12s %10s %s\n' "the window's list" "run us/f" \
    "list us/f" "longest" "turns>20ms" "B/file" "run/find" "target"
  printf '%-34s %9s %11s %6s ms %10s %12s %10s %s\n' "records + rows beyond the names" "$l_us" \
    "$(val us_per_file)" "$(val longest_turn_ms)" "$(val slow_turns)" "$(val bytes_per_file)" \
    "$(awk -v a="$l_us" -v w="$f_wall" -v n="$files" 'BEGIN { printf "%.2f", a / (w * 1e6 / n) }')" \
    "<= 100 B/file, turns <= 20 ms"
  echo "(names $(val name_bytes_per_file) B/file; the list's process peaked at $(mb "$l_kb") MB;"
  echo " run: until the worker has finished; list: until every record is a row, 50 a turn)"
fi
