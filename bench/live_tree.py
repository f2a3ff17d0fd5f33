#!/usr/bin/env python3
"""A tree that changes while ZWIL runs: how many runs end with their result.

usage: bench/live_tree.py [ZWIL_BIN ...]

The tree holds 3,300 photos (files of 20 to 200 KB), 300 of them copied
into a second folder, beside a cache folder where files appear, vanish and
grow many times a millisecond, as in ~/.cache under a running browser. Each
program given (default: build/bench/zwil) is run 20 times with its default
readers while the cache changes; a run counts as finished when it ends with
exit code 0 and REPORT.TXT lists all 300 copies of the photos. The cache
runs of one size are small, so a run is mostly the photos.

environment: BENCH_DIR (default /tmp/zwil-bench), RUNS (default 20).
"""

import os
import random
import shutil
import subprocess
import sys
import threading
import time

BENCH_DIR = os.environ.get("BENCH_DIR", "/tmp/zwil-bench")
RUNS = int(os.environ.get("RUNS", "20"))
PHOTOS, COPIES, CACHE_FILES = 3300, 300, 400


def make_tree(top):
    rnd = random.Random(25)
    photos = os.path.join(top, "Bilder")
    copies = os.path.join(top, "Sicherung")
    os.makedirs(photos)
    os.makedirs(copies)
    os.makedirs(os.path.join(top, "cache"))
    for i in range(PHOTOS):
        data = rnd.randbytes(rnd.randint(20000, 200000))
        with open(os.path.join(photos, "img%04d.jpg" % i), "wb") as f:
            f.write(data)
        if i < COPIES:
            with open(os.path.join(copies, "img%04d.jpg" % i), "wb") as f:
                f.write(data)


def churn(cache, stop):
    """Files appear, vanish and grow without a pause; many share a
    size, so that the comparison meets them."""
    rnd = random.Random(7)
    while not stop.is_set():
        name = os.path.join(cache, "c%d" % rnd.randrange(CACHE_FILES))
        what = rnd.random()
        try:
            if what < 0.4:
                with open(name, "wb") as f:
                    f.write(b"\0" * rnd.choice((4096, 8192, 16384)))
            elif what < 0.7:
                os.unlink(name)
            else:
                with open(name, "ab") as f:
                    f.write(b"x" * 512)
        except OSError:
            pass
        time.sleep(0.0002)


def finished(work, result):
    if result.returncode != 0:
        return False
    try:
        with open(os.path.join(work, "REPORT.TXT"), "rb") as f:
            report = f.read().decode("cp850")
    except OSError:
        return False
    return sum(1 for line in report.splitlines() if "/Sicherung/img" in line) == COPIES


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    programs = sys.argv[1:] or [os.path.join(here, "..", "build", "bench", "zwil")]
    top = os.path.join(BENCH_DIR, "live")
    shutil.rmtree(top, ignore_errors=True)
    make_tree(top)
    work = os.path.join(BENCH_DIR, "live-work")
    os.makedirs(work, exist_ok=True)
    stop = threading.Event()
    churner = threading.Thread(target=churn, args=(os.path.join(top, "cache"), stop))
    churner.start()
    try:
        for program in programs:
            done, walls = 0, []
            for _ in range(RUNS):
                start = time.monotonic()
                result = subprocess.run([program, top], cwd=work, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                walls.append(time.monotonic() - start)
                done += finished(work, result)
            walls.sort()
            print("%-40s finished %2d of %d runs, median wall %.2f s"
                  % (program, done, RUNS, walls[len(walls) // 2]))
    finally:
        stop.set()
        churner.join()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
