#!/usr/bin/env bash
# Runs every test: installs what is missing (Debian), builds the Linux, the
# sanitizer and the Windows program with warnings as errors, then runs the
# unit, end-to-end, pseudo-terminal and Wine tests, and the sanitizer build's
# unit and end-to-end tests, through the presets of CMakePresets.json; last
# the package test (scripts/test_packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686)
if ! command -v wine >/dev/null || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
    need+=(wine wine32:i386)
fi
if [ ${#need[@]} -gt 0 ]; then
    echo "Installing: ${need[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    if printf '%s\n' "${need[@]}" | grep -q ':i386'; then
        $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}" >/dev/null
fi

jobs=$(nproc)
cmake --preset windows -DZWIL_WERROR=ON >/dev/null
cmake --build --preset windows -j "$jobs"
cmake --preset linux -DZWIL_WERROR=ON -DZWIL_WINDOWS_EXE="$PWD/build/windows/zwil.exe" >/dev/null
cmake --build --preset linux -j "$jobs"
cmake --preset sanitize -DZWIL_WERROR=ON >/dev/null
cmake --build --preset sanitize -j "$jobs"
# One wine server stays up for all the tests: a server that quits between two
# runs races with the next run's start ("wine client error ... Connection
# reset by peer"). wineboot then makes the prefix (on first use this takes a
# while, which no test's time limit should have to cover) and starts Wine's
# background services with no pipe of a test's open: a service that inherited
# a test's output pipe would keep it open after the program has ended.
export WINEPREFIX="$PWD/build/linux/wineprefix" WINEDEBUG=-all
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
wineboot -i </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
ctest --preset linux -j "$jobs"
ctest --preset sanitize -j "$jobs"
# The thread-sanitizer build: the reader pool's tests and one against eight
# readers end to end; a data race fails them.
cmake --preset tsan -DZWIL_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
bash scripts/test_packages.sh
