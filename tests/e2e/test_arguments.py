"""Directory arguments that must not be scanned as they stand: a path that
does not fit in 255 characters once expanded, a relative argument whose
current directory is gone or too long to be known, and a directory that
cannot be read.  Nothing else is ever scanned in their place, and each gets
its warning line."""

import os
import shutil
import unittest

from harness import (NOBODY, NO_FILES_END, OPEN_DIRECTORY, SCANNING, TITLE, TOO_LONG,
                     ZwilTestCase, is_root, linux_only, open_to_all)

UNREADABLE = "Warnung! Verzeichnis nicht lesbar, übersprungen: "
NOT_CREATED = "Fehler! Kann Datei 'REPORT.TXT' nicht anlegen!"


def warning(text, path):
    return (text + path)[:255]


class UnreadableArguments(ZwilTestCase):

    def test_a_mistyped_or_unreadable_argument_gets_the_warning(self):
        self.file("Fotos/a", b"same")
        self.file("Fotos/b", b"same")
        self.file("plain-file", b"x")
        cases = [
            ("a directory that does not exist", "Tippfehler"),
            ("a file", "plain-file"),
        ]
        for what, name in cases:
            with self.subTest(argument=what):
                res = self.run_zwil(self.path(name))
                self.assert_run(res, rc=1, console=TITLE + [
                    SCANNING, warning(UNREADABLE, self.dir_line(name))] + NO_FILES_END)

    @linux_only
    def test_a_directory_met_in_the_walk_that_cannot_be_opened(self):
        if not is_root():
            self.skipTest("needs root to run the program as nobody")
        closed = self.mkdir("closed")
        self.file("closed/inside", b"x")
        os.chmod(closed, 0)
        open_to_all(self.root, self.tree)
        open_to_all(self.work, mode=0o777)
        res = self.run_zwil(self.tree, user=NOBODY)
        self.assert_run(res, rc=1, console=TITLE + [
            OPEN_DIRECTORY, SCANNING, self.dir_line(),
            warning(UNREADABLE, self.dir_line("closed"))]
            + NO_FILES_END)


@linux_only
class LongArguments(ZwilTestCase):
    """Wine has path limits of its own; these are Linux paths."""

    def test_an_argument_that_does_not_fit_is_never_cut(self):
        # Cut at 255 bytes, this argument would name the directory "a".
        self.file("a/one", b"same")
        self.file("a/two", b"same")
        prefix = self.tree + "/"
        while (254 - len(prefix)) % 2:
            prefix += "/"
        argument = prefix + "./" * ((254 - len(prefix)) // 2) + "a_does_not_exist"
        self.assertEqual(argument[:255], prefix + "./" * ((254 - len(prefix)) // 2) + "a")
        res = self.run_zwil(argument)
        self.assert_run(res, rc=1, console=TITLE + [
            SCANNING, warning(TOO_LONG, argument)] + NO_FILES_END)

    def test_a_directory_whose_path_does_not_fit_is_not_scanned(self):
        deep = self.mkdir("d" * 200 + "/" + "e" * 100)
        self.file(deep + "/x", b"same")
        decoy = deep[:255]   # what the cut path would name
        self.file(decoy + "/y", b"same")
        self.file(decoy + "/z", b"same")
        res = self.run_zwil(deep)
        self.assert_run(res, rc=1, console=TITLE + [
            SCANNING, warning(TOO_LONG, deep)] + NO_FILES_END)

    def test_parent_of_a_long_current_directory(self):
        # The parent's path takes 254 bytes: with its separator and "*.*" it
        # does not fit, so ".." is not scanned (and never the grandparent).
        self.file("a", b"same")
        self.file("b", b"same")
        parent = self.tree + "/" + "p" * (254 - len(self.tree) - 1)
        self.assertEqual(len(parent), 254)
        self.work = os.path.join(parent, "c")
        os.makedirs(self.work)
        res = self.run_zwil("..")
        self.assert_run(res, rc=1, console=TITLE + [
            SCANNING, warning(TOO_LONG, parent)] + NO_FILES_END)


@linux_only
class UnknownCurrentDirectory(ZwilTestCase):
    """A relative argument needs the current directory; when it cannot be
    known, the argument is skipped with the warning (it never means "/")."""

    def setUp(self):
        super().setUp()
        self.file("a", b"same")
        self.file("b", b"same")

    def expected(self):
        return TITLE + [SCANNING, warning(UNREADABLE, "."), SCANNING, self.dir_line()]

    def test_deleted_current_directory(self):
        self.work = os.path.join(self.root, "gone")
        os.mkdir(self.work)
        proc_cwd = os.getcwd()
        os.chdir(self.work)
        try:
            os.rmdir(self.work)
            self.work = "."
            res = self.run_zwil(".", self.tree, timeout=20)
        finally:
            os.chdir(proc_cwd)
        # The result files cannot be made in a directory that is gone: the
        # run ends before the scan.
        self.assert_run(res, rc=1, console=TITLE + ["", NOT_CREATED])

    def test_current_directory_too_long_to_be_known(self):
        proc_cwd = os.getcwd()
        os.chdir(self.root)
        try:
            for _ in range(20):   # 20 x 251 bytes: more than PATH_MAX
                os.mkdir("l" * 250)
                os.chdir("l" * 250)
            self.work = "."
            res = self.run_zwil(".", self.tree, timeout=20)
            # The result files are made in the current directory all the same.
            self.assertTrue(os.path.isfile("REPORT.TXT"), self.context())
            for name in os.listdir("."):
                os.unlink(name)
        finally:
            os.chdir(self.root)
            shutil.rmtree("l" * 250)   # by descriptors: no path passes PATH_MAX
            os.chdir(proc_cwd)
        self.assertEqual(res.rc, 0, self.context())
        self.assertTrue(res.out.startswith(
            "\r\n".join(self.expected()).encode("cp850") + b"\r\n"), self.context())


if __name__ == "__main__":
    unittest.main()
