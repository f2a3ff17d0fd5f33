"""Start of a run: the title, the help screen, the option /l[:<x>], the
removal of old result files and the keys Space and ESC."""

import os
import re
import unittest

from harness import (ABORT_END, COMPARING, NO_FILES_END, NO_RESULT_FILES,
                     OK_END, OUTPUT_FILES, PROMPT, RANGE_ERROR, SCANNING, SORTING, TITLE,
                     UNDER_RUNNER, ZwilTestCase, crlf, linux_only,
                     plain_groups, report_line, report_lines, statistics)

HELP_BEFORE_PAUSE = [
    "1. Parameter : 1. Verzeichnis",
    "2. Parameter : 2. Verzeichnis (optional)",
    "...            u.s.w.",
    "x. Parameter : /l[:<x>]       (optional, Default ist 30000)",
    "               Wird dieser Parameter angegeben, werden auch Dateien mit",
    "               unterschiedlicher Länge, aber gleichem Inhalt im gemeinsamen",
    "               Bereich gefunden. Der optionale Wert <x> gibt die Mindestlänge",
    "               einer Datei an, ab der Dateien mit unterschiedlicher Länge",
    "               gefunden werden. Der Wert muss im Bereich 1 bis 30000 liegen.",
    "               Ein Wert nahe der Obergrenze hat eine schnellere Programm-",
    "               ausführung zur Folge.",
    "",
    "Bsp. : zwil c:\\dir",
    "       zwil c:\\dir1 d:\\dir2 /l",
    "       zwil c:\\dir1 d:\\dir2 c:\\dir3 /l:2048",
    "",
    "Die angegebenen Verzeichnisse werden nach Dateien mit gleichem Inhalt",
    "durchsucht. Das Ergebnis wird in folgenden Dateien protokolliert:",
]

HELP_AFTER_PAUSE = [
    "  REPORT.TXT   : Das eigentliche Protokoll mit allen relevanten Angaben.",
    "  ATT_DUP.BAT  : Bei Dubletten, jedoch nicht den Originalen, wird das",
    "                 Hidden-Attribut gesetzt.",
    "  ATT_ALL.BAT  : Bei Dubletten und dazugehörigen Originalen wird das",
    "                 Hidden-Attribut gesetzt.",
    "  DEL_DUP.BAT  : Alle Dubletten, jedoch nicht dazughörige Originale,",
    "                 werden gelöscht.",
    "  DEL_ALL.BAT  : Alle Dubletten und dazugehörige Originale werden gelöscht.",
    "",
    "Alle Batch-Dateien geben erst einen Warnhinweis aus und warten mit",
    "einem Pause-Statement, bevor die eigentliche Aktion gestartet wird.",
    "Dieses Pause-Statement kann mit CTRL-C abgebrochen werden.",
    "",
    "ZWIL ist ein 32-Bit Programm und läuft daher nur in einer DOS-Box ab",
    "Windows 95 aufwärts. Lange Datei- und Pfad-Namen werden unterstützt.",
    "Das Programm kann maximal 1000000 Dateien vergleichen. Pro angefangene",
    "100000 Dateien werden ca. 26 MB virtueller Speicher benötigt.",
    "Zusätzlich werden einmalig ca. 10 MB für interne Buffer benötigt. Stehen",
    "weniger als 36 MB zur Verfügung, ist eine Ausführung nicht möglich.",
    "",
    "Ein Abbruch ist jederzeit mit <ESC> möglich.",
]


class HelpScreen(ZwilTestCase):

    def test_help_screen_with_its_pause_and_credit_line(self):
        # The pause ends at the end of input, and ESC there is just a key.
        for keys in (b"", b"\x1b", b"abc"):
            with self.subTest(stdin=keys):
                self.old_result_files()
                before = self.result_files()
                res = self.run_zwil(stdin=keys)
                expected = (crlf(TITLE + HELP_BEFORE_PAUSE + [""])
                            + PROMPT.encode("cp850") + b"\r"
                            + crlf(HELP_AFTER_PAUSE + [""]))
                self.assert_run(res, rc=0)
                self.assert_bytes(res.out[:len(expected)], expected,
                                  "help screen up to the credit line")
                credit = res.out[len(expected):]
                if not re.fullmatch(rb"[\x20-\x7e\x80-\xfe]{78}\r\n", credit):
                    self.fail("the credit line should be one line of 78 "
                              "characters, got %r\n\n%s"
                              % (credit, self.context()))
                # A run without arguments leaves earlier results alone.
                self.assertEqual(self.result_files(), before, self.context())


class Flags(ZwilTestCase):
    """The flags users of each platform expect; none of them deletes the
    result files of an earlier run."""

    def no_argument_run(self):
        return self.run_zwil().out

    @linux_only
    def test_help_flags_show_the_linux_help_without_a_pause(self):
        # A pause would show its prompt (the end of input ends it at once).
        self.old_result_files()
        before = self.result_files()
        outputs = set()
        for args in (["-h"], ["--help"], [self.tree, "--help"], ["-h", "-x"]):
            with self.subTest(args=args):
                res = self.run_zwil(*args)
                self.assert_run(res, rc=0)
                self.assertEqual(self.result_files(), before, self.context())
                outputs.add(res.out)
        self.assertEqual(len(outputs), 1, "the help differs between the flags")
        text = outputs.pop()
        # A Linux convention: UTF-8 and LF, into a pipe too ("zwil --help |
        # grep gelöscht" finds it).
        self.assertTrue(text.startswith("\n".join(TITLE + ["Aufruf: zwil VERZEICHNIS [VERZEICHNIS ...]"
                                                           " [/l | /l:<x>]"]).encode() + b"\n"), text)
        self.assertTrue(text.endswith(b"\n") and b"\r" not in text, text)
        self.assertIn("gelöscht".encode(), text)
        lines = text.decode("utf-8").split("\n")
        self.assertLessEqual(max(len(line) for line in lines), 79, text)
        for name in OUTPUT_FILES:
            self.assertTrue(any(line.startswith("  %s " % name) for line in lines),
                            "%s is not listed\n%r" % (name, text))
        for windows in (PROMPT, "c:\\", "DOS-Box", "Windows 95", "dazughörige"):
            self.assertNotIn(windows, text.decode("utf-8"))
        for said in ("Leertaste hält den Lauf an", "ESC", "1000000", "26 MB", "R\u00fcckgabewert",
                     "zwil /o:~/Archiv ~/Downloads", "--keep=<Verzeichnis>", "dazugehörige"):
            self.assertIn(said, text.decode("utf-8"))

    @linux_only
    def test_version(self):
        self.old_result_files()
        before = self.result_files()
        res = self.run_zwil("--version")
        self.assertEqual(res.rc, 0, self.context())
        # A line for the shell: $(zwil --version) must hold no CR.
        self.assertRegex(res.out, rb"\AZWIL [0-9]+\.[0-9]+\.[0-9]+\n\Z")
        self.assertEqual(self.result_files(), before, self.context())

    @linux_only
    def test_unknown_flags_are_refused_before_anything_is_deleted(self):
        self.file("a", b"x")
        self.old_result_files()
        before = self.result_files()
        for args, shown in ((["-x"], "-x"), (["--"], "--"), (["-"], "-"),
                            (["-H"], "-H"), (["--helpx"], "--helpx"),
                            (["-y"], "-y"), ([self.tree, "-l"], "-l"),
                            (["-x", "-h"], "-x"), (["/l:0", "-x"], "-x"),
                            (["-a\nb"], "-a_b")):
            with self.subTest(args=args):
                res = self.run_zwil(*args)
                self.assert_run(res, rc=1, console=TITLE + [
                    "Fehler! Unbekannte Option: " + shown])
                self.assertEqual(self.result_files(), before, self.context())

    def test_a_directory_beginning_with_a_dash(self):
        # On Windows "-x" itself is a directory; on Linux it is "./-x".
        a = self.native(self.file(os.path.join(self.work, "-x", "a"), b"same"))
        b = self.native(self.file(os.path.join(self.work, "-x", "b"), b"same"))
        res = self.run_zwil("-x" if UNDER_RUNNER else "./-x")
        self.assert_ok_run(
            res, [SCANNING, self.native(os.path.join(self.work, "-x"), True)],
            [[report_line(4, ".a..", a), report_line(4, ".a..", b)]],
            plain_groups([[a, b]]), statistics(2, 8, 1, 4))

    def test_question_mark_shows_the_help_screen_on_windows_only(self):
        help_screen = self.no_argument_run()
        self.old_result_files()
        res = self.run_zwil("/?")
        if UNDER_RUNNER:
            self.assert_run(res, rc=0, console=help_screen)
        else:
            # "/?" is a directory of that name under the root.
            self.assertEqual(res.rc, 1, self.context())
            self.assertTrue(res.out.endswith(crlf(NO_FILES_END)),
                            self.context())


class RangeOfTheOption(ZwilTestCase):

    def test_value_out_of_range_or_no_number(self):
        cases = [
            ["/l:0"], ["/l:30001"], ["/l:"], ["/l:abc"], ["/l:-5"],
            ["/l:65537"], ["/l:12 "], ["/L:4294967297"], ["/l:$"],
            ["/l:$7G"], ["/l:%12"], ["/l:&8"], ["/l:++5"],
            # found before anything is scanned, also behind a directory
            [None, "/l:0"], [None, "/l:100", "/L:30001"],
        ]
        self.file("a", b"x")
        for case in cases:
            args = [self.tree if a is None else a for a in case]
            with self.subTest(args=args):
                self.old_result_files()
                res = self.run_zwil(*args)
                self.assert_run(res, rc=1, console=TITLE + [RANGE_ERROR],
                                files=NO_RESULT_FILES)

    def test_accepted_values_set_the_checksum_length(self):
        # Summing N bytes, "A"*N and "A"*N+"Z" share their checksum (more
        # bytes would not), while "B"*(N-1) and "B"*(N-1)+"Y" share it only
        # when fewer than N bytes are summed.  Exactly the first pair as a
        # group shows that N was taken and that lengths may differ.
        cases = [
            (["/L:1"], 1), (["/l:30000"], 30000), (["/l:$7530"], 30000),
            (["/l:%111"], 7), (["/l:&17"], 15), (["/l:+20"], 20),
            (["/l: \t12"], 12), (["/l:$1f"], 31),
            (["/l:100", "/l"], 30000), (["/l", "/L:100"], 100),
            ([None, "/l:20"], 20),
        ]
        for case, n in cases:
            with self.subTest(args=case):
                for name in os.listdir(self.tree):
                    os.unlink(os.path.join(self.tree, name))
                s = self.file("s", b"A" * n)
                l = self.file("l", b"A" * n + b"Z")
                self.file("s2", b"B" * (n - 1))
                self.file("l2", b"B" * (n - 1) + b"Y")
                args = [a for a in case if a is not None]
                if None in case:
                    args.insert(case.index(None), self.tree)
                else:
                    args.append(self.tree)
                s, l = self.native(s), self.native(l)
                res = self.run_zwil(*args)
                self.assert_ok_run(
                    res, [SCANNING, self.dir_line()],
                    [[report_line(n, ".a..", s),
                      report_line(n + 1, ".a..", l, plus=True)]],
                    plain_groups([[s, l]], longer=(l,)),
                    statistics(4, 4 * n, 1, n + 1))

    def test_option_alone_scans_nothing(self):
        self.old_result_files()
        res = self.run_zwil("/l")
        self.assert_run(res, rc=1, console=TITLE + NO_FILES_END,
                        files=NO_RESULT_FILES)

    def test_argument_that_only_begins_with_l_is_no_option(self):
        # "abc" and "abc\0" share their checksum; only the option /l would
        # make them one group.
        self.file("a", b"abc")
        self.file("b", b"abc\0")
        res = self.run_zwil(self.tree, "/lxyz")
        if UNDER_RUNNER:
            scan = [SCANNING, self.dir_line()]
        else:
            # Every absolute Linux path begins with "/": /lxyz is a directory
            # (one that does not exist here).
            scan = [SCANNING, self.dir_line(), SCANNING,
                    "Warnung! Verzeichnis nicht lesbar, übersprungen: /lxyz/"]
        self.assert_ok_run(res, scan, [], plain_groups([]),
                           statistics(2, 7, 0, 0))

    def test_no_files_found(self):
        self.mkdir("empty/sub")
        self.old_result_files()
        res = self.run_zwil(self.path("empty"))
        self.assert_run(res, rc=1, files=NO_RESULT_FILES, console=(
            TITLE + [SCANNING, self.dir_line("empty"),
                     self.dir_line("empty/sub")] + NO_FILES_END))


class Keys(ZwilTestCase):
    """Keys come through standard input, one byte a key."""

    def setUp(self):
        super().setUp()
        self.a = self.file("a", b"same")
        self.b = self.file("b", b"same")
        self.old_result_files()

    def test_escape_during_the_scan(self):
        res = self.run_zwil(self.tree, stdin=b"\x1b")
        self.assert_run(res, rc=0, files=NO_RESULT_FILES,
                        console=TITLE + [SCANNING, self.dir_line()]
                        + ABORT_END)

    def test_escape_while_paused_clears_the_prompt(self):
        # Other keys are swallowed while paused; ESC still aborts.
        res = self.run_zwil(self.tree, stdin=b" x\x1b")
        self.assert_run(res, rc=0, files=NO_RESULT_FILES,
                        console=crlf(TITLE + [SCANNING, self.dir_line()])
                        + PROMPT.encode("cp850") + b"\r" + crlf(ABORT_END))

    def test_pause_ends_at_end_of_input(self):
        res = self.run_zwil(self.tree, stdin=b" ")
        a, b = self.native(self.a), self.native(self.b)
        report = report_lines(
            [[report_line(4, ".a..", a), report_line(4, ".a..", b)]],
            statistics(2, 8, 1, 4))
        self.assert_run(
            res, rc=0,
            console=crlf(TITLE + [SCANNING, self.dir_line()])
            + PROMPT.encode("cp850") + b"\r"
            + crlf(SORTING + COMPARING + report + OK_END))
        self.assertEqual(self.result_files()["REPORT.TXT"], crlf(report))


if __name__ == "__main__":
    unittest.main()
