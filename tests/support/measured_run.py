"""Runs a program to its end and measures the most memory it held: the peak of its resident
set (the kernel's count of the child, from os.wait4, and /proc while it runs).

A program that goes past a ceiling is killed at once, so that a test of a memory fault
never takes the machine's memory with it; the result says so.

Under AddressSanitizer freed blocks stay in a quarantine (256 MiB by default) and count as
resident: measured runs keep it small, so that what is measured is what the program holds.
"""
import os
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

QUARANTINE = "quarantine_size_mb=16"
POLL_SECONDS = 0.05


@dataclass
class MeasuredRun:
    returncode: int
    stdout: str
    stderr: str
    peak_bytes: int
    killed_at_ceiling: bool


def _resident_peak(pid):
    """VmHWM of a running process in bytes, or 0 when it cannot be read."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except (OSError, ValueError):
        pass
    return 0


def run_measured(arguments, env, ceiling_bytes, timeout):
    """Runs the program with its output in files; kills it past ceiling_bytes of resident
    memory or timeout seconds (subprocess.TimeoutExpired)."""
    env = dict(env)
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = options + (":" if options else "") + QUARANTINE
    with open(os.devnull, "rb") as stdin, \
            _TemporaryText() as out, _TemporaryText() as err:
        process = subprocess.Popen(arguments, stdin=stdin, stdout=out.file, stderr=err.file,
                                   env=env)
        deadline = time.monotonic() + timeout
        peak, killed, status, usage = 0, False, None, None
        while status is None:
            pid, waited, used = os.wait4(process.pid, os.WNOHANG)
            if pid == process.pid:
                status, usage = waited, used
                break
            peak = max(peak, _resident_peak(process.pid))
            if peak > ceiling_bytes and not killed:
                process.kill()
                killed = True
            if time.monotonic() > deadline:
                process.kill()
                os.wait4(process.pid, 0)
                process.returncode = -9
                raise subprocess.TimeoutExpired(arguments, timeout)
            time.sleep(POLL_SECONDS)
        process.returncode = os.waitstatus_to_exitcode(status)
        peak = max(peak, usage.ru_maxrss * 1024)
        if os.environ.get("QUELM_TEST_VERBOSE"):
            print("%s: peak %d MiB%s" % (os.path.basename(arguments[0]), peak >> 20,
                                         ", killed" if killed else ""), file=sys.stderr)
        return MeasuredRun(process.returncode, out.read(), err.read(), peak, killed)


class _TemporaryText:
    """A file for a child's output, read back as text."""

    def __enter__(self):
        self.file = tempfile.TemporaryFile()
        return self

    def read(self):
        self.file.seek(0)
        return self.file.read().decode("utf-8", "replace")

    def __exit__(self, *exc):
        self.file.close()
