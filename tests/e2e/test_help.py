"""The help texts, byte for byte: the Linux help of -h and --help and the
help screen of a run without arguments (with its pause, which the end of
input ends), against the golden files in tests/golden/.

A changed help text changes its golden file in the same commit:
ZWIL_UPDATE_GOLDEN=1 with ZWIL_BIN set writes what the program shows into
the golden files (read the diff before committing it)."""

import difflib
import os
import unittest

from harness import UNDER_RUNNER, ZwilTestCase, linux_only

GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "golden")
UPDATE = os.environ.get("ZWIL_UPDATE_GOLDEN") == "1"


def golden_path(name):
    return os.path.join(GOLDEN, name)


def read_golden(name):
    with open(golden_path(name), "rb") as f:
        return f.read()


def line_diff(expected, actual):
    """The lines that differ, decoded, with their line ends shown."""
    def lines(data):
        return [repr(line) for line in data.decode("cp850").splitlines(True)]
    return "\n".join(difflib.unified_diff(lines(expected), lines(actual),
                                          "golden", "shown", lineterm="", n=2))


class GoldenCase(ZwilTestCase):

    def assert_golden(self, actual, name):
        if UPDATE and not UNDER_RUNNER:
            with open(golden_path(name), "wb") as f:
                f.write(actual)
            return
        expected = read_golden(name)
        if actual != expected:
            self.fail("the output differs from tests/golden/%s (a changed help text "
                      "updates its golden file: ZWIL_UPDATE_GOLDEN=1)\n%s\n\n%s"
                      % (name, line_diff(expected, actual), self.context()))


class LinuxHelp(GoldenCase):

    @linux_only
    def test_both_flags_show_the_golden_linux_help(self):
        for flag in ("-h", "--help"):
            with self.subTest(flag=flag):
                res = self.run_zwil(flag)
                self.assertEqual(res.rc, 0, self.context())
                self.assertEqual(res.err, b"", self.context())
                self.assert_golden(res.out, "linux_help.txt")


class HelpScreen(GoldenCase):

    def test_a_run_without_arguments_shows_the_golden_help_screen(self):
        # The pause takes any key, ESC included; the end of input ends it too.
        for keys in (b"", b"\x1b", b" abc"):
            with self.subTest(stdin=keys):
                res = self.run_zwil(stdin=keys)
                self.assertEqual(res.rc, 0, self.context())
                self.assert_golden(res.out, "help_screen.txt")

    def test_the_golden_help_screen_is_the_one_described(self):
        # What the golden file must hold whoever updates it: the title, lines
        # 1 to 18, the pause (an empty line, the prompt, a carriage return),
        # lines 20 to 40, an empty line and a credit line of 78 columns.
        text = read_golden("help_screen.txt").decode("cp850")
        head, prompt, tail = text.partition("\r\nBitte Taste drücken..\r")
        self.assertTrue(prompt, "the pause's prompt is missing")
        self.assertTrue(head.startswith("\r\n***** ZWIL : Dateien mit gleichem Inhalt suchen. *****"
                                        "\r\n\r\n1. Parameter : 1. Verzeichnis\r\n"))
        self.assertTrue(head.endswith("\r\ndurchsucht. Das Ergebnis wird in folgenden Dateien "
                                      "protokolliert:\r\n"))
        self.assertTrue(tail.startswith("  REPORT.TXT   : Das eigentliche Protokoll mit allen "
                                        "relevanten Angaben.\r\n"))
        body, _, credit = tail.rpartition("Ein Abbruch ist jederzeit mit <ESC> möglich.\r\n\r\n")
        self.assertTrue(body)
        self.assertEqual(len(credit), 80, repr(credit))
        self.assertTrue(credit.endswith("\r\n"))


if __name__ == "__main__":
    unittest.main()
