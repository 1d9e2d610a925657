"""Start-up failure: a program whose embedded front end is damaged cannot build its application context, so it
ends with status 101 and one line on standard error, before it opens any window.
Usage: test_start_up.py --damaged <kavlo_desktop_damaged_front_end>"""

import argparse
import subprocess
import sys
import unittest

OPTIONS = None


class StartUpTest(unittest.TestCase):
    def test_a_context_that_cannot_be_built_ends_with_status_101_and_one_line(self):
        finished = subprocess.run([OPTIONS.damaged], capture_output=True, text=True, timeout=60,
                                  env={"PATH": "/usr/bin:/bin"})  # no display: the window is never reached
        self.assertEqual(finished.returncode, 101)
        self.assertEqual(finished.stdout, "")
        self.assertRegex(finished.stderr,
                         r"\AKavlo Studio could not start: front-end file /\S+: [^\n]+\n\Z")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--damaged", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
