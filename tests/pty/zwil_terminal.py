"""Runs zwil on a pseudo-terminal and records every byte it writes there.

The program under test is named by the environment variable ZWIL_BIN (an
absolute path). Each session gets its own pseudo-terminal whose output
post-processing is switched off, so the transcript holds the bytes exactly as
zwil wrote them (CR LF line ends, ESC [ K, BEL), and the terminal's locale is
UTF-8. The parent keeps the slave side open for the whole session: that lets it
read the terminal mode before and after the run, and keeps the master readable
after the child has gone.

The progress line is kept apart: `raw` holds every byte, `transcript` the
bytes without the progress line's drawings and erasures (the lines as the
program writes them), and `progress` the texts the line showed.
"""

import fcntl
import os
import re
import resource
import select
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import result_files  # noqa: E402
from other_user import (NOBODY, become, is_root, open_to_all,  # noqa: E402,F401
                        program_for_everyone)
from temptree import temporary_tree  # noqa: E402

WAIT_SECONDS = 10.0
QUIET_SECONDS = 0.3

PROMPT = "Bitte Taste drücken..".encode("utf-8")
CLEAR_LINE = b"\r\x1b[K"
BEL = b"\x07"
# The progress line: drawn on the cursor's line between "save cursor" and
# "clear to end of line, restore cursor", erased by clearing the whole line.
PROGRESS_DRAWING = re.compile(rb"\x1b7([^\x1b]*)\x1b\[K\x1b8")
PROGRESS_ERASURE = b"\x1b[2K"
PROGRESS = re.compile(rb"\x1b7[^\x1b]*\x1b\[K\x1b8|\x1b\[2K")
# The five result files and the two shell scripts of the Linux build.
RESULT_FILES = result_files.RESULT_FILES + result_files.SCRIPT_FILES + result_files.JSON_FILES
JSON_FILES = result_files.JSON_FILES

SCAN_LINE = "Lese Verzeichnisse ein und bilde Prüfsummen....\r\n".encode("utf-8")
SORT_LINE = "Sortiere Einträge nach Prüfsumme und Größe....\r\n".encode("utf-8")
COMPARE_LINE = "Vergleiche Dateien mit gleicher Prüfsumme....\r\n".encode("utf-8")
TITLE_BLOCK = b"\r\n***** ZWIL : Dateien mit gleichem Inhalt suchen. *****\r\n\r\n"


def zwil_binary():
    path = os.environ.get("ZWIL_BIN", "")
    if not path:
        raise RuntimeError("ZWIL_BIN is not set: give the absolute path of the zwil executable")
    if not os.path.isabs(path):
        raise RuntimeError("ZWIL_BIN must be an absolute path, not %r" % path)
    if not os.access(path, os.X_OK):
        raise RuntimeError("ZWIL_BIN=%r is not an executable file" % path)
    return path


def _take_terminal(user=None):
    # Runs in the child after setsid: the slave on fd 0 becomes the
    # controlling terminal, so ^C typed on it raises SIGINT in zwil. No core
    # file is written when a test ends zwil by SIGQUIT.
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    if user is not None:
        become(user)


def without_bel(data):
    return data.replace(BEL, b"")


def screen_of(data, columns=80):
    """The lines a terminal shows after data: printable characters, CR, LF,
    clear to end of line, clear the line, save and restore the cursor."""
    text = data.decode("utf-8", errors="replace")
    lines, row, col, saved = [[]], 0, 0, (0, 0)
    i = 0
    while i < len(text):
        c = text[i]
        if text.startswith("\x1b[K", i) or text.startswith("\x1b[2K", i):
            whole = text[i + 2] == "2"
            del lines[row][0 if whole else col:]
            i += 4 if whole else 3
            continue
        if text.startswith("\x1b[", i):  # colours: no character on the screen
            i = text.index("m", i) + 1
            continue
        if c == "\x1b":
            if text[i + 1] == "7":
                saved = (row, col)
            elif text[i + 1] == "8":
                row, col = saved
            i += 2
            continue
        if c == "\r":
            col = 0
        elif c == "\n":
            row += 1
            if row == len(lines):
                lines.append([])
        elif c != "\x07":
            line = lines[row]
            line.extend(" " * (col - len(line)))
            if col < len(line):
                line[col] = c
            else:
                line.append(c)
            col += 1
        i += 1
    return ["".join(line).rstrip() for line in lines]


class Session:
    """One run of zwil on its own pseudo-terminal."""

    def __init__(self, args, cwd, command=None, user=None, pass_fds=(), locale=None):
        """command: what to run in place of zwil itself (a helper that
        starts zwil); user: a uid to run as (the tests run as root);
        locale: the locale variables in place of C.UTF-8 ({name: value},
        None for a variable that is not set)."""
        self.args = list(args)
        self.cwd = cwd
        self.raw = bytearray()
        self.transcript = bytearray()
        self.progress = []
        self._held = b""
        self.master, self.slave = os.openpty()
        mode = termios.tcgetattr(self.slave)
        mode[1] &= ~(termios.OPOST | termios.ONLCR)
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        self.mode_before = termios.tcgetattr(self.slave)
        self.mode_after = None
        env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for name in ("LANG", "LC_ALL", "LC_CTYPE") if locale is not None else ():
            env.pop(name, None)
            if locale.get(name) is not None:
                env[name] = locale[name]
        env.setdefault("TERM", "xterm")
        self.proc = subprocess.Popen(
            (command or []) + [zwil_binary() if user is None
                               else program_for_everyone(zwil_binary())] + self.args,
            stdin=self.slave, stdout=self.slave, stderr=self.slave,
            cwd=cwd, env=env, start_new_session=True, pass_fds=pass_fds,
            preexec_fn=lambda: _take_terminal(user),
        )

    # -- output --------------------------------------------------------------

    def _read_some(self, timeout):
        ready, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not ready:
            return b""
        try:
            data = os.read(self.master, 65536)
        except OSError:
            return b""
        self.raw += data
        self._take(data)
        return data

    def _take(self, data, ended=False):
        # A drawing not yet whole, or an ESC that may begin one, waits for
        # the bytes behind it.
        data = self._held + data
        keep = len(data)
        if not ended:
            start = data.rfind(b"\x1b7")
            if start >= 0 and data.find(b"\x1b[K\x1b8", start) < 0:
                keep = start
            else:
                esc = data.rfind(b"\x1b", max(0, len(data) - 3))
                if esc >= 0 and PROGRESS_ERASURE.startswith(data[esc:]) \
                        and len(data) - esc < len(PROGRESS_ERASURE):
                    keep = esc
        whole, self._held = data[:keep], data[keep:]
        self.progress += [m.decode("utf-8", errors="replace")
                          for m in PROGRESS_DRAWING.findall(whole)]
        self.transcript += PROGRESS.sub(b"", whole)

    def read_until(self, needle, start=0, what=None):
        """Reads until needle stands in the transcript at or after start;
        returns the position just behind it."""
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            found = self.transcript.find(needle, start)
            if found >= 0:
                return found + len(needle)
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %s within %.0f s (waited for %r)\n%s"
                                 % (what or "such output", WAIT_SECONDS, needle, self.describe()))
            if not self._read_some(min(left, 0.05)) and self.proc.poll() is not None:
                # The child is gone; whatever it wrote is still in the master.
                if not self._read_some(0.2):
                    raise AssertionError("zwil ended (status %s) before writing %r\n%s"
                                         % (self.proc.returncode, needle, self.describe()))

    def output_during(self, seconds=QUIET_SECONDS):
        """Every byte written during the next seconds, the progress line's
        included (empty while zwil stands still)."""
        deadline = time.monotonic() + seconds
        got = bytearray()
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return bytes(got)
            got += self._read_some(left)

    def wait_for_end(self):
        """Waits for the child to end and drains its output; returns the exit
        status as subprocess gives it (negative: ended by that signal)."""
        deadline = time.monotonic() + WAIT_SECONDS
        while self.proc.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError("zwil did not end within %.0f s\n%s"
                                     % (WAIT_SECONDS, self.describe()))
            self._read_some(0.05)
        while self._read_some(0.2):
            pass
        self._take(b"", ended=True)
        self.mode_after = termios.tcgetattr(self.slave)
        return self.proc.returncode

    # -- input ---------------------------------------------------------------

    def wait_for_key_mode(self):
        """Waits until zwil has switched its terminal to single-key reading;
        a key typed before that would be echoed and held back for a whole line."""
        deadline = time.monotonic() + WAIT_SECONDS
        while termios.tcgetattr(self.slave)[3] & termios.ICANON:
            if self.proc.poll() is not None:
                raise AssertionError("zwil ended (status %s) before switching the "
                                     "terminal to key reading\n%s"
                                     % (self.proc.returncode, self.describe()))
            if time.monotonic() > deadline:
                raise AssertionError("zwil did not switch the terminal out of "
                                     "canonical mode within %.0f s\n%s"
                                     % (WAIT_SECONDS, self.describe()))
            time.sleep(0.0005)

    def type(self, keys):
        os.write(self.master, keys)

    def signal(self, signum):
        self.proc.send_signal(signum)

    # -- end -----------------------------------------------------------------

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        os.close(self.master)
        os.close(self.slave)

    def describe(self):
        return ("zwil %s\nstatus: %s\nterminal mode before: %r\nterminal mode after:  %r\n"
                "transcript (without the progress line):\n%r\nprogress line shown %d times%s"
                % (" ".join(self.args), self.proc.returncode, self.mode_before,
                   self.mode_after, bytes(self.transcript), len(self.progress),
                   ", last: %r" % self.progress[-1] if self.progress else ""))


class TerminalTestCase(unittest.TestCase):
    """Gives every test a fresh temporary working directory and prints the
    whole session when a check fails."""

    maxDiff = None

    def setUp(self):
        zwil_binary()
        self.session = None
        self.fresh_cwd()

    def fresh_cwd(self):
        """A new empty working directory; one per test, or per case of a table."""
        self.cwd = temporary_tree(self, "zwil-pty-")
        return self.cwd

    def start(self, *args, **options):
        self.session = Session(args, self.cwd, **options)
        self.addCleanup(self.session.close)
        return self.session

    # Every failed check carries the whole session, so the reader sees what
    # zwil wrote and how the terminal stood.
    def _formatMessage(self, msg, standardMsg):
        return self._with_session(super()._formatMessage(msg, standardMsg))

    def fail(self, msg=None):
        super().fail(self._with_session(msg or "failed"))

    def _with_session(self, text):
        if self.session is not None and "\n--- session ---\n" not in text:
            text += "\n--- session ---\n" + self.session.describe()
        return text

    def result_files_present(self):
        return [name for name in RESULT_FILES if os.path.exists(os.path.join(self.cwd, name))]

    def plant_old_result_files(self):
        for name in RESULT_FILES:
            with open(os.path.join(self.cwd, name), "wb") as f:
                f.write(b"from an earlier run\r\n")


def make_pairs_tree(root, pairs=1500, directories=30):
    """A tree of 2 * pairs small files, each file having exactly one twin in
    another directory: long enough to scan that a key typed at the start
    arrives during the scan, and with so many groups that the comparison
    writes far more than a terminal buffers."""
    dirs = [os.path.join(root, "d%02d" % i) for i in range(directories)]
    for d in dirs:
        os.makedirs(d)
    for k in range(pairs):
        content = ("pair %05d " % k).encode("ascii") * (5 + k % 23)
        for copy, d in enumerate((dirs[k % directories], dirs[(k + 7) % directories])):
            with open(os.path.join(d, "f%05d_%d.dat" % (k, copy)), "wb") as f:
                f.write(content)
    return root

