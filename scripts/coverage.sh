#!/usr/bin/env bash
# Line coverage of the core and the platform layer: builds the coverage
# preset (gcov counters; the program writes its counts before it ends, also
# through _exit or a signal), runs its tests (unit, in-memory, end-to-end
# and terminal tests: every run of the program counts) and prints the lines
# run of each file and the totals of the core (act, app, catalog, compare,
# console, output, reader, text) and of the platform layer (platform/linux).
# gcov comes with g++ (scripts/test.sh installs it). JOBS caps the parallel build
# jobs and tests (default: the number of processors). The counts stay in
# build/coverage; build/coverage/coverage.txt keeps the figures.
#
# A test that fails here is named, and the figures are printed all the same;
# the exit code is then 1.
set -uo pipefail
cd "$(dirname "$0")/.."

command -v gcov >/dev/null || { echo "coverage.sh: gcov (of g++) is missing; scripts/test.sh installs it" >&2; exit 1; }

jobs=${JOBS:-$(nproc)}
build=build/coverage
cmake --preset coverage >"$build.log" 2>&1 && cmake --build --preset coverage -j "$jobs" >>"$build.log" 2>&1 ||
    { echo "coverage.sh: the coverage build failed ($build.log)" >&2; exit 1; }

# Counts of earlier runs would add to these. The program run as another
# user (tests/other_user.py) adds its counts to files it cannot make: a run
# of the program makes them first, writable by every user.
find "$build" -name '*.gcda' -delete
"$build/zwil" --version >/dev/null
find "$build" -name '*.gcda' -exec chmod a+rw {} +
status=0
ctest --preset coverage -j "$jobs" >"$build/tests.log" 2>&1 || status=1
grep -E "tests passed|\*\*\*Failed|\*\*\*Timeout|\(Failed\)" "$build/tests.log"

# gcov's JSON form of every object of the core and the platform layer (an
# object no run reached has no counts and shows its lines as not run); a
# line counts once, as run where any object that holds it ran it (a header's
# inline functions are in many).
python3 - "$build" >"$build/coverage.txt" <<'PY'
import collections, glob, json, os, subprocess, sys

build = os.path.abspath(sys.argv[1])
root = os.getcwd() + "/"
layers = {"core": ("act/", "app/", "catalog/", "compare/", "console/", "output/", "reader/", "text/"),
          "platform": ("platform/linux/", "platform/platform.h")}
lines = collections.defaultdict(dict)  # file -> line -> run
for target in ("zwil_core", "zwil_platform", "zwil_text", "zwil"):
    for note in glob.glob(os.path.join(build, "CMakeFiles", target + ".dir", "**", "*.gcno"), recursive=True):
        out = subprocess.run(["gcov", "--stdout", "--json-format", "-o", os.path.dirname(note), note],
                             cwd=build, capture_output=True, text=True).stdout
        for document in filter(None, out.split("\n")):
            for f in json.loads(document)["files"]:
                path = os.path.normpath(os.path.join(build, f["file"]))
                if not path.startswith(root):
                    continue
                seen = lines[path[len(root):]]
                for line in f["lines"]:
                    n = line["line_number"]
                    seen[n] = seen.get(n, False) or line["count"] > 0
totals = {}
for layer, prefixes in layers.items():
    print("== %s" % layer)
    run = every = 0
    for name in sorted(lines):
        if not name.startswith(prefixes) or not lines[name]:
            continue
        covered, count = sum(lines[name].values()), len(lines[name])
        run, every = run + covered, every + count
        print("%-42s %6d %6d %6.1f %%" % (name, count, covered, 100.0 * covered / max(count, 1)))
    totals[layer] = (run, every)
    print()
for layer, (run, every) in totals.items():
    print("%-9s %6d of %6d lines run: %5.1f %%" % (layer + ":", run, every, 100.0 * run / max(every, 1)))
run = sum(t[0] for t in totals.values())
every = sum(t[1] for t in totals.values())
print("%-9s %6d of %6d lines run: %5.1f %%" % ("both:", run, every, 100.0 * run / max(every, 1)))
PY
cat "$build/coverage.txt"
exit $status
