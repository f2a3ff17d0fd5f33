"""REPORT.JSON, the report for programs: one UTF-8 JSON document that parses
(python3 -m json.tool, jq), holds every group of REPORT.TXT member for
member in REPORT.TXT's order, keeps every name exactly (the bytes of a name
that is no UTF-8 in base64 beside a readable form), and lists what the scan
and the comparison left out, with the reason."""

import base64
import importlib
import json
import os
import shutil
import subprocess
import sys
import unittest

from harness import (LINE_WIDTH, PATH_COLUMN, UNDER_RUNNER, ZwilTestCase, linux_only,
                     report_groups)



def gentree():
    """The benchmark's tree maker, bench/gentree.py."""
    bench = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
    if bench not in sys.path:
        sys.path.insert(0, bench)
    return importlib.import_module("gentree")


def shown(path):
    """What REPORT.TXT shows of a name whose readable JSON form is path: a
    control character, and a character that Windows-1252 or CP850 lacks,
    as "_" (the program's code-page table shows no blank for the no-break
    space)."""
    out = []
    for c in path:
        if c == "\xa0":
            out.append("_")
            continue
        try:
            c.encode("cp1252")
            c.encode("cp850")
            out.append("_" if ord(c) < 0x20 else c)
        except UnicodeEncodeError:
            out.append("_")
    return "".join(out)


def json_groups(document):
    """The same from REPORT.JSON's groups, cut as REPORT.TXT cuts a line."""
    def lines(member, marker):
        width = LINE_WIDTH - PATH_COLUMN
        out = [(member["size"], marker, shown(member["path"])[:width])]
        out += [(member["size"], "=", shown(n["path"])[:width]) for n in member["names"]]
        return out
    groups = []
    for group in document["groups"]:
        block = lines(group["original"], " ")
        for duplicate in group["duplicates"]:
            block += lines(duplicate, "+" if duplicate["longer"] else " ")
        groups.append(block)
    return groups


def exact_path(entry, key="path"):
    """A name's exact bytes: its base64 field where it has one."""
    if key + "Bytes" in entry:
        return base64.b64decode(entry[key + "Bytes"])
    return os.fsencode(entry[key])


class ReportJsonCase(ZwilTestCase):

    def run_and_load(self, *args):
        res = self.run_zwil(*args)
        self.assertEqual(res.rc, 0, self.context())
        name = os.path.join(self.work, "REPORT.JSON")
        if not UNDER_RUNNER:   # Wine shows a Windows access list as other modes
            self.assertEqual(os.stat(name).st_mode & 0o777, 0o600, self.context())
        for tool in (["python3", "-m", "json.tool", name], ["jq", "-e", ".version", name]):
            if shutil.which(tool[0]) is None:
                self.fail("%s is not installed (scripts/test.sh installs it)" % tool[0])
            parsed = subprocess.run(tool, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.assertEqual(parsed.returncode, 0, "%s: %s\n%s" % (
                tool[0], parsed.stderr.decode(errors="replace"), self.context()))
        with open(name, "rb") as f:
            document = json.loads(f.read().decode("utf-8"))
        with open(os.path.join(self.work, "REPORT.TXT"), "rb") as f:
            report = f.read()
        return document, report

    def assert_agrees(self, document, report):
        self.assertEqual(document["format"], "zwil-report")
        self.assertEqual(document["version"], 1)
        self.assertEqual(json_groups(document), report_groups(report), self.context())
        text = report.decode("cp850")
        stats = document["statistics"]
        for label, key in (("Insgesammt  Dateien       : ", "files"),
                           ("            Bytes         : ", "bytes"),
                           ("Doppelt     Dateien       : ", "duplicates")):
            self.assertIn("\r\n%s%d\r\n" % (label, stats[key]), text)
        self.assertTrue(text.endswith("Bytes         : %d\r\n" % stats["duplicateBytes"]))

    def assert_identities(self, document):
        """Each member's exact path leads to the file JSON describes."""
        for group in document["groups"]:
            for member in [group["original"]] + group["duplicates"]:
                for name in [member] + member["names"]:
                    st = os.lstat(exact_path(name))
                    self.assertEqual((st.st_dev, st.st_ino), (name["device"], name["inode"]))
                self.assertEqual(st.st_size, member["size"])
                self.assertEqual(st.st_mtime_ns, member["writeTime"])


class BenchmarkShapes(ReportJsonCase):

    def test_the_groups_are_those_of_report_txt(self):
        shapes = [("home", []), ("many", []), ("large", []), ("samesize", []),
                  ("zeros", ["/l"]), ("zeros2k", ["/l:100"]), ("home", ["/l"]),
                  ("million", []), ("distinct", []), ("equal", []), ("empty", []),
                  ("onesize", [])]
        if UNDER_RUNNER:
            shapes = [("home", []), ("zeros", ["/l"])]
        for shape, options in shapes:
            with self.subTest(shape=shape, options=options):
                top = os.path.join(self.tree, shape)
                if not os.path.isdir(top):
                    gentree().make(top, shape, 5, small=True)
                document, report = self.run_and_load(top, *options)
                self.assert_agrees(document, report)
                if not UNDER_RUNNER:
                    self.assert_identities(document)
                if shape == "equal":
                    self.assertEqual(len(document["groups"]), 1)
                    self.assertEqual(len(document["groups"][0]["duplicates"]), 9999)

    def test_arguments_options_and_what_the_scan_leaves_out(self):
        self.file("keep/a", b"same same")
        self.file("keep/b", b"same same")
        self.file("keep/tiny", b"s")
        self.file("keep/tiny2", b"s")
        self.file(".git/c", b"same same")
        self.file("keep/x.tmp", b"same same")
        document, report = self.run_and_load(self.tree, "/x:.git", "/X:*.tmp", "/m:2", "/l:500")
        self.assert_agrees(document, report)
        self.assertEqual(document["arguments"], [self.tree, "/x:.git", "/X:*.tmp",
                                                 "/m:2", "/l:500"])
        self.assertEqual(document["options"], {"mixedLengths": True, "prefixLength": 500,
                                               "minimumSize": 2,
                                               "leftOutNames": [".git", "*.tmp"]})
        left = sorted((e["path"], e["reason"], e["directory"]) for e in document["leftOut"])
        self.assertEqual(left, sorted([
            (self.native(self.path(".git")), "name", True),
            (self.native(self.path("keep/x.tmp")), "name", False),
            (self.native(self.path("keep/tiny")), "size", False),
            (self.native(self.path("keep/tiny2")), "size", False)]), self.context())
        self.assertEqual(document["leftOutWhileComparing"], [])
        self.assertEqual(document["statistics"], {"files": 2, "bytes": 18, "duplicates": 1,
                                                  "duplicateBytes": 9})


@linux_only
class OddNames(ReportJsonCase):
    """Names of any bytes but "/" and NUL, and paths beyond 255 bytes."""

    NAMES = [b"bad\xff\xfename", b"ctl\x01\x1f\x7f", b'quote"s', b"back\\slash",
             b"tab\tand\nnewline", "emoji \U0001F600".encode(), "Grüße".encode(),
             "€uro".encode(), "Ωmega".encode(), b"latin1-\xe4\xf6\xfc", b"cut\xe2\x82",
             b"lone\xed\xa0\x80surrogate", b"'single' and $dollar", b" lead and trail "]

    def test_every_name_is_kept_exactly(self):
        raw_tree = os.fsencode(self.tree)
        for i, name in enumerate(self.NAMES):
            for side in (b"a", b"b"):
                d = os.path.join(raw_tree, side)
                os.makedirs(d, exist_ok=True)
                with open(os.path.join(d, name), "wb") as f:
                    f.write(b"content %d" % i)
        # A duplicate whose further name (a hard link) is odd too.
        os.link(os.path.join(raw_tree, b"a", self.NAMES[0]), os.path.join(raw_tree, b"a", b"link\xff"))
        document, report = self.run_and_load(self.tree)
        self.assert_agrees(document, report)
        self.assert_identities(document)
        self.assertEqual(len(document["groups"]), len(self.NAMES))
        seen = set()
        for group in document["groups"]:
            for member in [group["original"]] + group["duplicates"]:
                for entry in [member] + member["names"]:
                    raw = exact_path(entry)
                    seen.add(os.path.basename(raw))
                    try:
                        raw.decode("utf-8")
                        self.assertNotIn("pathBytes", entry)
                        self.assertEqual(os.fsencode(entry["path"]), raw)
                    except UnicodeDecodeError:
                        self.assertIn("pathBytes", entry)
        self.assertEqual(seen, set(self.NAMES) | {b"link\xff"})

    def test_a_path_too_long_for_the_catalogue_is_listed_whole(self):
        deep = os.path.join(os.fsencode(self.tree), b"d" * 200, b"e\xff" * 30)
        os.makedirs(deep)
        inside = os.path.join(deep, b"file-beyond-255-bytes")
        with open(inside, "wb") as f:
            f.write(b"x")
        long_dir = os.path.join(os.fsencode(self.tree), b"f" * 150, b"g" * 120)
        os.makedirs(long_dir)
        self.file("same1", b"same")
        self.file("same2", b"same")
        document, report = self.run_and_load(self.tree)
        self.assert_agrees(document, report)
        left = {exact_path(e): (e["reason"], e["directory"]) for e in document["leftOut"]}
        self.assertEqual(left.get(deep), ("pathTooLong", True), self.context())
        self.assertEqual(left.get(long_dir), ("pathTooLong", True), self.context())
        self.assertGreater(len(deep), 255)


class OddNamesOnEveryBuild(ReportJsonCase):
    """Names whose characters CP850 lacks: REPORT.TXT shows "_", REPORT.JSON
    the name itself (under Wine read through the wide-character API)."""

    def test_names_that_cp850_cannot_show(self):
        names = ["Пример", "日本語", "Ωmega €", "ümlaut"]
        for i, name in enumerate(names):
            self.file("a/" + name, b"content %d" % i)
            self.file("b/" + name, b"content %d" % i)
        document, report = self.run_and_load(self.tree)
        self.assert_agrees(document, report)
        paths = {m["path"] for g in document["groups"]
                 for m in [g["original"]] + g["duplicates"]}
        expected = {self.native(self.path(side + "/" + n)) for side in "ab" for n in names}
        self.assertEqual(paths, expected, self.context())



class InsideTheScannedTree(ReportJsonCase):
    """REPORT.JSON exists while the scan runs: where the current directory is
    in a scanned tree, the document is passed over, not catalogued."""

    def test_the_document_is_no_file_of_the_run(self):
        self.tree = self.work
        self.file("sub/a", b"same")
        self.file("sub/b", b"same")
        self.old_result_files()
        document, report = self.run_and_load(self.work)
        self.assert_agrees(document, report)
        self.assertEqual(document["statistics"]["files"], 2, self.context())
        self.assertEqual(document["leftOut"], [])


if __name__ == "__main__":
    unittest.main()
