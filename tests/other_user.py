"""Running ZWIL as another user, for the Python tests (end-to-end and
terminal) that need permissions to stop it: root ignores them, so these
tests run the program as nobody.

Nobody must reach the program and the test's tree. The checkout may lie
where only its owner can enter (a clone in /root, mode 700), so the program
is run from a copy in a temporary directory that every user can reach, and
the trees are made below a temporary directory of the same kind
(`shared_temp_base`).
"""

import atexit
import os
import shutil
import stat
import tempfile

NOBODY = 65534

_copies = {}


def is_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def reachable_by_all(path):
    """Whether every directory from the root down to path (itself included)
    lets every user pass."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def shared_temp_base():
    """A directory for temporary trees that every user can reach: the usual
    temporary directory where it is so (it is /tmp unless TMPDIR names
    another), else /tmp or /var/tmp."""
    for base in (tempfile.gettempdir(), "/tmp", "/var/tmp"):
        if os.path.isdir(base) and reachable_by_all(base):
            return base
    raise RuntimeError("no temporary directory that every user can reach")


def program_for_everyone(path):
    """A copy of the program at path that every user can run, made once per
    test process in a directory of mode 755 and removed at its end."""
    if path not in _copies:
        folder = tempfile.mkdtemp(prefix="zwil-bin-", dir=shared_temp_base())
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copy(path, copy)
        os.chmod(copy, 0o755)
        _copies[path] = copy
    return _copies[path]


def open_to_all(*folders, mode=0o755):
    """Lets every user enter (and, with mode 0o777, write into) the folders
    of a test's tree."""
    for folder in folders:
        os.chmod(folder, mode)


def become(user):
    """In the child, before the program starts: drops root for user (its
    group is the same number), with no supplementary groups."""
    os.setgroups([])
    os.setgid(user)
    os.setuid(user)
