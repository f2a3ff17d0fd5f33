"""Which member of a group is its original: the truly oldest file (the
full write time orders files of one packed time), one name per file
whatever the walk (argument order and listing order change no byte), and
the directories the user names with /o: (or --keep=), whose files are
originals and never touched by any result file."""

import os
import time

from harness import (COMPARING, REPORT_TITLE, SCANNING, SORTING, TITLE,
                     ZwilTestCase, all_batch_texts, crlf, plain_groups,
                     report_line, statistics)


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
        self.assertEqual(files[("x", "y")], files[("y", "x")])
        self.assert_run(res, files=dict(
            {"REPORT.TXT": crlf(report_lines_of(a, z, m))},
            **all_batch_texts(plain_groups([[a, m]], names={a: [z]}))))


def report_lines_of(a, z, m):
    return ([REPORT_TITLE, "", report_line(12, ".a..", a),
             report_line(12, ".a..", z, further=True),
             report_line(12, ".a..", m)] + statistics(2, 24, 1, 12))
