#!/usr/bin/env bash
# Times `molk-cli run` against the standard tools on one generated tree, warm cache, and prints
# each ratio (MOLK's time / the peer's time; below 1 means MOLK is faster):
#   (a) listing with a time window and a select list, no destination   vs  find -newermt -name
#                                                                       vs  fdfind --changed-after
#   (b) the first copy into an empty destination                       vs  cp -a + sync
#   (c) a second run over the unchanged tree                           vs  rsync -a
#   the same three with -j 1, 2, 4 and 8 (the scaling), and
#   (d) one 1 GiB file                                                 vs  cp + sync
# MOLK runs with its default number of threads unless -j is shown. The machine's cores and load
# are printed first: other work on the machine slows the runs with many threads most.
#
# Usage: bench/run-vs-peers.sh [FILES]
#   FILES                 number of files (default 100000; also MOLK_BENCH_FILES)
#   MOLK_BENCH_FOLDERS    number of folders (default FILES / 10)
#   MOLK_BENCH_DIR        where the trees go (default a new folder below /tmp; removed at the end
#                         unless MOLK_BENCH_KEEP=1)
#   MOLK_CLI              the molk-cli to time (default build/release/bin/molk-cli, built if missing)
#   MOLK_BENCH_REPEAT     timed repetitions of (a) and (c), best one counts (default 3)
#   MOLK_BENCH_JOBS       the -j values of the scaling rows (default "1 2 4 8")
#   MOLK_BENCH_BIG=0      leaves out (d)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

files=${1:-${MOLK_BENCH_FILES:-100000}}
folders=${MOLK_BENCH_FOLDERS:-$((files / 10))}
((folders >= 1)) || folders=1
repeat=${MOLK_BENCH_REPEAT:-3}
cli=${MOLK_CLI:-$here/build/release/bin/molk-cli}
if [ ! -x "$cli" ]; then
  (cd "$here" && { [ -f build/release/build.ninja ] || cmake --preset release; } &&
    cmake --build build/release --target molk-cli) >&2
fi
for tool in find fdfind cp rsync; do
  command -v "$tool" >/dev/null || { echo "run-vs-peers: $tool is needed" >&2; exit 2; }
done

work=${MOLK_BENCH_DIR:-$(mktemp -d /tmp/molk-bench-XXXXXX)}
mkdir -p "$work"
cleanup() { [ "${MOLK_BENCH_KEEP:-0}" = 1 ] || rm -rf "$work/.tree-made-"* "$work/tree" "$work/molk-dst" "$work/cp-dst" "$work/big" "$work/big-molk" "$work/big-cp"; }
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
# A tree kept from an earlier run (MOLK_BENCH_KEEP=1) with the same numbers is used again.
marker="$work/.tree-made-$files-$folders"
if [ ! -f "$marker" ]; then
  rm -rf "$tree"
  generate
  touch "$marker"
fi
echo "run-vs-peers: tree made in $(awk -v s="$gen_start" -v e="$(now_ns)" 'BEGIN { printf "%.1f", (e - s) / 1e9 }') s, $(du -sh "$tree" | cut -f1)" >&2
sync
find "$tree" >/dev/null  # warm the cache of folders and inodes

# ---- (a) listing with a time window and a select list ----
window_from=2024-01-01
molk_list() { "$cli" run --quiet "$@" --src "$tree" --select '*.txt' --ignore '' --modified --time '2024/1/1--2099/12/31'; }
find_list() { find "$tree" -type f -newermt "$window_from" -name '*.txt'; }
fd_list() { fdfind --unrestricted --type f --glob --changed-after "$window_from" '*.txt' "$tree"; }
# One record a line, in tsv: the records are the files found.
found_molk=$("$cli" run --format tsv --src "$tree" --select '*.txt' --ignore '' --modified --time '2024/1/1--2099/12/31' 2>/dev/null | wc -l)
found_find=$(find_list | wc -l)
found_fd=$(fd_list | wc -l)
if [ "$found_molk" != "$found_find" ] || [ "$found_fd" != "$found_find" ]; then
  echo "run-vs-peers: (a) MOLK found $found_molk files, find $found_find, fd $found_fd: not the same work" >&2
  exit 1
fi
t_find_a=$(best_of find_list)
t_fd_a=$(best_of fd_list)

# ---- (b) first copy into an empty destination; (c) a second run with nothing changed ----
first_copy() {  # prints the time of a first copy by MOLK with the given options
  rm -rf "$work/molk-dst"
  sync
  timed "$cli" run --quiet "$@" --src "$tree" --dst "$work/molk-dst"
  local copied
  copied=$(find "$work/molk-dst" -type f | wc -l)
  if [ "$copied" != "$files" ]; then
    echo "run-vs-peers: (b) MOLK copied $copied of $files files" >&2
    exit 1
  fi
}
rm -rf "$work/cp-dst"
sync
t_cp_b=$(timed cp -a "$tree" "$work/cp-dst")
t_cp_sync_b=$(awk -v c="$t_cp_b" -v s="$(timed sync -f "$work/cp-dst")" 'BEGIN { printf "%.3f", c + s }')
sync
t_rsync_c=$(best_of rsync -a "$tree/" "$work/cp-dst/")

row() {  # case, MOLK s, peer s, target
  printf '%-62s %8s %8s %6s %7s\n' "$1" "$2" "$3" "$(ratio "$2" "$3")" "$4"
}
echo "run-vs-peers: $(nproc) cores; load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-62s %8s %8s %6s %7s\n' "case" "MOLK s" "peer s" "ratio" "target"
t=$(best_of molk_list)
row "(a) list, time window + select vs find -newermt -name" "$t" "$t_find_a" "<= 0.35"
row "(a) list, time window + select vs fdfind --changed-after" "$t" "$t_fd_a" "<= 0.60"
t_b=$(first_copy)
row "(b) first copy vs cp -a + sync (MOLK syncs at its end)" "$t_b" "$t_cp_sync_b" "<= 0.60"
row "(b) first copy vs cp -a without sync" "$t_b" "$t_cp_b" ""
t=$(best_of "$cli" run --quiet --src "$tree" --dst "$work/molk-dst")
row "(c) second run, nothing changed vs rsync -a" "$t" "$t_rsync_c" "<= 0.25"
for j in ${MOLK_BENCH_JOBS:-1 2 4 8}; do
  t=$(best_of molk_list -j "$j")
  row "  -j $j: (a) list vs find" "$t" "$t_find_a" ""
  row "  -j $j: (a) list vs fdfind" "$t" "$t_fd_a" ""
  t=$(first_copy -j "$j")
  row "  -j $j: (b) first copy vs cp -a + sync" "$t" "$t_cp_sync_b" ""
  t=$(best_of "$cli" run --quiet -j "$j" --src "$tree" --dst "$work/molk-dst")
  row "  -j $j: (c) second run vs rsync -a" "$t" "$t_rsync_c" ""
done

# ---- (d) one large file ----
if [ "${MOLK_BENCH_BIG:-1}" != 0 ]; then
  rm -rf "$work/big" "$work/big-molk" "$work/big-cp"
  mkdir -p "$work/big"
  head -c $((1 << 30)) /dev/urandom >"$work/big/one.bin"
  sync
  cat "$work/big/one.bin" >/dev/null  # in the page cache, as the tree is
  t=$(timed "$cli" run --quiet --src "$work/big" --dst "$work/big-molk")
  sync
  mkdir -p "$work/big-cp"
  t_cp=$(timed cp "$work/big/one.bin" "$work/big-cp/one.bin")
  t_cp=$(awk -v c="$t_cp" -v s="$(timed sync -f "$work/big-cp")" 'BEGIN { printf "%.3f", c + s }')
  cmp -s "$work/big/one.bin" "$work/big-molk/one.bin" || { echo "run-vs-peers: (d) the copy differs" >&2; exit 1; }
  row "(d) one 1 GiB file vs cp + sync" "$t" "$t_cp" "<= 1.05"
  rm -rf "$work/big" "$work/big-molk" "$work/big-cp"
fi
echo "run-vs-peers: load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
