#!/usr/bin/env bash
# Times `molk-cli run` against the standard tools on one generated tree, warm cache, and prints
# each ratio (MOLK's time / the peer's time; below 1 means MOLK is faster):
#   (a) listing with a time window and a select list, no destination   vs  find -newermt -name
#   (b) the first copy into an empty destination                       vs  cp -a
#   (c) a second run over the unchanged tree                           vs  rsync -a
#
# Usage: bench/run-vs-peers.sh [FILES]
#   FILES                 number of files (default 200000; also MOLK_BENCH_FILES)
#   MOLK_BENCH_FOLDERS    number of folders (default FILES / 10)
#   MOLK_BENCH_DIR        where the trees go (default a new folder below /tmp; removed at the end
#                         unless MOLK_BENCH_KEEP=1)
#   MOLK_CLI              the molk-cli to time (default build/release/bin/molk-cli, built if missing)
#   MOLK_BENCH_REPEAT     timed repetitions of (a) and (c), best one counts (default 3)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

files=${1:-${MOLK_BENCH_FILES:-200000}}
folders=${MOLK_BENCH_FOLDERS:-$((files / 10))}
((folders >= 1)) || folders=1
repeat=${MOLK_BENCH_REPEAT:-3}
cli=${MOLK_CLI:-$here/build/release/bin/molk-cli}
if [ ! -x "$cli" ]; then
  (cd "$here" && { [ -f build/release/build.ninja ] || cmake --preset release; } &&
    cmake --build build/release --target molk-cli) >&2
fi
for tool in find cp rsync; do
  command -v "$tool" >/dev/null || { echo "run-vs-peers: $tool is needed" >&2; exit 2; }
done

work=${MOLK_BENCH_DIR:-$(mktemp -d /tmp/molk-bench-XXXXXX)}
mkdir -p "$work"
cleanup() { [ "${MOLK_BENCH_KEEP:-0}" = 1 ] || rm -rf "$work/tree" "$work/molk-dst" "$work/cp-dst"; }
trap cleanup EXIT
tree=$work/tree

# ---- The tree: FILES files in FOLDERS folders (100 top folders, the rest below them), mixed
# extensions and sizes (70 % up to 2 KB, 25 % up to 32 KB, 4.9 % up to 256 KB, 0.1 % 1 MB);
# every other file has a modification time in 2020, the rest are new. ----
generate() {
  local i d size r ext top
  local exts=(txt doc jpg log)
  mkdir -p "$tree"
  for ((d = 0; d < folders; d++)); do mkdir -p "$tree/t$((d % 100))/f$d"; done
  for ((i = 0; i < files; i++)); do
    d=$((i % folders))
    r=$(((i * 7919) % 1000))
    if ((r < 700)); then size=$(((i * 13) % 2048))
    elif ((r < 950)); then size=$((2048 + (i * 31) % 30720))
    elif ((r < 999)); then size=$((32768 + (i * 97) % 229376))
    else size=1048576; fi
    ext=${exts[$((i % 4))]}
    printf '%*s' "$size" '' >"$tree/t$((d % 100))/f$d/n$i.$ext"
  done
  # Half the files (those whose number ends in an odd digit) get an old modification time.
  find "$tree" -type f -name 'n*[13579].*' -print0 | xargs -0 touch -m -d '2020-06-01 12:00'
}

now_ns() { date +%s%N; }
# Runs a command, prints its wall time in seconds.
timed() {
  local start end
  start=$(now_ns)
  "$@" >/dev/null 2>&1
  end=$(now_ns)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) / 1e9 }'
}
best_of() {
  local best="" t k
  for ((k = 0; k < repeat; k++)); do
    t=$(timed "$@")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "run-vs-peers: $files files in $folders folders below $tree" >&2
gen_start=$(now_ns)
generate
echo "run-vs-peers: tree made in $(awk -v s="$gen_start" -v e="$(now_ns)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }') s, $(du -sh "$tree" | cut -f1)" >&2
sync
find "$tree" >/dev/null  # warm the cache of folders and inodes

# ---- (a) listing with a time window and a select list ----
window_from=2024-01-01
molk_list() { "$cli" run --quiet --src "$tree" --select '*.txt' --ignore '' --modified --time '2024/1/1--2099/12/31'; }
find_list() { find "$tree" -type f -newermt "$window_from" -name '*.txt'; }
found_molk=$("$cli" run --quiet --src "$tree" --select '*.txt' --ignore '' --modified --time '2024/1/1--2099/12/31' 2>&1 | sed -n 's/^summary: \([0-9]*\) .*/\1/p')
found_find=$(find_list | wc -l)
if [ "$found_molk" != "$found_find" ]; then
  echo "run-vs-peers: (a) found $found_molk files, find found $found_find: not the same work" >&2
  exit 1
fi
t_molk_a=$(best_of molk_list)
t_find_a=$(best_of find_list)

# ---- (b) first copy into an empty destination ----
rm -rf "$work/molk-dst" "$work/cp-dst"
sync
t_molk_b=$(timed "$cli" run --quiet --src "$tree" --dst "$work/molk-dst")
sync
t_cp_b=$(timed cp -a "$tree" "$work/cp-dst")
t_cp_sync_b=$(awk -v c="$t_cp_b" -v s="$(timed sync -f "$work/cp-dst")" 'BEGIN { printf "%.3f", c + s }')
copied=$(find "$work/molk-dst" -type f | wc -l)
if [ "$copied" != "$files" ]; then
  echo "run-vs-peers: (b) MOLK copied $copied of $files files" >&2
  exit 1
fi

# ---- (c) a second run with nothing changed ----
sync
t_molk_c=$(best_of "$cli" run --quiet --src "$tree" --dst "$work/molk-dst")
t_rsync_c=$(best_of rsync -a "$tree/" "$work/cp-dst/")

printf '%-58s %9s %9s %7s %8s\n' "case" "MOLK s" "peer s" "ratio" "target"
printf '%-58s %9s %9s %7s %8s\n' "(a) list, time window + select vs find -newermt -name" "$t_molk_a" "$t_find_a" "$(ratio "$t_molk_a" "$t_find_a")" "<= 0.70"
printf '%-58s %9s %9s %7s %8s\n' "(b) first copy vs cp -a" "$t_molk_b" "$t_cp_b" "$(ratio "$t_molk_b" "$t_cp_b")" "<= 1.05"
printf '%-58s %9s %9s %7s %8s\n' "(b') first copy vs cp -a + sync (MOLK syncs at the end)" "$t_molk_b" "$t_cp_sync_b" "$(ratio "$t_molk_b" "$t_cp_sync_b")" ""
printf '%-58s %9s %9s %7s %8s\n' "(c) second run, nothing changed vs rsync -a" "$t_molk_c" "$t_rsync_c" "$(ratio "$t_molk_c" "$t_rsync_c")" "<= 0.50"
