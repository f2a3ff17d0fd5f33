"""The options beyond the original command line: /m:<Größe>, a minimum size,
and /x:<Muster>, names left out.  What they leave out is catalogued nowhere:
no line, no group, no statistic; a directory left out is not walked."""

import os
import subprocess
import unittest

from harness import (NO_RESULT_FILES, PATH_COLUMN, TITLE, UNDER_RUNNER, ZwilTestCase,
                     linux_only)

SIZE_ERROR = ("Fehler! Der Wert /m:<Größe> muss eine Zahl von Bytes sein, "
              "auch mit k, M oder G.")
MIB = 1024 * 1024


def catalogued_names(report):
    """Every path REPORT.TXT names in a group: members and further names."""
    names = []
    lines = report.decode("cp850").split("\r\n")
    start = lines.index("---- Dateien mit gleichem Inhalt ----") + 1
    for line in lines[start:]:
        if line == "---- Statistik ----":
            break
        if line:
            names.append(line[PATH_COLUMN:])
    return names


def statistic(report, label):
    for line in report.decode("cp850").split("\r\n"):
        if line.startswith(label):
            return int(line.rsplit(":", 1)[1])
    raise AssertionError("no line %r" % label)


class MinimumSizeValue(ZwilTestCase):

    def test_a_value_that_does_not_parse_ends_the_run_before_the_scan(self):
        self.file("a", b"x")
        for value in ["/m:", "/m:abc", "/m:1.5M", "/M:-1", "/m:1T", "/m:1MB",
                      "/m: 1", "/m:99999999999999999999",
                      "/m:9223372036854775807k"]:
            for args in ([value, None], [None, "/m:1", value]):
                args = [self.tree if a is None else a for a in args]
                with self.subTest(args=args):
                    self.old_result_files()
                    res = self.run_zwil(*args)
                    self.assert_run(res, rc=1, console=TITLE + [SIZE_ERROR],
                                    files=NO_RESULT_FILES)


class LeftOut(ZwilTestCase):

    def run_and_read(self, *args):
        res = self.run_zwil(*args)
        self.assertEqual(res.rc, 0, self.context())
        with open(os.path.join(self.work, "REPORT.TXT"), "rb") as f:
            return res, f.read()

    def native_names(self, rels):
        return sorted(self.native(self.path(r)) for r in rels)

    def test_sizes_and_suffixes(self):
        # Three contents, each twice: one byte less than the limit, the
        # limit itself, and more; a later /m: overrides an earlier one.
        for n in (1023, 1024, 1025):
            self.file("a%d" % n, b"A" * n)
            self.file("b%d" % n, b"A" * n)
        cases = [
            (["/m:1k"], (1024, 1025)), (["/M:1024"], (1024, 1025)),
            (["/m:1025"], (1025,)), (["/m:0"], (1023, 1024, 1025)),
            (["/m:5G", "/m:1K"], (1024, 1025)), (["/m:1"], (1023, 1024, 1025)),
        ]
        for args, kept in cases:
            with self.subTest(args=args):
                res, report = self.run_and_read(self.tree, *args)
                names = sorted(catalogued_names(report))
                expected = self.native_names(
                    [p % n for n in kept for p in ("a%d", "b%d")])
                self.assertEqual(names, expected, self.context())
                self.assertEqual(statistic(report, "Insgesammt  Dateien"),
                                 2 * len(kept))
                self.assertEqual(statistic(report, "            Bytes"),
                                 2 * sum(kept))

    def test_names_left_out_without_a_line(self):
        self.file("keep/x.txt", b"same")
        self.file("keep/y.txt", b"same")
        self.file("keep/z.tmp", b"same")
        self.file("cache/inner/w.txt", b"same")
        self.file("cache.txt", b"same")
        res, report = self.run_and_read(self.tree, "/x:*.tmp", "/X:cache")
        self.assertEqual(sorted(catalogued_names(report)), self.native_names(
            ["cache.txt", "keep/x.txt", "keep/y.txt"]), self.context())
        console = res.out.decode("cp850")
        self.assertNotIn("cache" + os.sep if not UNDER_RUNNER else "cache\\",
                         console, self.context())
        self.assertNotIn("z.tmp", console, self.context())
        self.assertEqual(statistic(report, "Insgesammt  Dateien"), 3)

    def test_letter_case_counts_on_linux_only(self):
        self.file("a/.GIT/x", b"same")
        self.file("a/y", b"same")
        self.file("a/z", b"same")
        _, report = self.run_and_read(self.tree, "/x:.git")
        names = ["a/y", "a/z"] + ([] if UNDER_RUNNER else ["a/.GIT/x"])
        self.assertEqual(sorted(catalogued_names(report)),
                         self.native_names(names), self.context())

    @linux_only
    def test_the_catalogue_is_what_find_lists(self):
        big = os.urandom(MIB)
        short = big[:-1]
        large = os.urandom(3 * MIB)
        for rel in ["a1", "sub/a2", ".git/a3", "deep/.git/sub/a4",
                    "node/.gitx", "x/.git", "x.GIT/a5", ".git.d/a6"]:
            self.file(rel, big)
        for rel in ["b1", "sub/b2", ".git/b3"]:
            self.file(rel, short)
        self.file("c1", large)
        self.file("sub/c2", large)
        os.link(self.path("c1"), self.path("sub/c1-link"))
        os.link(self.path("c1"), self.path(".git/c1-link"))
        os.symlink(self.path("a1"), self.path("a1-link"))
        self.file("empty")
        self.file(".git/empty")
        _, report = self.run_and_read("/m:1M", "/x:.git", self.tree)
        listed = subprocess.run(
            ["find", self.tree, "-name", ".git", "-prune", "-o", "-type", "f",
             "-size", "+1048575c", "-print"],
            check=True, stdout=subprocess.PIPE).stdout.decode().split("\n")
        self.assertEqual(sorted(catalogued_names(report)),
                         sorted(p for p in listed if p), self.context())


if __name__ == "__main__":
    unittest.main()
