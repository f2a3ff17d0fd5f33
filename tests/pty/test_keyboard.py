"""Space, ESC, other keys and ^C typed on a real terminal during a run.

Space pauses a run at the next keyboard poll and shows the prompt; while
paused nothing moves until Space resumes or ESC aborts. Every end, by the
program or by a signal, gives the terminal back in the mode it had.
"""

import os
import signal
import unittest

from zwil_terminal import (BEL, CLEAR_LINE, COMPARE_LINE, JSON_FILES, NOBODY, PROMPT,
                           RESULT_FILES, TerminalTestCase, is_root,
                           make_pairs_tree, open_to_all, without_bel)


class PausedRunCase(TerminalTestCase):

    def start_on_pairs(self):
        tree = make_pairs_tree(os.path.join(self.cwd, "tree"))
        return self.start(tree)

    def pause_in_scan(self, s):
        """Space typed as soon as zwil reads single keys: the first poll of the
        scan finds it. Returns the position behind the prompt."""
        s.wait_for_key_mode()
        s.type(b" ")
        return self.prompt_seen(s, 0)

    def pause_in_comparison(self, s):
        """Space typed when the comparison is announced. The comparison writes
        far more than the terminal buffers, so it cannot finish before it
        polls again. Returns the position behind the prompt."""
        at = s.read_until(COMPARE_LINE, what="announcement of the comparison")
        s.type(b" ")
        return self.prompt_seen(s, at)

    def prompt_seen(self, s, start):
        end = s.read_until(PROMPT, start, what="pause prompt")
        begin = end - len(PROMPT)
        self.assertEqual(bytes(s.transcript[begin - 2:begin]), b"\r\n",
                         "the prompt must stand at the start of a fresh line")
        return end

    def assert_still(self, s, after):
        moved = s.output_during()
        self.assertEqual(moved, b"", "zwil wrote while paused (after %s)" % after)
        self.assertIsNone(s.proc.poll(), "zwil ended while paused (after %s)" % after)

    def assert_mode_restored(self, s):
        self.assertEqual(s.mode_after, s.mode_before,
                         "the terminal mode after the run differs from before")


class PauseAndResumeTest(PausedRunCase):

    def test_space_pauses_and_a_second_space_resumes_to_the_normal_end(self):
        s = self.start_on_pairs()
        at = self.pause_in_scan(s)
        self.assert_still(s, "the first Space")

        s.type(b" ")
        self.assertEqual(s.wait_for_end(), 0)
        rest = bytes(s.transcript[at:])
        self.assertTrue(rest.startswith(CLEAR_LINE),
                        "the second Space must clear the prompt line (CR, ESC [ K) at once")
        self.assertTrue(without_bel(rest).endswith(b"\r\nOK!\r\n"), "the run must end with OK!")
        self.assertEqual(s.transcript.count(PROMPT), 1)
        self.assertEqual(s.transcript.count(BEL), 1, "one confirmation tone, at OK!")
        self.assertGreater(s.transcript.rindex(BEL), s.transcript.rindex(b"OK!"))
        self.assert_mode_restored(s)

    def test_other_keys_are_swallowed_while_paused(self):
        # An arrow or function key comes as one escape sequence in one write;
        # it is one key, not an ESC followed by text.
        keys = [
            ("a letter", b"x"),
            ("Enter", b"\r"),
            ("Backspace", b"\x7f"),
            ("arrow up", b"\x1b[A"),
            ("arrow left, application mode", b"\x1bOD"),
            ("F5", b"\x1b[15~"),
            ("umlaut typed as UTF-8", "ä".encode("utf-8")),
        ]
        s = self.start_on_pairs()
        at = self.pause_in_scan(s)
        for name, key in keys:
            s.type(key)
            self.assert_still(s, name)

        s.type(b" ")
        self.assertEqual(s.wait_for_end(), 0)
        rest = bytes(s.transcript[at:])
        self.assertTrue(rest.startswith(CLEAR_LINE), "Space must resume after the swallowed keys")
        self.assertNotIn(b"Abbruch!", s.transcript)
        self.assertTrue(without_bel(rest).endswith(b"\r\nOK!\r\n"), "the run must end with OK!")
        self.assert_mode_restored(s)


class EndWhilePausedTest(PausedRunCase):
    """Every way of ending a paused run: ESC through the program, ^C and ^\\
    through the terminal, SIGTERM, SIGHUP and SIGQUIT from outside. Paused in
    the comparison, the result files and scripts are open; whichever way the
    run ends, none may remain."""

    ends = [
        # (how, phase, keys typed or signal sent, exit status)
        ("ESC", "scan", b"\x1b", 0),
        ("ESC", "comparison", b"\x1b", 0),
        ("^C", "scan", b"\x03", -signal.SIGINT),
        ("^C", "comparison", b"\x03", -signal.SIGINT),
        ("SIGTERM", "comparison", signal.SIGTERM, -signal.SIGTERM),
        ("SIGHUP", "comparison", signal.SIGHUP, -signal.SIGHUP),
        ("^\\", "scan", b"\x1c", -signal.SIGQUIT),
        ("SIGQUIT", "comparison", signal.SIGQUIT, -signal.SIGQUIT),
    ]

    def test_ends(self):
        for how, phase, action, status in self.ends:
            with self.subTest(how=how, phase=phase):
                self.fresh_cwd()
                self.plant_old_result_files()
                s = self.start_on_pairs()
                if phase == "scan":
                    at = self.pause_in_scan(s)
                    # REPORT.JSON is made anew before the scan, to take what
                    # the scan leaves out; every other result file is gone.
                    self.assertEqual(self.result_files_present(), list(JSON_FILES),
                                     "result files of an earlier run must be gone before the scan")
                else:
                    at = self.pause_in_comparison(s)
                    self.assertEqual(self.result_files_present(), list(RESULT_FILES),
                                     "during the comparison every result file exists")
                self.assert_still(s, "Space")

                if isinstance(action, bytes):
                    s.type(action)
                else:
                    s.signal(action)
                self.assertEqual(s.wait_for_end(), status)

                rest = bytes(s.transcript[at:])
                if how == "ESC":
                    self.assertEqual(without_bel(rest), CLEAR_LINE + b"\r\nAbbruch!\r\n",
                                     "ESC clears the prompt, then an empty line and Abbruch!")
                    self.assertEqual(rest.count(BEL), 1, "one confirmation tone after Abbruch!")
                    self.assertTrue(rest.endswith(BEL))
                else:
                    self.assertNotIn(b"Abbruch!", rest)
                    self.assertNotIn(b"OK!", rest)
                self.assertEqual(self.result_files_present(), [],
                                 "an aborted run leaves no result file")
                self.assert_mode_restored(s)


class KeyDuringTheErrorSignalTest(PausedRunCase):
    """A key pressed while the error signal sounds was pressed before the
    prompt could be answered: it is discarded, and only the next key goes on."""

    def test_key_pressed_during_the_error_signal_answers_no_prompt(self):
        if not is_root():
            self.skipTest("needs root to run zwil as nobody, whom a file can refuse")
        tree = os.path.join(self.cwd, "tree")
        os.makedirs(tree)
        for i in range(200):   # the scan polls the keyboard before the prompt
            with open(os.path.join(tree, "f%03d" % i), "wb") as f:
                f.write(b"%d" % (i % 50))
        locked = os.path.join(tree, "locked")
        with open(locked, "wb") as f:
            f.write(b"secret")
        os.chmod(locked, 0)
        open_to_all(self.cwd, mode=0o777)
        s = self.start(tree, user=NOBODY)
        at = s.read_until(PROMPT, what="prompt for the file that cannot be opened")
        s.type(b"x")
        s.read_until(BEL, at, what="the bell of the error signal's last tone")
        self.assertEqual(s.output_during(0.8), b"",
                         "the key pressed during the error signal answered the prompt")
        self.assertIsNone(s.proc.poll())
        s.type(b" ")
        self.assertEqual(s.wait_for_end(), 0)
        self.assertTrue(without_bel(bytes(s.transcript)).endswith(b"\r\nOK!\r\n"))
        self.assert_mode_restored(s)


if __name__ == "__main__":
    unittest.main()
