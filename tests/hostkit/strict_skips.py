"""How the Python tests run: unittest's own main, except that under the test command
(scripts/test exports QUELM_NO_SKIP=1) a skipped test fails the run.

A test skips when its program was not built (its QUELM_* variable names no file) or when a
tool or a system limit it needs is missing. Under the test command that would let the run
pass without testing that part at all. The README names no part as optional on any machine
(scripts/setup installs every tool the tests use), so no skip is let through there; should
the README come to call a part optional, the start of that skip's reason goes into OPTIONAL.
Run by hand, without the variable, a skip stays a skip.
"""

import os
import sys
import unittest

OPTIONAL = ()


def skips_fail():
    return os.environ.get("QUELM_NO_SKIP") == "1"


class StrictResult(unittest.TextTestResult):
    """A text result that records a skip as a failure when skips_fail()."""

    def addSkip(self, test, reason):
        if not skips_fail() or reason.startswith(OPTIONAL):
            super().addSkip(test, reason)
            return
        try:
            raise AssertionError("skipped under the test command (QUELM_NO_SKIP=1), and the "
                                 "README does not call this part optional: " + reason)
        except AssertionError:
            self.addFailure(test, sys.exc_info())


def main():
    unittest.main(testRunner=unittest.TextTestRunner(resultclass=StrictResult))
