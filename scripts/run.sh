#!/usr/bin/env bash
# Builds ZWIL for Linux (installing cmake and g++ when missing) and runs it on
# the directories given; the result files land in the current directory.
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
cmake -S "$repo" -B "$repo/build/run" -DCMAKE_BUILD_TYPE=Release -DZWIL_TESTS=OFF >/dev/null
cmake --build "$repo/build/run" -j "$(nproc)" >/dev/null
exec "$repo/build/run/zwil" "$@"
