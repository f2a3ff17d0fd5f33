"""The comparison and its results: the five result files byte for byte,
groups of every shape, the option /l, attributes and dates, dangerous
names, and the runs that end early (ESC, a file changed behind the
program's back, a result file that cannot be created, a console that
cannot be written)."""

import os
import subprocess
import unittest

from harness import (ABORT_END, BATCH_FILES, COMPARE_BLOCK, COMPARING, NO_FILES_END, NOBODY,
                     NO_RESULT_FILES, RANGE_ERROR, OUTPUT_FILES, REPORT_TITLE, SCANNING,
                     SORTING, TITLE, UNDER_RUNNER, ZwilTestCase,
                     all_batch_texts, crlf, delete, enc, hide, is_root,
                     linux_only, open_to_all, plain_groups, remark,
                     report_line, statistics, unprotect, unsanitized_only)


class Groups(ZwilTestCase):

    def test_no_group_at_all(self):
        self.file("a", b"one")
        self.file("b", b"two!")
        self.old_result_files()
        res = self.run_zwil(self.tree)
        stats = statistics(2, 7, 0, 0)
        self.assert_ok_run(res, [SCANNING, self.dir_line()], [],
                           plain_groups([]), stats)
        # Spelled out once: title, statistics; header, empty line, ";".
        self.assert_run(res, files={
            "REPORT.TXT": crlf([
                "---- Dateien mit gleichem Inhalt ----",
                "",
                "---- Statistik ----",
                "",
                "Insgesammt  Dateien       : 2",
                "            Bytes         : 7",
                "",
                "Doppelt     Dateien       : 0",
                "            Bytes         : 0"]),
            "DEL_DUP.BAT": crlf([
                "@echo.",
                "@echo Achtung! Dieser Batch löscht Dateien!",
                "@echo Alle Dubletten, jedoch nicht dazughörige Originale, "
                "werden gelöscht.",
                "@echo.",
                "@echo Abbruch mit CTRL-C, jede andere Taste startet den "
                "Vorgang!",
                "@echo.",
                "@pause",
                "",
                ";"])})

    def test_group_of_two(self):
        a = self.native(self.file("a.txt", b"hello"))
        b = self.native(self.file("b.txt", b"hello"))
        self.file("c.txt", b"other")
        res = self.run_zwil(self.tree)
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [["         5  .a..  03.01.04  09:00:06  " + a,
              "         5  .a..  03.01.04  09:00:06  " + b]],
            {"ATT_ALL.BAT": [['attrib "%s" +h' % a, 'attrib "%s" +h' % b]],
             "ATT_DUP.BAT": [['rem    "%s"' % a, 'attrib "%s" +h' % b]],
             "DEL_ALL.BAT": [['del    "%s" /f' % a, 'del    "%s" /f' % b]],
             "DEL_DUP.BAT": [['rem    "%s"' % a, 'del    "%s" /f' % b]]},
            statistics(3, 15, 1, 5))

    def test_empty_files_three_identical_and_a_pair_behind_a_stranger(self):
        # The empty files are a group in the report, but no delete file
        # deletes one: it frees nothing, and its name may be its meaning.
        p = self.native
        e1 = p(self.file("e1"))
        e2 = p(self.file("e2"))
        # One checksum and size; the oldest, x1, differs from both others.
        x1 = p(self.file("x1", b"ab", time=(2001, 5, 6, 7, 8, 9)))
        x2 = p(self.file("x2", b"ba"))
        x3 = p(self.file("x3", b"ba"))
        # The oldest is the original, then the paths decide.
        c = p(self.file("c", b"same", time=(2001, 5, 6, 7, 8, 9)))
        a = p(self.file("a", b"same"))
        b = p(self.file("b", b"same"))
        res = self.run_zwil(self.tree)
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [[report_line(0, ".a..", e1), report_line(0, ".a..", e2)],
             [report_line(2, ".a..", x2), report_line(2, ".a..", x3)],
             [report_line(4, ".a..", c, stamp="06.05.01  07:08:08"),
              report_line(4, ".a..", a), report_line(4, ".a..", b)]],
            plain_groups([[e1, e2], [x2, x3], [c, a, b]], empty=(e1, e2)),
            statistics(8, 18, 4, 10))

    def test_names_of_one_file_stand_after_their_member(self):
        # A backup made of hard links: each file of it has a second name.
        # The name that sorts first is the member, whichever the walk met
        # first; the other is a further name, listed with "=" after it and
        # deleted with it; the statistics count the file once.  Alone, two
        # names of one file are no group.
        p = self.native
        photo = p(self.file("Bilder/photo.jpg", b"a photo"))
        copy = p(self.file("Kopie/photo.jpg", b"a photo"))
        self.file("Bilder/alone.txt", b"just one file")
        os.makedirs(self.path("Sicherung"), exist_ok=True)
        for name in ("photo.jpg", "alone.txt"):
            os.link(self.path("Bilder/" + name), self.path("Sicherung/" + name))
        photo_link = p(self.path("Sicherung/photo.jpg"))
        res = self.run_zwil(self.tree)
        lines = [report_line(7, ".a..", photo),
                 report_line(7, ".a..", photo_link, further=True),
                 report_line(7, ".a..", copy)]
        self.assert_run(res, rc=0, files=dict(
            {"REPORT.TXT": crlf([REPORT_TITLE, ""] + lines
                                + statistics(3, 27, 1, 7))},
            **all_batch_texts(plain_groups([[photo, copy]],
                                           names={photo: [photo_link]}))))

    def test_large_files_are_compared_block_by_block(self):
        chunk = bytes((i * 31 + 7) % 256 for i in range(65521))

        def pattern(n):
            return (chunk * (n // len(chunk) + 1))[:n]

        def changed(data, at):
            return data[:at] + bytes([(data[at] + 1) % 256]) + data[at + 1:]

        p = self.native
        block = COMPARE_BLOCK
        big = 12 * block // 5  # two blocks and part of a third
        x = pattern(big)
        x1 = p(self.file("x1", x))
        x2 = p(self.file("x2", x))
        # Same checksum and size as x1, different only in the last byte.
        self.file("z1", changed(x, big - 1))
        self.file("z2", changed(changed(x, big - 1), big - 1))
        y = pattern(block)
        y1 = p(self.file("y1", y))
        y2 = p(self.file("y2", y))
        # Different in the first byte of the second block only.
        w = pattern(block + 10)
        self.file("w1", w)
        self.file("w2", changed(w, block))
        # Different in the last byte, beyond the summed prefix.
        v = pattern(40000)
        self.file("v1", v)
        self.file("v2", changed(v, 39999))
        res = self.run_zwil(self.tree)
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [[report_line(block, ".a..", y1),
              report_line(block, ".a..", y2)],
             [report_line(big, ".a..", x1),
              report_line(big, ".a..", x2)]],
            plain_groups([[y1, y2], [x1, x2]]),
            statistics(10, 2 * 40000 + 2 * block + 2 * (block + 10)
                       + 4 * big, 2, block + big))

    def test_mixed_lengths_only_with_the_option(self):
        p = self.native
        short = p(self.file("short", b"hello"))
        long1 = p(self.file("long1", b"hello world"))
        long2 = p(self.file("long2", b"hello there!"))
        self.file("other", b"hellx!")
        self.file("hel", b"hel")
        # Zero bytes behind the shorter file keep the checksum.
        abc = p(self.file("abc", b"abc"))
        abc0 = p(self.file("abc0", b"abc" + bytes(10)))
        scan = [SCANNING, self.dir_line()]
        with self.subTest(option=None):
            res = self.run_zwil(self.tree)
            self.assert_ok_run(res, scan, [], plain_groups([]),
                               statistics(7, 53, 0, 0))
        with self.subTest(option="/l:4"):
            res = self.run_zwil(self.tree, "/l:4")
            # The longer members hold bytes their original lacks:
            # DEL_DUP.BAT does not delete them.
            self.assert_ok_run(
                res, scan,
                [[report_line(3, ".a..", abc),
                  report_line(13, ".a..", abc0, plus=True)],
                 [report_line(5, ".a..", short),
                  report_line(11, ".a..", long1, plus=True),
                  report_line(12, ".a..", long2, plus=True)]],
                plain_groups([[abc, abc0], [short, long1, long2]],
                             longer=(abc0, long1, long2)),
                statistics(7, 53, 3, 36))

    def test_mixed_lengths_never_delete_the_only_copy(self):
        p = self.native
        # The shorter file is the original; the longer one is kept.
        kurz = p(self.file("kurz.txt", b"Hallo Welt"))
        lang = p(self.file("lang.txt", b"Hallo Welt und mehr"))
        # An empty file is the start of every file, but no copy of any:
        # not even of an image whose first 40,000 bytes sum to 0.
        self.file("empty")
        image = p(self.file("image", bytes(40000) + b"data"))
        with self.subTest(option="/l:3"):
            res = self.run_zwil(self.tree, "/l:3")
            self.assert_ok_run(
                res, [SCANNING, self.dir_line()],
                [[report_line(10, ".a..", kurz),
                  report_line(19, ".a..", lang, plus=True)]],
                plain_groups([[kurz, lang]], longer=(lang,)),
                statistics(4, 29 + 40004, 1, 19))
        # A non-empty start of the image does group with it.
        zeros = p(self.file("zeros", bytes(30000)))
        with self.subTest(option="/l"):
            res = self.run_zwil(self.tree, "/l")
            self.assert_ok_run(
                res, [SCANNING, self.dir_line()],
                [[report_line(30000, ".a..", zeros),
                  report_line(40004, ".a..", image, plus=True)]],
                plain_groups([[zeros, image]], longer=(image,)),
                statistics(5, 29 + 40004 + 30000, 1, 40004))

    def test_hidden_and_read_only_members_and_percent_signs(self):
        p = self.native
        orig = p(self.file(".orig", b"data", time=(2000, 2, 29, 13, 45, 59)))
        dup = p(self.file(".dup", b"data"))
        plain = p(self.file("plain", b"data"))
        ro = p(self.file("ro", b"data", mode=0o444))
        pa = p(self.file("a 100%.txt", b"percent"))
        pb = p(self.file("b%%.txt", b"percent"))
        res = self.run_zwil(self.tree)
        pa2, pb2 = pa.replace("%", "%%"), pb.replace("%", "%%")
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [[report_line(4, ".a.h", orig, stamp="29.02.00  13:45:58"),
              report_line(4, ".a.h", dup), report_line(4, ".a..", plain),
              report_line(4, "ra..", ro)],
             [report_line(7, ".a..", pa), report_line(7, ".a..", pb)]],
            {"ATT_ALL.BAT": [[hide(orig), hide(dup), hide(plain), hide(ro)],
                             [hide(pa2), hide(pb2)]],
             "ATT_DUP.BAT": [[remark(orig), hide(dup), hide(plain), hide(ro)],
                             [remark(pa2), hide(pb2)]],
             "DEL_ALL.BAT": [[unprotect(orig), delete(orig), unprotect(dup),
                              delete(dup), delete(plain), delete(ro)],
                             [delete(pa2), delete(pb2)]],
             "DEL_DUP.BAT": [[remark(orig), unprotect(dup), delete(dup),
                              delete(plain), delete(ro)],
                             [remark(pa2), delete(pb2)]]},
            statistics(6, 30, 4, 19))


@linux_only
class DatesAndNames(ZwilTestCase):

    def test_dates_outside_the_packed_range_and_years_from_2044(self):
        # The packed time is compared unsigned: a file of 2044 or later,
        # whose packed value has its top bit set, is not the oldest.  Times
        # outside 1980..2107 are all 1980-01-01 00:00:00.
        p = self.native
        late = p(self.file("late", b"when", time=(2107, 12, 31, 23, 59, 59)))
        y2044 = p(self.file("a2044", b"when", time=(2044, 1, 1, 0, 0, 0)))
        early = p(self.file("early", b"when", time=(1975, 6, 1, 12, 0, 0)))
        future = p(self.file("future", b"when", time=(2110, 1, 1, 12, 0, 0)))
        now = p(self.file("now", b"when"))
        res = self.run_zwil(self.tree)
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [[report_line(4, ".a..", early, stamp="01.01.80  00:00:00"),
              report_line(4, ".a..", future, stamp="01.01.80  00:00:00"),
              report_line(4, ".a..", now),
              report_line(4, ".a..", y2044, stamp="01.01.44  00:00:00"),
              report_line(4, ".a..", late, stamp="31.12.07  23:59:58")]],
            plain_groups([[early, future, now, y2044, late]]),
            statistics(5, 20, 4, 16))

    def test_dangerous_names_get_remark_lines_only(self):
        d = self.mkdir("d")
        content = b"danger"
        orig = self.file("d/aaa", content, time=(2001, 5, 6, 7, 8, 9))
        # (name, shown as, hidden, commands allowed), in catalogue order
        members = [
            ('."hidden', '."hidden', True, False),
            # hidden, 241 characters: its unprotect line would pass 255
            ("." + "h" * (239 - len(d)), None, True, False),
            # 243 characters: hide and delete line take exactly 255
            ("b" * (242 - len(d)), None, False, True),
            ("c" * (243 - len(d)), None, False, False),
            # characters CP850 lacks and control characters become "_"
            ("euro€", "euro_", False, False),
            ("new\nline", "new_line", False, False),
            ("omega Ω", "omega _", False, False),
            ('q"uote', 'q"uote', False, False),
        ]
        for name, _, _, _ in members:
            self.file("d/" + name, content)
        self.assertEqual(len(d) + 1 + len(members[1][0]), 241)
        self.assertEqual(len(d) + 1 + len(members[2][0]), 243)
        lines = {name: [] for name in BATCH_FILES}
        lines["ATT_ALL.BAT"].append(hide(orig))
        lines["ATT_DUP.BAT"].append(remark(orig))
        lines["DEL_ALL.BAT"].append(delete(orig))
        lines["DEL_DUP.BAT"].append(remark(orig))
        report = [report_line(6, ".a..", orig, stamp="06.05.01  07:08:08")]
        for name, shown, hidden, commands in members:
            path = d + "/" + (shown or name)
            report.append(report_line(6, ".a.h" if hidden else ".a..", path))
            for batch in BATCH_FILES:
                if not commands:
                    lines[batch].append(remark(path))
                elif batch.startswith("ATT"):
                    lines[batch].append(hide(path))
                else:
                    lines[batch].append(delete(path))
        res = self.run_zwil(d)
        self.assert_ok_run(
            res, [SCANNING, d + "/"], [report],
            {name: [group] for name, group in lines.items()},
            statistics(9, 54, 8, 48))


def filler(case, count=1500):
    """count pairs of small identical files with low checksums, so that the
    comparison writes far more than a pipe holds."""
    pairs = []
    for i in range(count):
        content = b"\x01" * (i + 1)
        pair = []
        for side in "ab":
            pair.append(case.file("f%04d-%s-with-a-rather-long-name.dat"
                                  % (i, side), content))
        pairs.append(pair)
    return pairs


@linux_only
class DuringTheComparison(ZwilTestCase):
    """The program blocks on the full output pipe while it writes the
    groups; what is done meanwhile takes effect before the next pair."""

    MARK = "Vergleiche Dateien mit gleicher Prüfsumme....".encode("cp850")

    def test_escape_discards_the_result_files(self):
        filler(self)
        proc = self.start_zwil(self.tree)
        before = self.read_until(proc, self.MARK)
        proc.stdin.write(b"\x1b")
        proc.stdin.flush()
        res = self.finish(proc, before)
        if not res.out.endswith(crlf(ABORT_END)):
            self.fail("no abort at the end\n\n%s" % self.context())
        self.assert_run(res, rc=0, files=NO_RESULT_FILES)
        self.assertTrue(res.out.startswith(crlf(
            TITLE + [SCANNING, self.dir_line()] + SORTING + COMPARING
            + [REPORT_TITLE])), self.context())

    def test_file_changed_behind_the_programs_back(self):
        # (members of the last run, the one changed, shortened or grown,
        # the options).  Runs of two are compared pairwise, of three grouped
        # by hashes first.  The changed file is named and left out, the run
        # goes on: the others of its run are a group without it.
        cases = [("ab", "b", "shortened", ()),
                 ("ab", "a", "shortened", ()),
                 ("abc", "c", "shortened", ()),
                 ("abc", "a", "shortened", ()),
                 ("ab", "b", "grown", ()),
                 ("ab", "b", "grown", ("/l",)),
                 ("abc", "b", "grown", ()),
                 ("abc", "c", "grown", ()),
                 ("abc", "b", "deleted", ()),
                 ("abc", "a", "replaced by a link", ()),
                 ("abc", "c", "replaced by a FIFO", ())]
        pairs = filler(self)
        groups = [[report_line(i + 1, ".a..", p) for p in pair]
                  for i, pair in enumerate(pairs)]
        filler_bytes = sum(i + 1 for i in range(len(pairs)))
        for members, side, change, options in cases:
            with self.subTest(members=members, changed=side, change=change,
                              options=options):
                for name in os.listdir(self.tree):
                    if name.startswith("target-"):
                        os.unlink(os.path.join(self.tree, name))
                # The files with the highest checksum come last.
                target = {s: self.file("target-" + s, b"\xff" * 20000)
                          for s in members}
                proc = self.start_zwil(self.tree, *options)
                before = self.read_until(proc, self.MARK)
                if change == "shortened":
                    os.truncate(target[side], 10000)
                elif change == "grown":
                    with open(target[side], "ab") as f:
                        f.write(b"\xff" * 18)
                else:
                    os.unlink(target[side])
                    if change == "replaced by a FIFO":
                        os.mkfifo(target[side])  # opened for reading, it would hang
                    elif change != "deleted":
                        os.symlink(target[[s for s in members if s != side][0]], target[side])
                res = self.finish(proc, before)
                if change == "replaced by a FIFO":
                    os.unlink(target[side])
                why = "nicht lesbar" if change == "deleted" else "verändert"
                warning = ["Warnung! Datei %s, übersprungen: %s" % (why, target[side])]
                rest = [target[s] for s in members if s != side]
                last = [[report_line(20000, ".a..", p) for p in rest]] if len(rest) > 1 else []
                dups = len(rest) - 1 if len(rest) > 1 else 0
                self.assert_ok_run(
                    res, [SCANNING, self.dir_line()], groups + [warning] + last,
                    plain_groups(pairs + ([rest] if len(rest) > 1 else [])),
                    statistics(2 * len(pairs) + len(members), 2 * filler_bytes + 20000 * len(members),
                               len(pairs) + dups, filler_bytes + 20000 * dups))


    def test_directory_replaced_by_a_link_leads_nowhere(self):
        # The directory of a pair is moved away and a link put in its
        # place, to where it went: the very files catalogued are behind it,
        # but the comparison follows no link, so the original is changed
        # for it (and its twin, with no file left to be compared with, is
        # never opened).  A link to a directory of other files (/etc, say)
        # leads nowhere the same way.
        pairs = filler(self)
        twins = [self.file("x/target-" + s, b"\xff" * 20000) for s in "ab"]
        proc = self.start_zwil(self.tree)
        before = self.read_until(proc, self.MARK)
        os.rename(self.path("x"), self.path("moved"))
        os.symlink(self.path("moved"), self.path("x"))
        res = self.finish(proc, before)
        groups = [[report_line(i + 1, ".a..", p) for p in pair]
                  for i, pair in enumerate(pairs)]
        filler_bytes = sum(i + 1 for i in range(len(pairs)))
        warnings = [["Warnung! Datei verändert, übersprungen: %s" % twins[0]]]
        self.assert_ok_run(
            res, [SCANNING, self.dir_line(), self.dir_line("x")], groups + warnings,
            plain_groups(pairs),
            statistics(2 * len(pairs) + 2, 2 * filler_bytes + 40000, len(pairs), filler_bytes))


class ResultFilesThatCannotBeWritten(ZwilTestCase):

    def setUp(self):
        super().setUp()
        self.a = self.native(self.file("a", b"same"))
        self.b = self.native(self.file("b", b"same"))

    def test_result_file_that_cannot_be_created(self):
        # A directory in the way of the file (permissions do not stop root).
        for index, name in enumerate(OUTPUT_FILES):
            with self.subTest(blocked=name):
                for other in OUTPUT_FILES:
                    p = os.path.join(self.work, other)
                    if os.path.isdir(p):
                        os.unlink(os.path.join(p, "keep"))
                        os.rmdir(p)
                self.old_result_files()
                os.unlink(os.path.join(self.work, name))
                os.mkdir(os.path.join(self.work, name))
                with open(os.path.join(self.work, name, "keep"), "wb"):
                    pass
                res = self.run_zwil(self.tree)
                # Found where the old files are removed, before the scan:
                # every other old file is gone, and nothing new stays.
                files = {n: None for n in OUTPUT_FILES if n != name}
                self.assert_run(
                    res, rc=1, files=files, console=TITLE + [
                        "", "Fehler! Kann Datei '%s' nicht anlegen!" % name])
                self.assertTrue(os.path.isdir(os.path.join(self.work, name)))

    @unittest.skipIf(UNDER_RUNNER, "Wine's prefix belongs to root")
    def test_read_only_current_directory_ends_before_the_scan(self):
        # Root ignores the mode: the run is made as nobody then. The tree is
        # large enough that a scan before the message would show.
        for i in range(300):
            self.file("d%d/f%03d" % (i % 30, i), b"%d" % (i % 7))
        user = None
        if is_root():
            user = NOBODY
            open_to_all(self.root, self.tree,
                        *(self.path("d%d" % i) for i in range(30)))
        for old in ("REPORT.TXT", "DEL_DUP.BAT"):
            with open(os.path.join(self.work, old), "wb") as f:
                f.write(b"left over\r\n")
        os.chmod(self.work, 0o555)
        res = self.run_zwil(self.tree, user=user)
        self.assert_run(
            res, rc=1, console=TITLE + [
                "", "Fehler! Kann Datei 'REPORT.TXT' nicht anlegen!"])
        self.assertEqual(sorted(os.listdir(self.work)), ["DEL_DUP.BAT", "REPORT.TXT"],
                         self.context())

    @unittest.skipIf(UNDER_RUNNER, "Wine's prefix belongs to root")
    def test_read_only_current_directory_leaves_the_other_errors_their_words(self):
        # The options and the directories are checked before the result
        # files are tried here; the old results are deleted where they can be.
        self.file("a", b"x")
        user = None
        if is_root():
            user = NOBODY
            open_to_all(self.root, self.tree)
        missing = os.path.join(self.root, "missing")
        cases = [(["/l:0"], [RANGE_ERROR]),
                 ([self.tree, "/l:30001"], [RANGE_ERROR]),
                 (["/l"], NO_FILES_END),
                 ([missing], [SCANNING, "Warnung! Verzeichnis nicht lesbar, \u00fcbersprungen: "
                              + self.native(missing, True)] + NO_FILES_END),
                 ([missing, self.tree], ["", "Fehler! Kann Datei 'REPORT.TXT' nicht anlegen!"])]
        os.chmod(self.work, 0o555)
        self.addCleanup(os.chmod, self.work, 0o755)
        for args, console in cases:
            with self.subTest(args=args):
                res = self.run_zwil(*args, user=user)
                self.assert_run(res, rc=1, console=TITLE + console)

    @linux_only
    def test_symbolic_links_in_place_of_result_files_are_not_followed(self):
        target = os.path.join(self.root, "precious")
        with open(target, "wb") as f:
            f.write(b"keep me")
        os.symlink(target, os.path.join(self.work, "DEL_DUP.BAT"))
        nowhere = os.path.join(self.root, "nowhere")
        os.symlink(nowhere, os.path.join(self.work, "REPORT.TXT"))
        res = self.run_zwil(self.tree)
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [[report_line(4, ".a..", self.a), report_line(4, ".a..", self.b)]],
            plain_groups([[self.a, self.b]]), statistics(2, 8, 1, 4))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"keep me", self.context())
        self.assertFalse(os.path.lexists(nowhere), self.context())
        for name in ("DEL_DUP.BAT", "REPORT.TXT"):
            self.assertFalse(os.path.islink(os.path.join(self.work, name)),
                             self.context())

    @linux_only
    def test_console_that_cannot_be_written(self):
        with open("/dev/full", "wb") as full:
            res = self.run_zwil(self.tree, stdout=full)
        self.assertEqual(res.rc, 28, self.context())
        self.assertEqual(res.err, b"Laufzeitfehler 28: Kein Platz auf dem Datentr\x84ger "
                                  b"(Standardausgabe)\r\n", self.context())

    @linux_only
    def test_a_reader_that_stops_reading_ends_the_run_with_the_cause(self):
        # zwil DIR | head -1: the pipe is closed while zwil still writes (its
        # 1,500 groups pass any pipe's buffer); the report goes to standard
        # error, which is left.
        filler(self)
        proc = subprocess.Popen(self.command([self.tree], None), cwd=self.work,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        proc.stdout.readline()
        proc.stdout.close()
        err = proc.stderr.read()
        self.assertEqual(proc.wait(timeout=60), 32, err)
        self.assertEqual(err, b"Laufzeitfehler 32: Der Empf\x84nger der Ausgabe hat die Pipe "
                              b"geschlossen (Standardausgabe)\r\n")

    @linux_only
    @unsanitized_only
    def test_memory_exhausted_for_the_table(self):
        # 25 MB of address space hold the program but not the table's first
        # block of 27,200,000 bytes.
        self.file("a.txt", b"x")
        res = self.run_zwil(self.tree, address_space=25 * 1024 * 1024)
        self.assertEqual(res.rc, 203, self.context())
        self.assertTrue(res.out.endswith(enc(self.dir_line() + "\r\nLaufzeitfehler 203: Kein Speicher mehr frei\r\n")), self.context())


if __name__ == "__main__":
    unittest.main()
