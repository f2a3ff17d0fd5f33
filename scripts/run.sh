#!/usr/bin/env bash
# Builds ZWIL for Linux (installing cmake and g++ when missing) and runs it on
# the directories given; the result files land in the current directory, and
# a last line on standard error says where they are and how to read them.
# What it does meanwhile (installing, building) it says on standard error
# too, so standard output is ZWIL's alone.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
say() { echo "run.sh: $*" >&2; }

if [ ${#need[@]} -gt 0 ]; then
    say "installing ${need[*]} (apt-get) ..."
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
if [ -x "$repo/build/run/zwil" ]; then
    say "bringing ZWIL in $repo/build/run up to date ..."
else
    say "building ZWIL in $repo/build/run (the first time takes about half a minute) ..."
fi
# The build's output is shown only when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$repo" -B "$repo/build/run" -DCMAKE_BUILD_TYPE=Release &&
       cmake --build "$repo/build/run" -j "$(nproc)"; } >"$log" 2>&1; then
    cat "$log" >&2
    say "the build failed"
    exit 1
fi
say "starting $repo/build/run/zwil $*"
status=0
"$repo/build/run/zwil" "$@" || status=$?
if [ "$status" -eq 0 ] && [ "$#" -gt 0 ] && [ -f REPORT.TXT ]; then
    echo "Results in $PWD: read them with 'iconv -f CP850 -t UTF-8 REPORT.TXT | less'" >&2
fi
exit "$status"
