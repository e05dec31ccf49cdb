"""A view with the "server" attribute in the headless host, on the real clock, against a
director service (spyne) and a command server (socketserver) on 127.0.0.1: the view logs in,
registers its channel, and the command server pushes the import, load and take-in of the demo
package as text commands and a JSON record. The frames are read back with zlib
(tools/check_frames.py).

And a download that trickles a byte a second (http.server) while another view of the page
imports a local file.

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
TIMEOUT = 120
# The player's default director namespace and hash affixes, which the services check against.
NAMESPACE = "http://director.quelm.example/krtdirector/"
PREFIX, SUFFIX = "Q1m", "kRt5"
SESSION = "Sdemo42"
CHANNEL = 5


def frame(text):
    payload = text.encode("utf-8")
    return ("[%d]" % len(payload)).encode("ascii") + payload


class Service:
    """One of the Python services in tests/support, stopped by closing its standard input."""

    def __init__(self, script, *arguments):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SUPPORT, script), *arguments],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().split()
        if len(line) != 2 or line[0] != "PORT":
            self.stop()
            raise RuntimeError("%s did not start: %r" % (script, line))
        self.port = int(line[1])

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def title_columns(path):
    """The columns of the title band holding the title's yellow letters."""
    width, _, rows = check_frames.read_png(path)
    return [x for x in range(width)
            if any(rows[y][4 * x] > 180 and rows[y][4 * x + 1] > 150 and rows[y][4 * x + 2] < 110
                   for y in range(40, 110))]


def single_colour(path):
    width, _, rows = check_frames.read_png(path)
    return len({bytes(row[4 * x:4 * x + 3]) for row in rows for x in range(width)}) == 1


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class PushedCommand(unittest.TestCase):
    def play(self, folder, commands):
        """Runs one view logged in to the loopback services while the command server pushes
        commands; the director's request log and the frames at 0.1 s and at the end."""
        scenario = os.path.join(folder, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"prefix": PREFIX, "suffix": SUFFIX, "path": "cmd", "sid": SESSION,
                       "gap": 0.3, "chunks": [frame(c).hex() for c in commands]}, f)
        pusher = Service("command_pusher.py", scenario)
        self.addCleanup(pusher.stop)
        log = os.path.join(folder, "director.jsonl")
        director = Service("director_soap_service.py", log, "ok", NAMESPACE, PREFIX, SUFFIX,
                           "port=%d" % pusher.port, "path=cmd", "sid=" + SESSION,
                           "channels=5,9")
        self.addCleanup(director.stop)
        url = "http://127.0.0.1:%d/krtdirector/services/krtclientservice.asmx" % director.port
        early, late = os.path.join(folder, "early.png"), os.path.join(folder, "late.png")
        result = subprocess.run(
            [HOST, "--attr", "id=station", "--attr", "server=" + url,
             "--attr", "channel=%d" % CHANNEL, "--attr", "width=640", "--attr", "height=360",
             "--allow-folder", os.path.dirname(os.path.abspath(DEMO)), "--real-time",
             "--seconds", "12", "--fps", "10", "--png", "0.1:" + early, "--png", "11.5:" + late],
            capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(log) as f:
            requests = [json.loads(line) for line in f if line.strip()]
        if os.environ.get("QUELM_TEST_VERBOSE"):
            print(json.dumps(requests, indent=1), result.stderr, file=sys.stderr)
        return requests, early, late, result.stderr

    def test_a_pushed_take_in_puts_the_demo_on_air(self):
        with tempfile.TemporaryDirectory() as folder:
            demo = "file://" + os.path.abspath(DEMO)
            requests, _, late, log = self.play(folder, [
                "import|0|0|%s|1|0" % demo,
                "load|0|0|1|_",
                # The take-in as a JSON record; the station it names is the sender's anyway.
                json.dumps({"Command": "TakeIn", "PipeID": "0", "StationID": "0",
                            "ChannelID": str(CHANNEL), "Layer": "0", "SceneID": "1"}),
            ])
            operations = [r["op"] for r in requests]
            self.assertIn("Login", operations, log)
            login = next(r for r in requests if r["op"] == "Login")
            self.assertTrue(login["hash_ok"], login)
            registers = [r for r in requests if r["op"] == "Register"]
            self.assertTrue(registers, operations)
            self.assertIn(str(CHANNEL), registers[0]["channelIDs"].split(";"), registers)
            self.assertTrue(registers[0]["cookie_ok"], "registered within the login's session")
            # What the frame at 0.1 s shows depends on how fast a loaded machine runs the
            # host against the real clock; the other-channel test shows that the view stays
            # empty without the right take-in.
            # The title's letters, faded in by now, span the middle of the view as they do
            # when the host loads the file itself.
            title = title_columns(late)
            self.assertTrue(title, log)
            self.assertLess(title[0], 640 // 2 - 50)
            self.assertGreater(title[-1], 640 // 2 + 50)

    def test_a_take_in_on_another_channel_leaves_the_view_empty(self):
        with tempfile.TemporaryDirectory() as folder:
            demo = "file://" + os.path.abspath(DEMO)
            requests, _, late, log = self.play(folder, [
                "import|0|0|%s|1|0" % demo,
                "load|0|0|1|_",
                "takein|0|0|9|0|1|_",
            ])
            self.assertIn("Register", [r["op"] for r in requests], log)
            self.assertTrue(single_colour(late), log)

@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class TricklingDownload(unittest.TestCase):
    def test_a_trickling_download_holds_back_no_other_views_local_import(self):
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(DEMO, os.path.join(folder, "remote.krt"))
            peer = Service("loopback_http_server.py", folder)
            self.addCleanup(peer.stop)
            # A byte a second: every read comes well within the network time-out.
            trickle = "http://127.0.0.1:%d/slow/remote.krt?piece=1&delay=1" % peer.port
            frames = os.path.join(folder, "frames")
            result = subprocess.run(
                [HOST, "--attr", "file=" + trickle, "--attr", "width=160", "--attr", "height=90",
                 "--view", "--attr", "file=" + DEMO, "--attr", "width=640",
                 "--attr", "height=360", "--real-time", "--seconds", "10", "--fps", "2",
                 "--out", frames],
                capture_output=True, text=True, timeout=TIMEOUT,
                env=dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")))
            self.assertEqual(result.returncode, 0, result.stderr[-5000:])
            # By the end the second view shows the demo; the first still nothing.
            self.assertFalse(single_colour(os.path.join(frames, "view1_frame_00020.png")),
                             result.stderr[-5000:])
            self.assertTrue(single_colour(os.path.join(frames, "view0_frame_00020.png")))


if __name__ == "__main__":
    unittest.main()
