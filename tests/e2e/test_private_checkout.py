"""The tests that run the program as another user, from a checkout that only
its owner can enter (a clone in /root, mode 700, with its temporary folder
there too): they run a copy of the program that every user can reach and
make their trees where every user can reach them, so they pass and none is
skipped."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from harness import ZwilTestCase, is_root, linux_only, program

TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

# The tests that change user, by folder.
USER_CHANGING = {
    "e2e": ["test_scan.FilesThatCannotBeRead",
            "test_arguments.UnreadableArguments."
            "test_a_directory_met_in_the_walk_that_cannot_be_opened",
            "test_result_safety.ResultFilesLeftByAnotherUser",
            "test_results.ResultFilesThatCannotBeWritten."
            "test_read_only_current_directory_ends_before_the_scan",
            "test_readers.ReadersChangeNothing.test_a_tree_with_errors"],
    "pty": ["test_keyboard.KeyDuringTheErrorSignalTest"],
}


@linux_only
class PrivateCheckout(ZwilTestCase):

    def test_tests_that_change_user_run_from_a_folder_only_root_can_enter(self):
        if not is_root():
            self.skipTest("needs root to run the program as another user")
        private = tempfile.mkdtemp(prefix="zwil-private-")
        self.addCleanup(shutil.rmtree, private, True)
        os.chmod(private, 0o700)
        binary = os.path.join(private, "build", os.path.basename(program()))
        os.mkdir(os.path.dirname(binary))
        shutil.copy(program(), binary)
        temp = os.path.join(private, "tmp")
        os.mkdir(temp)
        env = dict(os.environ, ZWIL_BIN=binary, TMPDIR=temp)
        for folder, tests in USER_CHANGING.items():
            with self.subTest(folder=folder):
                proc = subprocess.run(
                    [sys.executable, "-m", "unittest", "-v"] + tests,
                    cwd=os.path.join(TESTS, folder), env=env, timeout=300,
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                report = proc.stdout.decode("utf-8", "replace")
                self.assertEqual(proc.returncode, 0, report)
                self.assertNotRegex(report, r"\.\.\. skipped|skipped=", report)


if __name__ == "__main__":
    unittest.main()
