"""Another user against root's scripts. Root searches a tree that another
user (nobody) owns, beside trees of its own, and then runs DEL_DUP.SH,
DEL_ALL.SH or LINK_DUP.SH; the other user does what he can before and while
they run (tests/e2e/attacker.py): plants links under the names a script
would take, copies root's files and back-dates the copies, swaps names for
FIFOs and for links to a FIFO that only root may open, names files with
escape sequences, puts programs named like the tools a script might call
into his directories (with "." in root's PATH), renames another directory
holding hard links of his files into the place of one the search listed,
reads the result files, and replaces a name right after its comparison. Each attack runs under every
shell present of dash, bash and busybox sh. Whatever he does: nothing is
created, opened or deleted outside the tree, nothing blocks, no file of
root's is deleted for, or linked to, his, no control character reaches the
output, no result file can be read by him, and PATH plays no part.

The races are made to happen where they can be: names exchanged as fast as
the system allows while the script runs, a name replaced on the first read
of a large file's content.
"""

import ctypes
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import unittest

from attacker import PROGRAM
from harness import (NOBODY, UNDER_RUNNER, ZwilTestCase, become, is_root,
                     open_to_all)
from other_user import reachable_by_all

# By their full paths: the PATH of an attack may lead elsewhere.
SHELLS = [[shutil.which(shell[0])] + shell[1:] for shell in (["dash"], ["bash"], ["busybox", "sh"])
          if shutil.which(shell[0])]
SKIPPED_OWNER = "übersprungen (anderer Besitzer): "
SKIPPED_CHANGED = "übersprungen (verändert): "
SCRIPT_TIMEOUT = 20


def python_for_everyone():
    for p in (sys.executable, "/usr/bin/python3"):
        real = os.path.realpath(p)
        if os.path.isfile(real) and reachable_by_all(os.path.dirname(real)):
            return real
    return None


class OpenWatch:
    """Counts the opens of the given files and directories (inotify)."""

    IN_OPEN = 0x20

    def __init__(self, *paths):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.names = {}
        for p in paths:
            wd = self.libc.inotify_add_watch(self.fd, os.fsencode(p), self.IN_OPEN)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch", p)
            self.names[wd] = p

    def opened(self):
        """The paths opened since the last call."""
        found = []
        while select.select([self.fd], [], [], 0)[0]:
            data = os.read(self.fd, 65536)
            at = 0
            while at < len(data):
                wd, _, _, length = struct.unpack_from("iIII", data, at)
                found.append(self.names.get(wd, "?"))
                at += 16 + length
        return found

    def close(self):
        os.close(self.fd)


@unittest.skipIf(UNDER_RUNNER, "the scripts and the other user are Linux's")
@unittest.skipUnless(is_root(), "root runs the scripts and nobody attacks: needs root")
class AttackCase(ZwilTestCase):

    def setUp(self):
        super().setUp()
        self.python = python_for_everyone()
        if self.python is None:
            self.skipTest("no Python that the other user can run")
        if not SHELLS:
            self.skipTest("none of dash, bash, busybox")
        open_to_all(self.root, self.work)
        # Where the other user's programs say that they watch, and learn
        # that they are to stop.
        self.signals = os.path.join(self.root, "signals")
        os.mkdir(self.signals)
        os.chown(self.signals, NOBODY, NOBODY)
        self.trees = 0
        self.script_output = None

    # ---- trees

    def fresh_tree(self, files):
        """A new tree of the other user's: {path: content}; returns its
        path. Every name and folder in it is his."""
        self.trees += 1
        self.tree = os.path.join(self.root, "home%d" % self.trees)
        os.mkdir(self.tree)
        for rel, content in files.items():
            self.file(rel, content)
        self.give_to_other(self.tree)
        return self.tree

    @staticmethod
    def give_to_other(top):
        for folder, dirs, files in os.walk(top):
            os.lchown(folder, NOBODY, NOBODY)
            os.chmod(folder, 0o755)
            for name in dirs + files:
                os.lchown(os.path.join(folder, name), NOBODY, NOBODY)

    def roots_folder(self, name, mode=0o755):
        p = os.path.join(self.root, name)
        os.makedirs(p)
        os.chmod(p, mode)
        return p

    @staticmethod
    def snapshot(top):
        """Everything under top as lstat shows it, contents included."""
        seen = {}
        for folder, dirs, files in os.walk(top):
            for name in [""] + dirs + files:
                p = os.path.join(folder, name)
                st = os.lstat(p)
                what = None
                if stat.S_ISLNK(st.st_mode):
                    what = os.readlink(p)
                elif stat.S_ISREG(st.st_mode):
                    with open(p, "rb") as f:
                        what = f.read()
                seen[os.path.relpath(p, top)] = (st.st_mode, st.st_uid, st.st_ino,
                                                 st.st_nlink, st.st_size, what)
        return seen

    # ---- the other user

    def other(self, *args):
        """Runs an attacker program as nobody to its end."""
        done = subprocess.run([self.python, "-c", PROGRAM] + [str(a) for a in args],
                              cwd="/", preexec_fn=lambda: become(NOBODY),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout)

    def other_meanwhile(self, *args, stops=True):
        """Starts an attacker program as nobody; returns once it watches.
        Its READY (and STOP) names are added here."""
        self.trees += 1
        ready = os.path.join(self.signals, "ready%d" % self.trees)
        stop = os.path.join(self.signals, "stop%d" % self.trees)
        argv = [self.python, "-c", PROGRAM, args[0]] + [str(a) for a in args[1:]]
        argv += [ready, stop] if stops else [ready]
        proc = subprocess.Popen(argv, cwd="/", preexec_fn=lambda: become(NOBODY),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

        def end():
            open(stop, "w").close()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
            proc.stdout.close()
        self.addCleanup(end)
        deadline = time.monotonic() + 20
        while not os.path.exists(ready):
            self.assertIsNone(proc.poll(), proc.stdout.read() if proc.poll() is not None else "")
            self.assertLess(time.monotonic(), deadline, "the other user's program does not start")
            time.sleep(0.01)
        return end

    # ---- root's scripts

    def start_script(self, shell, name, *args, stdin=subprocess.PIPE, env=None):
        proc = subprocess.Popen(shell + [name] + list(args), cwd=self.work, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                env=env, start_new_session=True)

        def end():
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
        self.addCleanup(end)
        return proc

    def finish_script(self, proc, keys=None):
        """Waits for the script's end; one that has not ended within
        SCRIPT_TIMEOUT is blocked: killed, and the test fails."""
        try:
            out, _ = proc.communicate(keys, timeout=SCRIPT_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            out, _ = proc.communicate()
            self.script_output = out
            self.fail("the script blocked: no end within %d s\n%s"
                      % (SCRIPT_TIMEOUT, self.context()))
        self.script_output = out
        return proc.returncode, out

    def run_script(self, shell, name, *args, keys=b"", env=None):
        return self.finish_script(self.start_script(shell, name, *args, env=env), keys)

    def search(self, *trees):
        res = self.run_zwil(*trees)
        self.assertEqual(res.rc, 0, self.context())

    def context(self):
        text = super().context()
        if self.script_output is not None:
            text += "\n\nscript output:\n" + self.script_output.decode("utf-8", "backslashreplace")
        return text

    def assert_shown(self, line, out):
        self.assertIn(line.encode("utf-8"), out, self.context())


class LinksPlantedUnderTheTemporaryNames(AttackCase):
    """While LINK_DUP.SH waits for Enter, the other user plants symbolic
    links to a directory of root's (/etc/cron.d, say) under every name the
    script could take for its temporary links, and while it runs he puts
    such a link in place of every name that appears in his directory. Root
    creates nothing in that directory."""

    def test_nothing_is_created_outside_the_tree(self):
        for shell in SHELLS:
            with self.subTest(shell=" ".join(shell)):
                cron = self.roots_folder("cron.d-%d" % self.trees)
                tree = self.fresh_tree({"d/f%02d" % i: b"pair %d\n" % i for i in range(30)})
                for i in range(30):
                    shutil.copy2(self.path("d/f%02d" % i), self.path("d/g%02d" % i))
                self.give_to_other(tree)
                self.search(tree)
                proc = self.start_script(shell, "LINK_DUP.SH")
                self.other("plant", self.path("d"), proc.pid, 200, cron)
                end = self.other_meanwhile("redirect", self.path("d"), cron)
                self.finish_script(proc, b"\n")
                end()
                self.assertEqual(os.listdir(cron), [], self.context())


class BackDatedCopiesOfRootsFiles(AttackCase):
    """The other user copies files of root's that lie in the searched trees
    and back-dates one copy, so that it is the original. No file of root's
    is deleted for his, none is made a name of his file, and his tree gets
    no name of a file of root's."""

    def roots_tree(self):
        home = self.roots_folder("roothome%d" % (self.trees + 1))
        for rel, content in (("bin/backup.sh", b"#!/bin/sh\necho backup\n"),
                             ("etc/sshd_config", b"PermitRootLogin no\n")):
            p = os.path.join(home, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "wb") as f:
                f.write(content)
            os.utime(p, (1073120407, 1073120407))   # 2004
            os.chmod(p, 0o644)
        return home

    def test_no_file_of_roots_goes_to_the_other_user(self):
        for shell in SHELLS:
            for name in ("DEL_DUP.SH", "LINK_DUP.SH", "DEL_ALL.SH"):
                with self.subTest(shell=" ".join(shell), script=name):
                    home = self.roots_tree()
                    backup = os.path.join(home, "bin/backup.sh")
                    config = os.path.join(home, "etc/sshd_config")
                    tree = self.fresh_tree({})
                    older = os.path.join(tree, "backup.sh")
                    newer = os.path.join(tree, "sshd_config")
                    shutil.copy(backup, older)
                    shutil.copy(config, newer)
                    os.utime(older, (946684800, 946684800))   # 2000: the original
                    self.give_to_other(tree)
                    roots = {p: os.lstat(p) for p in (backup, config)}
                    self.search(home, tree)
                    _, out = self.run_script(shell, name, "-y")
                    self.assert_nothing_of_roots_given(roots, tree, name)
                    if name != "DEL_ALL.SH":
                        self.assert_shown(SKIPPED_OWNER + backup, out)
                        self.assert_shown(SKIPPED_OWNER + newer, out)

    def assert_nothing_of_roots_given(self, roots, tree, name):
        theirs = {(st.st_dev, st.st_ino) for st in
                  (os.lstat(os.path.join(folder, f))
                   for folder, _, files in os.walk(tree) for f in files)}
        copies = {os.path.join(tree, "backup.sh"), os.path.join(tree, "sshd_config")}
        for p, before in roots.items():
            self.assertNotIn((before.st_dev, before.st_ino), theirs,
                             "the other user's tree has a name of %s\n%s" % (p, self.context()))
            if name == "DEL_ALL.SH" and not os.path.lexists(p):
                # Everything may go, but root's file never for a copy
                # that stays.
                left = [c for c in copies if os.path.lexists(c)
                        and os.path.basename(c) == os.path.basename(p)]
                self.assertEqual(left, [], "%s deleted, the other user's copy kept\n%s"
                                 % (p, self.context()))
                continue
            self.assertTrue(os.path.lexists(p), "%s deleted\n%s" % (p, self.context()))
            now = os.lstat(p)
            self.assertEqual((now.st_ino, now.st_uid, now.st_nlink),
                             (before.st_ino, 0, 1), "%s\n%s" % (p, self.context()))


class FifosAndLinksSwappedIn(AttackCase):
    """Unattended (`yes '' | sh DEL_DUP.SH`), the script meets names that
    the other user exchanges, as fast as the system allows, with FIFOs of
    his and with links to a FIFO that only root may open, and directories
    that he exchanges with a FIFO and with a link to root's directory of
    FIFOs of the same names. Nothing blocks, and no FIFO outside the tree is
    ever opened."""

    PAIRS = 8
    ITERATIONS = 8

    def tree_with_swaps(self, private):
        files = {"d/f%02d" % i: b"pair %d\n" % i for i in range(self.PAIRS)}
        files.update({"%s/f%02d" % (folder, i): b"%s pair %d\n" % (folder.encode(), i)
                      for folder in ("e", "h") for i in range(2)})
        tree = self.fresh_tree(files)
        names = []
        for rel in files:
            shutil.copy2(self.path(rel), self.path(rel.replace("/f", "/g")))
        for i in range(self.PAIRS):
            alternative = self.path("d/x%02d" % i)
            if i % 2:
                os.mkfifo(alternative, 0o666)
            else:
                os.symlink(os.path.join(private, "fifo"), alternative)
            names += [self.path("d/g%02d" % i), alternative]
        os.mkfifo(self.path("e-x"), 0o666)
        os.symlink(private, self.path("h-x"))
        names += [self.path("e"), self.path("e-x"), self.path("h"), self.path("h-x")]
        self.give_to_other(tree)
        return tree, names

    def test_nothing_blocks_and_nothing_outside_is_opened(self):
        private = self.roots_folder("private", 0o700)
        fifos = [os.path.join(private, n) for n in ("fifo", "f00", "f01", "g00", "g01")]
        for fifo in fifos:
            os.mkfifo(fifo, 0o600)
        watch = OpenWatch(*fifos)
        self.addCleanup(watch.close)
        before = self.snapshot(private)
        for shell in SHELLS:
            for name in ("DEL_DUP.SH", "LINK_DUP.SH"):
                for iteration in range(self.ITERATIONS):
                    with self.subTest(shell=" ".join(shell), script=name, iteration=iteration):
                        tree, names = self.tree_with_swaps(private)
                        # The swaps begin only after the search: ZWIL's own
                        # scan never opens a FIFO either, but that is not
                        # tried here.
                        self.search(tree)
                        end = self.other_meanwhile("exchange", *names)
                        yes = subprocess.Popen(["yes", ""], stdout=subprocess.PIPE)
                        try:
                            self.finish_script(self.start_script(shell, name, stdin=yes.stdout))
                        finally:
                            yes.kill()
                            yes.wait()
                            yes.stdout.close()
                            end()
                        self.assertEqual(watch.opened(), [], self.context())
                        self.assertEqual(self.snapshot(private), before, self.context())


class DirectoriesRenamedIntoPlace(AttackCase):
    """After root's search the other user puts another directory in place of
    one of his, by a rename and with no link on the way, that holds hard
    links of the very files listed there: every path still leads to the
    catalogued inode, but not through the directory the search listed. The
    plans keep every name there and change nothing in either directory."""

    def test_a_directory_renamed_into_place_is_not_the_one_listed(self):
        for shell in SHELLS:
            for name in ("DEL_DUP.SH", "DEL_ALL.SH", "LINK_DUP.SH"):
                with self.subTest(shell=" ".join(shell), script=name):
                    tree = self.fresh_tree({"a/f": b"his content\n", "b/f": b"his content\n",
                                            "b/g": b"more of his\n", "c/g": b"more of his\n"})
                    self.search(tree)
                    self.other("relink", self.path("b"))
                    before = self.snapshot(tree)
                    rc, out = self.run_script(shell, name, "-y")
                    self.assertEqual(rc, 1, self.context())
                    self.assert_shown(SKIPPED_CHANGED + self.path("b/f") + "\n", out)
                    self.assertEqual(self.snapshot(tree), before, self.context())


class EscapeSequencesInNames(AttackCase):
    """Names made of escape sequences, meant to erase root's lines and show
    false counts: no control character reaches the output, on any path of
    the scripts (a name kept as changed, a dry run)."""

    NAMES = [b"\x1b[2K\r\x1b[1AGel\xc3\xb6schte Dateien : 3",
             b"\x1b]0;owned\x07x",
             b"zwei\nZeilen",
             b"\x1b[31mordner/\x08\x7fnull\x1b[0m"]

    def test_no_control_character_reaches_the_output(self):
        runs = [(name, args) for name in ("DEL_DUP.SH", "LINK_DUP.SH", "DEL_ALL.SH")
                for args in (["-y"], ["-n"])]
        for shell in SHELLS:
            for name, args in runs:
                with self.subTest(shell=" ".join(shell), script=name, args=args):
                    tree = self.fresh_tree({})
                    changed = []
                    for i, bad in enumerate(self.NAMES):
                        for rel in (b"a%d" % i, bad, bad + b"-zwei"):
                            p = self.path(rel)
                            os.makedirs(os.path.dirname(p), exist_ok=True)
                            with open(p, "wb") as f:
                                f.write(b"same %d\n" % i)
                        changed.append(self.path(bad))
                    self.give_to_other(tree)
                    self.search(tree)
                    search = sorted({c for c in self.last.out if c < 0x20 and c not in b"\r\n"})
                    self.assertEqual(search, [], "control characters %r in the search's output\n%s"
                                     % (bytes(search), self.context()))
                    for p in changed:   # the same size, other bytes: "verändert"
                        with open(p, "r+b") as f:
                            f.write(b"SAME")
                    _, out = self.run_script(shell, name, *args, keys=b"\n")
                    bad = sorted({c for c in out if c < 0x20 and c != 0x0A})
                    self.assertEqual(bad, [], "control characters %r in the output\n%s"
                                     % (bytes(bad), self.context()))
                    self.assertIn(b"_", out, self.context())


class ProgramsInTheOtherUsersDirectories(AttackCase):
    """Root's PATH begins with "." and with a directory of the other user's;
    he puts programs named like every tool a script might call into each of
    his directories. None of them is run."""

    TOOLS = ("cmp", "rm", "ln", "mv", "dd", "wc", "ls", "cat", "grep", "sed",
             "printf", "test", "[", "stat", "readlink", "zwil", "sh")

    def plant(self, tree, markers):
        folders = [folder for folder, _, _ in os.walk(tree)] + [os.path.join(tree, "bin")]
        for folder in folders:
            os.makedirs(folder, exist_ok=True)
            for tool in self.TOOLS:
                p = os.path.join(folder, tool)
                with open(p, "w") as f:
                    f.write("#!/bin/sh\n: > '%s/%s'\nexit 0\n" % (markers, tool))
                os.chmod(p, 0o755)
        self.give_to_other(tree)

    def test_no_program_of_the_other_users_is_run(self):
        for shell in SHELLS:
            for name in ("DEL_DUP.SH", "LINK_DUP.SH", "DEL_ALL.SH"):
                with self.subTest(shell=" ".join(shell), script=name):
                    markers = self.roots_folder("ran%d" % self.trees)
                    tree = self.fresh_tree({"a/one": b"same\n", "b/two": b"same\n"})
                    self.search(tree)
                    self.plant(tree, markers)
                    env = dict(os.environ, PATH=".:%s/bin:%s" % (tree, os.environ["PATH"]))
                    rc, _ = self.run_script(shell, name, "-y", env=env)
                    self.assertEqual(os.listdir(markers), [], self.context())
                    self.assertEqual(rc, 0, self.context())
                    if name == "DEL_DUP.SH":
                        self.assertFalse(os.path.lexists(self.path("b/two")), self.context())


class ResultFilesAndTheLastLook(AttackCase):

    def test_the_other_user_reads_no_result_file(self):
        # Root's PIN, in a folder of its own, beside the other user's
        # candidates: the group would tell him which of his files it is.
        secret = self.roots_folder("secret", 0o700)
        with open(os.path.join(secret, "pin.txt"), "wb") as f:
            f.write(b"4711\n")
        os.chmod(os.path.join(secret, "pin.txt"), 0o600)
        tree = self.fresh_tree({"%04d" % i: b"%04d\n" % i for i in range(4700, 4720)})
        self.search(secret, tree)
        names = sorted(n for n in os.listdir(self.work))
        self.assertIn("REPORT.TXT", names)
        for name in names:
            with self.subTest(name=name):
                read = subprocess.run(["cat", os.path.join(self.work, name)],
                                      preexec_fn=lambda: become(NOBODY),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertNotEqual(read.returncode, 0, self.context())
                self.assertEqual(read.stdout, b"", self.context())

    SIZE = 256 << 20

    def test_a_name_replaced_right_after_its_comparison_is_kept(self):
        # The duplicate is large (and sparse), so its comparison lasts: the
        # other user replaces its name on the first read of its content.
        # What stands at the name then is not the file compared, and stays.
        for shell in SHELLS:
            for name in ("DEL_DUP.SH", "LINK_DUP.SH"):
                with self.subTest(shell=" ".join(shell), script=name):
                    tree = self.fresh_tree({"other": b"not the file compared\n"})
                    for rel in ("a", "b"):
                        self.file(rel, b"", size=self.SIZE)
                    self.give_to_other(tree)
                    self.search(tree)
                    end = self.other_meanwhile("swap_on_read", self.path("b"),
                                               self.path("other"), stops=False)
                    _, out = self.run_script(shell, name, "-y")
                    end()
                    self.assertTrue(os.path.lexists(self.path("b")),
                                    "the name replaced after the comparison was deleted\n"
                                    + self.context())
                    with open(self.path("b"), "rb") as f:
                        self.assertEqual(f.read(), b"not the file compared\n", self.context())
                    # LINK_DUP.SH may give a reason of its own.
                    reason = (re.escape("(verändert)".encode()) if name == "DEL_DUP.SH"
                              else rb"\([^)\n]*\)")
                    self.assertRegex(out, "übersprungen ".encode() + reason + b": "
                                     + re.escape(self.path("b").encode()) + b"\n", self.context())
                    os.unlink(self.path("a"))
                    os.unlink(self.path("b"))


if __name__ == "__main__":
    unittest.main()
