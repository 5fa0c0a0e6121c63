#!/usr/bin/env bash
# Makes the large tree of the memory benchmark once per machine and prints its path:
# 2,000,000 files in 200,000 folders (100 top folders, 1,999 folders below each, about ten files
# in every lower folder), names of 6 to 45 bytes, ASCII and Japanese (UTF-8), various extensions.
#
# The files cost next to no disk: each is a hard link to one of 128 small files of different sizes
# and times (a file system allows some 65,000 links to one file; here each has about 15,600), so
# the tree is 200,000 folders of a few KB each plus the 128 files (kept beside the tree, in
# pool/). A stamp file marks a complete tree; an incomplete one (an interrupted run) is removed
# and made again.
#
# Usage: bench/make-big-tree.sh            prints the tree's path (CACHE/tree), making it first
#   MOLK_BIG_TREE     where the tree goes (default ${XDG_CACHE_HOME:-$HOME/.cache}/molk/bench-tree-2m)
#   MOLK_BIG_FILES    number of files (default 2000000; a different number makes a different tree)
set -euo pipefail

files=${MOLK_BIG_FILES:-2000000}
if [ -n "${MOLK_BIG_TREE:-}" ]; then
  tree=$MOLK_BIG_TREE
elif [ "$files" = 2000000 ]; then
  tree=${XDG_CACHE_HOME:-$HOME/.cache}/molk/bench-tree-2m
else
  tree=${XDG_CACHE_HOME:-$HOME/.cache}/molk/bench-tree-$files
fi
stamp=$tree/complete

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$files" ]; then
  echo "$tree/tree"
  exit 0
fi
command -v python3 >/dev/null || { echo "make-big-tree: python3 is needed" >&2; exit 2; }
if [ -e "$tree" ]; then
  echo "make-big-tree: removing the incomplete tree $tree" >&2
  rm -rf "$tree"
fi
mkdir -p "$tree"
echo "make-big-tree: making $files files in $tree (a few minutes)" >&2
start=$(date +%s)
python3 - "$tree" "$files" <<'EOF'
import os, sys

base, files = sys.argv[1], int(sys.argv[2])
tree = os.path.join(base, "tree")
os.mkdir(tree)
tops, per_top = 100, 1999
leaves = tops * per_top                      # 199,900 lower folders + 100 top folders
if files < leaves * 2:                       # a small tree for trying the script out
    per_top = max(1, files // (tops * 10))
    leaves = tops * per_top

# The 128 files every listed name links to: sizes from 0 to about 1 MB, times over 20 years.
pool = os.path.join(base, "pool")
os.mkdir(pool)
targets = []
for k in range(128):
    path = os.path.join(pool, "p%03d" % k)
    with open(path, "wb") as f:
        f.write(b"x" * ((k * k * 61) % 1048576 if k % 8 else k))
    t = 1262304000 + k * 4_937_000           # 2010 onwards
    os.utime(path, (t, t))
    targets.append(path)

stems = ["report", "IMG_", "data-", "Backup ", "notes", "a", "final_version_of_the_draft_",
         "写真", "報告書_", "メモ", "議事録 ", "x"]
exts = [".txt", ".jpg", ".png", ".cpp", ".h", ".pdf", ".docx", "", ".tar.gz", ".JPG", ".ログ"]
link = os.link
join = os.path.join
for t in range(tops):
    top = join(tree, "t%03d" % t)
    os.mkdir(top)
    for s in range(per_top):
        os.mkdir(join(top, "f%04d" % s))
n = 0
leaf = 0
while n < files:
    t, s = divmod(leaf % leaves, per_top)
    folder = join(tree, "t%03d" % t, "f%04d" % s)
    count = files // leaves + (1 if leaf < files % leaves else 0) if files >= leaves else 1
    for j in range(count):
        stem = stems[(n * 7) % len(stems)]
        name = "%s%d%s" % (stem, n, exts[(n * 5) % len(exts)])
        link(targets[n % 128], join(folder, name))
        n += 1
        if n == files:
            break
    leaf += 1
EOF
echo "$files" >"$stamp"
echo "make-big-tree: made in $(($(date +%s) - start)) s" >&2
echo "$tree/tree"
