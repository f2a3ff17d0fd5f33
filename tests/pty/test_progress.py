"""The progress line: while two large sparse files of one size are compared,
the terminal shows how far the comparison has got, a few times a second;
the line is erased before the next line, so the screen ends as the lines
alone leave it. A file as standard output, and a terminal that zwil has not
in its foreground, never get it."""

import os
import re
import signal
import time

from test_job_control import JobControlCase
from zwil_terminal import (COMPARE_LINE, PROGRESS_DRAWING, PROGRESS_ERASURE, TITLE_BLOCK,
                           TerminalTestCase, screen_of, without_bel)

HEADER = b"---- Dateien mit gleichem Inhalt ----\r\n"
SIZE = 64 << 30   # about a minute of comparing, far beyond any wait of a test
WATCH_SECONDS = 10.0
COMPARED = re.compile(r"Verglichen: (\d+) % \(([\d.]+) von ([\d.]+) MB\), 2 Dateien ab (.*)\Z")


def make_pair(cwd):
    tree = os.path.join(cwd, "tree")
    os.makedirs(tree)
    for name in ("a", "b"):
        with open(os.path.join(tree, name), "wb") as f:
            f.truncate(SIZE)
    return tree


class ProgressOfALongPairTest(TerminalTestCase):

    readers = [("default readers", []), ("one reader", ["env", "ZWIL_THREADS=1"])]

    def watch_progress(self, s, texts):
        """Reads until the progress line has shown that many different texts."""
        before = len(s.progress)
        deadline = time.monotonic() + WATCH_SECONDS
        while len(set(s.progress[before:])) < texts:
            if time.monotonic() > deadline:
                self.fail("the progress line showed %d texts within %.0f s, not %d"
                          % (len(set(s.progress[before:])), WATCH_SECONDS, texts))
            s._read_some(0.05)

    def test_the_line_moves_and_leaves_the_lines_as_they_were(self):
        for what, command in self.readers:
            with self.subTest(readers=what):
                self.fresh_cwd()
                tree = make_pair(self.cwd)
                s = self.start(tree, command=command)
                s.read_until(TITLE_BLOCK, what="the title")
                at = s.read_until(COMPARE_LINE + b"\r\n" + HEADER, what="the comparison's lines")
                before = len(s.progress)
                self.watch_progress(s, 3)
                shown = [COMPARED.match(text) for text in s.progress[before:]]
                self.assertTrue(all(shown), "not a line of the comparison: %r" % s.progress)
                done = [int(m.group(2).replace(".", "")) for m in shown]
                self.assertEqual(done, sorted(done), "the bytes compared went back")
                self.assertGreater(done[-1], done[0], "the progress line did not move")
                self.assertEqual({m.group(3) for m in shown}, {"131.072"})
                # The pseudo-terminal tells no width: the line keeps to 79
                # columns, so it never wraps.
                for m in shown:
                    self.assertTrue(os.path.join(tree, "a").startswith(m.group(4)), m.group(0))
                    self.assertLessEqual(len(m.group(0)), 79, m.group(0))
                s.type(b"\x1b")
                self.assertEqual(s.wait_for_end(), 0)
                self.assertEqual(without_bel(bytes(s.transcript[at:])), b"\r\nAbbruch!\r\n")
                self.assertIn(PROGRESS_ERASURE + b"\r\nAbbruch!", bytes(s.raw),
                              "the progress line must be erased before the next line")
                self.assertEqual(screen_of(bytes(s.raw)), screen_of(bytes(s.transcript)),
                                 "the progress line changed what the screen shows")

    def test_a_file_as_output_gets_no_progress_line(self):
        tree = make_pair(self.cwd)
        s = self.start(tree, command=["sh", "-c", 'exec "$@" > log', "sh"])
        s.wait_for_key_mode()
        time.sleep(1.5)
        s.type(b"\x1b")
        self.assertEqual(s.wait_for_end(), 0)
        self.assertEqual(bytes(s.raw), b"")
        with open(os.path.join(self.cwd, "log"), "rb") as f:
            log = f.read()
        self.assertTrue(log.endswith(HEADER + b"\r\nAbbruch!\r\n"), log)
        self.assertIsNone(PROGRESS_DRAWING.search(log), log)
        self.assertNotIn(PROGRESS_ERASURE, log)


class ProgressInTheBackgroundTest(JobControlCase):

    def test_a_run_in_the_background_draws_no_progress_line(self):
        # zwil DIR &: its lines go to the terminal, which is the shell's.
        s = self.start_job("background", tree=make_pair(self.cwd))
        s.read_until(HEADER, what="the comparison's lines")
        s.output_during(1.5)
        children = "/proc/%d/task/%d/children" % (s.proc.pid, s.proc.pid)
        with open(children) as f:
            (zwil,) = [int(pid) for pid in f.read().split()]
        os.kill(zwil, signal.SIGTERM)
        self.assertEqual(self.next_report()["status"], -signal.SIGTERM)
        s.wait_for_end()
        self.assertEqual(s.progress, [])
        self.assertNotIn(PROGRESS_ERASURE, bytes(s.raw))
