"""A minimal job-control shell for the terminal tests.

Runs as the session leader of a pseudo-terminal (the test starts it through
zwil_terminal.Session) and starts the program given on its command line in
a process group of its own, in the foreground of the terminal or in the
background, as an interactive shell would for `zwil DIR` or
`zwil DIR > log &`.  It reports on file descriptor 4, one JSON object a
line, on the descriptor REPORTS, and takes commands on COMMANDS:

  reports   {"event": "started"}
            {"event": "stopped", "signal": N, "lflag": terminal lflag}
            {"event": "ended", "status": S, "lflag": ..., "pending": text}
            (S as subprocess gives it: negative for a signal; "pending" is
            what lies unread in the terminal's input queue at the end)
  commands  "fg" (foreground again and SIGCONT), "bg" (SIGCONT only)

usage: job_shell.py foreground|background OUTPUT COMMANDS REPORTS PROGRAM ARGS...
(OUTPUT "-" keeps the terminal as standard output.)
"""

import json
import os
import signal
import sys
import termios

TERMINAL = 0


def main():
    where, output = sys.argv[1], sys.argv[2]
    commands_fd, reports_fd = int(sys.argv[3]), int(sys.argv[4])
    command = sys.argv[5:]
    commands = os.fdopen(commands_fd, "r")
    reports = os.fdopen(reports_fd, "w", buffering=1)

    def report(**fields):
        reports.write(json.dumps(fields) + "\n")

    # A shell that hands the terminal on must not be stopped for it.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        if where == "foreground":
            os.tcsetpgrp(TERMINAL, os.getpgrp())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        if output != "-":
            fd = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(fd, 1)
            os.close(fd)
        os.close(commands_fd)
        os.close(reports_fd)
        os.execv(command[0], command)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass   # the child has done it already
    if where == "foreground":
        os.tcsetpgrp(TERMINAL, pid)
    report(event="started")
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        lflag = termios.tcgetattr(TERMINAL)[3]
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(TERMINAL, os.getpgrp())
            report(event="stopped", signal=os.WSTOPSIG(status), lflag=lflag)
            order = commands.readline().strip()
            if order == "fg":
                os.tcsetpgrp(TERMINAL, pid)
            os.killpg(pid, signal.SIGCONT)
            continue
        code = os.waitstatus_to_exitcode(status)
        os.tcsetpgrp(TERMINAL, os.getpgrp())
        os.set_blocking(TERMINAL, False)
        try:
            pending = os.read(TERMINAL, 1024)
        except BlockingIOError:
            pending = b""
        report(event="ended", status=code, lflag=lflag,
               pending=pending.decode("latin-1"))
        return


if __name__ == "__main__":
    main()
