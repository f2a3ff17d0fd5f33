#!/usr/bin/env bash
# The speed of the act: DEL_DUP.SH beside `jdupes -rdN` and LINK_DUP.SH
# beside `jdupes -rL`, on the same tree, a home of 20,000 files with seven
# snapshots of it made by hard links (bench/gentree.py's `snapshots`: 90,000
# names). Each side gets a fresh copy of the tree for every run (`cp -a`,
# which keeps the hard links); ZWIL's search runs before the script is timed
# and is shown apart, jdupes is timed whole (its search and its act). The
# measure is the script's median over jdupes' median; the aim is at most 1.5.
# After each act the names left are counted, to show that both did the job.
#
# usage: bench/scripts.sh            (RUNS=3 by default)
#
# environment:
#   BENCH_DIR  work folder (default /tmp/zwil-bench); the tree is made once
#              under $BENCH_DIR/trees/snapshots, the copies under
#              $BENCH_DIR/scripts
#   ZWIL_BIN   ZWIL binary (default build/linux/zwil)
#   RUNS       timed runs per case, the median is shown (default 3)
#   SMALL      1: the small form of the tree (400 files), to try the script
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
base=${BENCH_DIR:-/tmp/zwil-bench}
work=$base/scripts
zwil=${ZWIL_BIN:-$here/build/linux/zwil}
runs=${RUNS:-3}
small=${SMALL:-0}
[ -x "$zwil" ] || { echo "no ZWIL binary at $zwil (cmake --build --preset linux)" >&2; exit 1; }
zwil=$(cd "$(dirname "$zwil")" && pwd)/$(basename "$zwil")

if ! command -v jdupes > /dev/null; then
    echo "installing jdupes" >&2
    apt-get install -y jdupes > /dev/null || { apt-get update > /dev/null && apt-get install -y jdupes > /dev/null; }
fi

pristine=$base/trees/snapshots
[ "$small" = 1 ] && pristine=$base/trees/snapshots-small
if [ ! -d "$pristine" ]; then
    echo "making the tree $pristine" >&2
    if [ "$small" = 1 ]; then
        python3 "$here/bench/gentree.py" "$pristine.part" snapshots 1 --small
    else
        python3 "$here/bench/gentree.py" "$pristine.part" snapshots 1
    fi
    mv "$pristine.part" "$pristine"
fi

fresh_tree() {  # a copy of the tree at $work/tree, written out, warm in the page cache
    rm -rf "$work/tree" "$work/out"
    mkdir -p "$work/out"
    cp -a "$pristine" "$work/tree"
    sync   # no act pays for the copy's writes
}

seconds() {  # command...: the wall time of one run, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" < /dev/null > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

names_left() { find "$work/tree" -type f | wc -l; }
files_left() { find "$work/tree" -type f -printf '%i\n' | sort -u | wc -l; }

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

in_out() { (cd "$work/out" && "$@"); }

declare -A times left
measure() {  # case command...: one timed run of the case, on a fresh tree
    local case=$1
    shift
    fresh_tree
    if [ "${case#zwil}" != "$case" ]; then
        times[search]+="$(in_out seconds "$zwil" "$work/tree") "
        times[$case]+="$(in_out seconds "$@") "
    else
        times[$case]+="$(seconds "$@") "
    fi
    left[$case]="$(names_left) names, $(files_left) files"
}

fresh_tree
echo "tree: $(names_left) names of $(files_left) files" >&2
for _ in $(seq "$runs"); do
    measure zwil-del sh DEL_DUP.SH -y
    measure jdupes-del jdupes -rdN -q "$work/tree"
    measure zwil-link sh LINK_DUP.SH -y
    measure jdupes-link jdupes -rL -q "$work/tree"
done

m() { printf '%s\n' ${times[$1]} | median; }
printf '%-22s %9s   %s\n' "act" "median" "left after it"
printf '%-22s %8.2fs\n' "zwil (the search)" "$(m search)"
printf '%-22s %8.2fs   %s\n' "sh DEL_DUP.SH -y" "$(m zwil-del)" "${left[zwil-del]}"
printf '%-22s %8.2fs   %s\n' "jdupes -rdN" "$(m jdupes-del)" "${left[jdupes-del]}"
printf '%-22s %8.2fs   %s\n' "sh LINK_DUP.SH -y" "$(m zwil-link)" "${left[zwil-link]}"
printf '%-22s %8.2fs   %s\n' "jdupes -rL" "$(m jdupes-link)" "${left[jdupes-link]}"
printf 'DEL_DUP.SH / jdupes -rdN: %.2f   LINK_DUP.SH / jdupes -rL: %.2f   (aim: at most 1.5)\n' \
    "$(echo "$(m zwil-del) / $(m jdupes-del)" | bc -l)" \
    "$(echo "$(m zwil-link) / $(m jdupes-link)" | bc -l)"
rm -rf "$work/tree" "$work/out"
