"""Keys and screen while one read takes long: two large sparse files of one
size compare for most of a minute. The screen shows every line at once, and
Space and ESC take effect within a block, with the default readers as with
one."""

import os

from zwil_terminal import (CLEAR_LINE, COMPARE_LINE, PROMPT, TITLE_BLOCK, TerminalTestCase,
                           without_bel)

HEADER = b"---- Dateien mit gleichem Inhalt ----\r\n"
SIZE = 64 << 30   # about a minute of comparing, far beyond any wait of a test


class LongPairTest(TerminalTestCase):

    readers = [("default readers", []), ("one reader", ["env", "ZWIL_THREADS=1"])]

    def make_tree(self):
        tree = os.path.join(self.cwd, "tree")
        os.makedirs(tree)
        for name in ("a", "b"):
            with open(os.path.join(tree, name), "wb") as f:
                f.truncate(SIZE)
        return tree

    def test_lines_show_and_keys_work_while_a_pair_is_compared(self):
        for what, command in self.readers:
            with self.subTest(readers=what):
                self.fresh_cwd()
                s = self.start(self.make_tree(), command=command)
                s.read_until(TITLE_BLOCK, what="the title")
                at = s.read_until(COMPARE_LINE + b"\r\n" + HEADER,
                                  what="the comparison's lines while it runs")
                s.type(b" ")
                at = s.read_until(PROMPT, at, what="the pause prompt during the pair")
                self.assertEqual(s.output_during(), b"", "zwil wrote while paused")
                s.type(b"\x1b")
                self.assertEqual(s.wait_for_end(), 0)
                self.assertEqual(without_bel(bytes(s.transcript[at:])),
                                 CLEAR_LINE + b"\r\nAbbruch!\r\n")
