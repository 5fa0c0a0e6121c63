#!/usr/bin/env bash
# Peak memory of a run whose job file is as large as a job file may be (16 MiB), its ignore list
# all patterns, against the same job with a one-pattern list (the peer: the program and the job's
# text without a compiled list). Three lists, made once per machine:
#   wild    wildcard patterns of 34 bytes on average ("*name.ext", "prefix*", "*a*b", "[abc]x?.log",
#           "~*x", plain names)
#   short   the same shapes, 12 bytes on average (the most patterns a 16 MiB file can hold)
#   plain   plain names of 20 to 40 bytes
# Target: the largest job file well under 256 MB.
#
# Usage: bench/memory-job-patterns.sh
#   MOLK_CLI          the molk-cli to measure (default build/release/bin/molk-cli)
#   MOLK_JOBS_DIR     where the job files go (default ${XDG_CACHE_HOME:-$HOME/.cache}/molk/jobs-16m)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cli=${MOLK_CLI:-$here/build/release/bin/molk-cli}
dir=${MOLK_JOBS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/molk/jobs-16m}
gnutime=/usr/bin/time
[ -x "$gnutime" ] || { echo "memory-job-patterns: GNU time (/usr/bin/time) is needed" >&2; exit 2; }
[ -x "$cli" ] || { echo "memory-job-patterns: build molk-cli first ($cli)" >&2; exit 2; }

mkdir -p "$dir/src"
[ -f "$dir/src/a.txt" ] || echo a >"$dir/src/a.txt"
if [ ! -f "$dir/complete" ]; then
  python3 - "$dir" <<'EOF'
import random, sys
d = sys.argv[1]
def word(rng, a, b):
    return ''.join(rng.choice('abcdefghijklmnopqrstuvwxyz0123456789_') for _ in range(rng.randint(a, b)))
def shapes(rng, s):  # s scales the word lengths
    return [lambda: '*' + word(rng, 2*s, 6*s) + '.' + word(rng, 3, 3),
            lambda: word(rng, 4*s, 9*s) + '*',
            lambda: '*' + word(rng, 2*s, 4*s) + '*' + word(rng, 2*s, 4*s),
            lambda: '[' + word(rng, 3, 3) + ']' + word(rng, 4*s, 8*s) + '?.log',
            lambda: '~*' + word(rng, 4*s, 9*s),
            lambda: word(rng, 4*s, 8*s) + '.' + word(rng, 3, 3)]
limit = 16 * 1024 * 1024 - 200
for name, scale, plain in (('wild', 5, False), ('short', 1, False), ('plain', 0, True)):
    rng = random.Random(7)
    kinds = shapes(rng, scale)
    out, size = [], 0
    while size < limit:
        p = word(rng, 20, 40) + '.' + word(rng, 3, 3) if plain else rng.choice(kinds)()
        out.append(p)
        size += len(p) + 1
    with open(f'{d}/{name}.molk', 'w') as f:
        f.write(f'[1]\nsrc={d}/src\ndst=\nselect=*.*\nignore=' + ';'.join(out) + '\ntime=すべての日時\n')
    print(name, len(out), file=sys.stderr)
with open(f'{d}/peer.molk', 'w') as f:
    f.write(f'[1]\nsrc={d}/src\ndst=\nselect=*.*\nignore=*.bak\ntime=すべての日時\n')
EOF
  touch "$dir/complete"
fi

peak() { "$gnutime" -f 'PEAK %M' "$cli" run --quiet "$1" 2>&1 >/dev/null | sed -n 's/^PEAK //p' | tail -1; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
peer=$(peak "$dir/peer.molk")
printf '\n%-44s %9s %14s\n' "job file (16 MiB, one ignore list)" "peak MB" "beyond peer MB"
printf '%-44s %9s %14s\n' "peer: one pattern" "$(mb "$peer")" ""
for name in wild short plain; do
  kb=$(peak "$dir/$name.molk")
  printf '%-44s %9s %14s\n' "$name" "$(mb "$kb")" "$(mb $((kb - peer)))"
done
