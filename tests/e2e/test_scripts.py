"""DEL_ALL.SH, DEL_DUP.SH and LINK_DUP.SH, the plans of the Linux build:
their launcher (POSIX sh, UTF-8, LF, mode 600) byte for byte, the lines
they list, and what zwil --apply does when they are run with each shell on
real trees: groups deleted or linked as listed, a plan refused whole,
members changed, swapped, gone or of another owner kept, any byte of a name
taken exactly and shown without its control characters."""

import os
import pty
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest

from harness import program as ZWIL_PROGRAM
from harness import (NOBODY, SCRIPT_FILES, UNDER_RUNNER, linux_only,
                     ZwilTestCase, become, is_root, open_to_all, report_line,
                     statistics)
from other_user import reachable_by_all

KEPT = "übersprungen (verändert): "
GONE = "übersprungen (nicht vorhanden): "
OWNER = "übersprungen (anderer Besitzer): "
DELETE_SCRIPTS = ("DEL_ALL.SH", "DEL_DUP.SH")
# The plans these tests carry out on the test's own file system. CLONE_DUP.SH
# needs one that shares blocks: test_clone.py runs it on images.
ACTS = ("DEL_ALL.SH", "DEL_DUP.SH", "LINK_DUP.SH")
KINDS = {"DEL_ALL.SH": "DEL_ALL", "DEL_DUP.SH": "DEL_DUP", "LINK_DUP.SH": "LINK_DUP",
         "CLONE_DUP.SH": "CLONE_DUP"}
WARNINGS = {
    "DEL_ALL.SH": ["Achtung! Dieses Skript löscht Dateien!",
                   "Alle Dubletten und dazugehörige Originale werden gelöscht."],
    "DEL_DUP.SH": ["Achtung! Dieses Skript löscht Dateien!",
                   "Alle Dubletten, jedoch nicht dazugehörige Originale, werden gelöscht."],
    "LINK_DUP.SH": [
        "Achtung! Dieses Skript ersetzt Dateien durch feste Links!",
        "Alle Dubletten werden durch einen festen Link auf ihr Original ersetzt; jeder Name bleibt.",
        "Danach sind die Namen einer Gruppe eine Datei: eine Änderung unter einem Namen zeigt sich",
        "unter allen, und Besitzer, Rechte und Zeiten einer Dublette weichen denen des Originals."],
    "CLONE_DUP.SH": [
        "Achtung! Dieses Skript lässt Dubletten die Blöcke ihres Originals teilen!",
        "Alle Dubletten teilen die Blöcke ihres Originals; jede bleibt eine eigene Datei.",
        "Namen, Besitzer, Rechte und Zeiten bleiben; nur die Daten liegen danach in den",
        "Blöcken des Originals (btrfs, XFS mit reflink). Der Kern vergleicht die Bytes",
        "selbst und teilt nur Gleiches; was sich seit dem Lauf geändert hat, bleibt.",
        "Wer danach in eine der Dateien schreibt, trennt sie wieder."],
}

# The launcher, byte for byte: PROGRAM is the absolute path of the program
# that wrote it.
LAUNCHER = """#!/bin/sh
# ZWIL-Plan: {warning}
{comments}#
# Start: sh {name}   (mit -y ohne Rückfrage; mit -n ein Probelauf, der nur
# zeigt, was geschehen würde, und nichts verändert)
#
# Diese Zeilen starten das Programm ZWIL, das den Plan geschrieben hat.
# ZWIL prüft den ganzen Plan, fragt und führt ihn dann selbst aus. Der
# Plan folgt nach "exit 1", eine Zeile je Name; die Shell liest ihn nie.
# Wer eine Zeile des Plans löscht, behält deren Datei.
set -u
zwil='{program}'
for a in "$@"; do
    case $a in
        -y|-n) ;;
        *) printf '%s\\n' 'Fehler! Unbekanntes Argument (erlaubt sind -y und -n).'; exit 1 ;;
    esac
done
if [ ! -x "$zwil" ]; then
    printf '%s\\n' 'Fehler! Das Programm fehlt, das dieses Skript geschrieben hat: {program}'
    exit 1
fi
exec "$zwil" --apply "$@" -- "$0"
exit 1
zwil-plan 2 {kind}
"""


def launcher(name, program):
    warning, *rest = WARNINGS[name]
    return LAUNCHER.format(warning=warning, comments="".join("# %s\n" % r for r in rest),
                           name=name, program=program, kind=KINDS[name]).encode()


def summary(done, kept, name="DEL_DUP.SH", done_names=None, kept_names=None):
    """The counts at the end: files deleted (or linked) and kept, and
    their names (as many as files unless given)."""
    label = "Verlinkte" if name == "LINK_DUP.SH" else "Gelöschte"
    return ["", "%s Dateien: %d (%d Namen)" % (label, done, done if done_names is None else done_names),
            "Übersprungene Dateien: %d (%d Namen)" % (kept, kept if kept_names is None else kept_names)]


def header(name):
    """What the plan shows before it asks."""
    return [""] + WARNINGS[name] + ["", "Abbruch mit CTRL-C, die Eingabetaste startet den Vorgang!", ""]


def q(path):
    """A path as the plan quotes it (bytes): a quote as '\\'', a control
    character as a backslash and three octal digits between quoted parts."""
    out = b"'"
    for c in os.fsencode(path):
        if c == 0x27:
            out += b"'\\''"
        elif c < 0x20 or c == 0x7F:
            out += b"'\\%03o'" % c
        else:
            out += bytes([c])
    return out + b"'"


def identity(st):
    """A device and an inode as a plan line gives them."""
    return b"%d:%d" % (st.st_dev, st.st_ino)


def identified(path):
    """A path, the device and inode of its file, the physical path of its
    directory and that directory's device and inode, as a plan line names a
    member (its file and directory as they are now)."""
    directory = os.path.realpath(os.path.dirname(os.fsencode(path)))
    return (q(path) + b" " + identity(os.lstat(path)) + b" " + q(directory) + b" "
            + identity(os.stat(directory)))


def body(groups):
    """The plan's lines: groups of (command, path or None)."""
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
        """The plan's lines after its first line."""
        text = self.script(name)
        magic = b"\nzwil-plan 2 %s\n" % KINDS[name].encode()
        return text[text.index(magic) + len(magic):]

    def run_script(self, name, *args, stdin=b"", shell="sh", env=None):
        """shell: the shell's command, its options after blanks (a script
        of mode 600 is no program)."""
        command = shell.split() + [name]
        proc = subprocess.run(command + list(args), cwd=self.work,
                              input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60, env=env)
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
                self.assert_bytes(text[:len(text) - len(self.listing(name))],
                                  launcher(name, os.path.realpath(ZWIL_PROGRAM())),
                                  name + " launcher")
        self.assert_bytes(self.listing("DEL_DUP.SH"), body(
            [[("original", o), ("loesche", d), ("behalte", longer)]]),
            "DEL_DUP.SH listing")
        self.assert_bytes(self.listing("DEL_ALL.SH"), body(
            [[("original", o), ("loesche", d), ("loesche_laengere", longer),
              ("loesche_original", o)]]), "DEL_ALL.SH listing")
        self.assert_bytes(self.listing("CLONE_DUP.SH"), body(
            [[("original", o), ("teile", d), ("behalte", longer)]]), "CLONE_DUP.SH listing")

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
        ]
        for name in ACTS:
            for what, args, stdin in refused:
                with self.subTest(script=name, answer=what):
                    self.assert_script_run(
                        self.run_script(name, *args, stdin=stdin),
                        header(name) + ["Abbruch!"], 1)
                    self.assert_tree(["a", "b"])
        for name in ACTS:
            for args in (("x",), ("-y", "x"), ("--apply",), ("-y", "-n", "-")):
                with self.subTest(script=name, arguments=args):
                    self.assert_script_run(
                        self.run_script(name, *args, stdin=b"\n"),
                        ["Fehler! Unbekanntes Argument (erlaubt sind -y und -n)."], 1)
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
        for name in ACTS:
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
        for name in ACTS:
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
            for name in ACTS:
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

    def swapped(self, rel):
        """The file's directory is renamed to old/ and another directory,
        holding a hard link of the file, renamed into its place: no link on
        the way, the same inode at the same path, but not the directory the
        run listed."""
        directory = os.path.dirname(self.path(rel))
        other = self.path("other")
        os.mkdir(other)
        os.link(self.path(rel), os.path.join(other, os.path.basename(rel)))
        os.rename(directory, self.path("old"))
        os.rename(other, directory)

    def test_a_directory_exchanged_for_another_with_a_name_of_the_file_is_kept(self):
        for shell in shells():
            for swapped, kept_if_dup in (("b/f", ["b/f"]), ("a/f", ["b/f"])):
                for name in ACTS:
                    with self.subTest(shell=" ".join(shell), directory=swapped, script=name):
                        shutil.rmtree(self.tree)
                        self.file("a/f", b"same")
                        self.file("b/f", b"same")
                        self.assert_run(self.run_zwil(self.tree), rc=0)
                        self.swapped(swapped)
                        kept = kept_if_dup if name != "DEL_ALL.SH" else ["b/f", "a/f"]
                        self.assert_script_run(
                            self.run_script(name, "-y", shell=" ".join(shell)),
                            header(name) + [KEPT + self.path(r) for r in kept]
                            + summary(0, len(kept), name), 1)
                        self.assert_tree(["a/f", "b/f", "old/f"])
                        self.assertEqual(os.stat(self.path(swapped)).st_nlink, 2, self.context())

    def test_an_argument_named_through_a_link(self):
        # The link the user named is resolved when the run catalogues its
        # tree: the plans delete there, and nowhere else once the link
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
        # The plan goes to the catalogued physical directory, not through
        # the link: the catalogued duplicate is deleted there, and the
        # copy the link now leads to is left as it is.
        self.assert_script_run(
            self.run_script("DEL_DUP.SH", "-y"), header("DEL_DUP.SH") + summary(1, 0), 0)
        self.assert_tree(["a/f"])
        self.assertEqual(sorted(os.listdir(copy)), ["a", "b"], self.context())
        self.assertTrue(os.path.isfile(os.path.join(copy, "b/f")), self.context())
        self.assertTrue(os.path.isfile(os.path.join(copy, "a/f")), self.context())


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
            for name in ACTS:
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
        for name in ACTS:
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


class ProtectedFiles(ScriptCase):
    """The files under a directory named with /o: are kept and counted as
    kept, in a line of their own: the user asked for it, so they are no
    reason for exit status 1, and the act never looks at one of their
    names."""

    def make(self):
        """home/ is protected: doc is the original of its group and
        doc.bak a protected duplicate; pic, with a further name pic-link,
        the original of the other. The copies outside are duplicates,
        backup/doc with a further name in backup2/."""
        shutil.rmtree(self.tree, ignore_errors=True)
        self.file("home/doc", b"a document")
        self.file("home/doc.bak", b"a document")
        self.file("home/pic", b"a picture")
        os.link(self.path("home/pic"), self.path("home/pic-link"))
        self.file("backup/doc", b"a document")
        self.mkdir("backup2")
        os.link(self.path("backup/doc"), self.path("backup2/doc"))
        self.file("backup/pic", b"a picture")
        self.assert_run(self.run_zwil("/o:" + self.path("home"), self.tree), rc=0)

    def facts_of_home(self):
        found = {}
        for name in ("doc", "doc.bak", "pic", "pic-link"):
            st = os.lstat(self.path("home/" + name))
            with open(self.path("home/" + name), "rb") as f:
                found[name] = (st.st_ino, st.st_mtime_ns, st.st_mode, f.read())
        return found

    def test_protected_files_are_kept_counted_and_end_with_exit_status_0(self):
        # Files and names: DEL_DUP and LINK_DUP keep doc.bak; DEL_ALL also
        # the originals doc and pic (two names), which it would delete.
        protected = {"DEL_DUP.SH": (1, 1), "LINK_DUP.SH": (1, 1), "DEL_ALL.SH": (3, 4)}
        for shell in shells():
            for name in ACTS:
                for dry in (False, True):
                    with self.subTest(shell=" ".join(shell), script=name, dry_run=dry):
                        self.make()
                        listing = self.listing(name)
                        self.assertIn(b"geschuetzt " + q(self.path("home/doc.bak")) + b" ", listing)
                        before = self.facts_of_home()
                        label = {"LINK_DUP.SH": "Verlinkte", "DEL_ALL.SH": "Gelöschte",
                                 "DEL_DUP.SH": "Gelöschte"}[name]
                        if dry:
                            label = "Zu verlinkende" if name == "LINK_DUP.SH" else "Zu löschende"
                        rc, out = self.run_script(name, "-n" if dry else "-y", shell=" ".join(shell))
                        lines = out.decode("utf-8").split("\n")
                        self.assertEqual(lines[-5:], [
                            "", "%s Dateien: 2 (3 Namen)" % label,
                            "Geschützte Dateien: %d (%d Namen)" % protected[name],
                            "Übersprungene Dateien: 0 (0 Namen)", ""], self.context())
                        self.assertEqual(rc, 0, self.context())
                        self.assertFalse([line for line in lines if "/home/" in line], self.context())
                        self.assertEqual(self.facts_of_home(), before)
                        gone = not dry and name != "LINK_DUP.SH"
                        for rel in ("backup/doc", "backup2/doc", "backup/pic"):
                            self.assertEqual(os.path.exists(self.path(rel)), not gone, rel)

    def test_the_act_never_looks_at_a_protected_name(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is missing")
        for name in ACTS:
            with self.subTest(script=name):
                self.make()
                trace = os.path.join(self.root, "trace")
                proc = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=%file,%desc",
                                       "sh", name, "-y"], cwd=self.work, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                with open(trace, "rb") as f:
                    calls = f.read()
                self.assertTrue(b'"doc"' in calls, "the trace shows no call of the act")
                for protected in (b'"doc.bak"', b'"pic-link"'):
                    self.assertFalse(protected in calls, b"the act looked at " + protected)

    def test_a_plan_without_protected_files_has_no_such_line(self):
        shutil.rmtree(self.tree, ignore_errors=True)
        self.file("a", b"same")
        self.file("b", b"same")
        self.assert_run(self.run_zwil(self.tree), rc=0)
        rc, out = self.run_script("DEL_DUP.SH", "-y")
        self.assertNotIn("Geschützte".encode("utf-8"), out)
        self.assertEqual(rc, 0, self.context())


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


class CheckedBeforeAnythingIsDone(ScriptCase):
    """zwil --apply reads the whole plan first: a plan that does not parse,
    or that another user could have written, does nothing at all."""

    def make(self):
        shutil.rmtree(self.tree, ignore_errors=True)
        self.file("a", b"same")
        self.file("b", b"same")
        self.file("c", b"same")
        self.assert_run(self.run_zwil(self.tree), rc=0)

    def test_a_bad_line_refuses_the_whole_plan(self):
        for name in ACTS:
            with self.subTest(script=name):
                self.make()
                p = os.path.join(self.work, name)
                lines = self.script(name).count(b"\n")
                with open(p, "ab") as f:
                    f.write(b"loesche_alles '/' 2 '/'\n")
                self.assert_script_run(
                    self.run_script(name, stdin=b"\n"),
                    ["Fehler! Zeile %d des Plans ist ungültig (Unbekannter Befehl): %s"
                     % (lines + 1, name)], 1)
                self.assert_tree(["a", "b", "c"])
                for top in ("a", "b", "c"):
                    self.assertEqual(os.stat(self.path(top)).st_nlink, 1)

    def test_a_plan_others_may_write_or_another_owns_is_refused(self):
        self.make()
        p = os.path.join(self.work, "DEL_DUP.SH")
        for mode in (0o620, 0o602, 0o666):
            with self.subTest(mode=oct(mode)):
                os.chmod(p, mode)
                self.assert_script_run(
                    self.run_script("DEL_DUP.SH", "-y"),
                    ["Fehler! Der Plan ist für Gruppe oder andere beschreibbar: DEL_DUP.SH"], 1)
        os.chmod(p, 0o600)
        if is_root():
            os.chown(p, NOBODY, NOBODY)
            self.assert_script_run(
                self.run_script("DEL_DUP.SH", "-y"),
                ["Fehler! Der Plan gehört nicht dem Benutzer, der ihn ausführt: DEL_DUP.SH"], 1)
        self.assert_tree(["a", "b", "c"])

    def test_a_deleted_line_keeps_its_file(self):
        self.make()
        p = os.path.join(self.work, "DEL_DUP.SH")
        text = self.script("DEL_DUP.SH")
        line = b"loesche " + identified(self.path("b")) + b"\n"
        self.assertIn(line, text)
        with open(p, "wb") as f:
            f.write(text.replace(line, b"# a comment a person left\n"))
        self.assert_script_run(self.run_script("DEL_DUP.SH", "-y"),
                               header("DEL_DUP.SH") + summary(1, 0), 0)
        self.assert_tree(["a", "b"])

    def test_the_dry_run_shows_what_would_be_done_and_changes_nothing(self):
        for shell in shells():
            for name in ACTS:
                with self.subTest(shell=" ".join(shell), script=name):
                    self.make()
                    os.unlink(self.path("c"))
                    verb = "würde verlinkt: " if name == "LINK_DUP.SH" else "würde gelöscht: "
                    label = "Zu verlinkende" if name == "LINK_DUP.SH" else "Zu löschende"
                    done = [verb + self.path("b"), GONE + self.path("c")]
                    if name == "DEL_ALL.SH":
                        done.append(verb + self.path("a"))
                    lines = (header(name)[:-2]
                             + ["Probelauf: nichts wird verändert, es wird nur gezeigt, was geschehen würde.", ""]
                             + done
                             + ["", "%s Dateien: %d (%d Namen)" % (label, len(done) - 1, len(done) - 1),
                                "Übersprungene Dateien: 1 (1 Namen)"])
                    self.assert_script_run(self.run_script(name, "-n", shell=" ".join(shell)), lines, 1)
                    self.assert_tree(["a", "b"])
                    self.assertEqual(os.stat(self.path("b")).st_nlink, 1)

    def test_the_program_that_wrote_the_plan_is_gone(self):
        copy = os.path.join(self.root, "bin", "zwil")
        os.makedirs(os.path.dirname(copy))
        shutil.copy2(ZWIL_PROGRAM(), copy)
        self.file("a", b"same")
        self.file("b", b"same")
        proc = subprocess.run([copy, self.tree], cwd=self.work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        self.assertEqual(proc.returncode, 0)
        self.assertIn(b"zwil='%s'\n" % os.fsencode(copy), self.script("DEL_DUP.SH"))
        os.unlink(copy)
        for shell in shells():
            for name in ACTS:
                with self.subTest(shell=" ".join(shell), script=name):
                    self.assert_script_run(
                        self.run_script(name, "-y", shell=" ".join(shell)),
                        ["Fehler! Das Programm fehlt, das dieses Skript geschrieben hat: " + copy], 1)
        self.assert_tree(["a", "b"])


class NothingButZwilActs(ScriptCase):
    """The act runs in one process: no program of PATH or of the tree's
    directories is started, whatever PATH holds, and no name can write to
    the terminal."""

    def test_programs_in_path_and_in_the_tree_play_no_part(self):
        fake = "#!/bin/sh\ntouch %s/pwned-$(basename \"$0\")\nexit 0\n" % self.root
        for shell in shells():
            for name in ACTS:
                with self.subTest(shell=" ".join(shell), script=name):
                    shutil.rmtree(self.tree, ignore_errors=True)
                    self.file("a/f", b"same")
                    self.file("b/f", b"same")
                    self.assert_run(self.run_zwil(self.tree), rc=0)
                    for folder in (self.work, self.path("a"), self.path("b")):
                        for tool in ("cmp", "rm", "ln", "mv", "printf", "zwil", "[", "test", "stat"):
                            p = os.path.join(folder, tool)
                            with open(p, "w") as f:
                                f.write(fake)
                            os.chmod(p, 0o755)
                    env = dict(os.environ, PATH=".:" + self.path("b") + ":" + os.environ["PATH"])
                    self.assert_script_run(self.run_script(name, "-y", shell=" ".join(shell), env=env),
                                           header(name) + summary(2 if name == "DEL_ALL.SH" else 1, 0, name), 0)
                    self.assertEqual([f for f in os.listdir(self.root) if f.startswith("pwned")], [],
                                     self.context())

    def test_control_characters_of_a_name_are_shown_as_underscores(self):
        names = [b"\x1b[2K\x1b[1A fake", b"bell\x07", b"csi\xc2\x9b2J", b"raw\x9b", b"\xc3\xbcml\x7f"]
        for i, raw in enumerate(names):
            self.file(b"a/" + raw, b"content %d" % i)
            self.file(b"b/" + raw, b"content %d" % i)
        self.assert_run(self.run_zwil(self.tree), rc=0)
        for raw in names:
            with open(os.path.join(os.fsencode(self.tree), b"b", raw), "ab") as f:
                f.write(b"!")
        shown = sorted(os.fsencode(KEPT + self.path("b/")) + s for s in
                       (b"_[2K_[1A fake", b"bell_", b"csi_2J", b"raw_", "üml_".encode()))
        rc, out = self.run_script("DEL_DUP.SH", "-y")
        self.assertEqual(rc, 1, self.context())
        lines = out.split(b"\n")
        self.assertEqual(sorted(lines[len(header("DEL_DUP.SH")):-4]), shown, self.context())
        self.assertEqual([l for l in lines if any(c < 0x20 for c in l)], [], self.context())

    def test_a_fifo_or_a_link_at_a_name_is_never_opened(self):
        for swap in ("fifo", "link to a fifo", "link to /dev/zero"):
            for name in ACTS:
                with self.subTest(swap=swap, script=name):
                    shutil.rmtree(self.tree, ignore_errors=True)
                    self.file("a/f", b"same")
                    self.file("b/f", b"same")
                    self.assert_run(self.run_zwil(self.tree), rc=0)
                    os.unlink(self.path("b/f"))
                    fifo = os.path.join(self.root, "fifo")
                    if not os.path.exists(fifo):
                        os.mkfifo(fifo)
                    if swap == "fifo":
                        os.mkfifo(self.path("b/f"))
                    else:
                        os.symlink(fifo if "fifo" in swap else "/dev/zero", self.path("b/f"))
                    kept = [KEPT + self.path("b/f")]
                    if name == "DEL_ALL.SH":
                        kept.append(KEPT + self.path("a/f"))
                    self.assert_script_run(self.run_script(name, stdin=b"\n" * 10),
                                           header(name) + kept + summary(0, len(kept), name), 1)


@unittest.skipUnless(is_root(), "files of another owner need root")
class AnotherOwnersCopy(ScriptCase):
    """Another user copies a file of root's that he may read into the tree
    and back-dates the copy, so that it is the group's original. No plan
    deletes root's file for it or links the two; nor does a plan delete or
    re-point a file of the other user's for root's."""

    def make(self, older_is_root):
        shutil.rmtree(self.tree, ignore_errors=True)
        root_file = self.file("root/backup.sh", b"echo backup\n")
        other = self.file("user/copy.sh", b"echo backup\n")
        os.chown(other, NOBODY, NOBODY)
        os.chown(self.path("user"), NOBODY, NOBODY)
        old, new = (root_file, other) if older_is_root else (other, root_file)
        os.utime(old, (1000000000, 1000000000))
        os.utime(new, (1600000000, 1600000000))
        self.assert_run(self.run_zwil(self.tree), rc=0)
        return root_file, other, new

    def test_a_duplicate_of_another_owner_is_kept(self):
        for older_is_root in (False, True):
            for name in ACTS:
                with self.subTest(original="root's" if older_is_root else "the other user's", script=name):
                    root_file, other, duplicate = self.make(older_is_root)
                    before = {p: (os.stat(p).st_ino, os.stat(p).st_uid) for p in (root_file, other)}
                    kept = [OWNER + duplicate]
                    self.assert_script_run(
                        self.run_script(name, "-y"),
                        header(name) + kept + summary(0, 1, name) if name != "DEL_ALL.SH" else
                        header(name) + kept + [KEPT + (other if duplicate == root_file else root_file)]
                        + summary(0, 2, name), 1)
                    for p, was in before.items():
                        self.assertEqual((os.stat(p).st_ino, os.stat(p).st_uid), was, p)
                        self.assertEqual(os.stat(p).st_nlink, 1, p)


PROGRESS_DRAWING = re.compile(rb"\x1b7([^\x1b]*)\x1b\[K\x1b8")
PROGRESS_ERASURE = b"\x1b[2K"


class ProgressOnATerminal(ScriptCase):
    """On a terminal the act shows the names done of all in one line, also
    while a long comparison runs, erased before each of its lines; into a
    file or a pipe it writes no progress at all (the tests above compare
    every byte)."""

    SIZE = 8 << 30   # sparse: seconds of comparing holes

    def run_on_terminal(self, command, prompt=None, answer=b""):
        """Runs command on a pseudo-terminal and returns its exit code and
        all the terminal showed; with a prompt, the terminal is also its
        input, and answer is typed once the prompt stands there."""
        master, slave = pty.openpty()
        terminal = os.ttyname(slave)

        def controlling():
            # A session of its own, whose controlling terminal is the
            # pseudo-terminal: the act draws only on a terminal it has in
            # its foreground.
            os.setsid()
            os.close(os.open(terminal, os.O_RDWR))
        try:
            proc = subprocess.Popen(command, cwd=self.work,
                                    stdin=subprocess.DEVNULL if prompt is None else slave,
                                    stdout=slave, stderr=slave, preexec_fn=controlling)
            os.close(slave)
            out = b""
            if prompt is not None:
                while prompt not in out:
                    out += os.read(master, 4096)
                os.write(master, answer)
            while True:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            rc = proc.wait(timeout=120)
        finally:
            os.close(master)
        self.script_output = out
        return rc, out

    def test_on_a_terminal_the_answer_is_a_line_and_only_enter_starts(self):
        prompt = b"Abbruch mit CTRL-C, die Eingabetaste startet den Vorgang!\r\n\r\n"
        for answer, rc, rest, left in (
                (b"j\r", 1, b"j\r\nAbbruch!\r\n", ["a", "b"]),
                (b"x\x7f\r", 0, b"x\x08 \x08\r\n\r\n" + "".join(
                    l + "\r\n" for l in summary(1, 0)[1:]).encode(), ["a"]),
                (b"\x04", 1, b"Abbruch!\r\n", ["a", "b"])):
            with self.subTest(answer=answer):
                shutil.rmtree(self.tree, ignore_errors=True)
                self.file("a", b"same")
                self.file("b", b"same")
                self.assert_run(self.run_zwil(self.tree), rc=0)
                code, out = self.run_on_terminal(["sh", "DEL_DUP.SH"], prompt, answer)
                self.assertEqual(code, rc, self.context())
                self.assertEqual(out[out.index(prompt) + len(prompt):], rest, self.context())
                self.assert_tree(left)

    def test_a_progress_line_and_messages_on_a_clean_line(self):
        for name in ("a/big", "b/big"):
            os.makedirs(self.path(os.path.dirname(name)), exist_ok=True)
            with open(self.path(name), "wb") as f:
                f.truncate(self.SIZE)
        self.file("a/f1", b"one")
        self.file("b/f1", b"one")
        self.assert_run(self.run_zwil(self.tree), rc=0)
        os.unlink(self.path("b/f1"))
        rc, out = self.run_on_terminal(["sh", "DEL_DUP.SH", "-y"])
        self.assertEqual(rc, 1, self.context())
        shown = PROGRESS_DRAWING.findall(out)
        self.assertTrue(shown, self.context())
        for text in shown:
            self.assertRegex(text, rb"\A[01] von 2 Namen\Z")
        # Every line after a drawing starts on an erased line, and without
        # the drawings the terminal shows the lines alone.
        lines = header("DEL_DUP.SH") + [GONE + self.path("b/f1")] + summary(1, 1)
        plain = PROGRESS_DRAWING.sub(b"", out).replace(PROGRESS_ERASURE, b"")
        self.assertEqual(plain, "".join(l + "\r\n" for l in lines).encode(), self.context())
        for m in PROGRESS_DRAWING.finditer(out):
            self.assertTrue(out[m.end():].startswith((b"\x1b7", PROGRESS_ERASURE)), self.context())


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


@linux_only
class MirrorViews(ScriptCase):
    """A mirror (a FUSE file system showing a directory again) shows every
    file under an identity of its own, and the search takes a name there
    for a name of the catalogued file of the same size and write time. A
    copy that kept its time (cp -p) has both: the view of the original may
    then stand as a name of the copy, and deleting it through the mirror
    deletes the original. The act keeps every name there whose size and time
    are the original's."""

    def setUp(self):
        super().setUp()
        if not is_root() or shutil.which("bindfs") is None or not os.path.exists("/dev/fuse"):
            self.skipTest("needs root, bindfs and /dev/fuse for a mirror")
        self.original = self.file("L/a.txt", b"the only copy of a thesis")
        self.copy = self.path("L/b.txt")
        shutil.copy2(self.original, self.copy)
        self.mirror = self.mkdir("A")
        mounted = subprocess.run(["bindfs", self.path("L"), self.mirror], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("bindfs refuses a mirror here: %s" % mounted.stderr.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", "-l", self.mirror], capture_output=True)

    def test_a_view_with_the_originals_size_and_time_is_never_deleted(self):
        res = self.run_zwil(self.path("L"), self.mirror)
        self.assertEqual(res.rc, 0, self.context())

        def argument(path):
            st, directory = os.stat(path), os.stat(os.path.dirname(path))
            return b"'%s' %d:%d '%s' %d:%d" % (path.encode(), st.st_dev, st.st_ino,
                                              os.path.dirname(path).encode(),
                                              directory.st_dev, directory.st_ino)
        # The group a plan holds where the mirror's view of the original
        # stood among the names of its copy.
        view = os.path.join(self.mirror, "a.txt")
        group = b"\noriginal %s\nloesche %s\nloesche %s\n" % (
            argument(self.original), argument(self.copy), argument(view))
        with open(os.path.join(self.work, "DEL_DUP.SH"), "ab") as f:
            f.write(group)
        rc, out = self.run_script("DEL_DUP.SH", "-y")
        self.assertIn("\u00fcbersprungen (vielleicht das Original): %s\n" % view, out.decode(), self.context())
        self.assertEqual(rc, 1, self.context())
        self.assertFalse(os.path.exists(self.copy), self.context())
        with open(self.original, "rb") as f:
            self.assertEqual(f.read(), b"the only copy of a thesis")
