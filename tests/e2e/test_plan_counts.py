"""The end counts of the plans agree with REPORT.TXT: on a tree whose files
have several names (a copy and a "cp -al" snapshot), DEL_DUP.SH and
LINK_DUP.SH count in files as the report's statistics do, and in names as
the report lists them (each member with its further names, "=")."""

import os
import re
import subprocess
import unittest

from harness import UNDER_RUNNER, ZwilTestCase, report_groups

END_COUNT = re.compile(r"^(Gelöschte|Verlinkte|Geschützte|Übersprungene) Dateien: (\d+) \((\d+) Namen\)$")


def files_of(group):
    """A group's files, each the list of its names (its member line and the
    "=" lines after it)."""
    files = []
    for _, marker, path in group:
        if marker == "=":
            files[-1].append(path)
        else:
            files.append([path])
    return files


def duplicates_of_statistics(text):
    lines = text.split("\r\n")
    at = lines.index("---- Statistik ----")
    numbers = [int(line.rsplit(":", 1)[1]) for line in lines[at + 2:at + 7] if ":" in line]
    return numbers[2]


@unittest.skipIf(UNDER_RUNNER, "the plans are Linux's")
class CountsAgreeWithTheReport(ZwilTestCase):

    def make_snapshots(self):
        for i in range(9):
            self.file("Bilder/%d/bild%d.jpg" % (i % 3, i), b"picture %d " % i * (i + 5))
        subprocess.run(["cp", "-a", self.path("Bilder"), self.path("Archiv")], check=True)
        for n in (1, 2, 3):
            subprocess.run(["cp", "-al", self.path("Bilder"), self.path("snap.%d" % n)], check=True)
        # One more name of a picture, and a file of one name and content.
        os.link(self.path("Bilder/0/bild0.jpg"), self.path("Bilder/0/auch-bild0.jpg"))
        self.file("Bilder/einzeln", b"only one")

    def end_counts(self, out):
        counts = {}
        for line in out.decode("utf-8").split("\n"):
            found = END_COUNT.match(line)
            if found:
                counts[found.group(1)] = (int(found.group(2)), int(found.group(3)))
        return counts

    def test_files_and_names_as_the_report_counts_them(self):
        for name, done in (("DEL_DUP.SH", "Gelöschte"), ("LINK_DUP.SH", "Verlinkte")):
            with self.subTest(script=name):
                for entry in os.listdir(self.tree):
                    subprocess.run(["rm", "-rf", os.path.join(self.tree, entry)], check=True)
                self.make_snapshots()
                res = self.run_zwil(self.tree)
                self.assertEqual(res.rc, 0, self.context())
                with open(os.path.join(self.work, "REPORT.TXT"), "rb") as f:
                    report = f.read()
                groups = [files_of(g) for g in report_groups(report)]
                report = report.decode("cp850")
                duplicates = [names for files in groups for names in files[1:]]
                self.assertEqual(len(duplicates), duplicates_of_statistics(report), report)
                # Each picture: its original in Archiv, its duplicate with
                # four names (five for bild0).
                self.assertEqual((len(duplicates), sum(len(n) for n in duplicates)), (9, 37), report)
                proc = subprocess.run(["sh", name, "-y"], cwd=self.work, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=60)
                counts = self.end_counts(proc.stdout)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                self.assertEqual(counts.get(done), (9, 37), proc.stdout)
                self.assertEqual(counts.get("Übersprungene"), (0, 0), proc.stdout)

    def test_protected_files_are_counted_apart_as_the_report_lists_them(self):
        # Archiv/ is protected, and holds one more copy of a picture: a
        # protected duplicate. What the report lists as the plan's members
        # is done or protected, in files and names, and nothing is kept.
        for name, done in (("DEL_DUP.SH", "Gelöschte"), ("LINK_DUP.SH", "Verlinkte"),
                           ("DEL_ALL.SH", "Gelöschte")):
            with self.subTest(script=name):
                for entry in os.listdir(self.tree):
                    subprocess.run(["rm", "-rf", os.path.join(self.tree, entry)], check=True)
                self.make_snapshots()
                subprocess.run(["cp", "-a", self.path("Archiv/0/bild0.jpg"),
                                self.path("Archiv/0/zz-kopie.jpg")], check=True)
                res = self.run_zwil("/o:" + self.path("Archiv"), self.tree)
                self.assertEqual(res.rc, 0, self.context())
                with open(os.path.join(self.work, "REPORT.TXT"), "rb") as f:
                    groups = [files_of(g) for g in report_groups(f.read())]
                members = [names for files in groups
                           for names in (files if name == "DEL_ALL.SH" else files[1:])]
                archive = self.path("Archiv") + "/"
                protected = [n for n in members if any(p.startswith(archive) for p in n)]
                others = [n for n in members if n not in protected]
                expected = {"DEL_DUP.SH": ((9, 37), (1, 1)), "LINK_DUP.SH": ((9, 37), (1, 1)),
                            "DEL_ALL.SH": ((9, 37), (10, 10))}[name]
                self.assertEqual(((len(others), sum(len(n) for n in others)),
                                  (len(protected), sum(len(n) for n in protected))), expected)
                proc = subprocess.run(["sh", name, "-y"], cwd=self.work, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, timeout=60)
                counts = self.end_counts(proc.stdout)
                self.assertEqual(proc.returncode, 0, proc.stdout)
                self.assertEqual(counts.get(done), expected[0], proc.stdout)
                self.assertEqual(counts.get("Geschützte"), expected[1], proc.stdout)
                self.assertEqual(counts.get("Übersprungene"), (0, 0), proc.stdout)


if __name__ == "__main__":
    unittest.main()
