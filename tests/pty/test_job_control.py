"""The terminal is zwil's only while zwil is in its foreground process group
and no other program reads it.

A run in the background (`zwil DIR > log &`) never changes the terminal's
mode, reads no keys and is never stopped for the terminal; Ctrl-Z gives the
terminal back before zwil stops, and `fg` (SIGCONT) takes it again; with the
output in a pipe (`zwil DIR | less`) the terminal is left to the reader.
A small job-control shell (job_shell.py) plays the interactive shell.
"""

import json
import os
import select
import signal
import subprocess
import sys
import termios
import time

from zwil_terminal import (PROMPT, WAIT_SECONDS, TerminalTestCase, _take_terminal,
                           make_pairs_tree, without_bel, zwil_binary)

SHELL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "job_shell.py")
KEYS = b"q\x1b \n"   # a whole line: it waits in the queue of a line-mode terminal


class JobControlCase(TerminalTestCase):

    def start_job(self, where, output="-", tree=None):
        commands_read, self.commands = os.pipe()
        self.reports, reports_write = os.pipe()
        tree = tree or make_pairs_tree(os.path.join(self.cwd, "tree"))
        s = self.start(tree, command=[sys.executable, SHELL, where, output,
                                      str(commands_read), str(reports_write)],
                       pass_fds=(commands_read, reports_write))
        os.close(commands_read)
        os.close(reports_write)
        self.addCleanup(os.close, self.commands)
        self.addCleanup(os.close, self.reports)
        self.pending_reports = b""
        self.modes_seen = set()
        self.assertEqual(self.next_report()["event"], "started")
        return s

    def lflag_before(self):
        return self.session.mode_before[3]

    def next_report(self):
        """The shell's next report; meanwhile the terminal is read (so zwil
        never waits for it) and its mode watched."""
        s = self.session
        deadline = time.monotonic() + WAIT_SECONDS
        while b"\n" not in self.pending_reports:
            if time.monotonic() > deadline:
                self.fail("no report of the job shell within %.0f s" % WAIT_SECONDS)
            self.modes_seen.add(termios.tcgetattr(s.slave)[3])
            ready, _, _ = select.select([self.reports], [], [], 0.01)
            if ready:
                chunk = os.read(self.reports, 4096)
                if not chunk:
                    self.fail("the job shell ended without a report")
                self.pending_reports += chunk
            s._read_some(0)
        line, self.pending_reports = self.pending_reports.split(b"\n", 1)
        return json.loads(line)

    def order(self, command):
        os.write(self.commands, command.encode() + b"\n")

    def assert_ended(self, report, status=0):
        self.assertEqual(report["event"], "ended",
                         "zwil must not stop (report %r; SIGTTOU is %d)" % (report, signal.SIGTTOU))
        self.assertEqual(report["status"], status)
        self.assertEqual(report["lflag"], self.lflag_before(),
                         "the terminal mode after the run differs from before")


class BackgroundTest(JobControlCase):

    def test_background_run_leaves_the_terminal_alone(self):
        log = os.path.join(self.cwd, "log")
        self.start_job("background", log)
        self.session.type(KEYS)
        report = self.next_report()
        self.assert_ended(report)
        self.assertEqual(self.modes_seen, {self.lflag_before()},
                         "a run in the background must never change the terminal mode")
        self.assertEqual(report["pending"], KEYS.decode("latin-1"),
                         "a run in the background reads no keys")
        with open(log, "rb") as f:
            self.assertTrue(f.read().endswith(b"\r\nOK!\r\n"))


class CtrlZTest(JobControlCase):

    def pause_and_stop(self):
        s = self.start_job("foreground")
        s.wait_for_key_mode()
        s.type(b" ")
        s.read_until(PROMPT, what="pause prompt")
        s.type(b"\x1a")
        report = self.next_report()
        self.assertEqual(report["event"], "stopped")
        self.assertEqual(report["signal"], signal.SIGTSTP)
        self.assertEqual(report["lflag"], self.lflag_before(),
                         "Ctrl-Z must give the terminal back in its mode before zwil stops")
        return s

    def test_fg_takes_the_terminal_again(self):
        s = self.pause_and_stop()
        self.order("fg")
        s.wait_for_key_mode()
        at = len(s.transcript)
        s.type(b"\x1b")
        self.assert_ended(self.next_report())
        s.wait_for_end()
        self.assertTrue(without_bel(bytes(s.transcript[at:])).endswith(b"\r\nAbbruch!\r\n"),
                        "ESC after fg must abort the paused run")

    def test_bg_runs_on_without_keys(self):
        # In the background no key can come: the pause ends at once.
        s = self.pause_and_stop()
        self.modes_seen = set()
        self.order("bg")
        self.assert_ended(self.next_report())
        s.wait_for_end()
        self.assertEqual(self.modes_seen, {self.lflag_before()},
                         "in the background zwil must not take the terminal again")
        self.assertTrue(without_bel(bytes(s.transcript)).endswith(b"\r\nOK!\r\n"))


class OutputToAPipeTest(TerminalTestCase):
    """zwil DIR | less: the pager reads the terminal, so zwil neither changes
    its mode nor takes its keys."""

    def test_terminal_left_to_the_reader_of_the_pipe(self):
        tree = make_pairs_tree(os.path.join(self.cwd, "tree"))
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        before = termios.tcgetattr(slave)[3]
        proc = subprocess.Popen([zwil_binary(), tree], stdin=slave, stdout=subprocess.PIPE,
                                stderr=slave, cwd=self.cwd, start_new_session=True,
                                preexec_fn=_take_terminal)
        os.write(master, KEYS)
        out = b""
        seen = set()
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            seen.add(termios.tcgetattr(slave)[3])
            ready, _, _ = select.select([proc.stdout], [], [], 0.01)
            if ready:
                chunk = os.read(proc.stdout.fileno(), 65536)
                if not chunk:
                    break
                out += chunk
            if time.monotonic() > deadline:
                proc.kill()
                self.fail("zwil did not end within %.0f s; output %r" % (WAIT_SECONDS, out[-300:]))
        self.assertEqual(proc.wait(), 0, out[-300:])
        proc.stdout.close()
        self.assertTrue(out.endswith(b"\r\nOK!\r\n"), out[-300:])
        self.assertEqual(seen, {before}, "the terminal mode must never change")
        os.set_blocking(slave, False)
        self.assertEqual(os.read(slave, 100), KEYS, "zwil must not read the reader's keys")
