"""Result files in hostile places: a shared directory where another user left
a FIFO or a file under a result file's name, and a disk that fills up while
the results are written.  The files are made anew or not at all, and they
hold whole lines only, whatever happens."""

import errno
import fcntl
import os
import re
import stat
import subprocess
import unittest

from harness import (ABORT_END, BATCH_FILES, COMPARING, NOBODY,
                     NO_RESULT_FILES, OPEN_DIRECTORY, OUTPUT_FILES, PROMPT, REPORT_TITLE,
                     RESULT_FILES, RUNNER, SCANNING, SORTING, TITLE, UNDER_RUNNER,
                     all_batch_texts, crlf, enc, is_root, linux_only,
                     open_to_all, plain_groups, program, report_line,
                     report_lines, Result, statistics, ZwilTestCase)
from test_results import filler



@linux_only
class ResultFilesLeftByAnotherUser(ZwilTestCase):
    """The work directory is world-writable and sticky, as /tmp is: a name
    that another user owns there cannot be removed, and ZWIL must then
    neither open it (a FIFO would hang the run) nor write into it (its owner
    could change the batch file afterwards)."""

    def setUp(self):
        super().setUp()
        if not is_root():
            self.skipTest("needs root to leave files as another user")
        self.file("a", b"same")
        self.file("b", b"same")
        open_to_all(self.root, self.tree)
        open_to_all(self.work, mode=0o1777)

    def test_fifo_or_file_of_another_user_is_never_opened(self):
        left_behind = {
            "a FIFO": lambda p: os.mkfifo(p, 0o666),
            "a file of mode 666": self.writable_file,
        }
        for kind, make in left_behind.items():
            for index, name in enumerate(RESULT_FILES):
                with self.subTest(left=kind, name=name):
                    for other in os.listdir(self.work):
                        os.unlink(os.path.join(self.work, other))
                    planted = os.path.join(self.work, name)
                    make(planted)
                    res = self.run_zwil(self.tree, user=NOBODY, timeout=20)
                    # Found where the old files are removed, before the scan;
                    # what was made to find it is gone again.
                    files = {n: None for n in RESULT_FILES if n != name}
                    self.assert_run(
                        res, rc=1, files=files,
                        console=TITLE + ["", "Fehler! Kann Datei '%s' nicht anlegen!" % name])
                    st = os.lstat(planted)
                    self.assertEqual(st.st_uid, 0, self.context())
                    if kind == "a FIFO":
                        self.assertTrue(stat.S_ISFIFO(st.st_mode), self.context())
                    else:
                        with open(planted, "rb") as f:
                            self.assertEqual(f.read(), b"keep\r\n", self.context())

    @staticmethod
    def writable_file(p):
        with open(p, "wb") as f:
            f.write(b"keep\r\n")
        os.chmod(p, 0o666)


class ResultFilesAreTheUsersOwn(ZwilTestCase):
    """The result files name files in directories other users may not read,
    and a group tells another user which of his files has the content of
    one he may not read: only the user who ran ZWIL may read them, whatever
    the umask."""

    def test_no_other_user_may_read_a_result_file(self):
        self.file("a", b"same")
        self.file("b", b"same")
        umask = os.umask(0)
        try:
            res = self.run_zwil(self.tree)
        finally:
            os.umask(umask)
        self.assert_run(res, rc=0)
        for name in OUTPUT_FILES:
            with self.subTest(name=name):
                st = os.lstat(os.path.join(self.work, name))
                self.assertTrue(stat.S_ISREG(st.st_mode), self.context())
                if UNDER_RUNNER:
                    # Wine maps the file's access list to the Unix bits its
                    # own way; what the others may do is all that counts.
                    self.assertEqual(stat.S_IMODE(st.st_mode) & 0o007, 0, self.context())
                else:
                    self.assertEqual(stat.S_IMODE(st.st_mode), 0o600, self.context())


@linux_only
class ResultFilesInADirectoryOfOthers(ZwilTestCase):
    """Where another user may rename in the current directory, he could put
    scripts of his own in place of these after the run: ZWIL says so in one
    line before the scan, and only there."""

    def setUp(self):
        super().setUp()
        self.a = self.file("a", b"same")
        self.b = self.file("b", b"same")

    def run_in(self, mode, owner=None, group=None):
        os.chmod(self.work, mode)
        if owner is not None or group is not None:
            os.chown(self.work, -1 if owner is None else owner, -1 if group is None else group)
        res = self.run_zwil(self.tree)
        os.chmod(self.work, 0o700)
        return res

    def test_the_warning_stands_before_the_scan_where_others_may_rename(self):
        cases = [("writable by all", 0o777, None, None, True),
                 ("writable by all and sticky", 0o1777, None, None, False),
                 ("writable by the owner", 0o755, None, None, False),
                 ("writable by the user's own group", 0o775, None, os.getegid(), False)]
        if is_root():
            cases += [("writable by another group", 0o775, None, NOBODY, True),
                      ("of another group, sticky", 0o1775, None, NOBODY, False),
                      ("another user's", 0o755, NOBODY, None, True),
                      ("another user's, sticky", 0o1777, NOBODY, None, True)]
        groups = [[report_line(4, ".a..", self.a), report_line(4, ".a..", self.b)]]
        for what, mode, owner, group, warned in cases:
            with self.subTest(directory=what):
                res = self.run_in(mode, owner, group)
                self.assert_ok_run(res, ([OPEN_DIRECTORY] if warned else [])
                                   + [SCANNING, self.dir_line()], groups,
                                   plain_groups([[self.a, self.b]]),
                                   statistics(2, 8, 1, 4))
                if owner is not None:
                    os.chown(self.work, os.geteuid(), -1)


@linux_only
class FullDisk(ZwilTestCase):
    """The result files live on a small tmpfs, which the results of 1,500
    groups overflow."""

    SIZE = "96k"
    DISK_FULL = errno.ENOSPC
    # The report names the cause and the result file whose write failed.
    FULL_END = re.compile(rb"Laufzeitfehler 28: Kein Platz auf dem Datentr\x84ger "
                          rb"\((REPORT\.TXT|ATT_ALL\.BAT|ATT_DUP\.BAT|DEL_ALL\.BAT|DEL_DUP\.BAT"
                          rb"|DEL_ALL\.SH|DEL_DUP\.SH|LINK_DUP\.SH|CLONE_DUP\.SH|REPORT\.JSON)\)\r\n\Z")

    def failure_end(self, res):
        found = self.FULL_END.search(res.out)
        self.assertIsNotNone(found, "no report of the full disk at the end\n" + self.context())
        return found.group(0)

    def setUp(self):
        super().setUp()
        disk = os.path.join(self.root, "disk")
        os.mkdir(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + self.SIZE, "tmpfs", disk],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("a small tmpfs cannot be mounted here (%s)"
                          % mounted.stdout.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", "-l", disk])
        self.work = disk
        self.pairs = filler(self)

    def complete_results(self):
        """The console and the five files of the run as it would end with
        space enough."""
        pairs = [[self.native(p) for p in pair] for pair in self.pairs]
        groups = [[report_line(i + 1, ".a..", p) for p in pair]
                  for i, pair in enumerate(pairs)]
        report = report_lines(groups, statistics(3000, 2251500, 1500, 1125750))
        files = dict({"REPORT.TXT": crlf(report)},
                     **{name: enc(text) for name, text
                        in all_batch_texts(plain_groups(pairs)).items()})
        console = crlf(TITLE + [SCANNING, self.dir_line()] + SORTING + COMPARING + report)
        return console, files

    def test_a_failed_write_leaves_whole_lines_and_nothing_written_after_it(self):
        # Which file's write fails first, and how much the others hold by
        # then, follows from the sizes of their lines and of the disk: the
        # disk grows until the failure finds lines written, so the rule is
        # seen at work however the files' forms change.
        console, complete = self.complete_results()
        written = 0
        for size in ("64k", "128k", "256k", "512k"):
            subprocess.run(["mount", "-o", "remount,size=" + size, self.work], check=True)
            res = self.run_zwil(self.tree)
            self.assertEqual(res.rc, self.DISK_FULL, self.context())
            end = self.failure_end(res)
            shown = res.out[:-len(end)]
            self.assertEqual(shown, console[:len(shown)], self.context())
            found = self.result_files()
            for name in RESULT_FILES:
                data = found[name]
                self.assertIsInstance(data, bytes, "%s is missing\n%s" % (name, self.context()))
                self.assertEqual(data, complete[name][:len(data)],
                                 "%s is no beginning of its complete form\n%s" % (name, self.context()))
                self.assertTrue(data == b"" or data.endswith(b"\r\n"),
                                "%s ends in a cut line\n%s" % (name, self.context()))
            # REPORT.JSON is one document: a cut one could parse as another.
            self.assertIsNone(found["REPORT.JSON"], "a cut REPORT.JSON stays\n" + self.context())
            written = sum(len(found[n]) for n in RESULT_FILES)
            if written > 0:
                break
        self.assertGreater(written, 0, self.context())

    def test_the_console_shows_no_group_that_the_files_lack(self):
        res = self.run_zwil(self.tree)
        self.assertEqual(res.rc, self.DISK_FULL, self.context())
        end = self.failure_end(res)
        found = self.result_files()
        head = crlf(TITLE + [SCANNING, self.dir_line()] + SORTING + COMPARING)
        self.assertTrue(res.out.startswith(head), self.context())
        report_shown = res.out[len(head):-len(end)]
        self.assertTrue(found["REPORT.TXT"].startswith(report_shown),
                        "the console shows report lines that REPORT.TXT lacks\n"
                        + self.context())
        # Every group begins with an empty line, in the report and in each
        # batch file: each holds at least the lines up to the start of the
        # group after the last one shown. An empty line that the console
        # shows last begins a group none of whose lines it shows yet. Where
        # the console shows no group (the disk was full at the first write
        # of the results), the files owe it nothing: a batch file may then
        # lack even its header.
        groups_shown = report_shown.count(b"\r\n\r\n") - report_shown.endswith(b"\r\n\r\n")
        if groups_shown == 0:
            return
        _, complete = self.complete_results()
        for name in BATCH_FILES:
            full = complete[name]
            end = len(full)
            at = -1
            for _ in range(groups_shown + 1):
                at = full.find(b"\r\n\r\n", at + 1)
                if at < 0:
                    break
            if at >= 0:
                end = at + 2
            self.assertGreaterEqual(len(found[name]), end,
                                    "%s lacks lines of groups that the console shows\n%s"
                                    % (name, self.context()))


@linux_only
class DiskFilledDuringAPause(FullDisk):
    """The disk fills up while the run is paused in the comparison: ESC still
    ends it with "Abbruch!" and no result file."""

    SIZE = "4m"

    def test_escape_on_a_full_disk_still_aborts_and_removes_the_files(self):
        proc = self.start_zwil(self.tree)
        # A small pipe makes the program wait for the reader after a few
        # lines of the comparison: the Space is taken while it runs.
        fcntl.fcntl(proc.stdout.fileno(), fcntl.F_SETPIPE_SZ, 4096)
        before = self.read_until(proc, COMPARING[1].encode("cp850"))
        proc.stdin.write(b" ")
        proc.stdin.flush()
        before += self.read_until(proc, PROMPT.encode("cp850"))
        fd = os.open(os.path.join(self.work, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError as e:
            if e.errno != errno.ENOSPC:
                raise
        finally:
            os.close(fd)
        proc.stdin.write(b"\x1b")
        proc.stdin.flush()
        res = self.finish(proc, before)
        self.assertTrue(res.out.endswith(crlf(ABORT_END)), self.context())
        self.assertNotIn(b"Laufzeitfehler", res.out, self.context())
        self.assert_run(res, rc=0, files=NO_RESULT_FILES)
        self.assertIn(REPORT_TITLE.encode("cp850"), res.out, self.context())

    test_a_failed_write_leaves_whole_lines_and_nothing_written_after_it = None
    test_the_console_shows_no_group_that_the_files_lack = None


class ClosedStandardStreams(ZwilTestCase):
    """A standard stream that the caller closed (zwil DIR >&-) is the null
    device for the run: no result file takes its number, and the files and
    the exit code are those of a run whose console goes to a pipe."""

    def run_closed(self, redirections):
        command = 'exec "$@" %s' % redirections
        cmd = ["sh", "-c", command, "sh"] + RUNNER + [program(), self.tree]
        proc = subprocess.run(cmd, cwd=self.work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=60)
        self.last = Result(cmd, proc.returncode, proc.stdout, proc.stderr, self.work)
        return self.last

    def test_a_closed_stream_is_the_null_device(self):
        self.file("a", b"same")
        self.file("b", b"same")
        self.file("c", b"other")
        normal = self.run_zwil(self.tree)
        self.assert_run(normal, rc=0)
        files = {n: d for n, d in self.result_files().items() if d is not None}
        cases = [">&-", "2>&-", "<&-", ">&- 2>&-", "<&- >&-", "<&- >&- 2>&-", "<&- 2>&-"]
        if UNDER_RUNNER:
            # Wine started with descriptors 0 and 1 both closed takes them
            # for channels of its own before the program runs, and the
            # program's standard handles then lead there: when several such
            # runs start at once, they die with exit code 1 at any point.
            # A Windows process never gets such handles.
            cases = [c for c in cases if not ("<&-" in c.split() and ">&-" in c.split())]
        for redirections in cases:
            with self.subTest(closed=redirections):
                for name in OUTPUT_FILES:
                    os.unlink(os.path.join(self.work, name))
                res = self.run_closed(redirections)
                shown = b"" if ">&-" in redirections.split() else normal.out
                self.assert_run(res, console=shown, rc=0, files=files)
                self.assertEqual(res.err, b"", self.context())


if __name__ == "__main__":
    unittest.main()
