"""Runs one of the tests' SOAP services (tests/support/*_soap_service.py, on spyne) on
127.0.0.1 and posts requests to it, so that seed replies are envelopes a real SOAP stack
wrote rather than texts written next to our reader.

The services belong to Debian's system interpreter, which has spyne. Every exchange has a
time-out; a service ends when its standard input closes.
"""
import contextlib
import os
import subprocess
import tempfile
import urllib.request

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "support")
TIMEOUT_SECONDS = 20


@contextlib.contextmanager
def services(script, *argument_lists):
    """Yields (port, log file) of the service script for each list of arguments after its
    log; they start side by side, as each takes a while to start."""
    with tempfile.TemporaryDirectory(prefix="quelm-seeds-") as folder:
        started = []
        try:
            for number, args in enumerate(argument_lists):
                log = os.path.join(folder, "requests%d.jsonl" % number)
                process = subprocess.Popen(["/usr/bin/python3", "-u",
                                            os.path.join(SUPPORT, script), log, *args],
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                started.append((process, log))
            ready = []
            for process, log in started:
                line = process.stdout.readline().decode().split()
                if len(line) != 2 or line[0] != "PORT":
                    raise RuntimeError("%s did not start (is python3-spyne installed?)" % script)
                ready.append((int(line[1]), log))
            yield ready
        finally:
            for process, _ in started:
                process.stdin.close()
            for process, _ in started:
                try:
                    process.wait(timeout=TIMEOUT_SECONDS)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def post(port, path, body, headers):
    """The reply body of one POST; an HTTP error's body counts (faults come with 500)."""
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body.encode(),
                                     headers=headers, method="POST")
    try:
        with urllib.request.urlopen(request, timeout=TIMEOUT_SECONDS) as reply:
            return reply.read(), reply.headers
    except urllib.error.HTTPError as error:
        return error.read(), error.headers


def write_seeds(folder, seeds):
    """Writes each distinct text once, named seedNN in the order given."""
    os.makedirs(folder, exist_ok=True)
    seen = set()
    number = 0
    for data in seeds:
        if isinstance(data, str):
            data = data.encode("utf-8")
        if data in seen:
            continue
        seen.add(data)
        with open(os.path.join(folder, "seed%02d" % number), "wb") as f:
            f.write(data)
        number += 1
