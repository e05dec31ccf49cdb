"""The end of a run stops a station at once, whatever it waits on: the headless host with a
view whose "server" attribute leads to a director service (spyne) and a command server
(socketserver) on 127.0.0.1, against a command server that never answers the channel's
handshake and a director that never answers the registration.

Environment: QUELM_HOST (the program).
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

from pushed_command_test import (CHANNEL, HOST, NAMESPACE, PREFIX, SESSION, SUFFIX, TIMEOUT,
                                 Service, read_records)


@unittest.skipUnless(os.path.exists(HOST), "no host")
class StationStop(unittest.TestCase):
    """The view logs in and registers its channel as it starts. Once the run is under way
    (its first frame is written) the command server drops the channel, and the station logs
    in again the reconnect delay (2.5 s) later: what it waits on then begins while the run
    goes on, and the run ends at most SECONDS after its start. A stop that did not reach the
    wait would leave it to the network time-out (10 s): given up no sooner than 12.5 s after
    the run started, past the bound of SECONDS + 3, whatever the machine's load."""

    SECONDS = 8

    def start(self, folder, director_mode_then, **pushing):
        """Starts the host with one view logged in to the loopback services (pushing: the
        command server's scenario). Once its run is under way, the director's mode becomes
        director_mode_then and the command server drops the channel. The host process, the
        director's log and the command server's log."""
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w") as f:
            json.dump(dict({"prefix": PREFIX, "suffix": SUFFIX, "path": "cmd", "sid": SESSION},
                           **pushing), f)
        pusher = Service("command_pusher.py", scenario)
        self.addCleanup(pusher.stop)
        log = os.path.join(folder, "director.jsonl")
        settings = ["port=%d" % pusher.port, "path=cmd", "sid=" + SESSION, "channels=5,9"]
        director = Service("director_soap_service.py", log, "ok", NAMESPACE, PREFIX, SUFFIX,
                           *settings)
        self.addCleanup(director.stop)
        url = "http://127.0.0.1:%d/krtdirector/services/krtclientservice.asmx" % director.port
        frames, cache = os.path.join(folder, "frames"), os.path.join(folder, "cache")
        os.mkdir(cache)
        errors = open(os.path.join(folder, "stderr.txt"), "w")
        self.addCleanup(errors.close)
        host = subprocess.Popen(
            [HOST, "--attr", "id=station", "--attr", "server=" + url,
             "--attr", "channel=%d" % CHANNEL, "--attr", "width=64", "--attr", "height=36",
             "--real-time", "--seconds", str(self.SECONDS), "--fps", "10", "--out", frames],
            stdout=subprocess.DEVNULL, stderr=errors,
            env=dict(os.environ, QUELM_CACHE_DIR=cache))
        self.addCleanup(lambda: host.poll() is None and host.kill())
        self.wait_until(lambda: os.path.isdir(frames) and os.listdir(frames), host,
                        "first frame")
        self.run_started = time.monotonic_ns()
        self.wait_until(lambda: [r for r in read_records(log) if r["op"] == "Register"], host,
                        "registration")
        mode_file = log + ".mode"
        with open(mode_file + ".new", "w") as f:
            f.write("\t".join([director_mode_then] + settings))
        os.replace(mode_file + ".new", mode_file)
        open(scenario + ".drop", "w").close()
        return host, log, scenario + ".log"

    def wait_until(self, condition, host, what):
        """Polls condition until it holds, and answers it; fails when the host ends first or
        after TIMEOUT."""
        deadline = time.monotonic() + TIMEOUT
        while not condition():
            if host.poll() is not None or time.monotonic() > deadline:
                self.fail("no %s (host status %r)" % (what, host.poll()))
            time.sleep(0.01)
        return condition()

    def finish(self, host):
        """Waits for the host to end (bounded); when it ended, in monotonic nanoseconds."""
        deadline = time.monotonic() + TIMEOUT
        while host.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        ended = time.monotonic_ns()
        self.assertEqual(host.wait(timeout=10), 0)
        return ended

    def assert_stopped_at_once(self, began, gave_up, ended):
        """The wait began during the run, the station gave it up as the run ended, and the
        host ended. Its teardown (under the sanitizers, on a busy machine) takes many seconds
        that have nothing to do with the stop, so the stop is judged by when the wait was
        given up."""
        seconds = self.SECONDS
        since_start = lambda t: (t - self.run_started) / 1e9  # noqa: E731
        if os.environ.get("QUELM_TEST_VERBOSE"):
            print("since the run started: the wait began %.2f s, was given up %.2f s, the "
                  "host ended %.2f s" % (since_start(began), since_start(gave_up),
                                        since_start(ended)), file=sys.stderr)
        self.assertLess(since_start(began), seconds,
                        "the wait began only after the run: the test proves nothing")
        self.assertLess(since_start(gave_up), seconds + 3)
        self.assertLess(since_start(ended), seconds + 30)

    def test_a_handshake_the_command_server_never_answers(self):
        with tempfile.TemporaryDirectory() as folder:
            host, _, channel = self.start(folder, "ok", answer=1)
            handshake = self.wait_until(
                lambda: [r for r in read_records(channel) if "expected" in r][1:], host,
                "second handshake")[0]
            ended = self.finish(host)
            closes = [r for r in read_records(channel) if r.get("closed")]
            self.assertEqual(len(closes), 1, read_records(channel))
            self.assert_stopped_at_once(handshake["time"], closes[0]["time"], ended)

    def test_a_registration_the_director_never_answers(self):
        with tempfile.TemporaryDirectory() as folder:
            host, director, _ = self.start(folder, "hold-Register")
            register = self.wait_until(
                lambda: [r for r in read_records(director) if r["op"] == "Register"][1:], host,
                "second registration")[0]
            ended = self.finish(host)
            given_up = [r for r in read_records(director) if r["op"] == "Register-abandoned"]
            self.assertEqual(len(given_up), 1, read_records(director))
            self.assert_stopped_at_once(register["time"], given_up[0]["time"], ended)


if __name__ == "__main__":
    from strict_skips import main
    main()
