"""Which member of a group is its original: the truly oldest file (the
full write time orders files of one packed time), one name per file
whatever the walk (argument order and listing order change no byte), and
the directories the user names with /o: (or --keep=), whose files are
originals and never touched by any result file."""

import json
import os
import subprocess
import time

from harness import (COMPARING, NOBODY, OUTPUT_FILES, PROMPT, RANGE_ERROR, REPORT_TITLE, RUNNER,
                     SCANNING, SORTING, TITLE, UNDER_RUNNER, ZwilTestCase,
                     all_batch_texts, crlf, delete, enc, hide, plain_groups,
                     is_root, linux_only, open_to_all, remark, report_line, statistics)


def shown(path):
    """A path as the console shows it: "_" for a character CP850 lacks."""
    return "".join(c if c.encode("cp850", "ignore") else "_" for c in path)


def epoch(local, fraction=0.0):
    """A local time tuple as seconds since 1970, with a fraction."""
    return time.mktime(local + (0, 0, -1)) + fraction


class OriginalsTestCase(ZwilTestCase):

    def scan_of(self, *rels):
        """The scan's lines of a run given each rel as an argument."""
        lines = []
        for rel in rels:
            lines += [SCANNING, self.dir_line(rel)]
        return lines

    def run_on(self, *rels, options=()):
        return self.run_zwil(*(list(options) + [self.path(r) for r in rels]))


class OldestMeansOldest(OriginalsTestCase):

    def test_the_full_write_time_orders_files_of_one_packed_time(self):
        # 08:56:43.55 and 08:56:43.97 pack into one two-second step: the
        # file written first is the original, whatever the paths say.  Of
        # the times before 1980, all shown as 1980-01-01, the oldest too.
        p = self.native
        step = (2011, 5, 6, 8, 56, 43)
        copy = p(self.file("a/video.mp4", b"the video"))
        video = p(self.file("b/video.mp4", b"the video"))
        ns = int(epoch(step)) * 10**9
        os.utime(self.path("a/video.mp4"), ns=(ns + 970000000, ns + 970000000))
        os.utime(self.path("b/video.mp4"), ns=(ns + 550000000, ns + 550000000))
        later = p(self.file("c/old", b"older than 1980"))
        older = p(self.file("d/old", b"older than 1980"))
        self.set_time(self.path("c/old"), epoch((1975, 6, 1, 12, 0, 0)))
        self.set_time(self.path("d/old"), epoch((1972, 6, 1, 12, 0, 0)))
        res = self.run_on("a", "b", "c", "d")
        at = "06.05.11  08:56:42"
        early = "01.01.80  00:00:00"
        self.assert_ok_run(
            res, self.scan_of("a", "b", "c", "d"),
            [[report_line(9, ".a..", video, stamp=at),
              report_line(9, ".a..", copy, stamp=at)],
             [report_line(15, ".a..", older, stamp=early),
              report_line(15, ".a..", later, stamp=early)]],
            plain_groups([[video, copy], [older, later]]),
            statistics(4, 48, 2, 24))


class OneNamePerFile(OriginalsTestCase):

    def test_the_order_of_the_arguments_changes_no_byte(self):
        # F has the names x/a and y/z, G is x/m: one content, one time.
        # "zwil x y" and "zwil y x" both keep F, by its first name x/a,
        # and delete G; y/z is F's further name.
        p = self.native
        z = p(self.file("y/z", b"same content"))
        self.mkdir("x")
        os.link(self.path("y/z"), self.path("x/a"))
        a = p(self.path("x/a"))
        m = p(self.file("x/m", b"same content"))
        files = {}
        for order in (("x", "y"), ("y", "x")):
            res = self.run_on(*order)
            self.assert_run(res, rc=0, console=TITLE + self.scan_of(*order)
                            + SORTING + COMPARING + report_lines_of(a, z, m)
                            + ["", "OK!"])
            files[order] = self.result_files()
            # REPORT.JSON names the arguments as given; nothing else in it
            # may depend on their order.
            document = json.loads(files[order].pop("REPORT.JSON"))
            self.assertEqual(document.pop("arguments"), [self.path(d) for d in order])
            files[order]["REPORT.JSON"] = document
        self.assertEqual(files[("x", "y")], files[("y", "x")])
        self.assert_run(res, files=dict(
            {"REPORT.TXT": crlf(report_lines_of(a, z, m))},
            **all_batch_texts(plain_groups([[a, m]], names={a: [z]}))))


def report_lines_of(a, z, m):
    return ([REPORT_TITLE, "", report_line(12, ".a..", a),
             report_line(12, ".a..", z, further=True),
             report_line(12, ".a..", m)] + statistics(2, 24, 1, 12))


class ProtectedDirectories(OriginalsTestCase):

    def snapshots(self):
        """A live home and two snapshots of it: the first a copy that kept
        every time to the nanosecond, the second hard links of the first.
        The snapshots' paths sort first."""
        names = ["doc.txt", "photo.jpg"]
        for n, name in enumerate(names):
            self.file("home/" + name, b"content %d" % n)
            os.makedirs(self.path("backup/daily.0"), exist_ok=True)
            os.makedirs(self.path("backup/daily.1"), exist_ok=True)
            source, copy = self.path("home/" + name), self.path("backup/daily.0/" + name)
            with open(source, "rb") as f, open(copy, "wb") as g:
                g.write(f.read())
            st = os.stat(source)
            os.utime(copy, ns=(st.st_atime_ns, st.st_mtime_ns))
            os.link(copy, self.path("backup/daily.1/" + name))
        return names

    def test_every_file_under_the_protected_directory_is_kept(self):
        # "zwil /o:home daily.0 daily.1": the snapshots' paths sort first
        # and the times agree to the nanosecond, yet every original is in
        # home and no result file changes one of its files.
        p = self.native
        groups, batch = [], {n: [] for n in ("ATT_ALL.BAT", "ATT_DUP.BAT",
                                             "DEL_ALL.BAT", "DEL_DUP.BAT")}
        for name in self.snapshots():
            home, d0, d1 = (p(self.path(r + name)) for r in
                            ("home/", "backup/daily.0/", "backup/daily.1/"))
            groups.append([report_line(9, ".a..", home),
                           report_line(9, ".a..", d0),
                           report_line(9, ".a..", d1, further=True)])
            for each, line in (("ATT_ALL.BAT", hide), ("ATT_DUP.BAT", hide),
                               ("DEL_ALL.BAT", delete), ("DEL_DUP.BAT", delete)):
                batch[each].append([remark(home), line(d0), line(d1)])
        home, d0, d1 = (self.path(r) for r in ("home", "backup/daily.0", "backup/daily.1"))
        runs = [(["/o:" + home, d0, d1], ["home", "backup/daily.0", "backup/daily.1"]),
                (["/O:" + home, d1, d0], ["home", "backup/daily.1", "backup/daily.0"])]
        if not UNDER_RUNNER:
            runs.append(([d0, d1, "--keep=" + home], ["backup/daily.0", "backup/daily.1", "home"]))
        for args, walked in runs:
            with self.subTest(args=args):
                res = self.run_zwil(*args)
                self.assert_ok_run(res, self.scan_of(*walked), groups, batch,
                                   statistics(4, 36, 2, 18))
                if UNDER_RUNNER:
                    continue
                for script in ("DEL_DUP.SH", "DEL_ALL.SH", "LINK_DUP.SH"):
                    with open(os.path.join(self.work, script), "rb") as f:
                        lines = f.read().split(b"\n")
                    touched = [line for line in lines if b"/tree/home/" in line
                               and not line.startswith((b"original ", b"behalte ", b"geschuetzt "))]
                    self.assertEqual(touched, [], script)

    def test_a_protected_directory_that_is_not_there_ends_the_run(self):
        # In the option pass, after the old result files are deleted: the
        # error line right after the title, exit 1, no result file.  The
        # path is the expanded one, control characters shown as "_", the
        # line cut at 255.
        self.file("a", b"x")
        self.file("b", b"x")
        missing = self.path("no/../missing")
        long_name = "m" * 240
        cases = [(["/o:" + missing, self.tree], self.native(self.path("missing"))),
                 ([self.tree, "/o:" + self.path("a")], self.native(self.path("a"))),
                 (["/o:" + self.path("x\x01y"), self.tree], self.native(self.path("x_y"))),
                 (["/o:" + self.path(long_name), self.tree], self.native(self.path(long_name)))]
        if not UNDER_RUNNER:
            cases.append((["--keep=nowhere", self.tree], os.path.join(self.work, "nowhere")))
        for args, shown in cases:
            with self.subTest(args=args):
                self.old_result_files()
                res = self.run_zwil(*args)
                line = ("Fehler! Verzeichnis '%s' nicht gefunden!" % shown)[:255]
                self.assert_run(res, rc=1, console=TITLE + [line],
                                files={n: None for n in OUTPUT_FILES})
        # The first bad option on the command line is the one named.
        res = self.run_zwil("/l:0", "/o:" + missing, self.tree)
        self.assert_run(res, rc=1, console=TITLE + [RANGE_ERROR])

    def test_empty_walked_and_unreadable_protected_directories(self):
        # An empty /o: is the current directory; one walked already gets
        # its "Lese..." line only; one that cannot be read is no error but
        # the scan's warning.
        p = self.native
        a = p(self.file("sub/a", b"same"))
        b = p(self.file("b", b"same"))
        res = self.run_zwil(self.tree, "/o:" + self.path("sub"))
        self.assert_ok_run(
            res, [SCANNING, self.dir_line(), self.dir_line("sub"), SCANNING],
            [[report_line(4, ".a..", a), report_line(4, ".a..", b)]],
            {"ATT_ALL.BAT": [[remark(a), hide(b)]], "ATT_DUP.BAT": [[remark(a), hide(b)]],
             "DEL_ALL.BAT": [[remark(a), delete(b)]], "DEL_DUP.BAT": [[remark(a), delete(b)]]},
            statistics(2, 8, 1, 4))
        with open(os.path.join(self.work, "x"), "wb") as f:
            f.write(b"same")
        res = self.run_zwil("/o:", self.tree)
        self.assertEqual(res.rc, 0, self.context())
        report = self.result_files()["REPORT.TXT"].split(b"\r\n")
        self.assertTrue(report[2].endswith(enc(p(os.path.join(self.work, "x")))), self.context())
        if is_root() or UNDER_RUNNER:
            return
        locked = os.path.join(self.root, "locked")
        os.mkdir(locked, 0)
        self.addCleanup(os.chmod, locked, 0o755)
        res = self.run_zwil("/o:" + locked, self.tree)
        self.assert_run(res, rc=0, console=TITLE + [
            SCANNING, "Warnung! Verzeichnis nicht lesbar, \u00fcbersprungen: " + p(locked, True),
            SCANNING, self.dir_line(), self.dir_line("sub")] + SORTING + COMPARING + [
            REPORT_TITLE, "", report_line(4, ".a..", b), report_line(4, ".a..", a)]
            + statistics(2, 8, 1, 4) + ["", "OK!"])

    @linux_only
    def test_protection_follows_the_physical_path(self):
        # The protected directory named through a link, its files walked
        # through the real path first: they are protected all the same.
        # A further name under it protects its file too.
        p = self.native
        kept = p(self.file("real/kept", b"same"))
        other = p(self.file("other/copy", b"same"))
        os.symlink(self.path("real"), os.path.join(self.root, "link"))
        os.link(self.path("other/copy"), self.path("real/zz-name"))
        self.file("another/x", b"same")
        res = self.run_zwil(self.path("another"), self.path("other"), self.path("real"),
                            "/o:" + os.path.join(self.root, "link"))
        self.assertEqual(res.rc, 0, self.context())
        report = self.result_files()["REPORT.TXT"].split(b"\r\n")
        # Both files under real/ are protected: other/copy by its further
        # name real/zz-name, the original being the first protected member.
        self.assertTrue(report[2].endswith(enc(other)), self.context())
        self.assertTrue(report[3].endswith(enc(p(self.path("real/zz-name")))), self.context())
        for name in ("DEL_DUP.BAT", "DEL_ALL.BAT"):
            text = self.result_files()[name]
            for protected in (kept, other, p(self.path("real/zz-name"))):
                self.assertIn(enc(remark(protected)) + b"\r\n", text, name)
            self.assertIn(enc(delete(p(self.path("another/x")))), text, name)

    def test_another_spelling_of_a_protected_directory_protects_it(self):
        # The protected directory walked first through another spelling of
        # its path, so its files carry that spelling, or named by /o: in
        # another spelling than the walk's: a link to it (Wine shows a Unix
        # link to a directory as a directory), and under Wine its other
        # letter case and its short (8.3) name.  Its file is the original
        # and no batch file touches it; the copy's path sorts first.
        p = self.native
        real = self.path("langerverzeichnisname")
        self.file("langerverzeichnisname/kept", b"same")
        copy = p(self.file("a/copy", b"same"))
        link = self.path("zlink")
        os.symlink(real, link)
        spellings = [link]
        if UNDER_RUNNER:
            spellings.append(self.path("LangerVerzeichnisName"))
            short = self.short_name_under_wine(real)
            if short:
                spellings.append(self.path(short))
        for spelling in spellings:
            for walked, named in ((spelling, real), (real, spelling)):
                with self.subTest(walked=walked, named=named):
                    kept = p(os.path.join(walked, "kept"))
                    res = self.run_zwil(walked, "/o:" + named, self.path("a"))
                    self.assert_ok_run(
                        res, [SCANNING, p(walked, True), SCANNING, SCANNING, self.dir_line("a")],
                        [[report_line(4, ".a..", kept), report_line(4, ".a..", copy)]],
                        {"ATT_ALL.BAT": [[remark(kept), hide(copy)]],
                         "ATT_DUP.BAT": [[remark(kept), hide(copy)]],
                         "DEL_ALL.BAT": [[remark(kept), delete(copy)]],
                         "DEL_DUP.BAT": [[remark(kept), delete(copy)]]},
                        statistics(2, 8, 1, 4))

    def test_a_protected_directory_deep_in_another_script(self):
        # Under Wine a path of another script passes the 255 bytes of its
        # record long before its 255 characters, and the catalogue holds it
        # as a long form: walked through a link, the protected directory's
        # file is still the original, though its copy is older.
        if not UNDER_RUNNER:
            self.skipTest("long forms are the Windows build's")
        deep = "real/" + "\u65e5" * 60
        self.file(deep + "/kept", b"same", time=(2004, 1, 3, 9, 0, 9))
        copy = self.native(self.file("a/copy", b"same"))
        link = self.path("zlink")
        os.symlink(self.path("real"), link)
        kept = shown(self.native(os.path.join(link, "\u65e5" * 60, "kept")))
        res = self.run_zwil(link, "/o:" + self.path(deep), self.path("a"))
        self.assert_ok_run(
            res, [SCANNING, self.native(link, True),
                  shown(self.native(os.path.join(link, "\u65e5" * 60), True)),
                  SCANNING, SCANNING, self.dir_line("a")],
            [[report_line(4, ".a..", kept, stamp="03.01.04  09:00:08"),
              report_line(4, ".a..", copy)]],
            {"ATT_ALL.BAT": [[remark(kept), hide(copy)]],
             "ATT_DUP.BAT": [[remark(kept), hide(copy)]],
             "DEL_ALL.BAT": [[remark(kept), delete(copy)]],
             "DEL_DUP.BAT": [[remark(kept), delete(copy)]]},
            statistics(2, 8, 1, 4))

    def short_name_under_wine(self, path):
        """The short (8.3) name Wine gives the directory, as "dir /x" shows
        it; None where it shows none."""
        listing = subprocess.run(RUNNER + ["cmd", "/c", "dir", "/x", self.native(os.path.dirname(path))],
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        name = os.path.basename(path)
        for line in listing.stdout.decode("cp850", "replace").splitlines():
            words = line.split()
            if len(words) >= 2 and words[-1] == name and "~" in words[-2]:
                return words[-2]
        return None

    @linux_only
    def test_a_leading_tilde_is_the_home_directory(self):
        # No shell expands "~" behind "/o:": ZWIL does, from HOME.
        from unittest import mock
        p = self.native
        kept = p(self.file("z/kept", b"same"))
        self.file("a/copy", b"same")
        with mock.patch.dict(os.environ, {"HOME": self.tree}):
            res = self.run_zwil(self.path("a"), "/o:~/z")
            self.assertEqual(res.rc, 0, self.context())
            self.assertTrue(self.result_files()["REPORT.TXT"].split(b"\r\n")[2].endswith(enc(kept)),
                            self.context())
            missing = self.run_zwil(self.path("a"), "--keep=~/nothing")
        self.assert_run(missing, rc=1, console=TITLE + [
            "Fehler! Verzeichnis '%s' nicht gefunden!" % self.path("nothing")])


class UnreadableOnce(OriginalsTestCase):

    @linux_only
    def test_a_file_that_cannot_be_opened_is_reported_once(self):
        # Seven snapshots of one file without read right: one message, one
        # key press, whichever snapshot the walk meets first (a look at the
        # name needs no read right).
        if not is_root():
            self.skipTest("needs root to run the program as nobody")
        self.file("s1/secret", b"private", mode=0)
        snapshots = ["s%d" % n for n in range(1, 8)]
        for s in snapshots[1:]:
            self.mkdir(s)
            os.link(self.path("s1/secret"), self.path(s + "/secret"))
        open_to_all(self.root, self.tree, *[self.path(s) for s in snapshots])
        open_to_all(self.work, mode=0o777)
        res = self.run_zwil(*[self.path(s) for s in snapshots], user=NOBODY)
        self.assertEqual(res.rc, 1, self.context())   # no file catalogued
        self.assertEqual(res.out.count(b"nicht \x94ffnen!"), 1, self.context())
        self.assertEqual(res.out.count(enc(PROMPT)), 1, self.context())
        self.assertIn(b"Fehler! Kann Datei '" + enc(self.path("s1/secret")) + b"'", res.out,
                      self.context())
