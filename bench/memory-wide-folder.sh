#!/usr/bin/env bash
# Peak memory of a run over one very wide folder (1,000,000 files in a single folder, made once per
# machine), with the walk alone (-j 1) and with the listing pool (-j 4), against `find -printf` on
# the same folder. The pool lists folders ahead of the walk; a folder this wide must not be held
# whole ahead of it, so -j 4 should cost about what -j 1 costs (target: at most 1.25 times, and a
# few MB more at most).
#
# The files are hard links to one small file: a file system allows some 65,000 links to one file,
# so the folder holds links to 20 files. A stamp marks a complete folder.
#
# Usage: bench/memory-wide-folder.sh
#   MOLK_WIDE_FILES   files in the folder (default 1000000)
#   MOLK_WIDE_TREE    where the folder goes (default ${XDG_CACHE_HOME:-$HOME/.cache}/molk/wide-N)
#   MOLK_CLI          the molk-cli to measure (default build/release/bin/molk-cli)
#   MOLK_BENCH_REPEAT runs of each command line, the highest peak counts (default 3)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cli=${MOLK_CLI:-$here/build/release/bin/molk-cli}
files=${MOLK_WIDE_FILES:-1000000}
repeat=${MOLK_BENCH_REPEAT:-3}
tree=${MOLK_WIDE_TREE:-${XDG_CACHE_HOME:-$HOME/.cache}/molk/wide-$files}
gnutime=/usr/bin/time
[ -x "$gnutime" ] || { echo "memory-wide-folder: GNU time (/usr/bin/time) is needed" >&2; exit 2; }
[ -x "$cli" ] || { echo "memory-wide-folder: build molk-cli first ($cli)" >&2; exit 2; }

if [ ! -f "$tree/complete" ] || [ "$(cat "$tree/complete")" != "$files" ]; then
  echo "memory-wide-folder: making $files files in $tree/folder (once)" >&2
  rm -rf "$tree"
  mkdir -p "$tree/pool" "$tree/folder"
  for ((k = 0; k < 20; k++)); do printf 'file %d\n' "$k" >"$tree/pool/f$k.txt"; done
  python3 - "$tree" "$files" <<'EOF'
import os, sys
tree, files = sys.argv[1], int(sys.argv[2])
for i in range(files):
    os.link(f"{tree}/pool/f{i % 20}.txt", f"{tree}/folder/file-{i:07d}-wide.txt")
EOF
  echo "$files" >"$tree/complete"
fi
folder=$tree/folder
find "$folder" >/dev/null  # warm the cache

# The highest peak resident set (KB) of $repeat runs of a command line.
peak() {
  local k m kb=0
  for ((k = 0; k < repeat; k++)); do
    m=$("$gnutime" -f 'PEAK %M' "$@" 2>&1 >/dev/null | sed -n 's/^PEAK //p' | tail -1)
    if ((m > kb)); then kb=$m; fi
  done
  echo "$kb"
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

f_kb=$(peak find "$folder" -type f -printf '%f\t%h\t%s\t%T@\n')
one_kb=$(peak "$cli" run --quiet -j 1 --src "$folder" --time "すべての日時")
four_kb=$(peak "$cli" run --quiet -j 4 --src "$folder" --time "すべての日時")

printf '\n%-30s %9s %10s %10s\n' "case ($files files, one folder)" "peak MB" "peak/find" "peak/-j 1"
printf '%-30s %9s %10s %10s\n' "find -type f -printf" "$(mb "$f_kb")" "1.00" ""
printf '%-30s %9s %10s %10s\n' "molk-cli run --quiet -j 1" "$(mb "$one_kb")" "$(ratio "$one_kb" "$f_kb")" "1.00"
printf '%-30s %9s %10s %10s\n' "molk-cli run --quiet -j 4" "$(mb "$four_kb")" "$(ratio "$four_kb" "$f_kb")" \
  "$(ratio "$four_kb" "$one_kb")"
