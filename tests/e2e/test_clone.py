"""CLONE_DUP.SH on real file systems: loop-mounted btrfs and XFS images
(made with reflink) and an ext4 image (tests/images.py). Its duplicates get
their originals' blocks: the space they took is freed (statfs before and
after), and every name keeps its content, inode, owner, mode and times. A
file changed in place after the run is refused by the kernel and kept; a
second act frees nothing and submits nothing (strace counts the requests);
on ext4 the plan says once that the file system shares no blocks and
changes nothing. Where an image cannot be had the test says why it skips."""

import hashlib
import os
import shutil
import subprocess
import sys
import unittest

from harness import NOBODY, UNDER_RUNNER, ZwilTestCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import images  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import gentree  # noqa: E402

BLOCK = 4096
HEADER = [
    "",
    "Achtung! Dieses Skript lässt Dubletten die Blöcke ihres Originals teilen!",
    "Alle Dubletten teilen die Blöcke ihres Originals; jede bleibt eine eigene Datei.",
    "Namen, Besitzer, Rechte und Zeiten bleiben; nur die Daten liegen danach in den",
    "Blöcken des Originals (btrfs, XFS mit reflink). Der Kern vergleicht die Bytes",
    "selbst und teilt nur Gleiches; was sich seit dem Lauf geändert hat, bleibt.",
    "Wer danach in eine der Dateien schreibt, trennt sie wieder.",
    "",
    "Abbruch mit CTRL-C, die Eingabetaste startet den Vorgang!",
    "",
]
CHANGED = "übersprungen (verändert): "
NO_SHARING = "übersprungen (Dateisystem teilt keine Blöcke): "
OTHER_FS = "übersprungen (anderes Dateisystem): "
OTHER_OWNER = "übersprungen (anderer Besitzer): "


def counts(files, names, shared, already=(0, 0), kept=(0, 0), small=None):
    lines = ["", "Geteilte Dateien: %d (%d Namen)" % (files, names),
             "Geteilte Bytes: %d" % shared,
             "Bereits geteilt: %d (%d Namen)" % already]
    if small:
        lines.append("Ohne eigene Blöcke (zu klein zum Teilen): %d (%d Namen)" % small)
    return lines + ["Übersprungene Dateien: %d (%d Namen)" % kept]


def round_up(n):
    return (n + BLOCK - 1) // BLOCK * BLOCK


def snapshot(top):
    """What must stay of every name: its inode, owner, group, mode, size,
    write and change times, and its content."""
    seen = {}
    for folder, _, files in os.walk(top):
        for name in files:
            p = os.path.join(folder, name)
            s = os.lstat(p)
            with open(p, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            seen[p] = (s.st_ino, s.st_uid, s.st_gid, s.st_mode, s.st_size,
                       s.st_mtime_ns, s.st_ctime_ns, digest)
    return seen


def duplicates(top):
    """The duplicate files of a tree (every file of a content but one, each
    file once whatever its names), as (path, size), the empty ones left out
    as the plan leaves them."""
    by_content = {}
    for folder, _, files in os.walk(top):
        for name in sorted(files):
            p = os.path.join(folder, name)
            s = os.lstat(p)
            if s.st_size == 0:
                continue
            with open(p, "rb") as f:
                digest = hashlib.sha256(f.read()).digest()
            by_content.setdefault(digest, {}).setdefault(s.st_ino, (p, s.st_size))
    found = []
    for files in by_content.values():
        found.extend(sorted(files.values())[1:])
    return found


@unittest.skipIf(UNDER_RUNNER, "the Windows build writes no plans")
class CloneCase(ZwilTestCase):
    KIND = None

    def setUp(self):
        super().setUp()
        self.mount = images.mounted_image(self, self.KIND)
        self.tree = os.path.join(self.mount, "tree")
        os.mkdir(self.tree)

    def run_clone(self, *args, stdin=b"\n", trace=None):
        """The plan run as its launcher runs it; trace: a file for strace's
        record of the program's ioctl requests."""
        command = ["sh", "CLONE_DUP.SH"] + list(args)
        if trace:
            command = ["strace", "-f", "-e", "trace=ioctl", "-o", trace] + command
        proc = subprocess.run(command, cwd=self.work, input=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        self.script_output = proc.stdout
        return proc.returncode, proc.stdout.decode("utf-8", "surrogateescape").split("\n")[:-1]

    def context(self):
        text = super().context()
        plan = os.path.join(self.work, "CLONE_DUP.SH")
        if os.path.isfile(plan):
            with open(plan, "rb") as f:
                text += "\n\nCLONE_DUP.SH:\n" + f.read().decode("utf-8", "backslashreplace")
        if getattr(self, "script_output", None) is not None:
            text += "\n\nplan output:\n" + self.script_output.decode("utf-8", "backslashreplace")
        return text

    def assert_run(self, got, lines, rc):
        self.assertEqual(got, (rc, lines), self.context())

    def catalogue(self, *trees):
        res = self.run_zwil(*trees)
        self.assertEqual(res.rc, 0, self.context())

    def shared_bytes_and_blocks(self, dups):
        """What sharing the duplicates must give: the bytes of those with
        blocks of their own, the blocks they free, and those kept inline."""
        shared = [(p, n) for p, n in dups if not images.stored_inline(p)]
        inline = [p for p, _ in dups if images.stored_inline(p)]
        return sum(n for _, n in shared), sum(round_up(n) for _, n in shared), shared, inline


class SharingOnAFileSystem:
    """The tests every file system with shared blocks passes."""

    def make_tree(self):
        """Copies whose blocks are their own, with other modes and times
        than their originals, a duplicate of two names, a large file, a
        small one and two empty ones; and the benchmark's home shape,
        small."""
        a = os.urandom(300000)
        big = os.urandom(6 << 20)
        self.file("a/one", a, time=1_600_000_000)
        self.file("b/one", a, time=1_700_000_000, mode=0o600)
        self.file("b/two", a, time=1_650_000_000, mode=0o640)
        os.link(self.path("b/two"), self.path("b/two-again"))
        self.file("a/big", big)
        self.file("c/big", big, mode=0o444)
        self.file("a/small", b"x" * 900)
        self.file("c/small", b"x" * 900)
        self.file("a/empty")
        self.file("c/empty")
        gentree.make(os.path.join(self.tree, "home"), "home", 1, small=True)

    def test_duplicates_share_their_originals_blocks_and_stay_their_own_files(self):
        self.make_tree()
        self.catalogue(self.tree)
        dups = duplicates(self.tree)
        shared_bytes, freed_blocks, shared, inline = self.shared_bytes_and_blocks(dups)
        names = sum(os.lstat(p).st_nlink for p, _ in shared)
        before = snapshot(self.tree)
        free_before = images.free_bytes(self.mount)
        rc, out = self.run_clone()
        self.assertEqual(out[:len(HEADER)], HEADER, self.context())
        self.assertEqual(out[len(HEADER):], counts(len(shared), names, shared_bytes,
                                                   small=(len(inline), len(inline)) if inline else None),
                         self.context())
        self.assertEqual(rc, 0, self.context())
        self.assertEqual(images.free_bytes(self.mount) - free_before, freed_blocks, self.context())
        self.assertEqual(snapshot(self.tree), before, self.context())

    def test_a_second_act_frees_nothing_and_submits_nothing(self):
        self.make_tree()
        self.catalogue(self.tree)
        dups = duplicates(self.tree)
        _, _, shared, inline = self.shared_bytes_and_blocks(dups)
        names = sum(os.lstat(p).st_nlink for p, _ in shared)
        self.assertEqual(self.run_clone()[0], 0, self.context())
        before = snapshot(self.tree)
        free_before = images.free_bytes(self.mount)
        if shutil.which("strace") is None:
            self.skipTest("strace is missing: the requests cannot be counted")
        trace = os.path.join(self.root, "trace")
        rc, out = self.run_clone(trace=trace)
        self.assertEqual(out[len(HEADER):], counts(0, 0, 0, already=(len(shared), names),
                                                   small=(len(inline), len(inline)) if inline else None),
                         self.context())
        self.assertEqual(rc, 0, self.context())
        with open(trace) as f:
            requests = [line for line in f if "FIDEDUPERANGE" in line]
        self.assertEqual(requests, [], self.context())
        self.assertEqual(images.free_bytes(self.mount), free_before, self.context())
        self.assertEqual(snapshot(self.tree), before, self.context())

    def test_a_file_changed_in_place_after_the_run_is_refused_and_kept(self):
        """One byte of a duplicate changed where it lies, its write time put
        back: the inode and the size are the catalogued ones, only the
        kernel's own comparison can tell."""
        content = os.urandom(200000)
        self.file("a/orig", content)
        self.file("b/copy", content)
        self.file("b/changed", content)
        self.catalogue(self.tree)
        changed = self.path("b/changed")
        s = os.stat(changed)
        with open(changed, "r+b") as f:
            f.seek(150000)
            f.write(bytes([content[150000] ^ 1]))
        os.utime(changed, ns=(s.st_atime_ns, s.st_mtime_ns))
        with open(changed, "rb") as f:
            kept = f.read()
        free_before = images.free_bytes(self.mount)
        rc, out = self.run_clone()
        self.assertEqual(out[len(HEADER):], [CHANGED + changed] +
                         counts(1, 1, 200000, kept=(1, 1)), self.context())
        self.assertEqual(rc, 1, self.context())
        with open(changed, "rb") as f:
            self.assertEqual(f.read(), kept)
        self.assertEqual(images.free_bytes(self.mount) - free_before, round_up(200000), self.context())

    def test_the_dry_run_shares_nothing(self):
        content = os.urandom(100000)
        self.file("a/orig", content)
        self.file("b/copy", content)
        self.catalogue(self.tree)
        before = snapshot(self.tree)
        free_before = images.free_bytes(self.mount)
        rc, out = self.run_clone("-n", stdin=b"")
        self.assertEqual(out[len(HEADER) - 2:], [
            "Probelauf: nichts wird verändert, es wird nur gezeigt, was geschehen würde.", "",
            "würde geteilt: " + self.path("b/copy"), "",
            "Zu teilende Dateien: 1 (1 Namen)", "Zu teilende Bytes: 100000",
            "Bereits geteilt: 0 (0 Namen)", "Übersprungene Dateien: 0 (0 Namen)"], self.context())
        self.assertEqual(rc, 0, self.context())
        self.assertEqual(images.free_bytes(self.mount), free_before, self.context())
        self.assertEqual(snapshot(self.tree), before, self.context())

    def test_what_stands_at_a_name_since_the_run_is_never_shared(self):
        """Each duplicate's name replaced after the run: by a FIFO (never
        waited on), a link to a copy elsewhere, another file of the same
        content, nothing; and a directory swapped for a link to a copy of
        it. Only the duplicate still catalogued gets the original's
        blocks; what the others lead to keeps its own."""
        content = os.urandom(64 * 1024)
        self.file("a/orig", content)
        for name in ("fifo", "link", "other", "gone", "kept"):
            self.file("b/" + name, content)
        self.file("c/inside", content)
        self.catalogue(self.tree)
        elsewhere = os.path.join(self.mount, "elsewhere")
        os.mkdir(elsewhere)
        with open(os.path.join(elsewhere, "copy"), "wb") as f:
            f.write(content)
        os.unlink(self.path("b/fifo"))
        os.mkfifo(self.path("b/fifo"))
        os.unlink(self.path("b/link"))
        os.symlink(os.path.join(elsewhere, "copy"), self.path("b/link"))
        os.unlink(self.path("b/other"))
        self.file("b/other", content)
        os.unlink(self.path("b/gone"))
        os.rename(self.path("c"), os.path.join(self.mount, "c-moved"))
        os.symlink(os.path.join(self.mount, "c-moved"), self.path("c"))
        rc, out = self.run_clone()
        self.assertEqual(out[len(HEADER):], [
            CHANGED + self.path("b/fifo"),
            "übersprungen (nicht vorhanden): " + self.path("b/gone"),
            CHANGED + self.path("b/link"),
            CHANGED + self.path("b/other"),
            CHANGED + self.path("c/inside")] + counts(1, 1, 64 * 1024, kept=(5, 5)), self.context())
        self.assertEqual(rc, 1, self.context())
        for path in (os.path.join(elsewhere, "copy"), self.path("b/other"),
                     os.path.join(self.mount, "c-moved", "inside")):
            out = subprocess.run(["filefrag", "-v", path], capture_output=True, text=True).stdout
            self.assertNotIn("shared", out, path)

    def test_the_launcher_is_that_of_every_plan(self):
        from test_scripts import launcher
        self.file("a", b"same")
        self.file("b", b"same")
        self.catalogue(self.tree)
        with open(os.path.join(self.work, "CLONE_DUP.SH"), "rb") as f:
            text = f.read()
        expected = launcher("CLONE_DUP.SH", os.path.realpath(os.environ["ZWIL_BIN"]))
        self.assertEqual(text[:len(expected)], expected, self.context())

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0, "needs root to give a file to nobody")
    def test_a_duplicate_of_another_owner_is_kept(self):
        """Blocks shared between two users' files would tell one of them,
        through the extents of his own file, that the other holds its
        content."""
        content = os.urandom(100000)
        self.file("a/orig", content)
        theirs = self.file("b/theirs", content)
        os.chown(theirs, NOBODY, NOBODY)
        self.catalogue(self.tree)
        before = snapshot(self.tree)
        rc, out = self.run_clone()
        self.assertEqual(out[len(HEADER):], [OTHER_OWNER + theirs] + counts(0, 0, 0, kept=(1, 1)),
                         self.context())
        self.assertEqual(rc, 1, self.context())
        self.assertEqual(snapshot(self.tree), before, self.context())


class OnBtrfs(SharingOnAFileSystem, CloneCase):
    KIND = "btrfs"


class OnXfs(SharingOnAFileSystem, CloneCase):
    KIND = "xfs"


class OnExt4(CloneCase):
    KIND = "ext4"

    def test_the_file_system_is_told_once_and_nothing_changes(self):
        for name in ("one", "two"):
            content = os.urandom(50000)
            self.file("a/" + name, content)
            self.file("b/" + name, content)
            self.file("c/" + name, content)
        self.catalogue(self.tree)
        before = snapshot(self.tree)
        free_before = images.free_bytes(self.mount)
        rc, out = self.run_clone()
        told = [line for line in out if line.startswith(NO_SHARING)]
        self.assertEqual(len(told), 1, self.context())
        self.assertEqual(out[len(HEADER):], told + counts(0, 0, 0, kept=(4, 4)), self.context())
        self.assertEqual(rc, 1, self.context())
        self.assertEqual(images.free_bytes(self.mount), free_before, self.context())
        self.assertEqual(snapshot(self.tree), before, self.context())

    def test_the_dry_run_tells_it_too(self):
        content = os.urandom(50000)
        self.file("a/one", content)
        self.file("b/one", content)
        self.file("c/one", content)
        self.catalogue(self.tree)
        rc, out = self.run_clone("-n", stdin=b"")
        self.assertEqual(out[len(HEADER):], [NO_SHARING + self.path("b/one"), "",
                                             "Zu teilende Dateien: 0 (0 Namen)", "Zu teilende Bytes: 0",
                                             "Bereits geteilt: 0 (0 Namen)",
                                             "Übersprungene Dateien: 2 (2 Namen)"], self.context())
        self.assertEqual(rc, 1, self.context())


class OnXfsWithoutReflink(OnExt4):
    """XFS made without reflink answers a request of no bytes as if it
    could share: only the first real request tells."""
    KIND = "xfs-plain"


class AcrossFileSystems(CloneCase):
    KIND = "btrfs"

    def test_a_duplicate_on_another_file_system_is_kept(self):
        other = images.mounted_image(self, "xfs")
        content = os.urandom(80000)
        self.file("orig", content, time=1_500_000_000)
        copy = os.path.join(other, "copy")
        with open(copy, "wb") as f:
            f.write(content)
        self.catalogue(self.tree, other)
        rc, out = self.run_clone()
        self.assertEqual(out[len(HEADER):], [OTHER_FS + copy] + counts(0, 0, 0, kept=(1, 1)),
                         self.context())
        self.assertEqual(rc, 1, self.context())


if __name__ == "__main__":
    unittest.main()
