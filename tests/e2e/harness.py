"""Shared machinery of the end-to-end tests.

Every test gets a fresh temporary tree: `tree/` for the files the program is
to catalogue and `work/`, the current directory of the run, where the five
result files appear.  The program under test is named by the environment
variable ZWIL_BIN (an absolute path); ZWIL_RUNNER, when set, is put in front
of it (for instance "wine" for the Windows build).  A run as another user
(root's tests, where permissions must stop the program) starts a copy of the
program that every user can reach (tests/other_user.py).

Expected texts are written as Python str, one list entry per line, and
encoded as CP850 with CR LF line ends; console output and result files are
compared byte for byte.  When a comparison fails, the whole context is
printed: command, exit code, console output (raw and decoded), the tree and
every result file.
"""

import os
import shlex
import signal
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from other_user import (NOBODY, become, is_root, open_to_all,  # noqa: E402,F401
                        program_for_everyone)
from block_size import COMPARE_BLOCK  # noqa: E402,F401
from result_files import JSON_FILES, RESULT_FILES, SCRIPT_FILES  # noqa: E402
from temptree import temporary_tree  # noqa: E402

TIMEOUT = 60

RUNNER = shlex.split(os.environ.get("ZWIL_RUNNER", ""))
UNDER_RUNNER = bool(RUNNER)
# Every file a run of the build under test creates, in the order of creation.
OUTPUT_FILES = RESULT_FILES + (() if UNDER_RUNNER else SCRIPT_FILES) + JSON_FILES

linux_only = unittest.skipIf(UNDER_RUNNER, "needs the native Linux build")
# The sanitizers reserve terabytes of address space at start-up.
unsanitized_only = unittest.skipIf(bool(os.environ.get("ZWIL_SANITIZED")),
                                   "a sanitized program needs a large address space")


def program():
    path = os.environ.get("ZWIL_BIN")
    if not path:
        raise RuntimeError(
            "ZWIL_BIN is not set: give the absolute path of the zwil "
            "executable, e.g. ZWIL_BIN=$PWD/build/linux/zwil")
    if not os.path.isabs(path):
        raise RuntimeError("ZWIL_BIN must be an absolute path, not %r" % path)
    if not os.path.isfile(path):
        raise RuntimeError("ZWIL_BIN names no file: %r" % path)
    return path


# ---------------------------------------------------------------- texts

def crlf(lines):
    """Lines (str) as CP850 bytes, each ended by CR LF."""
    return "".join(line + "\r\n" for line in lines).encode("cp850")


def enc(s):
    return s if isinstance(s, bytes) else s.encode("cp850")


TITLE = ["", "***** ZWIL : Dateien mit gleichem Inhalt suchen. *****", ""]
SCANNING = "Lese Verzeichnisse ein und bilde Prüfsummen...."
SORTING = ["", "Sortiere Einträge nach Prüfsumme und Größe...."]
COMPARING = ["", "Vergleiche Dateien mit gleicher Prüfsumme....", ""]
REPORT_TITLE = "---- Dateien mit gleichem Inhalt ----"
OK_END = ["", "OK!"]
ABORT_END = ["", "Abbruch!"]
NO_FILES_END = ["", "Fehler! Keine Dateien gefunden!"]
RANGE_ERROR = "Fehler! Der Wert /l:<x> muss im Bereich 1 bis 30000 liegen."
PROMPT = "Bitte Taste drücken.."
TOO_LONG = "Warnung! Pfad zu lang, übersprungen: "
# Before the scan, where another user may rename in the current directory.
OPEN_DIRECTORY = ("Warnung! Das aktuelle Verzeichnis ist für andere Benutzer "
                  "beschreibbar: sie könnten die Skripte nach dem Lauf ersetzen.")

# 2004-01-03 09:00:07 local time; the packed form keeps even seconds only.
DEFAULT_TIME = (2004, 1, 3, 9, 0, 7)
DEFAULT_STAMP = "03.01.04  09:00:06"

_ECHO = "@echo."
_START = "@echo Abbruch mit CTRL-C, jede andere Taste startet den Vorgang!"
_ATT = "@echo Achtung! Dieser Batch verändert Attribute von Dateien!"
_DEL = "@echo Achtung! Dieser Batch löscht Dateien!"
BATCH_HEADERS = {
    "ATT_ALL.BAT": [_ECHO, _ATT,
                    "@echo Bei Dubletten und dazugehörigen Originalen wird "
                    "das Hidden-Attribut gesetzt.",
                    _ECHO, _START, _ECHO, "@pause"],
    "ATT_DUP.BAT": [_ECHO, _ATT,
                    "@echo Bei Dubletten, jedoch nicht den Originalen, wird "
                    "das Hidden-Attribut gesetzt.",
                    _ECHO, _START, _ECHO, "@pause"],
    "DEL_ALL.BAT": [_ECHO, _DEL,
                    "@echo Alle Dubletten und dazugehörige Originale werden "
                    "gelöscht.",
                    _ECHO, _START, _ECHO, "@pause"],
    "DEL_DUP.BAT": [_ECHO, _DEL,
                    "@echo Alle Dubletten, jedoch nicht dazughörige "
                    "Originale, werden gelöscht.",
                    _ECHO, _START, _ECHO, "@pause"],
}
BATCH_FILES = RESULT_FILES[1:]


def statistics(files, total, dups, dup_bytes):
    """The statistics block; sizes and byte totals are printed whole."""
    return ["", "---- Statistik ----",
            "", "Insgesammt  Dateien       : %d" % files,
            "            Bytes         : %d" % total,
            "", "Doppelt     Dateien       : %d" % dups,
            "            Bytes         : %d" % dup_bytes]


def report_line(size, attrs, path, stamp=DEFAULT_STAMP, plus=False,
                further=False):
    """One member line: size, marker, attributes, date, time, path.
    further: a further name of the member before it (a hard link)."""
    marker = "= " if further else "+ " if plus else "  "
    line = "%10d%s%s  %s  %s" % (size, marker, attrs, stamp, path)
    return line[:255]


def report_lines(groups, stats):
    """REPORT.TXT as lines: groups is a list of lists of member lines."""
    lines = [REPORT_TITLE]
    for group in groups:
        lines += [""] + group
    return lines + stats


def report_text(groups, stats):
    return crlf(report_lines(groups, stats))


PATH_COLUMN = 38   # size, marker, attributes, date, time: then the path
LINE_WIDTH = 255


def report_groups(report):
    """REPORT.TXT's groups (its bytes), each a list of (size, marker, path
    shown); a warning's block is no group."""
    lines = report.decode("cp850").split("\r\n")
    start = lines.index(REPORT_TITLE) + 1
    end = lines.index("---- Statistik ----")
    groups, block = [], []
    for line in lines[start:end] + [""]:
        if line:
            block.append(line)
            continue
        if block and not block[0].startswith("Warnung! "):
            groups.append([(int(l[:10]), l[10], l[PATH_COLUMN:]) for l in block])
        block = []
    return groups


def batch_text(name, groups, finished=True):
    """A batch file: header, per group an empty line and its lines, then the
    trailer (left out for a run that ended in the comparison)."""
    lines = list(BATCH_HEADERS[name])
    for group in groups:
        lines += [""] + group
    if finished:
        lines += ["", ";"]
    return crlf(lines)


def hide(p):
    return 'attrib "%s" +h' % p


def unprotect(p):
    return 'attrib "%s" -s -h' % p


def delete(p):
    return 'del    "%s" /f' % p


def remark(p):
    return ('rem    "%s"' % p)[:255]


def plain_groups(groups, longer=(), empty=(), names=None):
    """Batch lines of groups whose members are all ordinary (not hidden, no
    dangerous character).  groups: lists of member paths, original first;
    longer: members found with /l that are longer than their original, which
    DEL_DUP.BAT gets as remarks; empty: members that are empty files, which
    no delete file deletes; names: {member: its further names (hard links)},
    each of which gets its member's lines.  Returns {batch file name: list
    of groups of lines}."""
    names = names or {}
    out = {name: [] for name in BATCH_FILES}

    def each(paths, line):
        return [line(n) for p in paths for n in [p] + list(names.get(p, ()))]

    def deleted(p):
        return remark(p) if p in empty else delete(p)

    for members in groups:
        orig, dups = members[0], members[1:]
        out["ATT_ALL.BAT"].append(each(members, hide))
        out["ATT_DUP.BAT"].append(each([orig], remark) + each(dups, hide))
        out["DEL_ALL.BAT"].append(each(members, deleted))
        out["DEL_DUP.BAT"].append(
            each([orig], remark)
            + each(dups, lambda p: remark(p) if p in longer else deleted(p)))
    return out


def all_batch_texts(batch_groups, finished=True):
    return {name: batch_text(name, batch_groups[name], finished)
            for name in BATCH_FILES}


# ---------------------------------------------------------------- runs

def reader_environment(threads):
    """The environment of a run: as the tests' own, with ZWIL_THREADS set
    when threads is given (Wine hands it on to the Windows program)."""
    if threads is None:
        return None
    env = dict(os.environ)
    env["ZWIL_THREADS"] = str(threads)
    return env


ABSENT = None          # expected: the result file does not exist
NO_RESULT_FILES = {name: ABSENT for name in RESULT_FILES + SCRIPT_FILES + JSON_FILES}


class Result:
    def __init__(self, cmd, rc, out, err, cwd):
        self.cmd, self.rc, self.out, self.err = cmd, rc, out, err
        self.cwd = cwd


def _show(data, limit=20000):
    if data is None:
        return "(none)"
    cut = "" if len(data) <= limit else "\n... (%d more bytes)" % (
        len(data) - limit)
    return "%r%s\n--- as CP850 ---\n%s%s" % (
        data[:limit], cut, data[:limit].decode("cp850"), cut)


class ZwilTestCase(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        program()   # a clear error when ZWIL_BIN is missing

    def setUp(self):
        self.root = temporary_tree(self, "zwil-e2e-")
        self.tree = os.path.join(self.root, "tree")
        self.work = os.path.join(self.root, "work")
        os.mkdir(self.tree)
        os.mkdir(self.work)
        self.last = None

    # ---- building the tree

    def path(self, rel):
        """Absolute path of rel inside the tree (str or bytes)."""
        if isinstance(rel, bytes):
            return os.path.join(os.fsencode(self.tree), rel)
        return os.path.join(self.tree, rel)

    def mkdir(self, rel):
        p = self.path(rel)
        os.makedirs(p, exist_ok=True)
        return p

    def file(self, rel, content=b"", size=None, time=DEFAULT_TIME, mode=None):
        """A file in the tree.  size makes it sparse: content first, then a
        hole up to size bytes.  time: a local time tuple or an epoch."""
        p = self.path(rel)
        parent = os.path.dirname(p)
        os.makedirs(parent, exist_ok=True)
        with open(p, "wb") as f:
            f.write(content)
            if size is not None:
                f.truncate(size)
        self.set_time(p, time)
        if mode is not None:
            os.chmod(p, mode)
        return p

    @staticmethod
    def set_time(p, when):
        import time as _time
        if isinstance(when, tuple):
            when = _time.mktime(when + (0, 0, -1))
        os.utime(p, (when, when))

    def native(self, path, is_dir=False):
        """A path as the running build prints it: "/tmp/x/a/" natively,
        "Z:\\tmp\\x\\a\\" under wine.  bytes paths are read as UTF-8."""
        if isinstance(path, bytes):
            path = path.decode("utf-8", "surrogateescape")
        if UNDER_RUNNER:
            path = "Z:" + path.replace("/", "\\")
            sep = "\\"
        else:
            sep = "/"
        if is_dir and not path.endswith(sep):
            path += sep
        return path

    def dir_line(self, rel=""):
        return self.native(self.path(rel) if rel else self.tree, is_dir=True)

    def old_result_files(self):
        """Result files of an earlier run, which a run with arguments must
        delete first."""
        for name in OUTPUT_FILES:
            with open(os.path.join(self.work, name), "wb") as f:
                f.write(b"left over from an earlier run\r\n")

    # ---- running

    @staticmethod
    def command(args, user):
        """The command line of a run; another user runs a copy of the
        program that every user can reach (the checkout may not be)."""
        binary = program() if user is None else program_for_everyone(program())
        return RUNNER + [binary] + [os.fsdecode(a) for a in args]

    def run_zwil(self, *args, stdin=b"", timeout=TIMEOUT, user=None,
                 stdout=None, address_space=None, threads=None):
        """Runs the program in the work directory.  stdin: the keys, typed
        ahead; user: a uid to run as (only when the tests run as root);
        stdout: a file to write the console to in place of a pipe;
        address_space: a limit of the process's memory, in bytes;
        threads: the readers to run with (ZWIL_THREADS)."""
        cmd = self.command(args, user)
        env = reader_environment(threads)
        preexec = None
        if user is not None or address_space is not None:
            def preexec():
                if address_space is not None:
                    import resource
                    resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
                if user is not None:
                    become(user)
        for attempt in range(2):
            res = self._run_once(cmd, stdin, timeout, stdout, preexec, env)
            # Wine's client can lose its server before the program starts;
            # nothing has run then, so the run is made again. And when many
            # Wine programs end at once, Wine now and then ends one of them
            # by SIGKILL after its last output (a Windows program has no
            # such end, and a run that hangs fails above, by its time
            # limit): that run is made again too, and so is one that Wine's
            # own code ended by SIGSEGV as the process went (seen under heavy
            # load only, never on Linux nor in a run made alone).
            lost = not res.out and b"wine client error" in res.err
            if not (RUNNER and (lost or res.rc in (-signal.SIGKILL, -signal.SIGSEGV))):
                break
        return res

    def _run_once(self, cmd, stdin, timeout, stdout, preexec, env):
        # The keys are in the pipe, and its end is seen, before the program
        # starts: what it reads does not depend on timing.
        keys, feed = os.pipe()
        os.write(feed, stdin)
        os.close(feed)
        try:
            proc = subprocess.Popen(
                cmd, cwd=self.work, stdin=keys,
                stdout=stdout if stdout is not None else subprocess.PIPE,
                stderr=subprocess.PIPE, preexec_fn=preexec, env=env)
        finally:
            os.close(keys)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.last = Result(cmd, None, out, err, self.work)
            self.fail("the program did not end within %d s\n%s"
                      % (timeout, self.context()))
        self.last = Result(cmd, proc.returncode, out, err, self.work)
        return self.last

    def start_zwil(self, *args, threads=None, user=None):
        """Starts the program with pipes for standard input and output, for
        tests that talk to it while it runs."""
        proc = subprocess.Popen(self.command(args, user), cwd=self.work,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                preexec_fn=None if user is None else lambda: become(user),
                                env=reader_environment(threads))
        self.addCleanup(self._reap, proc)
        return proc

    @staticmethod
    def _reap(proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        for stream in (proc.stdin, proc.stdout, proc.stderr):
            if stream:
                stream.close()

    def read_until(self, proc, marker, timeout=TIMEOUT):
        """Reads standard output until marker (bytes) has arrived; returns
        what was read.  The rest stays in the pipe."""
        import select
        import time as _time
        data = b""
        end = _time.monotonic() + timeout
        fd = proc.stdout.fileno()
        while marker not in data:
            left = end - _time.monotonic()
            if left <= 0:
                self.fail("no %r within %d s; read so far:\n%s"
                          % (marker, timeout, _show(data)))
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    self.fail("output ended before %r:\n%s"
                              % (marker, _show(data)))
                data += chunk
        return data

    def finish(self, proc, before, timeout=TIMEOUT):
        """Reads the rest of the output and waits for the end; returns the
        whole run as a Result."""
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            self.last = Result(proc.args, None, before + out, err, self.work)
            self.fail("the program did not end within %d s\n%s"
                      % (timeout, self.context()))
        self.last = Result(proc.args, proc.returncode, before + out, err,
                           self.work)
        return self.last

    # ---- looking at the results

    def result_files(self):
        found = {}
        for name in RESULT_FILES + SCRIPT_FILES + JSON_FILES:
            p = os.path.join(self.work, name)
            if os.path.islink(p):
                found[name] = "<symbolic link to %s>" % os.readlink(p)
            elif os.path.isdir(p):
                found[name] = "<directory>"
            elif os.path.exists(p) and stat.S_ISFIFO(os.lstat(p).st_mode):
                found[name] = "<FIFO>"   # opening it would wait for a writer
            elif os.path.exists(p):
                with open(p, "rb") as f:
                    found[name] = f.read()
            else:
                found[name] = None
        return found

    def context(self):
        res = self.last
        parts = []
        if res is not None:
            parts.append("command: %s" % " ".join(shlex.quote(c)
                                                   for c in res.cmd))
            parts.append("exit code: %r" % res.rc)
            parts.append("console output:\n" + _show(res.out))
            if res.err:
                parts.append("standard error:\n%r" % res.err)
        parts.append("tree:\n" + self._listing(self.root))
        for name, data in self.result_files().items():
            if isinstance(data, bytes):
                parts.append("%s:\n%s" % (name, _show(data)))
            else:
                parts.append("%s: %s" % (name, data or "(absent)"))
        return "\n\n".join(parts)

    @staticmethod
    def _listing(top, limit=200):
        lines = []
        for base, dirs, files in os.walk(top):
            for name in sorted(dirs) + sorted(files):
                p = os.path.join(base, name)
                try:   # the tree may still change (another user at work)
                    st = os.lstat(p)
                    kind = ("link -> %r" % os.readlink(p)
                            if stat.S_ISLNK(st.st_mode) else
                            "dir" if stat.S_ISDIR(st.st_mode) else
                            "fifo" if stat.S_ISFIFO(st.st_mode) else
                            "%d bytes" % st.st_size)
                except OSError as e:
                    lines.append("  %r: %s" % (p, e))
                    continue
                lines.append("  %r  %o  %s  mtime %d" % (
                    os.path.relpath(p, top), st.st_mode & 0o7777, kind,
                    int(st.st_mtime)))
                if len(lines) >= limit:
                    lines.append("  ...")
                    return "\n".join(lines)
        return "\n".join(lines)

    def assert_bytes(self, actual, expected, what):
        if actual != expected:
            self.fail("%s differs\nexpected:\n%s\nactual:\n%s\n\n%s" % (
                what, _show(expected), _show(actual), self.context()))

    def assert_run(self, res, console=None, rc=None, files=None):
        """console: the whole console output, as a list of lines or bytes.
        files: {name: expected bytes, or ABSENT}."""
        if rc is not None and res.rc != rc:
            self.fail("exit code %r, expected %r\n\n%s"
                      % (res.rc, rc, self.context()))
        if console is not None:
            if isinstance(console, list):
                console = crlf(console)
            self.assert_bytes(res.out, console, "console output")
        if files is not None:
            found = self.result_files()
            for name, expected in files.items():
                if expected is ABSENT:
                    if found[name] is not None:
                        self.fail("%s should not exist\n\n%s"
                                  % (name, self.context()))
                else:
                    if not isinstance(found[name], bytes):
                        self.fail("%s is %s, expected a file\n\n%s"
                                  % (name, found[name] or "absent",
                                     self.context()))
                    self.assert_bytes(found[name], enc(expected), name)

    def assert_ok_run(self, res, scan, groups, batch_groups, stats):
        """A complete run: console and all five result files.
        scan: the console lines of the scan phase (from the first "Lese..."
        on); groups: report lines per group; batch_groups: {batch file:
        list of groups of lines}."""
        report = report_lines(groups, stats)
        self.assert_run(
            res, rc=0,
            console=TITLE + scan + SORTING + COMPARING + report + OK_END,
            files=dict({"REPORT.TXT": crlf(report)},
                       **all_batch_texts(batch_groups)))
