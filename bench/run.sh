#!/usr/bin/env bash
# Benchmark ZWIL against general-purpose duplicate finders.
#
# usage: bench/run.sh [--floor] [--cold] [TREE...]
#        TREE: home many large samesize usr million distinct equal empty onesize
#              zeros zeros2k (default: home many large samesize usr)
#
#   --floor   time only the floor program on the trees, no duplicate finder:
#             "floor" opens every file, reads its first 30000 bytes and
#             closes it on one thread, "floor-16" on 16, and
#             "floor-whole-16" reads every byte of every file on 16.
#   --cold    a cold page cache: the caches are dropped (sync; echo 3 >
#             /proc/sys/vm/drop_caches) before every run of every tool. Only
#             as root; where that is not possible the script says so and
#             measures with a warm cache.
#
# Trees: home, many, large and samesize are made by bench/gentree.py; usr is
# the machine's /usr as it is; million is 1,000,000 tiny files on a tmpfs
# (mounted under $BENCH_DIR/tmpfs as root, else a plain folder, which the
# summary says), for time and peak memory at the catalogue's limit; so are
# distinct, equal, empty and onesize (1,000,000 files all different, all of
# one content, all empty, all of one size with different contents), each
# peak beside the help screen's memory budget; each of them is made anew and
# removed after it was measured. Each table gives the wall time
# and the processor time (user + system) of every tool.
# zeros and zeros2k (8,000 and 2,000 files of i zero bytes and a 5) and
# home are also measured with /l ("zwil-l").
#
# environment:
#   BENCH_DIR  work folder for the trees and the results (default /tmp/zwil-bench)
#   RUNS       timed runs per tool and tree (default 5, after one warm-up run;
#              with --cold no warm-up run)
#   ZWIL_BIN   ZWIL binary to measure; when unset, ZWIL is built (Release) in build/bench
#   TIMEOUT    seconds one run of a tool may take (default 120); a tool whose first
#              run (the memory run) takes longer is reported as timed out and not timed
#
# ZWIL is measured twice: "zwil" with its default readers and "zwil-1" with
# one (ZWIL_THREADS=1, no reader threads). The generated trees are made once
# under $BENCH_DIR/trees and reused. Each tool runs on its own in turn, never
# two at once. Without --cold the page cache is warmed before the timings.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
WORK=${BENCH_DIR:-/tmp/zwil-bench}
RUNS=${RUNS:-5}
TIMEOUT=${TIMEOUT:-120}
ALL_TREES=(home many large samesize usr)

FLOOR_ONLY=0
COLD=0
TREES=()
for arg in "$@"; do
    case "$arg" in
        --floor) FLOOR_ONLY=1 ;;
        --cold) COLD=1 ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
        home|many|large|samesize|usr|million|distinct|equal|empty|onesize|zeros|zeros2k) TREES+=("$arg") ;;
        *) echo "run.sh: unknown tree or option '$arg' (trees: ${ALL_TREES[*]} million distinct equal empty onesize zeros zeros2k)" >&2; exit 2 ;;
    esac
done
[ ${#TREES[@]} -gt 0 ] || TREES=("${ALL_TREES[@]}")
case "$RUNS" in ''|*[!0-9]*|0) echo "run.sh: RUNS must be a positive number" >&2; exit 2 ;; esac
case "$TIMEOUT" in ''|*[!0-9]*|0) echo "run.sh: TIMEOUT must be a positive number of seconds" >&2; exit 2 ;; esac

log() { printf '%s\n' "$*" >&2; }

# The cold cache needs root and a writable drop_caches (not in every container).
DROP="sync; echo 3 > /proc/sys/vm/drop_caches"
CACHE="warm page cache"
if [ $COLD = 1 ]; then
    if [ "$(id -u)" != 0 ]; then
        log "run.sh: --cold needs root to drop the page cache; measuring with a warm cache instead"
        COLD=0 CACHE="warm page cache (--cold asked for, but not run as root)"
    elif ! sh -c "$DROP" 2>/dev/null; then
        log "run.sh: --cold: /proc/sys/vm/drop_caches cannot be written here; measuring with a warm cache instead"
        COLD=0 CACHE="warm page cache (--cold asked for, but the cache cannot be dropped here)"
    else
        CACHE="cold page cache (dropped before every run)"
    fi
fi

# --- tools -------------------------------------------------------------------
need_packages=()
[ -x /usr/bin/time ] || need_packages+=(time)
command -v g++ >/dev/null || need_packages+=(g++)
command -v hyperfine >/dev/null || need_packages+=(hyperfine)
if [ $FLOOR_ONLY = 0 ]; then
    for tool in jdupes fdupes rdfind rmlint duff; do
        command -v "$tool" >/dev/null || need_packages+=("$tool")
    done
    if [ -z "${ZWIL_BIN:-}" ]; then
        command -v cmake >/dev/null || need_packages+=(cmake)
    fi
fi
if [ ${#need_packages[@]} -gt 0 ]; then
    log "installing ${need_packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y --no-install-recommends "${need_packages[@]}" >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${need_packages[@]}" >/dev/null; }
fi

# --- trees -------------------------------------------------------------------
mkdir -p "$WORK/trees" "$WORK/results" "$WORK/scratch"
tree_dir() {   # tree_dir TREE: where the tree is
    case "$1" in
        usr) echo /usr ;;
        million|distinct|equal|empty|onesize) echo "$WORK/tmpfs/$1" ;;
        *) echo "$WORK/trees/$1" ;;
    esac
}
# A million small files take 4 GB of the tmpfs: a tree of a million files is
# made just before it is measured, when the trees before it are gone.
in_memory() { [[ "$1" =~ ^(million|distinct|equal|empty|onesize)$ ]]; }
make_tree() {   # make_tree TREE: makes the tree unless it is there
    local dir
    dir=$(tree_dir "$1")
    [ ! -d "$dir" ] || return 0
    log "making tree '$1' in $dir"
    rm -rf "$dir.partial"
    python3 "$HERE/gentree.py" "$dir.partial" "$1" 1
    mv "$dir.partial" "$dir"
}
MILLION_NOTE=""
for tree in "${TREES[@]}"; do
    [ "$tree" != usr ] || continue
    if in_memory "$tree"; then
        mkdir -p "$WORK/tmpfs"
        if ! mountpoint -q "$WORK/tmpfs"; then
            if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=5g,nr_inodes=2200000 zwil-bench "$WORK/tmpfs"; then
                :
            else
                MILLION_NOTE=" (no tmpfs could be mounted: a plain folder of $WORK)"
                log "run.sh: million: no tmpfs could be mounted; the tree is a plain folder"
            fi
        fi
        continue
    fi
    make_tree "$tree"
done

# --- binaries ----------------------------------------------------------------
BUILD="$ROOT/build/bench"
mkdir -p "$BUILD"
FLOOR="$BUILD/floor"
if [ ! -x "$FLOOR" ] || [ "$HERE/floor.cpp" -nt "$FLOOR" ]; then
    g++ -O2 -std=c++17 -pthread -o "$FLOOR" "$HERE/floor.cpp"
fi

ZWIL=""
if [ $FLOOR_ONLY = 0 ]; then
    if [ -n "${ZWIL_BIN:-}" ]; then
        ZWIL=$(cd "$(dirname "$ZWIL_BIN")" && pwd)/$(basename "$ZWIL_BIN")
        [ -x "$ZWIL" ] || { echo "run.sh: ZWIL_BIN '$ZWIL_BIN' is not an executable" >&2; exit 2; }
    else
        log "building ZWIL (Release) in build/bench"
        if (cd "$ROOT" && cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >"$WORK/results/build.log" 2>&1 &&
            cmake --build build/bench --target zwil -j "$(nproc)" >>"$WORK/results/build.log" 2>&1); then
            ZWIL="$BUILD/zwil"
        else
            log "ZWIL did not build (see $WORK/results/build.log): measuring the others only"
        fi
    fi
fi

# --- measurements ------------------------------------------------------------
q() { printf '%q' "$1"; }

# Results go to $WORK/results: TREE.json (hyperfine), TREE.mem.tsv, summary.txt;
# with --floor, to floor-TREE.json and so on, leaving the full run's alone.
# with --cold, to cold-TREE.json and so on.
RES="$WORK/results/"
[ $FLOOR_ONLY = 0 ] || RES="$WORK/results/floor-"
[ $COLD = 0 ] || RES="${RES}cold-"
SUMMARY="${RES}summary.txt"
WARMUP=1
[ $COLD = 0 ] || WARMUP=0
{
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), $CACHE, $RUNS runs after $WARMUP warm-up"
    for t in hyperfine jdupes fdupes rdfind rmlint duff; do
        # the first line that names a version, of --version or else of -v
        # (rmlint writes it to standard error, duff knows only -v)
        v=$("$t" --version 2>&1 </dev/null | grep -m 1 -E '[0-9]+\.[0-9]+' || true)
        [ -n "$v" ] || v=$("$t" -v 2>&1 </dev/null | grep -m 1 -E '[0-9]+\.[0-9]+' || true)
        command -v "$t" >/dev/null && printf '#   %s: %s\n' "$t" "${v:-version unknown}"
    done
} >"$SUMMARY"

for tree in "${TREES[@]}"; do
    dir=$(tree_dir "$tree")
    ! in_memory "$tree" || make_tree "$tree"
    files=$(find "$dir" -type f | wc -l)
    log ""
    [ "$tree" != million ] || echo "# million: 1,000,000 files of 0-64 bytes on a tmpfs$MILLION_NOTE; the cache mode does not apply" >>"$SUMMARY"
    [[ ! "$tree" =~ ^(distinct|equal|empty|onesize)$ ]] || echo "# $tree: 1,000,000 files on a tmpfs$MILLION_NOTE; the cache mode does not apply" >>"$SUMMARY"
    if [ $COLD = 1 ]; then
        log "== $tree: $files files; the page cache is dropped before every run"
    else
        log "== $tree: $files files; warming the page cache"
        find "$dir" -type f -print0 | xargs -0 cat >/dev/null 2>&1 || true
    fi
    before=""
    [ $COLD = 0 ] || before="$DROP; "

    names=() cmds=() memcmds=()
    add() {   # add NAME COMMAND-WORDS...: the command runs in a scratch folder of its own
        local name=$1; shift
        local scratch="$WORK/scratch/$name"
        mkdir -p "$scratch"
        local words="" word
        for word in "$@"; do words+=" $(q "$word")"; done
        local io="</dev/null >/dev/null 2>/dev/null"
        names+=("$name")
        cmds+=("cd $(q "$scratch") && exec$words $io")
        memcmds+=("${before}cd $(q "$scratch") && exec timeout $TIMEOUT /usr/bin/time -f %M -o $(q "$WORK/results/$tree.$name.rss")$words $io")
    }
    if [ $FLOOR_ONLY = 0 ]; then
        add jdupes jdupes -r -q "$dir"
        add fdupes fdupes -r -q "$dir"
        add rdfind rdfind -dryrun true "$dir"
        add rmlint rmlint -T df -o fdupes "$dir"
        add duff duff -r -a -q "$dir"
        if [ -n "$ZWIL" ]; then
            add zwil "$ZWIL" "$dir"
            add zwil-1 env ZWIL_THREADS=1 "$ZWIL" "$dir"
            # /l: the runs of one checksum hold files of every length.
            case "$tree" in home|zeros|zeros2k) add zwil-l "$ZWIL" "$dir" /l ;; esac
        fi
    fi
    # The machine's floor: heads on one thread and on 16, every byte on 16.
    add floor "$FLOOR" "$dir"
    add floor-16 "$FLOOR" -t 16 "$dir"
    add floor-whole-16 "$FLOOR" -t 16 -w "$dir"

    # Peak memory of one run of each; a tool that times out here is not timed.
    mem="$RES$tree.mem.tsv"
    : >"$mem"
    timed=()
    for i in "${!names[@]}"; do
        name=${names[$i]}
        rss="$WORK/results/$tree.$name.rss"
        rm -rf "$WORK/scratch/$name" "$rss" && mkdir -p "$WORK/scratch/$name"
        log "   peak memory: $name"
        rc=0
        sh -c "${memcmds[$i]}" || rc=$?
        kib=$(tail -n 1 "$rss" 2>/dev/null || true)
        printf '%s\t%s\t%s\n' "$name" "${kib:-?}" "$rc" >>"$mem"
        rm -f "$rss"
        if [ "$rc" = 124 ]; then
            log "   $name took over $TIMEOUT s: not timed on $tree"
        else
            timed+=("$i")
        fi
    done

    # Wall times: each tool in turn, one warm-up run (none when cold) and
    # RUNS timed runs.
    hf=(hyperfine --style basic --warmup "$WARMUP" --runs "$RUNS" -i --export-json "$RES$tree.json")
    for i in "${timed[@]}"; do
        hf+=(--prepare "rm -rf $(q "$WORK/scratch/${names[$i]}")/*; $before:")
    done
    for i in "${timed[@]}"; do
        hf+=(-n "${names[$i]}" "${cmds[$i]}")
    done
    log "   timing$(for i in "${timed[@]}"; do printf ' %s' "${names[$i]}"; done) ($WARMUP warm-up + $RUNS runs each; log in $RES$tree.hyperfine.txt)"
    if [ ${#timed[@]} -gt 0 ]; then
        "${hf[@]}" >"$RES$tree.hyperfine.txt" 2>&1
    else
        echo '{"results": []}' >"$RES$tree.json"
    fi

    TIMEOUT=$TIMEOUT python3 "$HERE/report.py" "$tree" "$files" "$RES$tree.json" "$mem" | tee -a "$SUMMARY"
    # One tree of a million files at a time on the tmpfs.
    ! in_memory "$tree" || rm -rf "$dir"
done

log ""
log "tables saved in $SUMMARY"
