#!/usr/bin/env bash
# Runs every test: installs what is missing (Debian), builds the Windows, the
# Linux and the sanitizer program with warnings as errors, runs the unit,
# end-to-end, pseudo-terminal and Wine tests, the sanitizer builds' tests
# (through the presets of CMakePresets.json) and the package test
# (scripts/test_packages.sh), these four side by side once the builds are
# done.
#
# The work is a list of suites (the block at the end). Every suite runs, also
# after another has failed; each ends with one line saying how it went, its
# output is kept in build/test-logs/ and shown when it fails, and the script
# exits with 1 when any suite failed. JOBS caps the parallel build jobs and
# tests (default: the number of processors).
set -uo pipefail
cd "$(dirname "$0")/.."

install_missing() {
    local need=()
    command -v cmake >/dev/null || need+=(cmake)
    command -v g++ >/dev/null || need+=(g++)
    command -v clang++ >/dev/null || need+=(clang)
    command -v python3 >/dev/null || need+=(python3)
    [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
    command -v i686-w64-mingw32-g++ >/dev/null || need+=(g++-mingw-w64-i686)
    command -v lintian >/dev/null || need+=(lintian)
    # REPORT.JSON's tests parse it with jq as well as with Python.
    command -v jq >/dev/null || need+=(jq)
    # The file-system images of the shared-block tests (tests/images.py).
    command -v mkfs.btrfs >/dev/null || need+=(btrfs-progs)
    command -v mkfs.xfs >/dev/null || need+=(xfsprogs)
    command -v losetup >/dev/null || need+=(mount)
    # The act's tests count its system calls: a second CLONE_DUP.SH submits
    # nothing, and a protected name is never named in a call.
    command -v strace >/dev/null || need+=(strace)
    # A mirror of a directory (FUSE), whose views the act must never delete.
    command -v bindfs >/dev/null || need+=(bindfs)
    # The plans' launcher is run under each of these shells.
    command -v dash >/dev/null || need+=(dash)
    command -v busybox >/dev/null || need+=(busybox)
    if ! command -v wine >/dev/null || ! dpkg -s wine32:i386 >/dev/null 2>&1; then
        need+=(wine wine32:i386)
    fi
    [ ${#need[@]} -gt 0 ] || return 0
    echo "Installing: ${need[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if printf '%s\n' "${need[@]}" | grep -q ':i386'; then
        $sudo dpkg --add-architecture i386 || return 1
    fi
    $sudo apt-get update -qq || return 1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}" >/dev/null
}

jobs=${JOBS:-$(nproc)}
logs=build/test-logs
failed=()
summary=()

# The tests ctest ran, from its closing line in a suite's log
# ("100% tests passed, 0 tests failed out of 88"), added up for the last line.
tests_passed=0
tests_failed=0
count_tests() {
    local line
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1) || return 0
    local failed_here=${line#*passed, } total=${line##* }
    failed_here=${failed_here%% *}
    tests_failed=$((tests_failed + failed_here))
    tests_passed=$((tests_passed + total - failed_here))
}

log_of() { echo "$logs/$(tr ' /' '__' <<<"$1").log"; }

# record NAME STATUS SECONDS: the suite's line, its tests counted; a failed
# suite's log is shown.
record() {
    local name=$1 status=$2 seconds=$3 log
    log=$(log_of "$name")
    count_tests "$log"
    if [ "$status" -eq 0 ]; then
        summary+=("ok      $name ($seconds s)")
    else
        tail -n 200 "$log"
        summary+=("FAILED  $name ($seconds s): $log")
        failed+=("$name")
    fi
    echo "${summary[-1]}"
}

# suite NAME COMMAND...: runs the command, its output into the log of NAME.
suite() {
    local name=$1 started=$SECONDS status=0
    shift
    "$@" >"$(log_of "$name")" 2>&1 || status=$?
    record "$name" $status $((SECONDS - started))
}

# beside NAME COMMAND...: as suite, but in the background, side by side with
# the suites after it, until await_suites collects it (in the order begun).
besides=()
beside_pids=()
beside() {
    local name=$1 log
    shift
    log=$(log_of "$name")
    rm -f "$log.status"
    (
        started=$(date +%s) status=0
        "$@" >"$log" 2>&1 || status=$?
        echo "$status $(($(date +%s) - started))" >"$log.status"
    ) &
    beside_pids+=($!)
    besides+=("$name")
}

await_suites() {
    wait "${beside_pids[@]}"
    local name status seconds
    for name in "${besides[@]}"; do
        read -r status seconds <"$(log_of "$name").status" || { status=1 seconds=0; }
        record "$name" "$status" "$seconds"
    done
    besides=() beside_pids=()
}

# build PRESET [CMAKE OPTIONS...]: configures and builds one preset.
build() {
    local preset=$1
    shift
    cmake --preset "$preset" -DZWIL_WERROR=ON "$@" && cmake --build --preset "$preset" -j "$jobs"
}

# One wine server stays up for all the tests: a server that quits between two
# runs races with the next run's start ("wine client error ... Connection
# reset by peer"). wineboot then makes the prefix (on first use this takes a
# while, which no test's time limit should have to cover) and starts Wine's
# background services with no pipe of a test's open: a service that inherited
# a test's output pipe would keep it open after the program has ended. The
# Wine modules run side by side in this one prefix; each test has folders of
# its own.
start_wine() {
    export WINEPREFIX="$PWD/build/linux/wineprefix" WINEDEBUG=-all
    wineserver -k >/dev/null 2>&1 || true
    # The server runs in the prefix's folder: on a fresh clone that folder
    # does not exist yet, and without it the server does not start.
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1 || echo "test.sh: the wine server did not start" >&2
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    wineboot -i </dev/null >/dev/null 2>&1 || true
}

mkdir -p "$logs"
install_missing || { echo "test.sh: the packages the tests need could not be installed" >&2; exit 1; }
start_wine

# The suites, in order. A new suite is one more line here: a name and its
# command, such as `suite "tsan build" build tsan` for a preset's build and
# `beside "tsan tests" ctest --preset tsan -j "$side_jobs"` for tests that
# run beside the others.
suite "Windows build"      build windows
suite "Linux build"        build linux -DZWIL_WINDOWS_EXE="$PWD/build/windows/zwil.exe"
suite "sanitizer build"    build sanitize
# The thread-sanitizer build: the reader pool's tests and one against eight
# readers end to end; a data race fails them.
suite "tsan build"         build tsan
# Clang checks what each lock guards (the annotations of reader/thread_safety.h).
suite "thread-safety build" build thread-safety
# The test suites run side by side: the Linux and Wine tests wait on Wine
# and on terminals much of their time, and the sanitizer builds' tests are
# each held up by a few long tests. The package test builds a plain
# configure of its own meanwhile.
side_jobs=$(( jobs > 3 ? jobs / 3 : 1 ))
beside "sanitizer tests"   ctest --preset sanitize -j "$side_jobs"
beside "tsan tests"        ctest --preset tsan -j "$side_jobs"
beside "package test"      env JOBS="$side_jobs" bash scripts/test_packages.sh
suite "Linux and Wine tests" ctest --preset linux -j "$jobs"
await_suites

# Each suite's line stood when it ended; the end says how it all went.
echo
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    echo "tests: $tests_passed passed, $tests_failed failed"
    exit 1
fi
echo "All ${#summary[@]} suites passed."
echo "tests: $tests_passed passed, $tests_failed failed"
