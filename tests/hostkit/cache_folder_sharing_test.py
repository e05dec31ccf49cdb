"""The cache folder as other processes and planted entries leave it, played by the headless
host: two hosts (and two page bridges) on one folder, and links, FIFOs and folders under the
names of the player's own files.

Packages are written with the package writer (tools/krtpack); addresses are served on
127.0.0.1 by tests/support/loopback_http_server.py (http.server); frames are read with
tools/check_frames.py (zlib). Every test uses a cache folder of its own.

Environment: QUELM_HOST (the program), QUELM_BRIDGE (the page bridge).
"""

import fcntl
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from quelm_host_usage_test import (LoopbackServer, colours, padded, square_scene,  # noqa: E402
                                   write)
from bridge_client import Bridge, embed, wait_for  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
BRIDGE = os.environ.get("QUELM_BRIDGE", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
TIMEOUT = 240
YELLOW = b"\xff\xff\x00"
# A view that starts, answers one page call and ends takes a few seconds: one that has not
# ended after this waits on something it must not.
PLANTED_TIMEOUT = 90
STILL = {"values": [[0, 0, 0], [0, 0, 0]], "step": 1.0}


def coloured_scene(square_rgb):
    """A still square of colour square_rgb (0..1 each) on a blue background."""
    scene = square_scene(dict({"target": [106, 1]}, **STILL))
    for record in scene["records"]:
        if record.get("id") == 105:
            record["diffuse"] = list(square_rgb)
    return scene


def host(cache, *arguments):
    """The host as a process on cache folder cache."""
    return subprocess.Popen([HOST, *arguments], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, QUELM_CACHE_DIR=cache))


def finish(process, timeout=TIMEOUT):
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        raise AssertionError("the host did not end:\n" + err[-3000:])
    return process.returncode, err


def views(*files, size=("48", "27")):
    arguments = []
    for file in files:
        arguments += ["--view", "--attr", "file=" + file, "--attr", "width=" + size[0],
                      "--attr", "height=" + size[1]]
    return arguments


def started(log):
    """Whether the log names the player's version: the player has set it up."""
    try:
        with open(log, "rb") as f:
            return b"Quelm Version" in f.read()
    except FileNotFoundError:
        return False


def hold_folder_in_use(cache):
    """The folder's use registered as another host registers it (a read lock on the first
    byte of its users lock): no start-up clean-up removes what the test planted. The open
    file (close it to let go)."""
    users = open(os.path.join(cache, "quelm.users"), "a+")
    fcntl.lockf(users, fcntl.LOCK_SH, 1, 0)
    return users


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class TwoHostsOnOneFolder(unittest.TestCase):
    def test_two_hosts_import_their_packages_and_one_address_at_once_and_both_play(self):
        # Host A imports its own package and, in four views, one slow address (each import
        # worker of the process fetches it); host B starts once A holds half of that body,
        # imports the demo package and the same address in four views, and writes its
        # records into the same cache folder. Every view of both shows its scene.
        with tempfile.TemporaryDirectory() as folder:
            cache = os.path.join(folder, "cache")
            os.makedirs(cache, 0o700)
            # Several of the loader's 100 KiB pieces, so that a body is written in steps.
            shared = build_package(padded(coloured_scene((1, 1, 0)), 26000))
            self.assertGreater(len(shared), 400000)
            write(folder, "shared.krt", shared)
            own = {"a": write(folder, "a.krt", build_package(coloured_scene((1, 0, 0)))),
                   "b": DEMO}
            with LoopbackServer(folder) as server:
                slow = [server.address + "/slow/shared.krt?piece=4096&delay=0.05"] * 4
                out = {name: os.path.join(folder, "frames_" + name) for name in own}
                first = host(cache, "--allow-folder", folder, *views(own["a"], *slow),
                             "--frames", "3", "--out", out["a"])
                # B starts once A holds more than half the body, wherever A writes it.
                deadline = time.monotonic() + TIMEOUT
                while time.monotonic() < deadline and first.poll() is None:
                    sizes = [os.path.getsize(p) for p in glob.glob(os.path.join(cache, "*.del*"))]
                    if sizes and max(sizes) > len(shared) * 0.5:
                        break
                    time.sleep(0.02)
                second = host(cache, "--allow-folder", folder, *views(own["b"], *slow),
                              "--frames", "3", "--out", out["b"])
                results = {"a": finish(first), "b": finish(second)}
            for name, (status, err) in results.items():
                self.assertNotIn("Assertion", err, name)
                self.assertEqual(status, 0, "host %s:\n%s" % (name, err[-3000:]))
                for view in range(1, 5):
                    frame = os.path.join(out[name], "view%d_frame_00003.png" % view)
                    self.assertIn(YELLOW, colours(frame),
                                  "host %s view %d shows the downloaded scene" % (name, view))
            self.assertIn(b"\xff\x00\x00", colours(os.path.join(out["a"], "view0_frame_00003.png")))
            self.assertEqual(glob.glob(os.path.join(cache, "*.part")), [], "nothing half written")

    def test_a_host_that_finds_the_record_cache_in_use_keeps_a_private_one(self):
        # The lock another process holds on the record cache: this host plays from a cache
        # of its own, says so, and leaves the shared file as it was.
        with tempfile.TemporaryDirectory() as folder:
            cache = os.path.join(folder, "cache")
            os.makedirs(cache, 0o700)
            package = write(folder, "a.krt", build_package(coloured_scene((1, 0, 0))))
            record_cache = os.path.join(cache, "quelm_cache.qmc")
            with open(record_cache, "wb") as f:
                f.write(b"held by another process")
            with open(record_cache, "rb") as held:
                fcntl.flock(held, fcntl.LOCK_EX)
                out = os.path.join(folder, "frames")
                status, err = finish(host(cache, "--allow-folder", folder, *views(package),
                                          "--frames", "2", "--out", out))
            self.assertEqual(status, 0, err[-3000:])
            self.assertIn(b"\xff\x00\x00", colours(os.path.join(out, "frame_00002.png")))
            self.assertIn("private cache file", err)
            with open(record_cache, "rb") as f:
                self.assertEqual(f.read(), b"held by another process")
            self.assertEqual(sorted(os.listdir(cache)).count("quelm_cache.qmc"), 1)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class PlantedEntries(unittest.TestCase):
    def run_with_planted(self, plant, calls=()):
        """Plays a package in a cache folder where plant(cache, outside) put its entries
        (the folder held in use, so the start-up clean-up keeps them), with page calls at
        0.1 s; (status, standard error, outside folder's files by name)."""
        with tempfile.TemporaryDirectory() as folder:
            cache = os.path.join(folder, "cache")
            outside = os.path.join(folder, "outside")
            os.makedirs(cache, 0o700)
            os.makedirs(outside)
            package = write(folder, "a.krt", build_package(coloured_scene((1, 0, 0))))
            plant(cache, outside)
            script = os.path.join(folder, "calls.jsonl")
            with open(script, "w") as f:
                for method in calls:
                    f.write(json.dumps({"time": 0.1, "view": 0, "method": method,
                                        "arguments": []}) + "\n")
            users = hold_folder_in_use(cache)
            try:
                status, err = finish(host(cache, "--allow-folder", folder, *views(package),
                                          "--frames", "6", "--calls", script), PLANTED_TIMEOUT)
            finally:
                users.close()
            files = {}
            for name in os.listdir(outside):
                path = os.path.join(outside, name)
                if os.path.isfile(path):
                    with open(path, "rb") as f:
                        files[name] = f.read()
            return status, err, files

    def test_links_fifos_and_folders_under_the_players_names_are_never_written_through(self):
        outside_bytes = b"an outside file of the user's.\n"

        def link(name):
            return lambda cache, outside: (
                write(outside, "victim", outside_bytes),
                os.symlink(os.path.join(outside, "victim"), os.path.join(cache, name)))

        def fifo(name):
            return lambda cache, outside: os.mkfifo(os.path.join(cache, name))

        # The record cache is never used through anything but itself: the player keeps its
        # records in a private cache file, as when another process holds the file.
        private = "keeps its records in a private cache file"
        cases = [("devicecap.xml as a link", link("devicecap.xml"), None),
                 ("devicecap.xml as a FIFO", fifo("devicecap.xml"), None),
                 ("the record cache as a link", link("quelm_cache.qmc"), private),
                 ("the record cache as a FIFO", fifo("quelm_cache.qmc"), private)]
        for label, plant, refusal in cases:
            with self.subTest(label):
                status, err, files = self.run_with_planted(plant, ["GetDeviceCap"])
                self.assertEqual(status, 0, err[-3000:])
                if refusal:
                    self.assertIn(refusal, err)
                for name, data in files.items():
                    self.assertEqual(data, outside_bytes, name)
                answer = [line for line in err.splitlines() if "GetDeviceCap ->" in line]
                self.assertEqual(len(answer), 1, err[-3000:])
                self.assertNotIn("outside", answer[0])
                if not refusal:
                    self.assertIn("devicecap.xml in the cache folder: a ", err)

    def test_a_log_file_swapped_for_a_link_or_fifo_while_the_player_writes_it_is_skipped(self):
        # The console log is started afresh by the player: the entry is swapped in once the
        # file is there. A link to a full outside file with a folder under the older log's
        # name would have the move aside empty the outside file.
        outside_bytes = b"an outside file of the user's.\n"
        full = b"x" * (9 * 1024 * 1024)
        cases = [("a link", outside_bytes, False, False),
                 ("a link to a full file, the older log a folder", full, True, False),
                 ("a FIFO", None, False, True)]
        for label, victim, older_folder, as_fifo in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                cache = os.path.join(folder, "cache")
                os.makedirs(cache, 0o700)
                log = os.path.join(cache, "quelm_console.log")
                if older_folder:
                    os.mkdir(os.path.join(cache, "quelm_console.1.log"))
                planted = os.path.join(folder, "planted")
                if as_fifo:
                    os.mkfifo(planted)
                else:
                    write(folder, "victim", victim)
                    os.symlink(os.path.join(folder, "victim"), planted)
                script = os.path.join(folder, "calls.jsonl")
                missing = os.path.join(folder, "missing.krt")
                with open(script, "w") as f:
                    for i in range(20):
                        f.write(json.dumps({"time": 0.5 + i * 0.1, "view": 0, "method": "Import",
                                            "arguments": [i + 1, missing]}) + "\n")
                process = subprocess.Popen(
                    [HOST, "--attr", "id=v", "--attr", "width=32", "--attr", "height=18",
                     "--allow-folder", folder, "--real-time", "--seconds", "3", "--fps", "5",
                     "--calls", script],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                    env=dict(os.environ, QUELM_CACHE_DIR=cache))
                # The player starts its console log afresh, then names its version in it.
                for _ in range(4000):
                    if process.poll() is not None or started(log):
                        break
                    time.sleep(0.005)
                os.rename(planted, log)
                status, err = finish(process, PLANTED_TIMEOUT)
                self.assertEqual(status, 0, err[-3000:])
                if not as_fifo:
                    with open(os.path.join(folder, "victim"), "rb") as f:
                        self.assertEqual(f.read(), victim)
                self.assertIn("Skipped %s in the cache folder" % log, err)

    def test_device_capabilities_are_read_as_the_regular_file_the_device_wrote(self):
        # Entries the device's own write cannot replace before the page asks: a link to a
        # file the player may only read, and a link to an endless device. The answer never
        # carries their words, and never waits on them.
        for target in ["/proc/version", "/dev/zero"]:
            with self.subTest(target):
                def plant(cache, outside):
                    # A folder in the name's way keeps the device from writing the file...
                    os.mkdir(os.path.join(cache, "devicecap.xml"))
                    # ...and the page's read is then pointed at target through a link
                    # planted in its place by a helper thread, once the view has started.
                    def swap():
                        time.sleep(0.05)
                        os.rmdir(os.path.join(cache, "devicecap.xml"))
                        os.symlink(target, os.path.join(cache, "devicecap.xml"))
                    threading.Thread(target=swap, daemon=True).start()
                status, err, _ = self.run_with_planted(plant, ["GetDeviceCap"])
                answer = [line for line in err.splitlines() if "GetDeviceCap ->" in line]
                self.assertEqual(len(answer), 1, err[-3000:])
                self.assertNotIn("Linux", answer[0])
                self.assertLess(len(answer[0]), 4096)


def page_call(page, number, method, *arguments):
    """A page call through the bridge and its answer's value ([type, value])."""
    page.send(json.dumps({"op": "call", "view": 1, "id": number, "method": method,
                          "arguments": list(arguments)}))
    while True:
        reply = page.receive_json()
        if reply.get("id") == number:
            if reply.get("op") != "result":
                raise AssertionError("%s answered %r" % (method, reply))
            return reply["value"]


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class TwoBridgesOnOneFolder(unittest.TestCase):
    def test_a_page_loads_its_import_after_another_bridges_page_imported_into_the_folder(self):
        # Two bridges on one cache folder: page A imports its package, page B (of the other
        # bridge) imports another, then page A loads its scene. Each process places records in
        # the record cache by its own table of free space: had both written into one file,
        # B's records would lie over A's, and A's load would read them as its own.
        with tempfile.TemporaryDirectory() as folder:
            cache = os.path.join(folder, "cache")
            os.makedirs(cache, 0o700)
            write(folder, "a.krt", build_package(coloured_scene((1, 0, 0))))
            shutil.copy(DEMO, os.path.join(folder, "b.krt"))
            env = dict(os.environ, QUELM_CACHE_DIR=cache)
            with LoopbackServer(folder) as server:
                bridges = [Bridge(BRIDGE, env=env)]
                self.addCleanup(bridges[0].stop)
                pages = [bridges[0].websocket()]
                embed(pages[0])
                bridges.append(Bridge(BRIDGE, env=env))
                self.addCleanup(bridges[1].stop)
                pages.append(bridges[1].websocket())
                embed(pages[1])
                scenes = []
                for number, (bridge, page, name) in enumerate(zip(bridges, pages, "ab"), 1):
                    _, scene = page_call(page, number, "Import", ["number", 1],
                                         ["string", server.address + "/files/%s.krt" % name])
                    scenes.append(int(scene))
                    # The one import of the bridge ends with a line of its own, either way.
                    wait_for("page %s's import" % name,
                             lambda: bridge.log_has(r"\[Import +\] : ") or
                             bridge.process.poll() is not None)
                _, instance = page_call(pages[0], 3, "Load", ["number", 1], ["number", scenes[0]])
                ended = r"(Loaded|Failed) SID %d IID" % scenes[0]
                wait_for("page a's load", lambda: bridges[0].log_has(ended) or
                         bridges[0].process.poll() is not None)
                self.assertIsNone(bridges[0].process.poll(),
                                  "bridge a ended:\n" + "".join(bridges[0].log[-40:]))
                self.assertTrue(bridges[0].log_has(r"Loaded SID %d IID %d" % (scenes[0], instance)),
                                "".join(bridges[0].log[-40:]))
                # The second bridge found the record cache in use and kept its own.
                self.assertTrue(bridges[1].log_has("private cache file"))


if __name__ == "__main__":
    from strict_skips import main
    main()
