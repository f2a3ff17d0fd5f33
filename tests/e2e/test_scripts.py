"""DEL_ALL.SH and DEL_DUP.SH, the delete scripts of the Linux build: their
form (POSIX sh, UTF-8, LF, executable), the members they list, and what
they do when they are run with sh on real trees: groups deleted as listed,
members changed since the run kept, any byte of a name taken exactly."""

import os
import pty
import shutil
import stat
import subprocess
import sys
import time
import unittest

from harness import (BATCH_HEADERS, NOBODY, SCRIPT_FILES, UNDER_RUNNER,
                     ZwilTestCase, become, is_root, open_to_all, report_line,
                     statistics)
from other_user import reachable_by_all

KEPT = "übersprungen (verändert): "
GONE = "übersprungen (nicht vorhanden): "
FUNCTIONS_END = {"DEL_ALL.SH": b"\no_da=0\n", "DEL_DUP.SH": b"\no_da=0\n",
                 "LINK_DUP.SH": b"\nverlinkt=0\n"}
TRAILER_START = b"\nexec 3<&-\nzeile_frei\necho\n"
DELETE_SCRIPTS = ("DEL_ALL.SH", "DEL_DUP.SH")
LINK_HEADER = [
    "Achtung! Dieser Batch ersetzt Dateien durch feste Links!",
    "Alle Dubletten werden durch einen festen Link auf ihr Original ersetzt; jeder Name bleibt.",
    "Danach sind die Namen einer Gruppe eine Datei: eine Änderung unter einem Namen zeigt sich",
    "unter allen, und Besitzer, Rechte und Zeiten einer Dublette weichen denen des Originals."]


def summary(done, kept, name="DEL_DUP.SH"):
    """The counts at the end: files deleted (or linked) and kept."""
    label = "Verlinkte" if name == "LINK_DUP.SH" else "Gelöschte"
    return ["", "%s Dateien     : %d" % (label, done),
            "Übersprungene Dateien : %d" % kept]


def header(name):
    """What the script shows before it asks: the batch file's texts, or
    LINK_DUP.SH's own."""
    if name == "LINK_DUP.SH":
        lines = LINK_HEADER
    else:
        batch = BATCH_HEADERS[name.replace(".SH", ".BAT")]
        lines = [batch[1][len("@echo "):], batch[2][len("@echo "):]]
    return [""] + lines + ["", "Abbruch mit CTRL-C, die Eingabetaste startet den Vorgang!", ""]


def q(path):
    """A path as the script quotes it (bytes)."""
    return b"'" + os.fsencode(path).replace(b"'", b"'\\''") + b"'"


def identified(path):
    """A path, the inode of its file and the physical path of its directory,
    as a script line names a member (its file as it is now)."""
    directory = os.path.realpath(os.path.dirname(os.fsencode(path)))
    return q(path) + b" %d " % os.lstat(path).st_ino + q(directory)


def body(groups):
    """The listing part of a script: groups of (command, path or None)."""
    out = b""
    for group in groups:
        out += b"\n"
        for command, path in group:
            out += command.encode() + (b" " + identified(path) if path else b"") + b"\n"
    return out


@unittest.skipIf(UNDER_RUNNER, "the Windows build writes no delete scripts")
class ScriptCase(ZwilTestCase):

    def script(self, name):
        with open(os.path.join(self.work, name), "rb") as f:
            return f.read()

    def listing(self, name):
        """The script's lines after its functions and before its counts."""
        text = self.script(name)
        start = text.index(FUNCTIONS_END[name]) + len(FUNCTIONS_END[name])
        end = text.index(TRAILER_START)
        return text[start:end]

    def run_script(self, name, *args, stdin=b"", shell="sh"):
        """shell: the shell's command, its options after blanks (a script
        of mode 600 is no program)."""
        command = shell.split() + [name]
        proc = subprocess.run(command + list(args), cwd=self.work,
                              input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        self.script_output = proc.stdout
        return proc.returncode, proc.stdout

    def context(self):
        text = super().context()
        for name in SCRIPT_FILES:
            p = os.path.join(self.work, name)
            if os.path.isfile(p):
                text += "\n\n%s:\n%s" % (name, self.script(name).decode(
                    "utf-8", "backslashreplace"))
        if getattr(self, "script_output", None) is not None:
            text += "\n\nscript output:\n" + self.script_output.decode(
                "utf-8", "backslashreplace")
        return text

    def assert_script_run(self, result, lines, rc, groups_in_any_order=False):
        """groups_in_any_order: the lines between the header and the counts
        may come in another order (groups follow the checksums)."""
        got_rc, out = result
        if groups_in_any_order:
            middle = slice(len(header("DEL_ALL.SH")), -len(summary(0, 0)))
            got = out.decode("utf-8", "surrogateescape").split("\n")[:-1]
            got[middle] = sorted(got[middle])
            lines = list(lines)
            lines[middle] = sorted(lines[middle])
            out = "".join(line + "\n" for line in got).encode(
                "utf-8", "surrogateescape")
        expected = "".join(line + "\n" for line in lines).encode("utf-8")
        self.assert_bytes(out, expected, "script output")
        self.assertEqual(got_rc, rc, self.context())

    def assert_tree(self, present):
        """Exactly these files (relative paths, bytes or str) are left."""
        found = set()
        for top, _, files in os.walk(os.fsencode(self.tree)):
            for f in files:
                found.add(os.path.relpath(os.path.join(top, f),
                                          os.fsencode(self.tree)))
        self.assertEqual(found, {os.fsencode(p) for p in present},
                         self.context())


class FormAndListing(ScriptCase):

    def test_scripts_list_the_batch_files_members(self):
        o = self.file("a", b"same")
        d = self.file("b", b"same")
        longer = self.file("c", b"same and more")
        self.file("other", b"diff")
        res = self.run_zwil(self.tree, "/l:4")
        self.assert_run(res, rc=0)
        for name in SCRIPT_FILES:
            with self.subTest(script=name):
                mode = os.lstat(os.path.join(self.work, name)).st_mode
                self.assertTrue(stat.S_ISREG(mode))
                self.assertEqual(stat.S_IMODE(mode), 0o600)
                text = self.script(name)
                self.assertTrue(text.startswith(b"#!/bin/sh\n"), text)
                self.assertNotIn(b"\r", text)
                shown = "".join('echo%s\n' % (" '%s'" % line if line else "")
                                for line in header(name)).encode("utf-8")
                self.assertIn(shown, text)
        self.assert_bytes(self.listing("DEL_DUP.SH"), body(
            [[("original", o), ("loesche", d), ("behalte", longer)]]),
            "DEL_DUP.SH listing")
        self.assert_bytes(self.listing("DEL_ALL.SH"), body(
            [[("original", o), ("loesche", d), ("loesche_laengere", longer),
              ("loesche_original", o)]]), "DEL_ALL.SH listing")

    def test_a_group_deleted_as_listed(self):
        def tree():
            for p in ("a", "b", "sub/c"):
                self.file(p, b"triple")
            self.file("x1", b"pair")
            self.file("x2", b"pair")
            self.file("single", b"alone")
        for shell in ("sh", "bash"):
            with self.subTest(shell=shell, script="DEL_DUP.SH"):
                tree()
                self.assert_run(self.run_zwil(self.tree), rc=0)
                self.assert_script_run(
                    self.run_script("DEL_DUP.SH", "-y", shell=shell),
                    header("DEL_DUP.SH") + summary(3, 0), 0)
                self.assert_tree(["a", "x1", "single"])
            with self.subTest(shell=shell, script="DEL_ALL.SH"):
                tree()
                self.assert_run(self.run_zwil(self.tree), rc=0)
                self.assert_script_run(
                    self.run_script("DEL_ALL.SH", "-y", shell=shell),
                    header("DEL_ALL.SH") + summary(5, 0), 0)
                self.assert_tree(["single"])

    def test_only_an_empty_line_starts_the_deletion(self):
        self.file("a", b"same")
        self.file("b", b"same")
        self.assert_run(self.run_zwil(self.tree), rc=0)
        refused = [
            ("the end of input", (), b""),
            ("no", (), b"n\n"),
            ("yes", (), b"j\n"),
            ("a blank", (), b" \n"),
            ("a line without its end", (), b"n"),
            ("-y not the first argument", ("x", "-y"), b""),
        ]
        for name in SCRIPT_FILES:
            for what, args, stdin in refused:
                with self.subTest(script=name, answer=what):
                    self.assert_script_run(
                        self.run_script(name, *args, stdin=stdin),
                        header(name) + ["Abbruch!"], 1)
                    self.assert_tree(["a", "b"])
        self.assert_script_run(self.run_script("DEL_DUP.SH", stdin=b"\n"),
                               header("DEL_DUP.SH") + summary(1, 0), 0)
        self.assert_tree(["a"])

    def test_run_inside_the_scanned_tree(self):
        # The work directory is scanned: the files of an earlier run are
        # gone before the scan, so neither they nor the new scripts are
        # listed, and the script can delete in its own directory.
        self.tree = self.work
        a = self.file("sub/a", b"same")
        b = self.file("sub/b", b"same")
        self.old_result_files()
        res = self.run_zwil(".")
        self.assert_run(res, rc=0)
        self.assertIn(report_line(4, ".a..", self.native(b)).encode("cp850"),
                      res.out)
        self.assertIn("\r\n".join(statistics(2, 8, 1, 4)).encode(), res.out)
        self.assert_bytes(self.listing("DEL_ALL.SH"), body(
            [[("original", a), ("loesche", b), ("loesche_original", a)]]),
            "DEL_ALL.SH listing")
        self.assert_script_run(self.run_script("DEL_ALL.SH", "-y"),
                               header("DEL_ALL.SH") + summary(2, 0), 0)
        self.assertFalse(os.path.exists(a) or os.path.exists(b))
        self.assertTrue(os.path.isfile(os.path.join(self.work, "DEL_ALL.SH")))

    def test_links_in_place_of_the_scripts_are_not_followed(self):
        self.file("a", b"same")
        self.file("b", b"same")
        target = os.path.join(self.root, "precious")
        with open(target, "wb") as f:
            f.write(b"keep me")
        os.symlink(target, os.path.join(self.work, "DEL_DUP.SH"))
        nowhere = os.path.join(self.root, "nowhere")
        os.symlink(nowhere, os.path.join(self.work, "DEL_ALL.SH"))
        self.assert_run(self.run_zwil(self.tree), rc=0)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep me", self.context())
        self.assertFalse(os.path.lexists(nowhere), self.context())
        for name in SCRIPT_FILES:
            p = os.path.join(self.work, name)
            self.assertFalse(os.path.islink(p), self.context())
            self.assertIn(b"\noriginal ", self.script(name))


class ChangedSinceTheRun(ScriptCase):
    """Each script checks every file when it runs; whatever is no longer a
    regular file equal to its group's original is kept and named."""

    def make_and_change(self):
        # Every original is named "0", so that it sorts first in its group.
        for group, members, content in (
                ("g1", ("0", "changed", "same"), b"one!"),
                ("g2", ("0", "link"), b"two!"),
                ("g3", ("0", "d"), b"3333"),
                ("g4", ("0", "d"), b"four"),
                ("g5", ("0", "grown"), b"five"),
                ("g6", ("0", "gone"), b"six!"),
                ("g7", ("x/f", "y/f"), b"7777")):
            for member in members:
                self.file(group + "/" + member, content)
        self.assert_run(self.run_zwil(self.tree), rc=0)
        with open(self.path("g1/changed"), "wb") as f:
            f.write(b"ONE!")                          # same size, new bytes
        os.unlink(self.path("g2/link"))               # a link to its original
        os.symlink(self.path("g2/0"), self.path("g2/link"))
        os.unlink(self.path("g3/0"))                  # the original a link
        os.symlink(self.path("g3/d"), self.path("g3/0"))
        with open(self.path("g4/0"), "ab") as f:      # the original changed
            f.write(b"+")
        with open(self.path("g5/grown"), "ab") as f:  # grown behind its copy
            f.write(b"+")
        os.unlink(self.path("g6/gone"))
        # The original's directory now leads to the duplicate's: both names
        # are one file, which must not be deleted.
        os.rename(self.path("g7/x"), self.path("g7/x.old"))
        os.symlink(self.path("g7/y"), self.path("g7/x"))

    def kept(self, *rels):
        return [(GONE if r == "g6/gone" else KEPT) + self.path(r) for r in rels]

    def test_del_dup_keeps_what_changed(self):
        self.make_and_change()
        self.assert_script_run(
            self.run_script("DEL_DUP.SH", "-y"),
            header("DEL_DUP.SH")
            + self.kept("g1/changed", "g2/link", "g3/d", "g4/d", "g5/grown",
                        "g6/gone", "g7/y/f")
            + summary(1, 7), 1, groups_in_any_order=True)
        self.assert_tree(["g1/0", "g1/changed", "g2/0", "g2/link", "g3/0",
                          "g3/d", "g4/0", "g4/d", "g5/0", "g5/grown", "g6/0",
                          "g7/y/f", "g7/x.old/f"])
        self.assertTrue(os.path.islink(self.path("g2/link")))

    def test_del_all_deletes_an_original_only_after_an_equal_duplicate(self):
        self.make_and_change()
        self.assert_script_run(
            self.run_script("DEL_ALL.SH", "-y"),
            header("DEL_ALL.SH")
            + self.kept("g1/changed", "g2/link", "g2/0", "g3/d", "g3/0",
                        "g4/d", "g4/0", "g5/grown", "g5/0", "g6/gone",
                        "g6/0", "g7/y/f", "g7/x/f")
            + summary(2, 13), 1, groups_in_any_order=True)
        self.assert_tree(["g1/changed", "g2/0", "g2/link", "g3/0", "g3/d",
                          "g4/0", "g4/d", "g5/0", "g5/grown", "g6/0",
                          "g7/y/f", "g7/x.old/f"])

    def test_longer_members_of_a_group_found_with_l(self):
        start = bytes(range(256)) * 300 + b"end"          # 76803 bytes
        for name in SCRIPT_FILES:
            with self.subTest(script=name):
                shutil.rmtree(self.tree)
                self.file("o", start)
                self.file("same", start)
                self.file("longer", start + b" and a tail")
                self.file("changed", start + b" and more")
                self.assert_run(self.run_zwil(self.tree, "/l"), rc=0)
                with open(self.path("changed"), "r+b") as f:
                    f.seek(70000)
                    f.write(b"!")
                if name != "DEL_ALL.SH":
                    # The longer ones stay: they hold bytes the original
                    # lacks (LINK_DUP.SH links the equal one).
                    self.assert_script_run(self.run_script(name, "-y"),
                                           header(name) + summary(1, 0, name), 0)
                    self.assert_tree(["o", "longer", "changed"]
                                     + (["same"] if name == "LINK_DUP.SH" else []))
                else:
                    self.assert_script_run(self.run_script(name, "-y"),
                                           header(name)
                                           + [KEPT + self.path("changed")]
                                           + summary(3, 1), 1)
                    self.assert_tree(["changed"])


class NotTheFileCatalogued(ScriptCase):
    """A script deletes a file, and takes an original for confirmed, only
    while its path still leads to the file the run catalogued: the same
    inode in a directory of the same physical path. The original a/f and
    its duplicate b/f are changed in place after the run."""

    def moved_out(self, rel):
        """The file is moved to backup/ outside the tree, and its directory
        is replaced by a link to backup/: the same inode, elsewhere."""
        backup = os.path.join(self.root, "backup")
        os.mkdir(backup)
        os.rename(self.path(rel), os.path.join(backup, "f"))
        os.rmdir(os.path.dirname(self.path(rel)))
        os.symlink(backup, os.path.dirname(self.path(rel)))

    def copied_over(self, rel):
        """The file is replaced by a copy of itself: another inode."""
        shutil.copy2(self.path(rel), self.path(rel) + ".new")
        os.replace(self.path(rel) + ".new", self.path(rel))

    def test_a_file_elsewhere_or_another_file_is_kept(self):
        cases = [
            ("the duplicate's directory linked out of the tree",
             lambda: self.moved_out("b/f"), ["a/f"]),
            ("the original's directory linked out of the tree",
             lambda: self.moved_out("a/f"), ["b/f"]),
            ("the duplicate replaced by a copy",
             lambda: self.copied_over("b/f"), ["a/f", "b/f"]),
            ("the original replaced by a copy",
             lambda: self.copied_over("a/f"), ["a/f", "b/f"]),
        ]
        for what, change, left in cases:
            for name in SCRIPT_FILES:
                with self.subTest(change=what, script=name):
                    shutil.rmtree(self.root + "/backup", ignore_errors=True)
                    shutil.rmtree(self.tree)
                    self.file("a/f", b"same")
                    self.file("b/f", b"same")
                    self.assert_run(self.run_zwil(self.tree), rc=0)
                    change()
                    kept = ["b/f"] if name != "DEL_ALL.SH" else ["b/f", "a/f"]
                    self.assert_script_run(
                        self.run_script(name, "-y"),
                        header(name) + [KEPT + self.path(r) for r in kept]
                        + summary(0, len(kept), name), 1)
                    self.assert_tree(left)
                    if os.path.isdir(self.root + "/backup"):
                        self.assertEqual(os.listdir(self.root + "/backup"), ["f"],
                                         self.context())

    def test_an_argument_named_through_a_link(self):
        # The link the user named is resolved when the run catalogues its
        # tree: the scripts delete there, and nowhere else once the link
        # leads elsewhere.
        link = os.path.join(self.root, "named")
        os.symlink(self.tree, link)
        for name, deleted in (("DEL_DUP.SH", ["b/f"]), ("DEL_ALL.SH", ["a/f", "b/f"])):
            with self.subTest(script=name):
                shutil.rmtree(self.tree)
                self.file("a/f", b"same")
                self.file("b/f", b"same")
                self.assert_run(self.run_zwil(link), rc=0)
                self.assert_script_run(self.run_script(name, "-y"),
                                       header(name) + summary(len(deleted), 0), 0)
                self.assert_tree([r for r in ("a/f", "b/f") if r not in deleted])
        copy = os.path.join(self.root, "copy")
        shutil.rmtree(self.tree)
        self.file("a/f", b"same")
        self.file("b/f", b"same")
        self.assert_run(self.run_zwil(link), rc=0)
        shutil.copytree(self.tree, copy)
        os.unlink(link)
        os.symlink(copy, link)
        self.assert_script_run(
            self.run_script("DEL_DUP.SH", "-y"),
            header("DEL_DUP.SH") + [KEPT + os.path.join(link, "b/f")] + summary(0, 1), 1)
        self.assertEqual(sorted(os.listdir(copy)), ["a", "b"], self.context())
        self.assertTrue(os.path.isfile(os.path.join(copy, "b/f")), self.context())


def shells():
    """The POSIX shells of this machine that the scripts are run with."""
    found = [["sh"], ["bash"], ["bash", "--posix"]]
    if shutil.which("dash"):
        found.append(["dash"])
    if shutil.which("busybox"):
        found.append(["busybox", "sh"])
    return found


SWAPPER = r"""
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
first, second, stop = (os.fsencode(a) for a in sys.argv[1:4])
while not os.path.exists(stop):
    for _ in range(1000):
        libc.renameat2(-100, first, -100, second, 2)  # RENAME_EXCHANGE
if os.path.islink(first):
    libc.renameat2(-100, first, -100, second, 2)
"""


@unittest.skipUnless(is_root(), "the race needs root and another user")
class AnotherUserSwapsDirectories(ScriptCase):
    """Root runs the script on a tree that nobody may write. Meanwhile
    nobody exchanges the duplicates' directory with a link to a directory
    that only root may enter and that holds files of the same names and
    contents, as fast as it can. Whatever the script deletes, it deletes in
    the tree: no file outside it is touched."""

    COUNT = 100

    def content(self, i):
        return b"copy number %03d\n" % i

    def make_tree(self, secret, k):
        self.tree = os.path.join(self.root, "tree%d" % k)
        for i in range(self.COUNT):
            self.file("a/f%03d" % i, self.content(i))
            self.file("b/f%03d" % i, self.content(i))
        for top, dirs, files in os.walk(self.tree):
            for name in dirs + files:
                os.lchown(os.path.join(top, name), NOBODY, NOBODY)
        os.lchown(self.tree, NOBODY, NOBODY)
        link = self.path("b-link")
        os.symlink(secret, link)
        os.lchown(link, NOBODY, NOBODY)
        return link

    def run_while_swapping(self, command, first, second):
        python = [p for p in (sys.executable, "/usr/bin/python3")
                  if os.path.isfile(p) and reachable_by_all(os.path.dirname(os.path.realpath(p)))]
        if not python:
            self.skipTest("no Python that the other user can run")
        stop = os.path.join(self.root, "stop")
        proc = subprocess.Popen([python[0], "-c", SWAPPER, first, second, stop], cwd="/",
                                preexec_fn=lambda: become(NOBODY))
        try:
            # The script starts only once the swapping has begun.
            deadline = time.monotonic() + 10
            swapped = False
            while not swapped and time.monotonic() < deadline:
                swapped = os.path.islink(first)
            self.assertTrue(swapped, "the other user swaps nothing")
            subprocess.run(command, cwd=self.work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=120)
        finally:
            with open(stop, "w"):
                pass
            proc.wait(timeout=60)
            os.unlink(stop)

    def test_no_file_outside_the_tree_is_touched(self):
        open_to_all(self.root)
        secret = os.path.join(self.root, "secret")
        os.mkdir(secret, 0o700)
        for i in range(self.COUNT):
            with open(os.path.join(secret, "f%03d" % i), "wb") as f:
                f.write(self.content(i))
        k = 0
        for shell in shells():
            for name in SCRIPT_FILES:
                with self.subTest(shell=" ".join(shell), script=name):
                    k += 1
                    link = self.make_tree(secret, k)
                    self.assert_run(self.run_zwil(self.tree), rc=0)
                    self.run_while_swapping(shell + [name, "-y"], self.path("b"), link)
                    self.assertEqual(sorted(os.listdir(secret)),
                                     ["f%03d" % i for i in range(self.COUNT)], self.context())
                    for i in range(self.COUNT):
                        with open(os.path.join(secret, "f%03d" % i), "rb") as f:
                            self.assertEqual(f.read(), self.content(i))
                        # No file outside gained a name either.
                        self.assertEqual(os.stat(os.path.join(secret, "f%03d" % i)).st_nlink, 1)
                    if name != "DEL_ALL.SH":
                        self.assertEqual(len(os.listdir(self.path("a"))), self.COUNT)


class BackupTrees(ScriptCase):
    """A tree of pictures with a copy and a "cp -al" backup, and what its
    files are."""

    def blocks_of_distinct_files(self):
        seen = {}
        for top, _, files in os.walk(self.tree):
            for f in files:
                st = os.lstat(os.path.join(top, f))
                seen[(st.st_dev, st.st_ino)] = st.st_size
        return seen

    def assert_one_file_per_content(self, before, dups, dup_bytes):
        """After the script: the bytes the statistics promised are free, every
        duplicate file but the empty group's is gone, and each content that
        is not empty is one file."""
        after = self.blocks_of_distinct_files()
        self.assertEqual(sum(before.values()) - sum(after.values()), dup_bytes, self.context())
        self.assertEqual(len(before) - len(after), dups - 1, self.context())
        for content, files_of_it in self.contents().items():
            if content:
                self.assertEqual(len(files_of_it), 1, (content, self.context()))

    def contents(self):
        found = {}
        for top, _, files in os.walk(self.tree):
            for f in files:
                p = os.path.join(top, f)
                st = os.lstat(p)
                with open(p, "rb") as h:
                    found.setdefault(h.read(), set()).add((st.st_dev, st.st_ino))
        return found

    def make_backups(self):
        """Bilder/, a copy of it that sorts first (Archiv/, the originals)
        and a "cp -al" backup of it (Sicherung/): every duplicate has two
        names."""
        shutil.rmtree(self.tree, ignore_errors=True)
        for i in range(12):
            self.file("Bilder/%d/bild%d.jpg" % (i % 3, i), b"picture %d " % i * (i + 1))
        self.file("Bilder/leer", b"")
        subprocess.run(["cp", "-a", self.path("Bilder"), self.path("Archiv")], check=True)
        subprocess.run(["cp", "-al", self.path("Bilder"), self.path("Sicherung")], check=True)

    def statistics_of(self, res):
        lines = res.out.decode("cp850").split("\r\n")
        at = lines.index("---- Statistik ----")
        return [int(line.rsplit(":", 1)[1]) for line in lines[at + 2:at + 7] if ":" in line]


class NamesOfOneFile(BackupTrees):
    """A backup made with "cp -al" holds every file of the tree twice, two
    names of one file. A duplicate is a file: every name of it is deleted,
    or no byte is freed."""

    def test_after_del_dup_one_file_per_content_and_the_bytes_the_statistics_promise(self):
        for shell in shells():
            with self.subTest(shell=" ".join(shell)):
                self.make_backups()
                before = self.blocks_of_distinct_files()
                res = self.run_zwil(self.tree)
                self.assert_run(res, rc=0)
                files, total, dups, dup_bytes = self.statistics_of(res)
                self.assertEqual((files, total), (len(before), sum(before.values())))
                rc, _ = self.run_script("DEL_DUP.SH", "-y", shell=" ".join(shell))
                self.assertEqual(rc, 0, self.context())
                self.assert_one_file_per_content(before, dups, dup_bytes)
                self.assert_tree(["Archiv/%d/bild%d.jpg" % (i % 3, i) for i in range(12)]
                                 + ["Archiv/leer", "Bilder/leer", "Sicherung/leer"])

    def test_del_all_deletes_every_name(self):
        self.make_backups()
        self.assert_run(self.run_zwil(self.tree), rc=0)
        rc, _ = self.run_script("DEL_ALL.SH", "-y")
        self.assertEqual(rc, 0, self.context())
        self.assert_tree(["Archiv/leer", "Bilder/leer", "Sicherung/leer"])


class EmptyFiles(ScriptCase):
    """Empty files are one group, but no script deletes one: a package's
    __init__.py is its meaning, and an empty file frees nothing."""

    def test_empty_files_beside_copies_stay(self):
        for name in SCRIPT_FILES:
            with self.subTest(script=name):
                shutil.rmtree(self.tree, ignore_errors=True)
                for project in ("pyflakes", "scripts", "other"):
                    self.file(project + "/__init__.py", b"")
                    self.file(project + "/util.py", b"def helper(): pass\n")
                self.assert_run(self.run_zwil(self.tree), rc=0)
                listing = self.listing(name)
                for project in ("pyflakes", "scripts", "other"):
                    self.assertIn(b"behalte " + q(self.path(project + "/__init__.py")),
                                  listing)
                deleted = 3 if name == "DEL_ALL.SH" else 2
                self.assert_script_run(self.run_script(name, "-y"),
                                       header(name) + summary(deleted, 0, name), 0)
                kept = {"DEL_ALL.SH": [], "DEL_DUP.SH": ["other/util.py"],
                        "LINK_DUP.SH": [p + "/util.py" for p in ("pyflakes", "scripts", "other")]}[name]
                self.assert_tree(kept + [p + "/__init__.py" for p in ("pyflakes", "scripts", "other")])


class LinkDuplicates(BackupTrees):
    """LINK_DUP.SH replaces each duplicate by a hard link to its original:
    the space of the duplicates is freed and every name still opens its
    content."""

    def names_and_contents(self):
        found = {}
        for top, _, files in os.walk(self.tree):
            for f in files:
                with open(os.path.join(top, f), "rb") as h:
                    found[os.path.relpath(os.path.join(top, f), self.tree)] = h.read()
        return found

    def test_every_name_stays_and_each_content_is_one_file(self):
        for shell in shells():
            with self.subTest(shell=" ".join(shell)):
                self.make_backups()
                before = self.blocks_of_distinct_files()
                names = self.names_and_contents()
                res = self.run_zwil(self.tree)
                self.assert_run(res, rc=0)
                _, _, dups, dup_bytes = self.statistics_of(res)
                rc, _ = self.run_script("LINK_DUP.SH", "-y", shell=" ".join(shell))
                self.assertEqual(rc, 0, self.context())
                self.assertEqual(self.names_and_contents(), names, self.context())
                self.assert_one_file_per_content(before, dups, dup_bytes)
                # No name of the temporary links is left behind.
                self.assertEqual([n for n in names_in(self.tree) if ".zwil-link" in n], [])

    def test_copies_on_two_file_systems_and_a_changed_duplicate_are_kept(self):
        if not is_root():
            self.skipTest("mounting a second file system needs root")
        self.file("a/photo", b"a photo")
        self.file("a/letter", b"a letter")
        self.file("b/letter", b"a letter")
        other = self.mkdir("other")
        if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", other],
                          capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", other], capture_output=True)
        self.file("other/photo", b"a photo")
        self.assert_run(self.run_zwil(self.tree), rc=0)
        with open(self.path("b/letter"), "wb") as f:
            f.write(b"A LETTER")
        self.assert_script_run(
            self.run_script("LINK_DUP.SH", "-y"),
            header("LINK_DUP.SH")
            + [KEPT + self.path("b/letter"),
               "übersprungen (anderes Dateisystem): " + self.path("other/photo")]
            + summary(0, 2, "LINK_DUP.SH"), 1, groups_in_any_order=True)
        with open(self.path("b/letter"), "rb") as f:
            self.assertEqual(f.read(), b"A LETTER")
        for rel in ("a/photo", "other/photo", "a/letter", "b/letter"):
            self.assertEqual(os.stat(self.path(rel)).st_nlink, 1, rel)

    def test_names_with_any_byte_are_linked_exactly(self):
        names = NamesWithAnyByte.NAMES
        for i, name in enumerate(names):
            raw = name if isinstance(name, bytes) else name.encode()
            for top in (b"a/", b"b/"):
                self.file(top + raw, b"content %d" % i)
        for decoy in ("b/space", "b/it", "b/new", "b/x", "b/HOME"):
            self.file(decoy, b"decoy " + decoy.encode())
        self.assert_run(self.run_zwil(self.tree), rc=0)
        self.assert_script_run(self.run_script("LINK_DUP.SH", "-y"),
                               header("LINK_DUP.SH") + summary(len(names), 0, "LINK_DUP.SH"), 0)
        for name in names:
            raw = name if isinstance(name, bytes) else name.encode()
            a, b = (os.lstat(os.path.join(os.fsencode(self.tree), top, raw)) for top in (b"a", b"b"))
            self.assertEqual((a.st_ino, a.st_nlink), (b.st_ino, 2), raw)
        for decoy in ("b/space", "b/it", "b/new", "b/x", "b/HOME"):
            self.assertEqual(os.stat(self.path(decoy)).st_nlink, 1, decoy)
        self.assertEqual([f for f in os.listdir(self.work) if "pwned" in f], [], self.context())


def names_in(top):
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            yield name


class NamesWithAnyByte(ScriptCase):

    NAMES = [
        "with space", "it's", "''", 'dq"x', "new\nline", "$HOME", "${x:-y}",
        "`touch pwned1`", "$(touch pwned2)", "100%", "%PATH%", "%%",
        b"\xff\xfe invalid \xc3", "-rf", "*", "?x", "[a]", "\\back",
        "tab\there", "ümlaut", "semi;colon", "pipe|amp&", "~", "#hash",
        "!bang", "trailing ", "\x01ctl",
    ]

    def test_every_name_deleted_exactly(self):
        def tree():
            for i, name in enumerate(self.NAMES):
                raw = name if isinstance(name, bytes) else name.encode()
                for top in (b"a/", b"b/"):
                    self.file(top + raw, b"content %d" % i)
            # Neighbours that a wrongly split or expanded name would hit.
            for decoy in ("a/with", "b/space", "b/it", "b/new", "b/line",
                          "b/x", "b/back", "b/HOME", "b/tab"):
                self.file(decoy, b"decoy " + decoy.encode())
        tree()
        self.assert_run(self.run_zwil(self.tree), rc=0)
        decoys = ["a/with", "b/space", "b/it", "b/new", "b/line", "b/x",
                  "b/back", "b/HOME", "b/tab"]
        originals = [b"a/" + (n if isinstance(n, bytes) else n.encode())
                     for n in self.NAMES]
        n = len(self.NAMES)
        self.assert_script_run(self.run_script("DEL_DUP.SH", "-y"),
                               header("DEL_DUP.SH") + summary(n, 0), 0)
        self.assert_tree(decoys + originals)
        tree()
        self.assert_run(self.run_zwil(self.tree), rc=0)
        self.assert_script_run(self.run_script("DEL_ALL.SH", "-y"),
                               header("DEL_ALL.SH") + summary(2 * n, 0), 0)
        self.assert_tree(decoys)
        for top in (self.work, self.tree, self.root):
            self.assertEqual([f for f in os.listdir(top) if "pwned" in f], [],
                             self.context())


    def test_directories_with_any_byte(self):
        # The physical path of a directory is compared whole, a line feed at
        # its end included.
        dirs = [b"ends in a line feed\n", b"it's", b"$(touch pwned3)", b"\xff\n\n"]
        for name, left in (("DEL_DUP.SH", [d + b"/0" for d in dirs]), ("DEL_ALL.SH", [])):
            with self.subTest(script=name):
                shutil.rmtree(self.tree)
                for i, d in enumerate(dirs):
                    self.file(d + b"/0", b"content %d" % i)
                    self.file(d + b"/1", b"content %d" % i)
                self.assert_run(self.run_zwil(self.tree), rc=0)
                deleted = len(dirs) * (1 if name == "DEL_DUP.SH" else 2)
                self.assert_script_run(self.run_script(name, "-y"),
                                       header(name) + summary(deleted, 0), 0)
                self.assert_tree(left)
        self.assertEqual([f for f in os.listdir(self.work) if "pwned" in f], [],
                         self.context())


class ProgressOnATerminal(ScriptCase):
    """On a terminal the script shows the files done of all in one line,
    erased before each of its messages and before its counts; into a file
    or a pipe it writes no progress at all (the tests above)."""

    def test_a_progress_line_and_messages_on_a_clean_line(self):
        for i in range(3):
            self.file("a/f%d" % i, b"content %d" % i)
            self.file("b/f%d" % i, b"content %d" % i)
        self.assert_run(self.run_zwil(self.tree), rc=0)
        os.unlink(self.path("b/f1"))
        master, slave = pty.openpty()
        try:
            proc = subprocess.Popen(["sh", "DEL_DUP.SH", "-y"], cwd=self.work,
                                    stdin=subprocess.DEVNULL, stdout=slave,
                                    stderr=slave)
            os.close(slave)
            out = b""
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            self.assertEqual(proc.wait(timeout=60), 1)
        finally:
            os.close(master)
        self.script_output = out
        text = out.decode("utf-8").replace("\r\n", "\n")
        clear = "\r\x1b[K"
        for done in range(1, 7):
            self.assertIn("\r%d von 6" % done, text, self.context())
        self.assertIn(clear + GONE + self.path("b/f1") + "\n", text, self.context())
        self.assertTrue(text.endswith(clear + "\n" + "\n".join(summary(2, 1)[1:]) + "\n"),
                        self.context())


@unittest.skipUnless(UNDER_RUNNER, "the Linux build writes the scripts")
class WindowsBuild(ZwilTestCase):

    def test_no_scripts_and_none_deleted(self):
        # A script beside the batch files (from a Linux run in a shared
        # folder) is no result file of the Windows build: it stays.
        self.file("a", b"same")
        self.file("b", b"same")
        for name in SCRIPT_FILES:
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(b"echo from Linux\n")
        self.assert_run(self.run_zwil(self.tree), rc=0)
        for name in SCRIPT_FILES:
            with open(os.path.join(self.work, name), "rb") as f:
                self.assertEqual(f.read(), b"echo from Linux\n", self.context())


if __name__ == "__main__":
    unittest.main()
