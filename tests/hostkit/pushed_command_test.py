"""A view with the "server" attribute in the headless host, on the real clock, against a
director service (spyne) and a command server (socketserver) on 127.0.0.1: the view logs in,
registers its channel, and the command server pushes the import, load and take-in of the demo
package as text commands and a JSON record. The frames are read back with zlib
(tools/check_frames.py). Hostile command servers too: one that refuses every channel and
pushes all the same, one that sends a frame too long on every channel; and a director that
refuses the channel's registration.

And command servers that push large texts (variables, addresses that fail to import): the
host's memory (its peak resident set, measured) stays bounded, and the page gets the
variable records with their values cut.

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
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "support")
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, SUPPORT)
import check_frames  # noqa: E402
from measured_run import run_measured  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
TIMEOUT = 120
# The player's default director namespace and hash affixes, which the services check against.
NAMESPACE = "http://director.quelm.example/krtdirector/"
PREFIX, SUFFIX = "Q1m", "kRt5"
SESSION = "Sdemo42"
CHANNEL = 5
# What no run needs: a host past it is stopped at once.
ANY_RUN_CEILING = 3 << 30
# The most a host with one logged-in view may hold while a command server pushes large
# texts. It runs in about 260 MiB (under AddressSanitizer); kept without bound, the texts
# took a Release build past 768 MiB within 25 s, and to several GiB when let run.
MEMORY_CEILING = 768 << 20
# The longest text of a callback record, in characters.
RECORD_TEXT = 16384
# What a pushed frame may hold besides the command around its text, and a character that
# a callback record writes as six ("\u0003").
FRAME_TEXT = (1 << 20) - 64
LETTER = "\x03"


def demo_then(take_in):
    """The import and load of the demo package as pushed text commands, then take_in."""
    return ["import|0|0|file://%s|1|0" % os.path.abspath(DEMO), "load|0|0|1|_", take_in]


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


def read_records(path):
    """The JSON lines of a peer's log, [] while there is none."""
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def error_codes(console_log):
    """The codes of the error records posted for the page, in order, from the player's log."""
    codes = []
    for line in console_log.splitlines():
        _, found, record = line.partition("PostCBMessage History -> ")
        if found:
            codes.append(int(json.loads(record[:record.rindex("}") + 1])["ErrorCode"]))
    return codes


class HostAgainstPusher:
    """A test case that runs the host against the loopback director and command server."""

    def play(self, folder, commands, seconds=12, raw=(), mode="ok", calls=None, prepare=None,
             **pushing):
        """Runs one view logged in to the loopback services for seconds while the command
        server pushes commands (then the raw bytes; pushing: more of the command server's
        scenario; mode: the director's; calls: a function of the director's address giving
        the page's timed calls, see PageCallScript.h; prepare: called with the cache folder
        before the host starts); the director's request log, the frames at 0.1 s and near the
        end, the standard error and the player's log. The command server's log is
        folder/scenario.json.log."""
        run, requests, early, late, console = self.play_measured(
            folder, commands, seconds, raw, ANY_RUN_CEILING, mode, calls, prepare, **pushing)
        self.assertEqual(run.returncode, 0, run.stderr)
        return requests, early, late, run.stderr, console

    def play_measured(self, folder, commands, seconds, raw, ceiling, mode="ok", calls=None,
                      prepare=None,
                      **pushing):
        """As play, with the host stopped past ceiling bytes of memory; the run
        (measured_run.MeasuredRun), the director's request log, the two frames and the
        player's log."""
        scenario = os.path.join(folder, "scenario.json")
        chunks = [frame(c) for c in commands] + list(raw)
        with open(scenario, "w") as f:
            json.dump(dict({"prefix": PREFIX, "suffix": SUFFIX, "path": "cmd", "sid": SESSION,
                            "gap": 0.3, "chunks": [c.hex() for c in chunks]}, **pushing), f)
        pusher = Service("command_pusher.py", scenario)
        self.addCleanup(pusher.stop)
        log = os.path.join(folder, "director.jsonl")
        director = Service("director_soap_service.py", log, mode, NAMESPACE, PREFIX, SUFFIX,
                           "port=%d" % pusher.port, "path=cmd", "sid=" + SESSION,
                           "channels=5,9")
        self.addCleanup(director.stop)
        url = "http://127.0.0.1:%d/krtdirector/services/krtclientservice.asmx" % director.port
        early, late = os.path.join(folder, "early.png"), os.path.join(folder, "late.png")
        cache = os.path.join(folder, "cache")
        os.mkdir(cache)
        page = []
        if calls:
            page = ["--calls", os.path.join(folder, "calls.jsonl")]
            with open(page[1], "w") as f:
                f.writelines(json.dumps(call) + "\n" for call in calls(url))
        if prepare:
            prepare(cache)
        result = run_measured(
            [HOST, "--attr", "id=station", "--attr", "server=" + url,
             "--attr", "channel=%d" % CHANNEL, "--attr", "width=640", "--attr", "height=360",
             "--allow-folder", os.path.dirname(os.path.abspath(DEMO)), "--real-time",
             "--seconds", str(seconds), "--fps", "10", "--png", "0.1:" + early,
             "--png", "%g:%s" % (seconds - 0.5, late), *page],
            dict(os.environ, QUELM_CACHE_DIR=cache), ceiling, TIMEOUT)
        with open(log) as f:
            requests = [json.loads(line) for line in f if line.strip()]
        console = read_console_log(cache)
        if os.environ.get("QUELM_TEST_VERBOSE"):
            print(json.dumps(requests, indent=1), result.stderr, file=sys.stderr)
        return result, requests, early, late, console


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class PushedCommand(HostAgainstPusher, unittest.TestCase):
    def test_a_pushed_take_in_puts_the_demo_on_air(self):
        with tempfile.TemporaryDirectory() as folder:
            # The take-in as a JSON record; the station it names is the sender's anyway.
            requests, _, late, log, _ = self.play(folder, demo_then(
                json.dumps({"Command": "TakeIn", "PipeID": "0", "StationID": "0",
                            "ChannelID": str(CHANNEL), "Layer": "0", "SceneID": "1"})))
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

    def test_the_first_login_on_a_fresh_cache_folder_sends_the_device_record(self):
        # The cache folder holds nothing yet: the device's record (devicecap.xml) is made
        # before the view's first login, and the director gets it whole (xml.etree reads it).
        with tempfile.TemporaryDirectory() as folder:
            requests, _, _, log, _ = self.play(folder, [], seconds=4)
            logins = [r for r in requests if r["op"] == "Login"]
            self.assertEqual(len(logins), 1, log)
            sent = logins[0]["deviceCap"] or ""
            self.assertTrue(sent, "the login was sent without the device's record")
            record = ElementTree.fromstring(sent)
            self.assertEqual(record.tag, "DC")
            self.assertGreaterEqual(int(record.findtext("TEXTURESIZE")), 1024, sent)
            with open(os.path.join(folder, "cache", "devicecap.xml")) as f:
                self.assertEqual(sent, "".join(f.read().split()))

    def test_a_take_in_on_another_channel_leaves_the_view_empty(self):
        with tempfile.TemporaryDirectory() as folder:
            requests, _, late, log, _ = self.play(folder, demo_then("takein|0|0|9|0|1|_"))
            self.assertIn("Register", [r["op"] for r in requests], log)
            self.assertTrue(single_colour(late), log)

    def test_after_a_failed_login_nothing_runs_with_its_session(self):
        # A command server that refuses every channel handshake and pushes a take-in of the
        # demo all the same: all six attempts fail, the page is told, and the station is
        # neither registered nor driven by what the server pushes.
        with tempfile.TemporaryDirectory() as folder:
            requests, _, late, log, console = self.play(
                folder, demo_then("takein|0|0|%d|0|1|_" % CHANNEL), seconds=24, refuse=True)
            operations = [r["op"] for r in requests]
            self.assertEqual(operations.count("Login"), 6, operations)
            self.assertNotIn("Register", operations)
            self.assertIn(304, error_codes(console), log)
            self.assertTrue(single_colour(late), "a refused channel put a scene on air")

    def test_a_channel_lost_at_once_is_logged_in_again_after_a_pause(self):
        # The command server announces a frame longer than the player takes on every channel:
        # each loss logs the station in again, 2.5 s after the last, four times at most; then
        # the page is told that the station stays offline.
        with tempfile.TemporaryDirectory() as folder:
            requests, _, _, log, console = self.play(
                folder, [], seconds=20, raw=[b"[99999999999]x"], gap=0.05)
            logins = [r["time"] for r in requests if r["op"] == "Login"]
            self.assertEqual(len(logins), 5, log)
            gaps = [(b - a) / 1e9 for a, b in zip(logins, logins[1:])]
            self.assertGreaterEqual(min(gaps), 2.4, gaps)
            self.assertEqual(error_codes(console), [304], log)

    def test_a_refused_registration_closes_the_channel_and_tells_the_page(self):
        # The director refuses the station's channel: the channel the login opened would get
        # no reader and no watchdog. The player closes it (long before the run ends, when the
        # page would close it), the page is told, and what the server pushed never runs.
        seconds = 8
        with tempfile.TemporaryDirectory() as folder:
            requests, _, late, log, console = self.play(
                folder, demo_then("takein|0|0|%d|0|1|_" % CHANNEL), seconds=seconds,
                mode="register-code-2")
            operations = [r["op"] for r in requests]
            self.assertEqual(operations.count("Login"), 1, operations)
            self.assertEqual(operations.count("Register"), 1, operations)
            channel = read_records(os.path.join(folder, "scenario.json.log"))
            handshakes = [r["time"] for r in channel if "expected" in r]
            closes = [r["time"] for r in channel if r.get("closed")]
            self.assertEqual(len(handshakes), 1, channel)
            self.assertEqual(len(closes), 1, "the player left the channel open: %r" % channel)
            self.assertLess((closes[0] - handshakes[0]) / 1e9, seconds / 2, channel)
            self.assertIn(303, error_codes(console), log)
            self.assertTrue(single_colour(late), "a command on the unregistered channel ran")

    def test_a_login_after_the_station_went_offline_registers_the_channels_the_view_shows(self):
        # The director refuses the view's registration of channel 5: the station is logged
        # out. Offline, the page moves the view to another channel and commits (its calls
        # reach no director), then logs in again. That login registers the channel the view
        # shows then; channel 5 is no view's any more. Channel 0 is one the director permits
        # none of.
        for shown in (9, 0):
            with self.subTest(channel=shown), tempfile.TemporaryDirectory() as folder:
                def calls(url):
                    return [{"time": 2.0, "view": 0, "method": "SetViewportChannelID",
                             "arguments": [0, shown]},
                            {"time": 2.0, "view": 0,
                             "method": "CommitAllViewportStationAndChannelChanges",
                             "arguments": []},
                            {"time": 3.0, "view": 0, "method": "Login", "arguments": [url]}]
                requests, _, _, log, console = self.play(
                    folder, [], seconds=6, mode="register-code-2", calls=calls)
                operations = [r["op"] for r in requests]
                self.assertEqual(operations.count("Login"), 2, operations)
                first, again = [i for i, op in enumerate(operations) if op == "Login"]
                before = [r["channelIDs"] for r in requests[first:again] if r["op"] == "Register"]
                self.assertEqual(before, ["5;"], "the view's first registration")
                self.assertIn(303, error_codes(console), log)
                after = [(r["channelIDs"] or "").split(";") for r in requests[again:]
                         if r["op"] == "Register"]
                self.assertTrue(after, "the second login registered nothing: %r" % operations)
                for channels in after:
                    self.assertNotIn("5", channels, after)
                if shown == 9:
                    self.assertIn("9", after[0], after)

    def test_logging_in_again_sends_a_commits_changes_once(self):
        # The view logs in and registers channel 5; its page then logs in three times more
        # (each finds the station's session logged in) and moves the view to channel 9. The
        # commit's changes reach the director once, however often the page logged in.
        with tempfile.TemporaryDirectory() as folder:
            def calls(url):
                return [*({"time": 1.0, "view": 0, "method": "Login", "arguments": [url]}
                          for _ in range(3)),
                        {"time": 2.0, "view": 0, "method": "SetViewportChannelID",
                         "arguments": [0, 9]},
                        {"time": 2.0, "view": 0,
                         "method": "CommitAllViewportStationAndChannelChanges",
                         "arguments": []}]
            requests, _, _, log, _ = self.play(folder, [], seconds=4, calls=calls)
            operations = [r["op"] for r in requests]
            self.assertEqual(operations.count("Login"), 1, operations)
            sent = [(r["op"], r["channelIDs"]) for r in requests
                    if r["op"] in ("Register", "Unregister") and r["channelIDs"]]
            self.assertEqual(sent, [("Register", "5;"), ("Unregister", "5;"), ("Register", "9;")],
                             log[-3000:])

    def test_large_pushed_texts_leave_the_host_memory_bounded(self):
        # 250 frames of about 1 MiB of a control character, variables under new names and
        # imports in turn. Kept without bound each is 4 MiB as wide text and 24 MiB in a
        # record (where the character is written \u0003): in a channel variable and in the
        # record that announces it to the page, or in the error record of an import whose
        # address is no address (201), which nothing reads.
        with tempfile.TemporaryDirectory() as folder:
            generated = {"texts": ["setvar|0|0|%d|big{i}${fill}" % CHANNEL, "import|0|0|{fill}|1|0"],
                     "fill": FRAME_TEXT, "letter": LETTER, "count": 250, "gap": 0.02}
            run, _, _, _, console = self.play_measured(
                folder, [], 25, (), MEMORY_CEILING, generated=generated)
        self.assertFalse(run.killed_at_ceiling, "the host passed %d MiB" % (MEMORY_CEILING >> 20))
        self.assertLess(run.peak_bytes, MEMORY_CEILING)
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        # Both kinds ran: the player logs each record it makes (the log keeps its newest
        # lines, the imports' records among them), and the page hears of variables.
        self.assertIn('PostCBMessage History -> {"ErrorCode":"201"', console, run.stderr[-3000:])
        # The page hears of the first variables (the channel holds two such values), each
        # with the first RECORD_TEXT characters of its value.
        changes = variable_changes(run.stdout)
        self.assertTrue(changes, run.stderr[-3000:])
        for changed, value in changes:
            self.assertEqual(value, LETTER * RECORD_TEXT, changed)


def read_console_log(cache):
    """The console log with its older file first: a run that writes past the file's bound
    moves its start aside."""
    console = ""
    for name in ("quelm_console.1.log", "quelm_console.log"):
        path = os.path.join(cache, name)
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                console += f.read()
    return console


def variable_changes(stdout):
    """The (name, value) of every variable-change record the page got, in order."""
    changes = []
    for line in stdout.splitlines():
        call = json.loads(line)
        if call.get("function") == "MacVarChange":
            changes.append(tuple(call["arguments"][-2:]))
    return changes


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
            # The trickle fails at the rate floor, which fails the run; the local package was
            # imported long before that.
            self.assertEqual(result.returncode, 1, result.stderr[-5000:])
            log = result.stderr
            local_import = log.find("[Import      ] : File Info [%s]" % DEMO)
            trickle_failed = log.find("did not load: error 220")
            self.assertNotEqual(local_import, -1, log[-5000:])
            self.assertNotEqual(trickle_failed, -1, log[-5000:])
            self.assertLess(local_import, log.find("Importing Error"), log[-5000:])
            self.assertFalse(single_colour(os.path.join(frames, "view1_frame_00020.png")), log[-5000:])
            self.assertTrue(single_colour(os.path.join(frames, "view0_frame_00020.png")))


if __name__ == "__main__":
    from strict_skips import main
    main()
