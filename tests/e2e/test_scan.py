"""The directory scan: directory lines, files that cannot be opened, files
that must be catalogued once or not at all, long paths, names outside
ASCII, sizes beyond 32 bits, and the limit of the sort's stack."""

import os
import re
import shutil
import subprocess
import time
import unittest

from harness import (BATCH_FILES, COMPARING, DEFAULT_TIME, NO_FILES_END,
                     NOBODY, OK_END, OPEN_DIRECTORY, PROMPT, RUNNER, SCANNING, SORTING, TITLE, TOO_LONG,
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
        shared = []
        if is_root():
            # Permissions do not stop root: run as nobody, in a directory
            # that nobody can write to, and so can everyone.
            user = NOBODY
            open_to_all(self.root, self.tree, self.path("d1"), self.path("d2"))
            open_to_all(self.work, mode=0o777)
            shared = [OPEN_DIRECTORY]
        res = self.run_zwil(self.path("d1"), self.path("d2"), user=user)
        expected = crlf(TITLE + shared + [SCANNING, self.dir_line("d1")])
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


@unittest.skipUnless(UNDER_RUNNER, "Wine's trace shows the Windows program's calls")
class TonesOfTheWindowsBuild(ZwilTestCase):

    def test_output_to_a_pipe_sounds_and_waits_for_no_tone(self):
        # No files: the run ends with the error signal, twelve tones of 30
        # to 300 ms. Wine's relay trace lists every call of the program into
        # the system; with the output in a pipe it calls neither Beep nor
        # the Sleep that keeps a tone's length.
        trace = os.path.join(self.root, "relay.txt")
        env = dict(os.environ, WINEDEBUG="-all,+relay")
        with open(trace, "wb") as err:
            proc = subprocess.run(RUNNER + [os.environ["ZWIL_BIN"], self.tree],
                                  cwd=self.work, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=err, env=env,
                                  timeout=120)
        calls = {b"Beep": 0, b"Sleep": 0, b"CreateFileW": 0}
        with open(trace, "rb") as f:
            for line in f:
                for name in calls:
                    if b":Call KERNEL32." + name + b"(" in line:
                        calls[name] += 1
        self.assertIn(b"Fehler! Keine Dateien gefunden!", proc.stdout)
        self.assertEqual(proc.returncode, 1, proc.stdout)
        self.assertGreater(calls.pop(b"CreateFileW"), 0, "the trace lists no call")
        self.assertEqual(calls, {b"Beep": 0, b"Sleep": 0})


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
        # The name that sorts first is the file's entry, whichever the walk
        # met first; the other is a further name of it: listed after it,
        # deleted with it, counted once.
        first, further = a, h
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
                      report_line(4, ".a..", further, further=True),
                      report_line(4, ".a..", second)]],
                    plain_groups([[first, second]], names={first: [further]}),
                    statistics(2, 8, 1, 4))

    def test_a_file_mounted_over_another_name_is_no_duplicate(self):
        # Both names show the same inode with one link; if the two were a
        # group, DEL_DUP.BAT would delete the only copy.  Mounted over the
        # name of a copy's partner, it is no second member either but a
        # further name of the partner, listed with "=".  The statistics
        # count the file once.
        for names, mounted, copies in ((("a", "b"), ("a", "b"), []),
                                       (("a", "b", "c"), ("b", "c"), ["a", "b"])):
            with self.subTest(mounted=mounted):
                for name in names:
                    self.file(name, b"same")
                source, target = (self.path(n) for n in mounted)
                if subprocess.run(["mount", "--bind", source, target],
                                  capture_output=True).returncode != 0:
                    self.skipTest("bind mounts need privileges this run does not have")
                try:
                    res = self.run_zwil(self.tree)
                finally:
                    subprocess.run(["umount", target], capture_output=True)
                group = [self.path(n) for n in copies]
                names_of = {self.path(mounted[0]): [target]} if group else {}
                lines = []
                for p in group:
                    lines.append(report_line(4, ".a..", p))
                    lines += [report_line(4, ".a..", n, further=True) for n in names_of.get(p, ())]
                self.assert_ok_run(
                    res, [SCANNING, self.dir_line()],
                    [lines] if group else [],
                    plain_groups([group] if group else [], names=names_of),
                    statistics(len(names) - 1, 4 * (len(names) - 1),
                               max(len(group) - 1, 0), 4 * max(len(group) - 1, 0)))
                for name in names:
                    os.remove(self.path(name))

    def mount_tmpfs(self, path):
        if subprocess.run(["mount", "-t", "tmpfs", "tmpfs", path],
                          capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here")
        self.addCleanup(subprocess.run, ["umount", path], capture_output=True)

    def mount_overlay(self, *options, lower_on_tmpfs=False, names=("L", "M")):
        """L and M in the tree (or the names given), M an overlay mount
        whose lower directory is L (removed again at the test's end);
        options: more mount options, such as xino=on; lower_on_tmpfs: L a
        tmpfs of its own (filled afterwards)."""
        lower, merged = self.mkdir(names[0]), self.mkdir(names[1])
        if lower_on_tmpfs:
            self.mount_tmpfs(lower)
        layers = self.root
        if "xino=on" in options:
            # xino numbers the files anew only where the layers lie on two
            # file systems: the upper one goes on a tmpfs.
            layers = os.path.join(self.root, "T")
            os.mkdir(layers)
            self.mount_tmpfs(layers)
        upper, work = (os.path.join(layers, names[1] + d) for d in ("U", "W"))
        os.mkdir(upper)
        os.mkdir(work)
        mounted = subprocess.run(
            ["mount", "-t", "overlay", "overlay", "-o",
             ",".join(["lowerdir=%s,upperdir=%s,workdir=%s" % (lower, upper, work)]
                      + list(options)),
             merged], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("the kernel or this user refuses an overlay mount: %s"
                          % mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", merged], capture_output=True)
        return lower, merged

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "an overlay mount needs root")
    def test_a_file_under_an_overlay_mount_is_no_duplicate_of_itself(self):
        # The mount shows the lower directory's files under a device of its
        # own, with their inode numbers: deleting L/thesis.txt would delete
        # M/thesis.txt with it.  The file is counted once.
        content = b"four years of work"
        self.file("L/thesis.txt", content)
        lower, merged = self.mount_overlay()
        scan = [SCANNING, lower + "/", SCANNING, merged + "/"]
        lower_name = self.path("L/thesis.txt")
        merged_name = self.path("M/thesis.txt")
        self.assertNotEqual(os.stat(lower_name).st_dev, os.stat(merged_name).st_dev)
        for args in ((lower, merged), (merged, lower)):
            with self.subTest(arguments=args):
                res = self.run_zwil(*args)
                self.assert_ok_run(res, scan if args[0] == lower else
                                   [SCANNING, merged + "/", SCANNING, lower + "/"],
                                   [], plain_groups([]),
                                   statistics(1, len(content), 0, 0))
        # Setting the time through the mount copies the file up: a file of
        # its own, which the mount still shows with the lower inode number.
        # With the lower file's time it would be taken for the lower file
        # (a copy missed costs space; a group of one file costs the file);
        # with a time of its own the two names are two copies.
        self.set_time(merged_name, DEFAULT_TIME)
        self.assertEqual(os.stat(lower_name).st_ino, os.stat(merged_name).st_ino)
        self.assertEqual(os.stat(lower_name).st_mtime_ns, os.stat(merged_name).st_mtime_ns)
        res = self.run_zwil(lower, merged)
        self.assert_ok_run(res, scan, [], plain_groups([]),
                           statistics(1, len(content), 0, 0))
        self.set_time(merged_name, (2005, 2, 3, 4, 5, 6))
        res = self.run_zwil(lower, merged)
        self.assert_ok_run(
            res, scan,
            [[report_line(len(content), ".a..", lower_name),
              report_line(len(content), ".a..", merged_name,
                          stamp="03.02.05  04:05:06")]],
            plain_groups([[lower_name, merged_name]]),
            statistics(2, 2 * len(content), 1, len(content)))

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "an overlay mount needs root")
    def test_an_overlay_with_xino_shows_one_file_under_another_inode(self):
        # With xino=on the mount shows the lower file under an inode number
        # of its own; the size and the write time to the nanosecond are
        # still the lower file's.  A real copy in the lower directory, made
        # later, is a duplicate.
        content = b"the only copy"
        lower_name = self.file("L/only.txt", content)
        os.utime(lower_name, ns=(1700000000123456789, 1700000000123456789))
        copy = self.file("L/copy.txt", content)
        lower, merged = self.mount_overlay("xino=on")
        merged_name = self.path("M/only.txt")
        a, b = os.stat(lower_name), os.stat(merged_name)
        if a.st_ino == b.st_ino:
            self.skipTest("this kernel's overlay shows the lower inode number despite xino=on")
        self.assertEqual(a.st_mtime_ns, b.st_mtime_ns)
        res = self.run_zwil(lower, merged)
        merged_copy = self.path("M/copy.txt")
        # copy.txt (2004) is the oldest: the original; only.txt is its
        # duplicate, listed once; each name of M is a name of a file of L,
        # listed with "=" after it.
        stamp = time.strftime("%d.%m.%y  %H:%M:%S", time.localtime(1700000000 // 2 * 2))
        self.assert_ok_run(
            res, [SCANNING, lower + "/", SCANNING, merged + "/"],
            [[report_line(len(content), ".a..", copy),
              report_line(len(content), ".a..", merged_copy, further=True),
              report_line(len(content), ".a..", lower_name, stamp=stamp),
              report_line(len(content), ".a..", merged_name, stamp=stamp, further=True)]],
            plain_groups([[copy, lower_name]], names={copy: [merged_copy], lower_name: [merged_name]}),
            statistics(2, 2 * len(content), 1, len(content)))
        self.assertTrue(os.path.exists(merged_copy))

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "an overlay mount needs root")
    def test_two_names_of_one_file_are_never_two_members_of_one_group(self):
        # L/g and L/g2 are two copies; M shows both again.  M/g2 is a name
        # of L/g2, not of the original L/g: the group must not list it, or
        # the statistics count it and DEL_DUP.SH delete two names of one
        # file.  Each file is counted once.  With L on a tmpfs both file
        # systems have devices of major 0, and each reader asks the one of
        # every file it opens in turn, the overlay's and the tmpfs's.
        content = b"same content"
        for names, lower_on_tmpfs in ((("L", "M"), False), (("TL", "TM"), True)):
            with self.subTest(lower_on_tmpfs=lower_on_tmpfs):
                lower, merged = self.mount_overlay(lower_on_tmpfs=lower_on_tmpfs, names=names)
                g = self.file(names[0] + "/g", content)
                g2 = self.file(names[0] + "/g2", content)
                res = self.run_zwil(lower, merged)
                mg, mg2 = (self.path(names[1] + "/" + n) for n in ("g", "g2"))
                self.assert_ok_run(
                    res, [SCANNING, lower + "/", SCANNING, merged + "/"],
                    [[report_line(len(content), ".a..", g),
                      report_line(len(content), ".a..", mg, further=True),
                      report_line(len(content), ".a..", g2),
                      report_line(len(content), ".a..", mg2, further=True)]],
                    plain_groups([[g, g2]], names={g: [mg], g2: [mg2]}),
                    statistics(2, 2 * len(content), 1, len(content)))


@linux_only
class CopiesOnTwoFileSystems(ZwilTestCase):

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "loop mounts need root")
    def test_copies_on_two_fresh_one_second_file_systems_are_a_group(self):
        # On two fresh ext2 file systems with 128-byte inodes (one-second
        # times), "cp -p" gives both copies one inode number, size, write
        # and change time: a backup disk's copy is still a copy.
        source = os.path.join(self.root, "source")
        with open(source, "wb") as f:
            f.write(b"the only other copy")
        self.set_time(source, DEFAULT_TIME)
        disks = []
        for name in ("A", "B"):
            image = os.path.join(self.root, name + ".img")
            with open(image, "wb") as f:
                f.truncate(2 << 20)
            made = subprocess.run(["mkfs.ext2", "-q", "-F", "-I", "128", image],
                                  capture_output=True)
            if made.returncode != 0:
                self.skipTest("no ext2 image can be made here: %s" % made.stderr.decode(errors="replace"))
            disk = self.mkdir(name)
            mounted = subprocess.run(["mount", "-o", "loop", image, disk], capture_output=True)
            if mounted.returncode != 0:
                self.skipTest("the kernel or this user refuses a loop mount: %s"
                              % mounted.stderr.decode(errors="replace").strip())
            self.addCleanup(subprocess.run, ["umount", disk], capture_output=True)
            disks.append(disk)
        # Both copies within one second, so their change times agree too.
        while time.time() % 1 > 0.5:
            time.sleep(0.05)
        copies = [os.path.join(d, "f") for d in disks]
        for copy in copies:
            subprocess.run(["cp", "-p", source, copy], check=True)
        a, b = (os.stat(c) for c in copies)
        if (a.st_ino, a.st_mtime_ns, a.st_ctime_ns) != (b.st_ino, b.st_mtime_ns, b.st_ctime_ns):
            self.skipTest("the two copies do not share inode number and times here")
        self.assertEqual(a.st_ctime_ns % 1000000000, 0)
        scan = [SCANNING] + [p + "/" for p in preorder(self.tree)]
        res = self.run_zwil(self.tree)
        self.assert_ok_run(
            res, scan,
            [[report_line(19, ".a..", copies[0]), report_line(19, ".a..", copies[1])]],
            plain_groups([copies]), statistics(2, 38, 1, 19))


    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "loop mounts need root")
    def test_a_cloned_ext4_image_holds_copies(self):
        # A disk image copied whole (cp, dd, an LVM snapshot, a restored
        # backup) shows every file with the inode number and nanosecond
        # times of the file it was copied from, on a device of its own:
        # every file of it is a copy.
        image = os.path.join(self.root, "disk.img")
        with open(image, "wb") as f:
            f.truncate(8 << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", image], capture_output=True)
        if made.returncode != 0:
            self.skipTest("no ext4 image can be made here: %s" % made.stderr.decode(errors="replace"))
        disk = self.mkdir("A")
        mounted = subprocess.run(["mount", "-o", "loop", image, disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("the kernel or this user refuses a loop mount: %s"
                          % mounted.stderr.decode(errors="replace").strip())
        names = ["brief.txt", "bild.jpg"]
        for i, name in enumerate(names):
            with open(os.path.join(disk, name), "wb") as f:
                f.write(b"content of file %d" % i)
        subprocess.run(["umount", disk], check=True)
        clone = os.path.join(self.root, "clone.img")
        shutil.copyfile(image, clone)
        mounts = [disk, self.mkdir("B")]
        for img, where in ((image, mounts[0]), (clone, mounts[1])):
            mounted = subprocess.run(["mount", "-o", "loop", img, where], capture_output=True)
            if mounted.returncode != 0:
                self.skipTest("the clone cannot be mounted beside its image: %s"
                              % mounted.stderr.decode(errors="replace").strip())
            self.addCleanup(subprocess.run, ["umount", where], capture_output=True)
        pairs = [[os.path.join(m, n) for m in mounts] for n in names]
        for a, b in pairs:
            sa, sb = os.stat(a), os.stat(b)
            self.assertNotEqual(sa.st_dev, sb.st_dev)
            self.assertEqual((sa.st_ino, sa.st_mtime_ns, sa.st_ctime_ns),
                             (sb.st_ino, sb.st_mtime_ns, sb.st_ctime_ns))
        res = self.run_zwil(*mounts)
        self.assert_run(res, rc=0)
        report = self.result_files()["REPORT.TXT"].decode("cp850")
        for a, b in pairs:
            self.assertRegex(report, r"\r\n\s+\d+  \.a\.\.  [^\r]*  %s\r\n\s+\d+  \.a\.\.  [^\r]*  %s\r\n"
                             % (re.escape(a), re.escape(b)), self.context())
        self.assertIn("Doppelt     Dateien       : 2\r\n", report)


NO_STORED_DATA = "Warnung! Kein Dateisystem mit Daten, übersprungen: "


@linux_only
class FileSystemsWithoutStoredData(ZwilTestCase):

    def mount(self, where, *how):
        """Mounts at where in the tree, or skips the test with the reason;
        unmounted again before the tree is removed."""
        target = self.mkdir(where)
        mounted = subprocess.run(["mount"] + list(how) + [target], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("the kernel or this user refuses the mount %s: %s"
                          % (" ".join(how), mounted.stderr.decode(errors="replace").strip()))
        self.addCleanup(subprocess.run, ["umount", "-l", target], capture_output=True)
        return target

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "mounting needs root")
    def test_proc_sysfs_devpts_and_dev_are_not_walked(self):
        # Their files are made up by the kernel: proc's have size 0 and
        # content, a read of a sysfs file can fail.  Each mount gets one
        # warning line and is not entered; the rest of the tree is walked.
        a, b = self.file("a", b"same"), self.file("b", b"same")
        self.mount("proc", "-t", "proc", "proc")
        self.mount("sys", "-t", "sysfs", "sysfs")
        self.mount("pts", "-t", "devpts", "-o", "newinstance", "devpts")
        dev = self.mount("dev", "--bind", "-o", "ro", "/dev")
        # Removing the tree must never reach into /dev.
        self.assertTrue(os.statvfs(dev).f_flag & os.ST_RDONLY)
        scan = [SCANNING, self.dir_line()]
        for entry in os.scandir(self.tree):
            if entry.is_dir():
                scan.append(NO_STORED_DATA + entry.path + "/")
        group = [[report_line(4, ".a..", a), report_line(4, ".a..", b)]]
        res = self.run_zwil(self.tree)
        self.assert_ok_run(res, scan, group, plain_groups([[a, b]]), statistics(2, 8, 1, 4))
        # Named as an argument, with or without its separator.
        res = self.run_zwil(self.path("proc"), self.path("sys") + "/", self.tree + "/a-b")
        self.assert_run(res, rc=1, console=TITLE + [
            SCANNING, NO_STORED_DATA + self.path("proc") + "/",
            SCANNING, NO_STORED_DATA + self.path("sys") + "/",
            SCANNING, "Warnung! Verzeichnis nicht lesbar, übersprungen: " + self.tree + "/a-b/"]
            + NO_FILES_END)


@linux_only
@unittest.skipUnless(os.environ.get("ZWIL_WHOLE_DISK") == "1",
                     "reads every file of the machine; a file another program "
                     "deletes between scan and comparison ends the run as the "
                     "unhandled error (set ZWIL_WHOLE_DISK=1 on a quiet machine)")
class WholeDisk(ZwilTestCase):

    @unittest.skipIf(hasattr(os, "geteuid") and os.geteuid() != 0,
                     "only root can read every file")
    def test_zwil_slash_ends_with_ok(self):
        res = self.run_zwil("/", timeout=3600)
        self.assertEqual(res.rc, 0, self.context())
        self.assertTrue(res.out.endswith(crlf(OK_END)), self.context())
        for top in ("/proc/", "/sys/"):
            self.assertIn(crlf([NO_STORED_DATA + top]), res.out, self.context())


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

    def test_the_warning_shows_the_path_in_cp850_as_far_as_the_line_has_room(self):
        # "ä" is two bytes in the name and one character on the console: a
        # path of 256 bytes fits the line whole, and a cut of the bytes
        # before the conversion would end it in a stray character.  Only a
        # line that passes 255 characters is cut.
        short, long = self.mkdir("s"), self.mkdir("l/" + "d" * (200 - len(self.tree)))
        cases = []
        for base, umlauts in ((short, (256 - len(short) - 1) // 2), (long, 50)):
            name = "x" * ((256 - len(base) - 1) % 2) + "ä" * umlauts
            self.file(os.path.join(base, name), b"long")
            cases.append((base, os.path.join(base, name)))
        self.assertEqual(len(os.fsencode(cases[0][1])), 256)
        self.assertGreater(len(TOO_LONG + cases[1][1]), 255)
        for top, path in ((short, cases[0][1]), (self.path("l"), cases[1][1])):
            with self.subTest(path=path):
                res = self.run_zwil(top)
                scan = [SCANNING] + [p + "/" for p in preorder(top)]
                self.assert_run(res, rc=1, console=TITLE + scan + [(TOO_LONG + path)[:255]]
                                + NO_FILES_END)


@unittest.skipUnless(UNDER_RUNNER, "the limit of the Windows build's paths")
class LongPathsOfTheWindowsBuild(ZwilTestCase):

    def test_the_limit_is_255_characters_of_the_ansi_form(self):
        # "Z:" and the Linux path: 255 characters with ten umlauts are kept,
        # as always, and one more is skipped with the warning, never cut. A
        # path the ANSI code page cannot spell needs more bytes in the
        # catalogue than it shows, and is kept all the same.
        base = self.mkdir("d")
        n = 255 - len(self.native(base)) - 1
        fits = self.file("d/" + "ä" * 10 + "x" * (n - 10), b"long")
        over = self.file("d/" + "ö" * 10 + "y" * (n - 9), b"long")
        foreign = self.file("d/" + "日" * 3 + "z" * (n - 3), b"foreign")
        self.assertEqual([len(self.native(p)) for p in (fits, over, foreign)],
                         [255, 256, 255])
        scan = [SCANNING, self.dir_line("d")]
        for entry in os.scandir(base):
            if entry.path == over:
                scan.append((TOO_LONG + self.native(over))[:255])
        res = self.run_zwil(base)
        self.assert_run(res, rc=0, console=TITLE + scan + SORTING + COMPARING
                        + report_lines([], statistics(2, 11, 0, 0)) + OK_END)

    def shown(self, path):
        """The path as the console shows it: "_" for a character CP850 lacks."""
        return "".join(c if c.encode("cp850", "ignore") else "_" for c in self.native(path))

    def test_a_path_of_255_characters_of_another_script_is_catalogued(self):
        # Each of these characters takes four bytes of the catalogue's form,
        # so these paths pass its 255 bytes four times over; they keep to
        # the 255 characters of the Windows functions and are catalogued,
        # compared and reported. One character more is too long.
        rel = "d/" + "本" * 80 + "/" + "語" * 80
        self.mkdir(rel)
        n = 255 - len(self.native(self.path(rel))) - 1
        a = self.file(rel + "/a" + "日" * (n - 1), b"same")
        b = self.file(rel + "/b" + "日" * (n - 1), b"same")
        c = self.file(rel + "/c" + "日" * n, b"same")
        self.assertEqual([len(self.native(p)) for p in (a, b, c)], [255, 255, 256])
        inner = [self.shown(self.path(rel)) + "\\", (TOO_LONG + self.shown(c))[:255]]
        # No batch line can name a character CP850 lacks: remarks only.
        remarks = [remark(self.shown(a)), remark(self.shown(b))]
        # Walked into, and named as the argument itself.
        for top, scan in ((self.path("d"), [self.dir_line("d"),
                                            self.shown(self.path("d/" + "本" * 80)) + "\\"] + inner),
                          (self.path(rel), inner)):
            with self.subTest(argument=top):
                res = self.run_zwil(top)
                self.assert_ok_run(
                    res, [SCANNING] + scan,
                    [[report_line(4, ".a..", self.shown(a)), report_line(4, ".a..", self.shown(b))]],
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


class NamesEveryBuildReads(ZwilTestCase):
    """Names that no ANSI code page spells are catalogued, read and compared
    by both builds; the console and the result files show each character
    CP850 lacks as "_", and such a member's batch lines are remarks (a
    command naming "__.txt" could name another file)."""

    def test_cjk_emoji_euro_and_combining_accents(self):
        d = self.mkdir("d")
        names = {"plain": "plain.txt", "latin": "Ünïcödé€.txt",
                 "cjk": "日本.txt", "emoji": "emoji😀.txt",
                 "accent": "e\u0301.txt"}
        shown = {"plain": "plain.txt", "latin": "Ünïcödé_.txt",
                 "cjk": "__.txt", "emoji": "emoji_.txt", "accent": "e_.txt"}
        for name in names.values():
            self.file("d/" + name, b"same")
        self.file("d/日本/Straße.bin", b"other")
        self.file("d/日本/wide.bin", b"other")
        # Catalogue order among equal times is the order of the stored
        # paths: UTF-8 bytes on Linux; on Windows the ANSI bytes, where a
        # character the ANSI code page lacks comes before every other.
        if UNDER_RUNNER:
            order = ["cjk", "accent", "emoji", "plain", "latin"]
        else:
            order = ["emoji", "accent", "plain", "latin", "cjk"]
        first = [self.native(d + "/" + shown[key]) for key in order]
        second = [self.native(d + "/__/" + n) for n in ("Straße.bin", "wide.bin")]
        safe = {self.native(d + "/plain.txt")}
        batches = {name: [] for name in BATCH_FILES}
        for members in (first, second):
            lines = {name: [] for name in BATCH_FILES}
            for i, p in enumerate(members):
                for name in BATCH_FILES:
                    original = i == 0 and name.endswith("DUP.BAT")
                    if original or p not in safe:
                        lines[name].append(remark(p))
                    elif name.startswith("ATT"):
                        lines[name].append('attrib "%s" +h' % p)
                    else:
                        lines[name].append('del    "%s" /f' % p)
            for name in BATCH_FILES:
                batches[name].append(lines[name])
        res = self.run_zwil(d)
        self.assert_ok_run(
            res, [SCANNING, self.dir_line("d"), self.native(d + "/__", is_dir=True)],
            [[report_line(4, ".a..", p) for p in first],
             [report_line(5, ".a..", p) for p in second]],
            batches, statistics(7, 30, 5, 21))

    def test_a_directory_named_in_cjk_is_walked(self):
        self.file("日本/Straße.bin", b"other")
        self.file("日本/wide.bin", b"other")
        members = [self.native(self.tree + "/__/" + n) for n in ("Straße.bin", "wide.bin")]
        res = self.run_zwil(self.path("日本"))
        self.assert_ok_run(
            res, [SCANNING, self.native(self.tree + "/__", is_dir=True)],
            [[report_line(5, ".a..", p) for p in members]],
            {name: [[remark(p) for p in members]] for name in BATCH_FILES},
            statistics(2, 10, 1, 5))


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
            plain_groups([members], empty=set(members)), statistics(n, 0, n - 1, 0))
        self.assertNotIn("Quick-Sort".encode("cp850"), res.out)


if __name__ == "__main__":
    unittest.main()
