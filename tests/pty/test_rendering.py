"""What a UTF-8 terminal receives: zwil's CP850 texts rendered as UTF-8, line
ends as CR LF, and the help screen's pause for a key."""

import os
import unittest

from zwil_terminal import (BEL, CLEAR_LINE, COMPARE_LINE, PROMPT, SCAN_LINE, SORT_LINE,
                           TITLE_BLOCK, TerminalTestCase, without_bel)


def utf8(text):
    return text.encode("utf-8")


class TerminalTextCase(TerminalTestCase):

    def assert_terminal_text(self, data):
        try:
            data.decode("utf-8", errors="strict")
        except UnicodeDecodeError as e:
            self.fail("the terminal got bytes that are not UTF-8: %s" % e)
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"),
                         "every line end must be CR LF")


class RunOutputTest(TerminalTextCase):

    def test_run_output_is_utf8_with_crlf(self):
        # A directory name with an umlaut goes through the CP850 conversion
        # and must come back as the same UTF-8 character.
        tree = os.path.join(self.cwd, "tree")
        books = os.path.join(tree, "Bücher")
        os.makedirs(books)
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(books, name), "wb") as f:
                f.write(b"same content\r\n")
        with open(os.path.join(tree, "other.txt"), "wb") as f:
            f.write(b"different\r\n")

        s = self.start(tree)
        self.assertEqual(s.wait_for_end(), 0)
        out = bytes(s.transcript)
        text = without_bel(out)

        self.assertTrue(text.startswith(TITLE_BLOCK + SCAN_LINE),
                        "the title block and the scan announcement come first")
        self.assertIn(b"\xc3\xbc", SCAN_LINE)
        self.assertIn(utf8(books + "/") + b"\r\n", text)
        self.assertIn(b"\r\n" + SORT_LINE, text)
        self.assertIn(b"\r\n" + COMPARE_LINE + b"\r\n", text)
        self.assertNotIn(b"Pr\x81f", out, "CP850 bytes must not reach a UTF-8 terminal")
        self.assert_terminal_text(out)
        self.assertTrue(text.endswith(b"\r\nOK!\r\n"))
        self.assertEqual(out.count(BEL), 1, "one confirmation tone, at OK!")
        self.assertTrue(out.endswith(BEL))
        self.assertNotIn(PROMPT, out)
        self.assertEqual(s.mode_after, s.mode_before)


class LocaleTest(TerminalTextCase):
    """Where the terminal's locale gives no character set (none is set, or C,
    or POSIX, as in containers and minimal systems), the terminal is taken
    for UTF-8; only a locale of another character set gets the CP850 bytes
    as they are."""

    CASES = (
        ("no locale", {}, True),
        ("LANG=C", {"LANG": "C"}, True),
        ("LC_ALL=POSIX", {"LC_ALL": "POSIX", "LANG": "de_DE.ISO-8859-1"}, True),
        ("LANG=C.UTF-8", {"LANG": "C.UTF-8"}, True),
        ("LANG=de_DE.ISO-8859-1", {"LANG": "de_DE.ISO-8859-1"}, False),
        ("LC_CTYPE over LANG", {"LC_CTYPE": "de_DE.ISO-8859-15@euro", "LANG": "C.UTF-8"}, False),
    )

    def test_umlauts_by_locale(self):
        for what, locale, rendered in self.CASES:
            with self.subTest(locale=what):
                tree = os.path.join(self.fresh_cwd(), "Straße")
                os.makedirs(tree)
                with open(os.path.join(tree, "a"), "wb") as f:
                    f.write(b"x")
                s = self.start(tree, locale=locale)
                self.assertEqual(s.wait_for_end(), 0)
                out = bytes(s.transcript)
                if rendered:
                    self.assertIn(SCAN_LINE, out)
                    self.assertIn(utf8("/Straße/\r\n"), out)
                    self.assert_terminal_text(out)
                else:
                    self.assertIn("Prüfsummen".encode("cp850"), out)
                    self.assertIn("/Straße/\r\n".encode("cp850"), out)
                    self.assertNotIn(SCAN_LINE, out)


class HelpScreenTest(TerminalTextCase):

    BEFORE_PAUSE = (utf8("               unterschiedlicher Länge, aber gleichem Inhalt im gemeinsamen\r\n"),
                    b"durchsucht. Das Ergebnis wird in folgenden Dateien protokolliert:\r\n\r\n" + PROMPT)
    AFTER_PAUSE = (CLEAR_LINE + b"  REPORT.TXT   : Das eigentliche Protokoll mit allen relevanten Angaben.\r\n",
                   utf8("  ATT_ALL.BAT  : Bei Dubletten und dazugehörigen Originalen wird das\r\n"),
                   utf8("Ein Abbruch ist jederzeit mit <ESC> möglich.\r\n\r\n"))

    def test_help_screen_pauses_for_any_key(self):
        # At this prompt ESC is just a key: it continues, it does not abort.
        for name, key in (("Space", b" "), ("ESC", b"\x1b"), ("a letter", b"a"),
                          ("arrow down", b"\x1b[B")):
            with self.subTest(key=name):
                self.fresh_cwd()
                s = self.start()
                at = s.read_until(PROMPT, what="help screen prompt")
                at = s.read_until(BEL, at, what="confirmation tone at the prompt")
                before = without_bel(bytes(s.transcript[:at]))
                self.assertTrue(before.startswith(TITLE_BLOCK + b"1. Parameter : 1. Verzeichnis\r\n"))
                self.assertIn(self.BEFORE_PAUSE[0], before)
                self.assertTrue(before.endswith(self.BEFORE_PAUSE[1]),
                                "lines 1 to 18, an empty line, then the prompt")
                self.assertEqual(s.output_during(), b"", "the help screen must wait for a key")
                self.assertIsNone(s.proc.poll(), "the help screen must wait for a key")

                s.type(key)
                self.assertEqual(s.wait_for_end(), 0)
                out = bytes(s.transcript)
                rest = without_bel(out[at:])
                self.assertTrue(rest.startswith(self.AFTER_PAUSE[0]),
                                "the key clears the prompt line and the help goes on over it")
                for line in self.AFTER_PAUSE[1:]:
                    self.assertIn(line, rest)
                self.assertNotIn(b"Abbruch!", out)
                self.assertEqual(out.count(PROMPT), 1)
                self.assertEqual(out.count(BEL), 2, "one tone at the prompt, one at the end")
                self.assertTrue(out.endswith(b"\r\n" + BEL), "the credit line ends the help screen")
                self.assert_terminal_text(out)
                self.assertEqual(s.mode_after, s.mode_before)

    def test_help_screen_on_a_terminal_is_the_golden_one(self):
        # The golden file is what a pipe gets; a terminal gets it as UTF-8,
        # a tone at the prompt, the prompt cleared, and a tone at the end.
        golden = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden")
        with open(os.path.join(golden, "help_screen.txt"), "rb") as f:
            piped = f.read().decode("cp850").encode("utf-8")
        expected = piped.replace(PROMPT + b"\r", PROMPT + BEL + CLEAR_LINE) + BEL
        self.assertEqual(expected.count(BEL), 2, "the golden help screen has one prompt")
        s = self.start()
        at = s.read_until(PROMPT, what="help screen prompt")
        s.read_until(BEL, at, what="confirmation tone at the prompt")
        # Keys typed before the pause waits are discarded: it waits first.
        self.assertEqual(s.output_during(0.2), b"")
        s.type(b" ")
        self.assertEqual(s.wait_for_end(), 0)
        self.assertEqual(bytes(s.transcript), expected)


if __name__ == "__main__":
    unittest.main()
