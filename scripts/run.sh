#!/usr/bin/env bash
# Builds ZWIL for Linux (installing cmake and g++ when missing) and runs it on
# the directories given; the result files land in the current directory, and
# a last line on standard error says where they are and how to read them.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi
cmake -S "$repo" -B "$repo/build/run" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build/run" -j "$(nproc)" >/dev/null
status=0
"$repo/build/run/zwil" "$@" || status=$?
if [ "$status" -eq 0 ] && [ "$#" -gt 0 ] && [ -f REPORT.TXT ]; then
    echo "Results in $PWD: read them with 'iconv -f CP850 -t UTF-8 REPORT.TXT | less'" >&2
fi
exit "$status"
