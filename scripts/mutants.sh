#!/usr/bin/env bash
# Mutation test: every patch in tests/mutants/ breaks one rule of the
# program, and each must make the Linux tests fail. The sources are copied
# once into build/mutants/src (a copy, so the checkout is never changed) and
# built there; then each patch, one by one, is applied to the copy, built and
# its tests run, and taken back. A patch names in its header what it breaks
# ("Mutant:") and the ctest pattern of the tests that catch it ("Caught
# by:"); ARCHITECTURE.md lists them with the test that catches each.
#
#   bash scripts/mutants.sh            each mutant against the tests it names
#   bash scripts/mutants.sh --all      each against every Linux test (not
#                                      Wine); names the tests that failed
#   bash scripts/mutants.sh 02 14      only the mutants whose names begin so
#
# A mutant that survives, does not apply or does not build is named; the
# script then exits with 1. Mutants in tests/mutants/pending/ wait for the
# code they break and are listed, not run. Takes several minutes: it is not
# part of scripts/test.sh. JOBS caps the parallel build jobs and tests.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
all=false
chosen=()
for argument in "$@"; do
    case $argument in
        --all) all=true ;;
        *) chosen+=("$argument") ;;
    esac
done

work=build/mutants
src=$work/src
rm -rf "$src"
mkdir -p "$src"
# The tracked files as they are in the checkout, edits included.
git ls-files -z | tar --null -T - -cf - 2>/dev/null | tar -xf - -C "$src"
bin="$PWD/$work/build"
cmake -S "$src" -B "$bin" -DCMAKE_BUILD_TYPE=Release -DZWIL_TESTS=ON >"$work/configure.log" 2>&1 ||
    { echo "mutants.sh: the copy does not configure ($work/configure.log)" >&2; exit 1; }

build_copy() { cmake --build "$bin" -j "$jobs" >"$work/build.log" 2>&1; }

# run_tests PATTERN: 0 when every test passed; the failed ones into $failed.
failed=""
run_tests() {
    local log=$work/tests.log
    local selection=(-R "$1")
    if $all; then selection=(-E '^e2e_wine'); fi
    (cd "$bin" && ctest "${selection[@]}" -j "$jobs" --timeout 600) >"$log" 2>&1
    local status=$?
    failed=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (.*/\1/p' "$log" | tr '\n' ' ')
    if [ $status -eq 0 ] && grep -q "No tests were found" "$log"; then
        failed="(no test matches)"
        return 2
    fi
    return $status
}

build_copy || { echo "mutants.sh: the copy does not build ($work/build.log)" >&2; exit 1; }

header() { sed -n "s/^$2: //p" "$1" | head -n 1; }

results=()
bad=0
for patch in tests/mutants/*.patch; do
    name=$(basename "$patch" .patch)
    if [ ${#chosen[@]} -gt 0 ]; then
        wanted=false
        for c in "${chosen[@]}"; do [[ $name == "$c"* ]] && wanted=true; done
        $wanted || continue
    fi
    pattern=$(header "$patch" "Caught by")
    started=$SECONDS
    if ! patch -p1 -s -f --dry-run -d "$src" <"$patch" >/dev/null 2>&1; then
        results+=("DOES NOT APPLY  $name")
        bad=1
        echo "${results[-1]}"
        continue
    fi
    patch -p1 -s -f -d "$src" <"$patch" >/dev/null
    if ! build_copy; then
        results+=("DOES NOT BUILD  $name ($work/build.log)")
        bad=1
    elif run_tests "$pattern"; then
        results+=("SURVIVED        $name: $(header "$patch" Mutant)")
        bad=1
    elif [ "$failed" = "(no test matches)" ]; then
        results+=("NO TEST         $name: no test matches '$pattern'")
        bad=1
    else
        results+=("caught          $name ($((SECONDS - started)) s) by: $failed")
    fi
    patch -p1 -s -f -R -d "$src" <"$patch" >/dev/null ||
        { echo "mutants.sh: $name could not be taken back" >&2; exit 1; }
    echo "${results[-1]}"
done
for patch in tests/mutants/pending/*.patch; do
    [ -e "$patch" ] || continue
    echo "pending         $(basename "$patch" .patch): $(header "$patch" Mutant)"
done
# The copy is left as it was built: without a mutant.
build_copy >/dev/null 2>&1 || true
echo
[ $bad -eq 0 ] && echo "Every mutant was caught." || echo "FAILED: a mutant was not caught (see above)."
exit $bad
