#!/usr/bin/env bash
# The speed of CLONE_DUP.SH beside `jdupes -rB`, which shares the blocks of
# the duplicates it finds with the same kernel call: on a btrfs and on an
# XFS image (made with reflink) holding the benchmark's home shape. Each
# timed run works on a fresh copy of the tree (its blocks its own), made
# before the clock starts. Shown for each file system: jdupes -rB, ZWIL's
# run plus CLONE_DUP.SH (the whole task), CLONE_DUP.SH alone, the ratio of
# the whole task to jdupes, and the bytes each freed (statfs before and
# after), which must agree.
#
# usage: bench/clone.sh [btrfs] [xfs]      (as root; both by default)
#
# environment:
#   BENCH_DIR  work folder for the images (default /tmp/zwil-bench)
#   ZWIL_BIN   ZWIL binary (default build/linux/zwil)
#   SHAPE      tree shape of bench/gentree.py (default home)
#   SMALL=1    the shape's small form (a hundredth of the files)
#   RUNS       timed runs per case, the median is shown (default 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
zwil=${ZWIL_BIN:-$here/build/linux/zwil}
shape=${SHAPE:-home}
runs=${RUNS:-3}
small=()
[ "${SMALL:-}" = 1 ] && small=(--small)
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(btrfs xfs)
[ -x "$zwil" ] || { echo "no ZWIL binary at $zwil (cmake --build --preset linux)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "bench/clone.sh mounts images: run it as root" >&2; exit 1; }
export PATH="$PATH:/usr/sbin:/sbin"

# The mounts live in a namespace of this script's own: whatever ends it,
# they go with it, and their loop devices with them.
if [ -z "${ZWIL_CLONE_BENCH_NS:-}" ]; then
    ZWIL_CLONE_BENCH_NS=1 exec unshare -m --propagation private "$0" "$@"
fi

need=()
command -v jdupes > /dev/null || need+=(jdupes)
command -v mkfs.btrfs > /dev/null || need+=(btrfs-progs)
command -v mkfs.xfs > /dev/null || need+=(xfsprogs)
if [ ${#need[@]} -gt 0 ]; then
    apt-get install -y --no-install-recommends "${need[@]}" > /dev/null ||
        { apt-get update > /dev/null && apt-get install -y --no-install-recommends "${need[@]}" > /dev/null; }
fi

work=$(mktemp -d "${BENCH_DIR:-/tmp/zwil-bench}/clone-XXXXXX" 2>/dev/null ||
       { mkdir -p "${BENCH_DIR:-/tmp/zwil-bench}" && mktemp -d "${BENCH_DIR:-/tmp/zwil-bench}/clone-XXXXXX"; })
cleanup() {
    umount "$work/mnt" 2> /dev/null || umount -l "$work/mnt" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mount_image() {  # kind
    umount "$work/mnt" 2> /dev/null || true
    rm -f "$work/image"
    mkdir -p "$work/mnt"
    truncate -s 8G "$work/image"
    case $1 in
        btrfs) mkfs.btrfs -q -f "$work/image" > /dev/null ;;
        xfs) mkfs.xfs -q -f -m reflink=1 "$work/image" ;;
    esac
    mount -t "$1" -o loop "$work/image" "$work/mnt"
}

free_bytes() {
    sync -f "$work/mnt"
    [ "$(stat -f -c %T "$work/mnt")" = btrfs ] && btrfs filesystem sync "$work/mnt" > /dev/null
    stat -f -c '%f * %S' "$work/mnt" | bc
}

# A fresh copy of the tree whose blocks are its own (not timed). ZWIL's
# result files go to $work/out, off the image, so that the space they take
# is not counted against the space freed. The file systems free the blocks
# of a removed tree in the background: the copy is ready once the free
# space stands still.
fresh_copy() {
    rm -rf "$work/mnt/tree" "$work/out"
    cp -a --reflink=never "$work/mnt/master" "$work/mnt/tree"
    mkdir "$work/out"
    local last=-1 now
    for _ in $(seq 40); do
        now=$(free_bytes)
        [ "$now" = "$last" ] && break
        last=$now
        sleep 0.5
    done
}

seconds() {  # command...: the wall time of one run, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null 2>&1 < /dev/null || true
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

zwil_run() { (cd "$work/out" && "$zwil" "$work/mnt/tree"); }
clone_act() { (cd "$work/out" && sh CLONE_DUP.SH -y); }
zwil_and_clone() { zwil_run && clone_act; }

printf '%-6s %10s %12s %12s %7s %14s %14s\n' fs "jdupes -rB" "zwil+CLONE" "CLONE_DUP.SH" ratio \
    "jdupes freed" "ZWIL freed"
for kind in "${kinds[@]}"; do
    mount_image "$kind"
    python3 "$here/bench/gentree.py" "$work/mnt/master" "$shape" 1 "${small[@]}"
    jd=() whole=() act=()
    for _ in $(seq "$runs"); do
        fresh_copy
        before=$(free_bytes)
        jd+=("$(seconds jdupes -rBq "$work/mnt/tree")")
        jd_freed=$(( $(free_bytes) - before ))

        fresh_copy
        before=$(free_bytes)
        whole+=("$(seconds zwil_and_clone)")
        zwil_freed=$(( $(free_bytes) - before ))

        fresh_copy
        zwil_run > /dev/null < /dev/null || true
        act+=("$(seconds clone_act)")
    done
    j=$(printf '%s\n' "${jd[@]}" | median)
    w=$(printf '%s\n' "${whole[@]}" | median)
    a=$(printf '%s\n' "${act[@]}" | median)
    printf '%-6s %9.2fs %11.2fs %11.2fs %6.2fx %14d %14d\n' "$kind" "$j" "$w" "$a" \
        "$(echo "$w / $j" | bc -l)" "$jd_freed" "$zwil_freed"
done
