"""Every core of the machine busy beside a test's run, as a user's machine with a build running
is: one process spinning per core, at the test's own priority, stopped when the run ends."""

import contextlib
import os
import subprocess
import sys


@contextlib.contextmanager
def busy_cores(count=None):
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(count or os.cpu_count() or 1)]
    try:
        yield
    finally:
        for spinner in spinners:
            spinner.kill()
        for spinner in spinners:
            spinner.wait()
