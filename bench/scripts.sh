#!/usr/bin/env bash
# The speed of the delete scripts: DEL_DUP.SH on 3,000 duplicates and
# DEL_ALL.SH on their 6,000 files, beside the plain loop
#     for f in ...; do rm -f -- "$f"; done
# over the same 3,000 duplicates, each under every shell found (sh, dash,
# bash, busybox sh). The scripts check every file before they delete it
# (its directory entered once, its inode, its content by cmp); the measure
# is their time over the plain loop's for as many deletions (DEL_ALL.SH's
# over twice the loop's).
#
# usage: bench/scripts.sh            (COUNT=3000 RUNS=3 by default)
#
# environment:
#   BENCH_DIR  work folder (default /tmp/zwil-bench); the tree is made anew
#              under $BENCH_DIR/scripts for every run
#   ZWIL_BIN   ZWIL binary (default build/linux/zwil)
#   COUNT      duplicates (default 3000)
#   RUNS       timed runs per case, the median is shown (default 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
bench=${BENCH_DIR:-/tmp/zwil-bench}/scripts
zwil=${ZWIL_BIN:-$here/build/linux/zwil}
count=${COUNT:-3000}
runs=${RUNS:-3}
[ -x "$zwil" ] || { echo "no ZWIL binary at $zwil (cmake --build --preset linux)" >&2; exit 1; }

# 3,000 pairs in 30 folders of each side, of a few KB each.
make_tree() {
    rm -rf "$bench/tree" "$bench/out"
    mkdir -p "$bench/out"
    python3 - "$bench/tree" "$count" <<'PY'
import os, sys
top, count = sys.argv[1], int(sys.argv[2])
for side in ("Bilder", "Kopie"):
    for i in range(count):
        d = os.path.join(top, side, "ordner%02d" % (i % 30))
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "bild%05d.jpg" % i), "wb") as f:
            f.write(b"picture %d " % i * (200 + i % 400))
PY
    (cd "$bench/out" && "$zwil" "$bench/tree" < /dev/null > /dev/null)
}

seconds() {  # command...: the wall time of one run, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

plain_loop() {  # shell...
    "$@" -c 'for f in "$@"; do rm -f -- "$f"; done' plain "$bench"/tree/Kopie/*/*
}

shells="sh dash bash"
command -v busybox > /dev/null && shells="$shells busybox"

printf '%-10s %10s %12s %8s %12s %8s\n' shell "rm loop" DEL_DUP.SH ratio DEL_ALL.SH ratio
for shell in $shells; do
    run_shell=$shell
    [ "$shell" = busybox ] && run_shell="busybox sh"
    command -v "$shell" > /dev/null || continue
    plain=() dup=() all=()
    for _ in $(seq "$runs"); do
        make_tree
        plain+=("$(seconds plain_loop $run_shell)")
        make_tree
        dup+=("$(cd "$bench/out" && seconds $run_shell DEL_DUP.SH -y)")
        make_tree
        all+=("$(cd "$bench/out" && seconds $run_shell DEL_ALL.SH -y)")
    done
    p=$(printf '%s\n' "${plain[@]}" | median)
    d=$(printf '%s\n' "${dup[@]}" | median)
    a=$(printf '%s\n' "${all[@]}" | median)
    printf '%-10s %9.2fs %11.2fs %7.2fx %11.2fs %7.2fx\n' "$shell" "$p" "$d" \
        "$(echo "$d / $p" | bc -l)" "$a" "$(echo "$a / (2 * $p)" | bc -l)"
done
rm -rf "$bench/tree" "$bench/out"
