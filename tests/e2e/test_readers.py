"""The reading engine: a run with eight readers gives the console, the five
result files and the exit code of a run with one, byte for byte, on small
instances of the benchmark's shapes and on a tree with errors (a file that
cannot be opened, a file that shrinks while the run waits for a key, a path
too long to catalogue)."""

import importlib
import itertools
import os
import shutil
import subprocess
import sys

from harness import (NOBODY, PROMPT, RESULT_FILES, TIMEOUT, TOO_LONG, ZwilTestCase,
                     is_root, linux_only, program, reader_environment)

BENCH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")


def gentree():
    """The benchmark's tree maker, bench/gentree.py."""
    if BENCH not in sys.path:
        sys.path.insert(0, BENCH)
    return importlib.import_module("gentree")


def walk_order(top):
    """The files below top in the order a depth-first walk in readdir order
    meets them."""
    for entry in os.scandir(top):
        if entry.is_dir(follow_symlinks=False):
            yield from walk_order(entry.path)
        else:
            yield entry.path


class OneAgainstEight(ZwilTestCase):

    def outcome(self, res):
        return res.rc, res.out, self.result_files()

    def runner_for(self, kept):
        """The user to run as: as root, nobody, with every directory and
        every file for which kept(path) is false open to everyone, since
        permissions do not stop root; otherwise the tests' own."""
        if not is_root():
            return None
        for top, dirs, files in os.walk(self.root):
            os.chmod(top, 0o777)
            for f in files:
                p = os.path.join(top, f)
                if not kept(p):
                    os.chmod(p, 0o666)
        return NOBODY

    def assert_same_outcome(self, one, eight, what):
        if one == eight:
            return
        names = ["exit code", "console"] + list(RESULT_FILES)
        for name, a, b in zip(names, [one[0], one[1]] + [one[2][n] for n in RESULT_FILES],
                              [eight[0], eight[1]] + [eight[2][n] for n in RESULT_FILES]):
            if a != b:
                cut = (lambda v: v[:3000]) if isinstance(a, bytes) else (lambda v: v)
                self.fail("%s: %s differs between one and eight readers\n"
                          "one reader:\n%r\n\neight readers:\n%r\n\n%s"
                          % (what, name, cut(a), cut(b), self.context()))


class ReadersChangeNothing(OneAgainstEight):

    def test_the_benchmark_shapes(self):
        make = gentree().make
        for shape in ("home", "many", "large", "samesize"):
            with self.subTest(shape=shape):
                top = self.path(shape)
                make(top, shape, 1, small=True)
                one = self.outcome(self.run_zwil(top, threads=1))
                eight = self.outcome(self.run_zwil(top, threads=8))
                self.assertEqual(one[0], 0, self.context())
                self.assertIn(b"\r\nOK!\r\n", one[1], self.context())
                self.assert_same_outcome(one, eight, shape)

    def test_mixed_lengths(self):
        # /l: runs of one checksum that hold files of many lengths, compared
        # through prefix hashes on the readers: log files that grow (each
        # the start of the next, some past the 4 MiB stretch), copies, files
        # that differ only after their common start, the zero-prefix shape.
        top = self.mkdir("mixed")
        gentree().make(os.path.join(top, "home"), "home", 3, small=True)
        gentree().make(os.path.join(top, "zeros"), "zeros", 1, small=True)
        base = os.urandom(4_300_000)
        for i in range(24):
            n = 40_000 + i * i * 7_000 + (4_200_000 if i % 8 == 7 else 0)
            self.file("mixed/log/l%02d" % i, base[:n])
            if i % 5 == 0:
                self.file("mixed/log/copy%02d" % i, base[:n])
            if i % 4 == 1:
                self.file("mixed/log/other%02d" % i, base[:n - 1] + bytes([base[n - 1] ^ 1]) + base[n:n + 100])
        for options in (["/l"], ["/l:64"]):
            with self.subTest(options=options):
                one = self.outcome(self.run_zwil(top, *options, threads=1))
                eight = self.outcome(self.run_zwil(top, *options, threads=8))
                self.assertEqual(one[0], 0, self.context())
                self.assertIn(b"\r\nOK!\r\n", one[1], self.context())
                self.assertIn(b"l01", one[2]["REPORT.TXT"], self.context())
                self.assert_same_outcome(one, eight, " ".join(options))

    @linux_only
    def test_a_tree_with_errors(self):
        # Beside the shapes' files: one that cannot be opened (its prompt is
        # the wait during which another file shrinks), the file that shrinks,
        # which a duplicate matches before and no longer after, and a path
        # that does not fit in 255 characters.
        d = self.mkdir("d")
        gentree().make(os.path.join(d, "home"), "home", 2, small=True)
        for i in range(40):
            self.file("d/f%02d" % i, b"%d" % (i % 7) * 300)
        for n in range(10):
            locked = self.file("d/locked%d" % n, b"locked", mode=0)
            order = list(walk_order(d))
            if order[-1] != locked:
                break
            os.unlink(locked)
        shrinking = order[order.index(locked) + 1]
        original = os.urandom(3000)   # no other file has these bytes
        twin = self.file("twin", original)
        self.file("d/" + "x" * (255 - len(d)), b"too long")
        user = self.runner_for(lambda p: p == locked)
        outcomes = []
        for threads in (1, 8):
            with open(shrinking, "wb") as f:
                f.write(original)
            proc = self.start_zwil(d, twin, threads=threads, user=user)
            before = self.read_until(proc, PROMPT.encode("cp850"))
            with open(shrinking, "r+b") as f:
                f.truncate(len(original) // 2)
            proc.stdin.write(b" ")
            proc.stdin.flush()
            res = self.finish(proc, before)
            outcomes.append(self.outcome(res))
        one, eight = outcomes
        self.assertEqual(one[0], 0, self.context())
        self.assertIn(TOO_LONG.encode("cp850"), one[1], self.context())
        # The shrunk file was read after the wait: no length error, and its
        # twin is no longer its duplicate.
        self.assertNotIn(os.path.basename(twin).encode(), one[2]["DEL_ALL.BAT"],
                         self.context())
        self.assert_same_outcome(one, eight, "tree with errors")


class GrownPastABlock(OneAgainstEight):
    """Copies catalogued at a megabyte grow to twelve while the run waits for
    a key after a file it cannot open: no file of the catalogue needs more
    than one block, so the comparison's readers keep their files to
    themselves, and a read they cannot end in one block is done anew by the
    main thread. One reader and eight give the same."""

    @linux_only
    def test_copies_grown_during_a_wait(self):
        top = self.mkdir("t")
        content = os.urandom(1_000_000)
        for attempt in range(40):
            a = self.file("t/a%d" % attempt, content)
            b = self.file("t/b%d" % attempt, content)
            self.file("t/small%d" % attempt, b"small" * 100)
            self.file("t/small-copy%d" % attempt, b"small" * 100)
            locked = self.file("t/locked%d" % attempt, b"locked", mode=0)
            order = list(walk_order(top))
            if order.index(a) < order.index(locked) and order.index(b) < order.index(locked):
                break
            for p in (a, b, locked, self.path("t/small%d" % attempt), self.path("t/small-copy%d" % attempt)):
                os.unlink(p)
        else:
            self.skipTest("no walk order put both copies before the locked file")
        user = self.runner_for(lambda p: p == locked)
        more = os.urandom(11_000_000)
        outcomes = []
        for threads in (1, 8):
            for p in (a, b):
                with open(p, "wb") as f:
                    f.write(content)
            proc = self.start_zwil(top, threads=threads, user=user)
            before = self.read_until(proc, PROMPT.encode("cp850"))
            for p in (a, b):
                with open(p, "ab") as f:
                    f.write(more)
            proc.stdin.write(b" ")
            proc.stdin.flush()
            outcomes.append(self.outcome(self.finish(proc, before)))
        one, eight = outcomes
        self.assertIn(b"small-copy", one[2]["REPORT.TXT"], self.context())
        self.assert_same_outcome(one, eight, "copies grown past a block")


@linux_only
class WithoutProc(OneAgainstEight):
    """The scan's readers reach the directories of the walk through /proc.
    Without /proc they share the main thread's files; with a /proc where the
    directories cannot be opened anew, the main thread opens every file. The
    outcome is that of a run with /proc, with eight readers each time."""

    # A mount namespace of the run's own: /proc an empty tmpfs, or one that
    # holds an empty self/fd.
    PROCS = {
        "no /proc": "mount -t tmpfs none /proc",
        "an empty /proc/self/fd": "mount -t tmpfs none /proc && mkdir -p /proc/self/fd",
        # Every descriptor's name there leads to another directory: a /proc
        # that is not the kernel's is not trusted at all.
        "a /proc/self/fd that leads elsewhere":
            "mount -t tmpfs none /proc && mkdir -p /proc/self/fd && "
            "n=0; while [ $n -lt 400 ]; do ln -s /tmp /proc/self/fd/$n; n=$((n + 1)); done",
    }

    def run_in(self, setup, top):
        command = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                   setup + ' && exec "$0" "$@"', program(), top]
        return self._run_once(command, b"", TIMEOUT, None, None, reader_environment(8))

    def test_the_scan_without_proc(self):
        if not is_root() or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for a mount namespace")
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                                self.PROCS["no /proc"]], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("a mount namespace is refused here: %r" % probe.stderr)
        top = self.path("home")
        gentree().make(top, "home", 4, small=True)
        with_proc = self.outcome(self.run_zwil(top, threads=8))
        self.assertEqual(with_proc[0], 0, self.context())
        for what, setup in self.PROCS.items():
            with self.subTest(proc=what):
                self.assert_same_outcome(with_proc, self.outcome(self.run_in(setup, top)), what)


@linux_only
class LowDescriptorLimit(OneAgainstEight):
    """With a small limit of open files the default readers keep their
    directories and files within it: they catalogue what one reader does,
    and no directory is taken for unreadable."""

    def test_a_limit_of_64_files(self):
        import resource
        top = self.path("tree")
        for a in range(40):
            for b in range(3):
                folder = os.path.join(top, "d%02d" % a, "e%d" % b)
                os.makedirs(folder)
                for c in range(2):
                    with open(os.path.join(folder, "f%d" % c), "wb") as f:
                        f.write(b"content %d" % (c * 7 + b))

        def limited():
            resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))
        outcomes = []
        for threads in (1, None):
            outcomes.append(self.outcome(self._run_once(self.command([top], None), b"", TIMEOUT, None, limited,
                                                        reader_environment(threads))))
        one, default = outcomes
        self.assertEqual(one[0], 0, self.context())
        self.assertNotIn("nicht lesbar".encode("cp850"), default[1], self.context())
        self.assert_same_outcome(one, default, "a limit of 64 open files")


class ChangesDuringAWait(OneAgainstEight):
    """What the tree looks like after a wait for a key is what counts, with
    eight readers as with one: the walk ahead enters directories and reads
    files before the run stops at the prompt for a file it cannot open, and
    redoes all of that after the key."""

    def make_tree(self, top, files):
        """A file that cannot be opened (its prompt is the wait), then in the
        walk a directory "sub" with files of which one has a twin, and a file
        "later" with a twin; returns the paths of sub and later. With more
        files in sub than the walk runs ahead, the walk is still in sub at
        the prompt; with few it has left it."""
        for attempt in range(40):
            root = self.mkdir(top)
            self.file("%s/locked%d" % (top, attempt), b"locked", mode=0)
            sub = self.mkdir(top + "/sub")
            for i in range(files):
                self.file("%s/sub/s%02d" % (top, i), b"%d" % i * 500)
            later = self.file(top + "/later", b"later" * 300)
            order = [os.path.basename(p) for p in os.listdir(root)]
            locked = order.index("locked%d" % attempt)
            if locked < order.index("sub") and locked < order.index("later"):
                return root, sub, later
            shutil.rmtree(root)
        self.skipTest("no walk order put the locked file first")

    def run_with_change(self, root, change, threads):
        user = self.runner_for(lambda p: os.path.basename(p).startswith("locked"))
        proc = self.start_zwil(root, self.path("twins"), threads=threads, user=user)
        before = self.read_until(proc, PROMPT.encode("cp850"))
        change()
        proc.stdin.write(b" ")
        proc.stdin.flush()
        return self.outcome(self.finish(proc, before))

    @linux_only
    def test_changes_during_a_prompt(self):
        def remove(sub, later):
            shutil.rmtree(sub)

        def create(sub, later):
            with open(os.path.join(sub, "new"), "wb") as f:
                f.write(b"later" * 300)   # a twin of "later"
            os.utime(os.path.join(sub, "new"), (1e9, 1e9))   # the same line in both runs

        def replace(sub, later):
            with open(later + ".tmp", "wb") as f:
                f.write(b"3" * 500)       # a twin of sub/s03, no longer of twins/later
            os.utime(later + ".tmp", (1e9, 1e9))
            os.rename(later + ".tmp", later)

        cases = [("directory removed", remove, b"Verzeichnis nicht lesbar"),
                 ("file created", create, b"new"),
                 ("file replaced", replace, b"s03")]
        for (what, change, seen), files in itertools.product(cases, (20, 1500)):
            with self.subTest(change=what, files=files):
                outcomes = []
                for threads in (1, 8):
                    for old in ("twins", "t"):
                        shutil.rmtree(self.path(old), ignore_errors=True)
                    self.mkdir("twins")
                    self.file("twins/later", b"later" * 300)
                    self.file("twins/s05", b"5" * 500)
                    root, sub, later = self.make_tree("t", files)
                    outcomes.append(self.run_with_change(
                        root, lambda: change(sub, later), threads))
                one, eight = outcomes
                self.assertEqual(one[0], 0, self.context())
                # The run saw the tree as it was after the wait.
                self.assertIn(seen, one[1] + one[2]["REPORT.TXT"], self.context())
                self.assert_same_outcome(one, eight, what)
