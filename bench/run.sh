#!/usr/bin/env bash
# Benchmark ZWIL against general-purpose duplicate finders.
#
# usage: bench/run.sh [--floor] [TREE...]     TREE: home many large samesize (default: all)
#
#   --floor   time only the floor program (open every file, read its first
#             30000 bytes) on the trees, no duplicate finder.
#
# environment:
#   BENCH_DIR  work folder for the trees and the results (default /tmp/zwil-bench)
#   RUNS       timed runs per tool and tree (default 5, after one warm-up run)
#   ZWIL_BIN   ZWIL binary to measure; when unset, ZWIL is built (Release) in build/bench
#   TIMEOUT    seconds one run of a tool may take (default 120); a tool whose first
#              run (the memory run) takes longer is reported as timed out and not timed
#
# The trees are made once by bench/gentree.py under $BENCH_DIR/trees and
# reused. Each tool runs on its own in turn, never two at once. The page
# cache is warmed before the timings: the figures are for a warm cache.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
WORK=${BENCH_DIR:-/tmp/zwil-bench}
RUNS=${RUNS:-5}
TIMEOUT=${TIMEOUT:-120}
ALL_TREES=(home many large samesize)

FLOOR_ONLY=0
TREES=()
for arg in "$@"; do
    case "$arg" in
        --floor) FLOOR_ONLY=1 ;;
        -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; exit 0 ;;
        home|many|large|samesize) TREES+=("$arg") ;;
        *) echo "run.sh: unknown tree or option '$arg' (trees: ${ALL_TREES[*]})" >&2; exit 2 ;;
    esac
done
[ ${#TREES[@]} -gt 0 ] || TREES=("${ALL_TREES[@]}")
case "$RUNS" in ''|*[!0-9]*|0) echo "run.sh: RUNS must be a positive number" >&2; exit 2 ;; esac
case "$TIMEOUT" in ''|*[!0-9]*|0) echo "run.sh: TIMEOUT must be a positive number of seconds" >&2; exit 2 ;; esac

log() { printf '%s\n' "$*" >&2; }

# --- tools -------------------------------------------------------------------
need_packages=()
[ -x /usr/bin/time ] || need_packages+=(time)
command -v g++ >/dev/null || need_packages+=(g++)
command -v hyperfine >/dev/null || need_packages+=(hyperfine)
if [ $FLOOR_ONLY = 0 ]; then
    for tool in jdupes fdupes rdfind; do
        command -v "$tool" >/dev/null || need_packages+=("$tool")
    done
    if [ -z "${ZWIL_BIN:-}" ]; then
        command -v cmake >/dev/null || need_packages+=(cmake)
    fi
fi
if [ ${#need_packages[@]} -gt 0 ]; then
    log "installing ${need_packages[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y "${need_packages[@]}" >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y "${need_packages[@]}" >/dev/null; }
fi

# --- trees -------------------------------------------------------------------
mkdir -p "$WORK/trees" "$WORK/results" "$WORK/scratch"
for tree in "${TREES[@]}"; do
    dir="$WORK/trees/$tree"
    if [ ! -d "$dir" ]; then
        log "making tree '$tree' in $dir (once)"
        rm -rf "$dir.partial"
        python3 "$HERE/gentree.py" "$dir.partial" "$tree" 1
        mv "$dir.partial" "$dir"
    fi
done

# --- binaries ----------------------------------------------------------------
BUILD="$ROOT/build/bench"
mkdir -p "$BUILD"
FLOOR="$BUILD/floor"
if [ ! -x "$FLOOR" ] || [ "$HERE/floor.cpp" -nt "$FLOOR" ]; then
    g++ -O2 -std=c++17 -o "$FLOOR" "$HERE/floor.cpp"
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
RES="$WORK/results/"
[ $FLOOR_ONLY = 0 ] || RES="$WORK/results/floor-"
SUMMARY="${RES}summary.txt"
{
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(awk '/MemTotal/ {printf "%.1f GiB", $2/1048576}' /proc/meminfo), warm page cache, $RUNS runs after 1 warm-up"
    for t in hyperfine jdupes fdupes rdfind; do
        command -v "$t" >/dev/null && printf '#   %s\n' "$("$t" --version 2>/dev/null | head -n 1 || "$t" -v 2>/dev/null | head -n 1)"
    done
} >"$SUMMARY"

for tree in "${TREES[@]}"; do
    dir="$WORK/trees/$tree"
    files=$(find "$dir" -type f | wc -l)
    log ""
    log "== $tree: $files files; warming the page cache"
    find "$dir" -type f -print0 | xargs -0 cat >/dev/null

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
        memcmds+=("cd $(q "$scratch") && exec timeout $TIMEOUT /usr/bin/time -f %M -o $(q "$WORK/results/$tree.$name.rss")$words $io")
    }
    if [ $FLOOR_ONLY = 0 ]; then
        add jdupes jdupes -r -q "$dir"
        add fdupes fdupes -r -q "$dir"
        add rdfind rdfind -dryrun true "$dir"
        [ -n "$ZWIL" ] && add zwil "$ZWIL" "$dir"
    fi
    add floor "$FLOOR" "$dir"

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

    # Wall times: each tool in turn, one warm-up run and RUNS timed runs.
    hf=(hyperfine --style basic --warmup 1 --runs "$RUNS" -i --export-json "$RES$tree.json")
    for i in "${timed[@]}"; do
        hf+=(--prepare "rm -rf $(q "$WORK/scratch/${names[$i]}")/*")
    done
    for i in "${timed[@]}"; do
        hf+=(-n "${names[$i]}" "${cmds[$i]}")
    done
    log "   timing$(for i in "${timed[@]}"; do printf ' %s' "${names[$i]}"; done) (1 warm-up + $RUNS runs each; log in $RES$tree.hyperfine.txt)"
    if [ ${#timed[@]} -gt 0 ]; then
        "${hf[@]}" >"$RES$tree.hyperfine.txt" 2>&1
    else
        echo '{"results": []}' >"$RES$tree.json"
    fi

    TIMEOUT=$TIMEOUT python3 "$HERE/report.py" "$tree" "$files" "$RES$tree.json" "$mem" | tee -a "$SUMMARY"
done

log ""
log "tables saved in $SUMMARY"
