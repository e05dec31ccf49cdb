"""What the Python peers of tests/support share: a request log of JSON lines, and a life that
ends when the test closes their standard input (or after a time limit, should a test die
without doing so)."""
import json
import os
import sys
import threading
import time


def json_log(path):
    """A function that appends one record to path as a JSON line, with the monotonic time;
    safe to call from several threads."""
    lock = threading.Lock()

    def log(record):
        record["time"] = time.monotonic_ns()
        with lock, open(path, "a") as f:
            f.write(json.dumps(record) + "\n")

    return log


def serve_tcp(server, lifetime_seconds):
    """Reports the server's port as "PORT <n>" and serves until standard input closes."""
    print("PORT %d" % server.server_address[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(lifetime_seconds, lambda: os._exit(1)).start()
    server.serve_forever()
