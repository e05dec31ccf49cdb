"""Stores that packages and page calls grow, played by the headless host: each keeps to its
bound however many distinct names the package or the page brings.

Packages are written with the package writer (tools/krtpack); page calls come from --calls
files. What is measured comes from the file system and the host's standard error.

Environment: QUELM_HOST (the program).
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from kpack.samples import minimal_scene  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 240
# The settings' defaults (KRTConfig).
MAX_ARCHIVE_FILES = 1024
MAX_EXTERNAL_IMAGES = 64
# A station's user profile (KRT_ServerStation).
MAX_PROFILE_KEYS, MAX_PROFILE_CHARACTERS = 256, 65536


def play(folder, package, *arguments):
    """Plays the package in a view 64x36 with the cache folder folder/cache; the finished
    process."""
    cache = os.path.join(folder, "cache")
    os.makedirs(cache, 0o700, exist_ok=True)
    return subprocess.run([HOST, "--attr", "file=" + package, "--attr", "width=64",
                           "--attr", "height=36", *arguments],
                          capture_output=True, text=True, timeout=TIMEOUT,
                          env=dict(os.environ, QUELM_CACHE_DIR=cache))


def write_package(folder, name, description):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(build_package(description))
    return path


def png(width, height, rgba):
    """An RGBA PNG of one colour (zlib and struct)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgba) * width
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def write_calls(folder, calls):
    """A --calls file of page calls to view 0 at 0.1 s, in this order."""
    path = os.path.join(folder, "calls.jsonl")
    with open(path, "w") as f:
        for method, arguments in calls:
            f.write(json.dumps({"time": 0.1, "view": 0, "method": method,
                                "arguments": arguments}) + "\n")
    return path


def run_until(folder, calls, done):
    """Runs a view without a file on the real clock with the page calls until a line of its
    standard error holds done (the queued calls have run by then); that standard error."""
    cache = os.path.join(folder, "cache")
    os.makedirs(cache, 0o700, exist_ok=True)
    process = subprocess.Popen(
        [HOST, "--attr", "id=v", "--attr", "width=64", "--attr", "height=36",
         "--allow-folder", folder, "--real-time", "--seconds", "3000", "--fps", "2",
         "--calls", write_calls(folder, calls)],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
        env=dict(os.environ, QUELM_CACHE_DIR=cache))
    lines, seen = [], threading.Event()

    def read():
        for line in process.stderr:
            lines.append(line)
            if done in line:
                seen.set()
        seen.set()
    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    try:
        seen.wait(TIMEOUT)
    finally:
        process.kill()
        process.wait()
        reader.join(10)
        process.stderr.close()
    log = "".join(lines)
    if done not in log:
        raise AssertionError("the host never wrote %r:\n%s" % (done, log[-3000:]))
    return log


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class PageCalls(unittest.TestCase):
    def test_external_images_under_ever_new_names_keep_to_a_bound(self):
        # The last load names a file that is not there: once it is refused, every picture
        # before it is in. (The bound in bytes: KRT_EngineObjects_test.)
        count = MAX_EXTERNAL_IMAGES + 6
        with tempfile.TemporaryDirectory() as folder:
            picture = os.path.join(folder, "picture.png")
            with open(picture, "wb") as f:
                f.write(png(8, 8, (200, 40, 40, 255)))
            missing = os.path.join(folder, "missing.png")
            calls = [("LoadExternalImage", [7, "picture%d" % i, picture]) for i in range(count)]
            calls.append(("LoadExternalImage", [7, "last", missing]))
            log = run_until(folder, calls, missing)
        dropped = [line for line in log.splitlines() if "External image" in line]
        self.assertEqual(len(dropped), count - MAX_EXTERNAL_IMAGES, log[-3000:])
        for i, line in enumerate(dropped):
            self.assertIn("External image picture%d dropped" % i, line)


    def test_a_stations_user_profile_keeps_to_its_bound(self):
        keys = [("SetUserProfile", [7, "key%d" % i, "value %d" % i])
                for i in range(MAX_PROFILE_KEYS + 10)]
        asked = ["key0", "key%d" % (MAX_PROFILE_KEYS - 1), "key%d" % MAX_PROFILE_KEYS, "long"]
        calls = [("CreateViewport", [1]), ("SetViewportStationAndChannelID", [0, 7, 1]),
                 ("CommitAllViewportStationAndChannelChanges", []), *keys,
                 ("GetUserProfile", [7, asked[0]]), ("GetUserProfile", [7, asked[1]]),
                 ("GetUserProfile", [7, asked[2]]),
                 # Room made, a value longer than the whole profile may be is refused still.
                 ("ClearAllUserProfile", [7]),
                 ("SetUserProfile", [7, "long", "x" * MAX_PROFILE_CHARACTERS]),
                 ("GetUserProfile", [7, asked[3]]), ("SetUserProfile", [7, "short", "y"]),
                 ("GetUserProfile", [7, "short"])]
        with tempfile.TemporaryDirectory() as folder:
            cache = os.path.join(folder, "cache")
            os.makedirs(cache, 0o700)
            result = subprocess.run(
                [HOST, "--attr", "id=v", "--attr", "width=64", "--attr", "height=36",
                 "--seconds", "0.5", "--calls", write_calls(folder, calls)],
                capture_output=True, text=True, timeout=TIMEOUT,
                env=dict(os.environ, QUELM_CACHE_DIR=cache))
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        answers = [line.split(" -> ", 1)[1] for line in result.stderr.splitlines()
                   if line.startswith("quelm_host:") and "GetUserProfile ->" in line]
        self.assertEqual(answers, ['"value 0"', '"value %d"' % (MAX_PROFILE_KEYS - 1), '""',
                                   '""', '"y"'], result.stderr[-3000:])
        self.assertIn("User profile full", result.stderr)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class CacheFolder(unittest.TestCase):
    def test_a_package_of_many_archives_leaves_a_bounded_archive_folder(self):
        count = MAX_ARCHIVE_FILES + 100
        scene = minimal_scene()
        scene["records"][-1:-1] = [
            {"kind": "ARCHIVE", "id": 5000 + i, "name": "clip%05d.mov" % i,
             "data": {"utf8": "archive %d" % i}} for i in range(count)]
        with tempfile.TemporaryDirectory() as folder:
            package = write_package(folder, "archives.krt", scene)
            result = play(folder, package, "--frames", "2")
            self.assertEqual(result.returncode, 0, result.stderr[-3000:])
            archives = os.listdir(os.path.join(folder, "cache", "archives"))
            self.assertEqual(len(archives), MAX_ARCHIVE_FILES)
            # The last ones written stay.
            self.assertIn("clip%05d.mov" % (count - 1), archives)
            self.assertIn("older archives removed", result.stderr)


if __name__ == "__main__":
    from strict_skips import main
    main()
