"""Every core of the machine busy beside a test's run, as a user's machine with a build running
is: one process spinning per core, at the test's own priority, stopped when the run ends."""

import contextlib
import os
import subprocess
import sys


@contextlib.contextmanager
def busy_cores(count=None):
    # The cores this process may run on (a run pinned to two cores has two), not the machine's.
    cores = len(os.sched_getaffinity(0))
    spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                for _ in range(cores if count is None else count)]
    try:
        yield
    finally:
        for spinner in spinners:
            spinner.kill()
        for spinner in spinners:
            spinner.wait()
