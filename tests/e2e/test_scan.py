"""The directory scan: directory lines, files that cannot be opened, files
that must be catalogued once or not at all, long paths, names outside
ASCII, sizes beyond 32 bits, and the limit of the sort's stack."""

import os
import subprocess
import time
import unittest

from harness import (BATCH_FILES, COMPARING, DEFAULT_TIME, NOBODY, OK_END,
                     PROMPT, RUNNER, SCANNING, SORTING, TITLE, TOO_LONG,
                     UNDER_RUNNER, ZwilTestCase, crlf, is_root, linux_only,
                     open_to_all, plain_groups, remark, report_line,
                     report_lines, statistics)


def preorder(top):
    """Directories below top in the order a depth-first walk in readdir
    order meets them (what os.scandir delivers is readdir order)."""
    yield top
    for entry in os.scandir(top):
        if entry.is_dir(follow_symlinks=False):
            yield from preorder(entry.path)


class DirectoryLines(ZwilTestCase):

    def test_pre_order_with_trailing_separator_for_every_argument_form(self):
        # One subdirectory per level keeps the order independent of the
        # order in which the file system lists a directory.  Names that
        # begin with a dot are directories like any other (Windows strips
        # trailing dots, so "..." is a Linux name only).
        dots = "..x" if UNDER_RUNNER else "..."
        self.file("f1", b"one")
        self.file(dots + "/g", b"two")
        self.file(dots + "/.hidden/h", b"two")
        self.file(dots + "/.hidden/z/f", b"one")
        self.mkdir(dots + "/.hidden/z/empty")
        lines = [self.dir_line(), self.dir_line(dots),
                 self.dir_line(dots + "/.hidden"),
                 self.dir_line(dots + "/.hidden/z"),
                 self.dir_line(dots + "/.hidden/z/empty")]
        one = [self.native(self.path(dots + r)) for r in ("/.hidden/z/f",)]
        one.append(self.native(self.path("f1")))
        two = [self.native(self.path(dots + r))
               for r in ("/.hidden/h", "/g")]
        groups = [[report_line(3, ".a..", p) for p in one],
                  [report_line(3, ".a..", p) for p in two]]
        forms = [self.tree, self.tree + "/", "../tree",
                 "../tree/./%s/.." % dots, "/../.." + self.tree]
        if not UNDER_RUNNER:
            forms.append("/" + self.tree.replace("/", "//"))
        for arg in forms:
            with self.subTest(argument=arg):
                res = self.run_zwil(arg)
                self.assert_ok_run(res, [SCANNING] + lines, groups,
                                   plain_groups([one, two]),
                                   statistics(4, 12, 2, 6))


@linux_only
class FilesThatCannotBeRead(ZwilTestCase):

    def test_unreadable_file_is_reported_with_a_pause_and_skipped(self):
        locked = self.file("d1/locked", b"same", mode=0)
        closed = self.mkdir("d1/closed")
        self.file("d1/closed/inside", b"same")
        os.chmod(closed, 0)
        a = self.file("d2/a", b"same")
        b = self.file("d2/b", b"same")
        user = None
        if is_root():
            # Permissions do not stop root: run as nobody.
            user = NOBODY
            open_to_all(self.root, self.tree, self.path("d1"), self.path("d2"))
            open_to_all(self.work, mode=0o777)
        res = self.run_zwil(self.path("d1"), self.path("d2"), user=user)
        expected = crlf(TITLE + [SCANNING, self.dir_line("d1")])
        for entry in os.scandir(self.path("d1")):
            if entry.name == "locked":
                message = "Fehler! Kann Datei '%s' nicht öffnen!" % locked
                expected += (crlf(["", message, ""])
                             + PROMPT.encode("cp850") + b"\r")
            else:   # a directory that cannot be read: the warning, nothing more
                expected += crlf(["Warnung! Verzeichnis nicht lesbar, übersprungen: "
                                  + self.dir_line("d1/closed")])
        report = report_lines([[report_line(4, ".a..", a),
                                report_line(4, ".a..", b)]],
                              statistics(2, 8, 1, 4))
        expected += crlf([SCANNING, self.dir_line("d2")] + SORTING
                         + COMPARING + report + OK_END)
        self.assert_run(res, rc=0, console=expected)
        self.assertEqual(self.result_files()["REPORT.TXT"], crlf(report))

    def test_a_scripted_run_sounds_no_signal(self):
        # Nobody hears a tone in a file: 200 error signals of 630 ms each
        # would hold this run for two minutes, far beyond its time limit.
        if not is_root():
            self.skipTest("needs root to run the program as nobody")
        for i in range(200):
            self.file("locked%03d" % i, b"x", mode=0)
        open_to_all(self.root, self.tree)
        open_to_all(self.work, mode=0o777)
        res = self.run_zwil(self.tree, user=NOBODY, timeout=40)
        self.assertEqual(res.rc, 1, self.context())
        self.assertEqual(res.out.count(PROMPT.encode("cp850") + b"\r"), 200, self.context())
        self.assertNotIn(b"\x07", res.out, self.context())


@unittest.skipUnless(UNDER_RUNNER, "another Windows process holds the file")
class FileHeldOpenForWriting(ZwilTestCase):

    def test_file_held_open_for_writing_is_reported_and_skipped(self):
        self.file("a", b"same")
        held = self.file("held", b"same")
        # cmd keeps the file open for writing while "more" waits for input.
        holder = subprocess.Popen(
            RUNNER + ["cmd", "/c", "echo holding & more >> " + self.native(held)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            holder.stdout.readline()
            time.sleep(1)
            res = self.run_zwil(self.tree)
        finally:
            holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()
        message = "Fehler! Kann Datei '%s' nicht öffnen!" % self.native(held)
        report = report_lines([], statistics(1, 4, 0, 0))
        expected = (crlf(TITLE + [SCANNING, self.dir_line(), "", message, ""])
                    + PROMPT.encode("cp850") + b"\r"
                    + crlf(SORTING + COMPARING + report + OK_END))
        self.assert_run(res, rc=0, console=expected)


@linux_only
class FilesCataloguedOnce(ZwilTestCase):

    def test_overlapping_arguments_and_hard_links(self):
        a = self.file("d/a", b"same")
        h = self.path("d/h")
        os.link(a, h)
        b = self.file("d/sub/b", b"same")
        d, sub = self.path("d"), self.path("d/sub")
        first = [e.path for e in os.scandir(d) if e.name in ("a", "h")][0]
        dl, sl = self.dir_line("d"), self.dir_line("d/sub")
        # A directory walked already is not walked again and gets no line.
        # Directories are known by their identity, not by their path.
        ld, ls = self.path("to-d"), self.path("to-sub")
        os.symlink("d", ld)
        os.symlink("d/sub", ls)
        cases = [([d], [SCANNING, dl, sl], b),
                 ([d, d], [SCANNING, dl, sl, SCANNING], b),
                 ([d, sub], [SCANNING, dl, sl, SCANNING], b),
                 ([sub, d], [SCANNING, sl, SCANNING, dl], b),
                 ([d, ld], [SCANNING, dl, sl, SCANNING], b),
                 ([ls, d], [SCANNING, ls + "/", SCANNING, dl], ls + "/b")]
        for args, scan, second in cases:
            with self.subTest(args=args):
                res = self.run_zwil(*args)
                self.assert_ok_run(
                    res, scan,
                    [[report_line(4, ".a..", first),
                      report_line(4, ".a..", second)]],
                    plain_groups([[first, second]]), statistics(2, 8, 1, 4))

    def test_a_file_mounted_over_another_name_is_no_duplicate(self):
        # Both names show the same inode with one link; if the two were a
        # group, DEL_DUP.BAT would delete the only copy.
        a = self.file("a", b"same")
        b = self.file("b", b"")
        if subprocess.run(["mount", "--bind", a, b], capture_output=True).returncode != 0:
            self.skipTest("bind mounts need privileges this run does not have")
        try:
            res = self.run_zwil(self.tree)
        finally:
            subprocess.run(["umount", b], capture_output=True)
        self.assert_ok_run(res, [SCANNING, self.dir_line()], [],
                           plain_groups([]), statistics(2, 8, 0, 0))

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "an overlay mount needs root")
    def test_a_file_under_an_overlay_mount_is_no_duplicate_of_itself(self):
        # The mount shows the lower directory's files under a device of its
        # own, with their inode numbers: deleting L/thesis.txt would delete
        # M/thesis.txt with it.
        lower, merged = self.mkdir("L"), self.mkdir("M")
        upper, work = (os.path.join(self.root, d) for d in ("U", "W"))
        os.mkdir(upper)
        os.mkdir(work)
        content = b"four years of work"
        self.file("L/thesis.txt", content)
        mounted = subprocess.run(
            ["mount", "-t", "overlay", "overlay", "-o",
             "lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, work),
             merged], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("the kernel or this user refuses an overlay mount: %s"
                          % mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", merged], capture_output=True)
        scan = [SCANNING, lower + "/", SCANNING, merged + "/"]
        lower_name = self.path("L/thesis.txt")
        merged_name = self.path("M/thesis.txt")
        self.assertNotEqual(os.stat(lower_name).st_dev, os.stat(merged_name).st_dev)
        res = self.run_zwil(lower, merged)
        self.assert_ok_run(res, scan, [], plain_groups([]),
                           statistics(2, 2 * len(content), 0, 0))
        # Setting the time through the mount copies the file up: a file of
        # its own, which the mount still shows with the lower inode number,
        # size and write time, but a change time of its own.  Now the two
        # names are two copies.
        self.set_time(merged_name, DEFAULT_TIME)
        self.assertEqual(os.stat(lower_name).st_ino, os.stat(merged_name).st_ino)
        res = self.run_zwil(lower, merged)
        self.assert_ok_run(
            res, scan,
            [[report_line(len(content), ".a..", lower_name),
              report_line(len(content), ".a..", merged_name)]],
            plain_groups([[lower_name, merged_name]]),
            statistics(2, 2 * len(content), 1, len(content)))


@linux_only
class EntriesThatAreNoFiles(ZwilTestCase):

    def test_links_and_fifos_are_neither_walked_nor_catalogued(self):
        self.file("d/real", b"xyz")
        self.file("d/copy", b"xyz")
        self.file("d/sub/more", b"xyz!")
        os.symlink("real", self.path("d/link"))
        os.symlink(".", self.path("d/loop"))
        os.symlink("..", self.path("d/up"))
        os.symlink("nowhere", self.path("d/dangling"))
        os.symlink("../sub", self.path("d/sub/again"))
        os.mkfifo(self.path("d/fifo"))
        os.mkfifo(self.path("d/sub/fifo"))
        # A symbolic link named as an argument is followed.
        os.symlink("d", self.path("named"))
        for top in ("d", "named"):
            with self.subTest(argument=top):
                scan = [SCANNING] + [
                    self.native(p, is_dir=True)
                    for p in preorder(self.path(top))]
                copy = self.path(top + "/copy")
                real = self.path(top + "/real")
                res = self.run_zwil(self.path(top), timeout=30)
                self.assert_ok_run(
                    res, scan,
                    [[report_line(3, ".a..", copy),
                      report_line(3, ".a..", real)]],
                    plain_groups([[copy, real]]), statistics(3, 10, 1, 3))


@linux_only
class LongPaths(ZwilTestCase):

    def test_paths_over_255_characters_are_skipped_with_a_warning(self):
        base = self.mkdir("d")
        n = 255 - len(base) - 1
        fits = self.file("d/" + "x" * n, b"long")            # 255: kept
        over = self.file("d/" + "y" * (n + 1), b"long")       # 256: skipped
        # A directory is walked while its path, separator and "*.*" fit.
        walked = self.mkdir("d/" + "k" * (250 - len(base)))
        inner = self.file(walked + "/fff", b"long")           # 255: kept
        inner_over = self.file(walked + "/ffff", b"long")     # 256: skipped
        skipped = self.mkdir("d/" + "m" * (251 - len(base)))
        self.file(skipped + "/z", b"long")
        self.assertEqual((len(fits), len(inner), len(walked)), (255, 255, 251))

        def warning(path):
            return (TOO_LONG + path)[:255]

        scan = [SCANNING, self.dir_line("d")]
        for entry in os.scandir(base):
            if entry.path == over:
                scan.append(warning(over))
            elif entry.path == walked:
                scan.append(walked + "/")
                for inside in os.scandir(walked):
                    if inside.path == inner_over:
                        scan.append(warning(inner_over))
            elif entry.path == skipped:
                scan.append(warning(skipped))
        # Both kept paths fill a report line; no batch line could hold
        # them, so each batch file gets remark lines only.
        remarks = [remark(inner), remark(fits)]
        res = self.run_zwil(base)
        self.assert_ok_run(
            res, scan,
            [[report_line(4, ".a..", inner), report_line(4, ".a..", fits)]],
            {name: [remarks] for name in BATCH_FILES},
            statistics(2, 8, 1, 4))


@linux_only
class NamesOutsideAscii(ZwilTestCase):

    def test_utf8_names_are_written_in_cp850(self):
        d = self.mkdir("d")
        self.file("d/Ä-dir/BÜRO.TXT", b"same")
        self.file("d/ß.txt", b"same")
        # Not UTF-8: the byte is read as Windows-1252 (ä). The shown name is
        # that of another file (the UTF-8 "ä.txt"), so its batch lines are
        # remarks only.
        self.file(b"d/\xe4.txt", b"same")
        members = [d + "/Ä-dir/BÜRO.TXT", d + "/ß.txt", d + "/ä.txt"]
        batches = plain_groups([members[:2]])
        for name in BATCH_FILES:
            batches[name][0].append(remark(members[2]))
        res = self.run_zwil(d)
        self.assert_ok_run(
            res, [SCANNING, d + "/", d + "/Ä-dir/"],
            [[report_line(4, ".a..", m) for m in members]],
            batches, statistics(3, 12, 2, 8))


class SizesBeyond32Bits(ZwilTestCase):
    """Sparse files: sizes are kept, compared, sorted and printed whole."""

    def test_sizes_are_whole(self):
        # A 4 GiB file is no copy of an empty file, and a 4 GiB + 100 byte
        # file none of the 100 bytes it starts with.
        head = bytes(range(100))
        self.file("a_empty")
        try:
            self.file("b_four", size=1 << 32)
            huge = self.native(self.file("huge", head, size=10 << 40))
        except OSError as e:
            self.skipTest("the file system holds no sparse file of 10 TiB: %s" % e)
        small = self.native(self.file("small", head))
        big = self.native(self.file("big", head, size=(1 << 32) + 100))
        self.file("image", b"\x02", size=8 << 30)
        total = (1 << 32) + (10 << 40) + 100 + (1 << 32) + 100 + (8 << 30)
        scan = [SCANNING, self.dir_line()]
        # Either of the two can be the older: no group either way.
        for older in ("small", "big"):
            with self.subTest(older=older):
                self.set_time(self.path(older), (2001, 1, 1, 0, 0, 0))
                res = self.run_zwil(self.tree, timeout=120)
                self.assert_ok_run(res, scan, [], plain_groups([]),
                                   statistics(6, total, 0, 0))
                self.set_time(self.path(older), DEFAULT_TIME)
        # With /l the small file is the start of both larger ones; the
        # fourteen digits of 10 TiB shift the line.  DEL_DUP.BAT keeps the
        # longer files; the empty file is no start of the zeros.
        with self.subTest(option="/l"):
            res = self.run_zwil(self.tree, "/l", timeout=120)
            self.assert_ok_run(
                res, scan,
                [[report_line(100, ".a..", small),
                  report_line((1 << 32) + 100, ".a..", big, plus=True),
                  report_line(10 << 40, ".a..", huge, plus=True)]],
                plain_groups([[small, big, huge]], longer=(big, huge)),
                statistics(6, total, 2, (1 << 32) + 100 + (10 << 40)))

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "a tmpfs for sizes beyond 16 TiB needs root")
    def test_a_size_beyond_48_bits_is_skipped_with_a_warning(self):
        # The catalogue holds 48 bits of a size (256 TiB); a file beyond
        # them is never catalogued under a wrong size.  Only tmpfs holds
        # files that large.
        if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", self.tree],
                          capture_output=True).returncode != 0:
            self.skipTest("a tmpfs cannot be mounted here")
        self.addCleanup(subprocess.run, ["umount", self.tree],
                        capture_output=True)
        largest = (1 << 48) - 1
        self.file("largest", b"\x01", size=largest)
        over = [self.file("over", b"\x01", size=1 << 48),
                self.file("huge", b"\x01", size=300 << 40)]
        scan = [SCANNING, self.dir_line()]
        for entry in os.scandir(self.tree):
            if entry.path in over:
                scan.append("Warnung! Datei zu groß, übersprungen: "
                            + self.native(entry.path))
        res = self.run_zwil(self.tree)
        self.assert_ok_run(res, scan, [], plain_groups([]),
                           statistics(1, largest, 0, 0))


class SortStack(ZwilTestCase):

    def test_ten_thousand_and_two_files_of_one_checksum_are_sorted(self):
        # The first sort of the catalogue, a quicksort on 10,000 positions,
        # ran out of them here; 10,002 empty files are common on a disk.
        n = 10002
        for i in range(n):
            self.file("e%05d" % i)
        res = self.run_zwil(self.tree)
        # The empty files are one group, in the order of their names.
        members = [self.native(self.path("e%05d" % i)) for i in range(n)]
        self.assert_ok_run(
            res, [SCANNING, self.dir_line()],
            [[report_line(0, ".a..", m) for m in members]],
            plain_groups([members]), statistics(n, 0, n - 1, 0))
        self.assertNotIn("Quick-Sort".encode("cp850"), res.out)


if __name__ == "__main__":
    unittest.main()
