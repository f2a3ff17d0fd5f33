"""The one temporary tree of the Python tests (end-to-end and terminal).

Every test gets a fresh folder of its own, named by its real path (the
program reads its current directory so), and removes it at the end, also
where a test took the permissions of a folder inside it away. The folders
lie where every user can reach them, so a test may open its tree to the user
it runs the program as (other_user.py).
"""

import os
import shutil
import tempfile

from other_user import shared_temp_base


def temporary_tree(case, prefix):
    """A fresh empty folder for the unittest case, removed by its clean-up."""
    root = os.path.realpath(tempfile.mkdtemp(prefix=prefix, dir=shared_temp_base()))
    case.addCleanup(remove_tree, root)
    return root


def remove_tree(root):
    # os.walk lists a folder's subfolders before it enters them, so each is
    # made readable in time.
    for top, dirs, _ in os.walk(root):
        for d in dirs:
            p = os.path.join(top, d)
            if not os.path.islink(p):
                os.chmod(p, 0o755)
    shutil.rmtree(root, ignore_errors=True)
