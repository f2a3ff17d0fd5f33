#!/usr/bin/env python3
"""Print the table of one benchmark tree (called by bench/run.sh).

usage: report.py TREE FILES HYPERFINE_JSON MEM_TSV

HYPERFINE_JSON is hyperfine's --export-json output; MEM_TSV has one line per
tool: name, peak resident set size in KiB (GNU time's %M), exit status.
"zwil" is ZWIL with its default readers, "zwil-1" ZWIL with one
(ZWIL_THREADS=1), "zwil-l" ZWIL with /l. The floors are the least work of
any finder: "floor" opens every file, reads its head and closes it on one
thread, "floor-16" on 16, "floor-whole-16" reads every byte on 16; ZWIL's
time is set beside the parallel floor of its own kind of work.
"""
import json
import os
import sys

MB = 1024 * 1024
PEERS = ("jdupes", "fdupes", "rdfind", "rmlint", "duff")
ZWILS = ("zwil", "zwil-1", "zwil-l")
FLOORS = ("floor", "floor-16", "floor-whole-16")


def budget_bytes(files):
    """26 MB per started 100,000 files, plus 10 MB."""
    started = max(1, -(-files // 100000))
    return (26 * started + 10) * MB


def main():
    tree, files, json_path, mem_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    with open(json_path) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    mem = {}
    with open(mem_path) as f:
        for line in f:
            name, kib, rc = line.rstrip("\n").split("\t")
            mem[name] = (int(kib) * 1024 if kib.isdigit() else None, int(rc))

    timeout = os.environ.get("TIMEOUT", "?")
    names = [n for n in list(PEERS) + list(ZWILS) + list(FLOORS) if n in results or n in mem]
    peers = [n for n in names if n in PEERS and n in results]
    fastest = min(peers, key=lambda n: results[n]["median"]) if peers else None

    print()
    print("%s: %d files" % (tree, files))
    print("  %-15s %12s %10s %10s %12s %10s" % ("tool", "median (s)", "sd (s)", "cpu (s)",
                                               "peak (MB)", "exit"))
    for n in names:
        peak, rc = mem.get(n, (None, 0))
        sd = results[n].get("stddev") if n in results else None
        # hyperfine's mean user and system time of the timed runs
        cpu = results[n].get("user", 0) + results[n].get("system", 0) if n in results else None
        print(("  %-15s %12s %10s %10s %12s %10s" % (
            n,
            "%.3f" % results[n]["median"] if n in results else "> %s" % timeout,
            "%.3f" % sd if sd is not None else "",
            "%.3f" % cpu if cpu is not None else "",
            "%.1f" % (peak / MB) if peak is not None else "?",
            ("timed out" if rc == 124 else rc) if rc else "")).rstrip())
    for z in ZWILS:
        if z in results and fastest:
            t = results[z]["median"]
            line = "  %s / fastest peer (%s): %.2f" % (z, fastest, t / results[fastest]["median"])
            for floor in FLOORS:
                if floor in results and results[floor]["median"] > 0:
                    line += "; / %s: %.2f" % (floor, t / results[floor]["median"])
            print(line)
        elif z in mem and fastest:
            print("  %s / fastest peer (%s): over %s s / %.3f s" % (
                z, fastest, timeout, results[fastest]["median"]))
    if "zwil-l" in results and "zwil" in results:
        print("  zwil-l / zwil: %.2f" % (results["zwil-l"]["median"] / results["zwil"]["median"]))
    if fastest and not any(z in mem for z in ZWILS):
        print("  fastest peer: %s; zwil: to be measured" % fastest)
    if all(z in results for z in ZWILS) and results["zwil-1"].get("user") is not None:
        cpu = {z: results[z]["user"] + results[z]["system"] for z in ZWILS}
        if cpu["zwil-1"] > 0:
            print("  zwil cpu / zwil-1 cpu: %.2f" % (cpu["zwil"] / cpu["zwil-1"]))
    budget = budget_bytes(files)
    line = "  memory budget: %.0f MB" % (budget / MB)
    for z in ZWILS:
        if z in mem and mem[z][1] == 124:
            line += "; %s timed out, peak not known" % z
        elif z in mem and mem[z][0] is not None:
            peak = mem[z][0]
            line += "; %s peak %.1f MB: %s" % (z, peak / MB, "within" if peak <= budget else "OVER")
    print(line)


if __name__ == "__main__":
    main()
