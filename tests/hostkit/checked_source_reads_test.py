"""The file a page call was allowed to read is the file it reads, played by the headless
host: a folder inside an allowed folder exchanged again and again with a link to an outside
folder while the page imports, loads a picture or a playlist from a file inside, and a
download in the cache folder replaced by a link after it was written.

Each outside file logs something of its own when read: the outside package asks for a newer
player (109 "is required"), the outside picture is empty (102) and the outside playlist is
none (900), so the log tells whether one was ever read.

Packages are written with the package writer (tools/krtpack); addresses are served on
127.0.0.1 by tests/support/loopback_http_server.py (http.server). Every test uses a cache
folder of its own.

Environment: QUELM_HOST (the program).
"""

import ctypes
import glob
import json
import os
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from cache_folder_sharing_test import coloured_scene, finish, hold_folder_in_use  # noqa: E402
from outside_data_limits_test import png  # noqa: E402
from quelm_host_usage_test import LoopbackServer, write  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 240
OUTSIDE_READ = "is required"
# A playlist of one scene that is not there: it loads, and plays without it.
PLAYLIST = (b'<?xml version="1.0"?>\n<Playlist Duration="5"><Declaration><Scenes>'
            b'<Scene id="a" url="missing.krt"/></Scenes></Declaration><Tracks><Track id="1">'
            b'<TrackInfo start="0" end="5" sceneid="a"/></Track></Tracks></Playlist>\n')
AT_FDCWD = -100
RENAME_EXCHANGE = 2


def outside_package():
    """A valid package unlike the inside one: it asks for a player newer than any."""
    scene = coloured_scene((0, 1, 0))
    scene["header"] = {"required_version": 0x7FFFFFFF}
    return build_package(scene)


def exchanger():
    """A function exchanging two names at once (renameat2), or None where there is none."""
    libc = ctypes.CDLL(None, use_errno=True)
    renameat2 = getattr(libc, "renameat2", None)
    if renameat2 is None:
        return None
    renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p,
                          ctypes.c_uint]

    def exchange(a, b):
        if renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) != 0:
            raise OSError(ctypes.get_errno(), "renameat2")
    return exchange


def calls_file(folder, calls):
    """A page script of calls [(time, method, arguments)] to view 0."""
    script = os.path.join(folder, "calls.jsonl")
    with open(script, "w") as f:
        for time, method, arguments in calls:
            f.write(json.dumps({"time": time, "view": 0, "method": method,
                                "arguments": arguments}) + "\n")
    return script


def page_host(cache, allowed, script, seconds, **options):
    """The host playing the page calls of script; options go to Popen."""
    return subprocess.Popen(
        [HOST, "--attr", "id=v", "--attr", "width=32", "--attr", "height=18",
         "--allow-folder", allowed, "--real-time", "--seconds", str(seconds), "--fps", "5",
         "--calls", script],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
        env=dict(os.environ, QUELM_CACHE_DIR=cache), **options)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class CheckedSourceReads(unittest.TestCase):
    def test_a_page_call_never_reads_a_folder_swapped_in_after_its_file_was_judged(self):
        # allowed/sub is the real folder and a link to the outside folder in turn, exchanged
        # in one step, so that the name always leads somewhere. Each page call naming
        # allowed/sub/<file> opens the inside file or the outside one; the outside one may be
        # refused, never read. What reading it would log is each case's sign.
        exchange = exchanger()
        self.assertIsNotNone(exchange, "renameat2 is part of the C library")
        calls = 200
        cases = [
            ("Import", "show.krt", build_package(coloured_scene((1, 0, 0))), outside_package(),
             lambda i, source: [i + 1, source], OUTSIDE_READ),
            ("LoadExternalImage", "picture.png", png(4, 4, (200, 40, 40, 255)),
             b"", lambda i, source: [7, "picture%d" % i, source], "Loading Error ["),
            ("LoadPlaylist", "list.xml", PLAYLIST, b"an outside file, no playlist",
             lambda i, source: [7, source, 0, 0], "Invalid playlist format"),
        ]
        for method, name, inside_bytes, outside_bytes, arguments, outside_sign in cases:
            with self.subTest(method), tempfile.TemporaryDirectory() as folder:
                allowed, outside, cache = (os.path.join(folder, part)
                                           for part in ("allowed", "outside", "cache"))
                for path in (allowed, outside, cache):
                    os.makedirs(path, 0o700)
                sub, link = os.path.join(allowed, "sub"), os.path.join(allowed, "link")
                os.makedirs(sub)
                write(sub, name, inside_bytes)
                write(outside, name, outside_bytes)
                os.symlink(outside, link)
                source = os.path.join(sub, name)
                script = calls_file(folder, [(0.1 + i * 0.01, method, arguments(i, source))
                                             for i in range(calls)])
                stop = threading.Event()

                def swap():
                    # Bounded: the loop ends with the host, or after this many exchanges.
                    for _ in range(10 ** 7):
                        if stop.is_set():
                            break
                        exchange(sub, link)
                swapper = threading.Thread(target=swap, daemon=True)
                process = page_host(cache, allowed, script, 5)
                swapper.start()
                try:
                    status, err = finish(process)
                finally:
                    stop.set()
                    swapper.join(30)
                self.assertEqual(status, 0, err[-3000:])
                answered = [line for line in err.splitlines() if " %s -> " % method in line]
                self.assertEqual(len(answered), calls, err[-3000:])
                self.assertEqual(err.count(outside_sign), 0, "calls read the outside file")
                # The exchange was seen both ways: some calls were refused, some read the
                # inside file.
                refused = err.count("Invalid URL format [%s]" % source)
                self.assertGreater(refused, 0)
                self.assertLess(refused, calls)

    def test_a_download_replaced_by_a_link_after_it_was_written_is_refused(self):
        # A first host downloads an address into the cache folder. Its file is then replaced
        # by a link to an outside package in a folder the host allows, and a second host's
        # page imports the download by its path: the link is never followed.
        with tempfile.TemporaryDirectory() as folder:
            served, outside, cache = (os.path.join(folder, name)
                                      for name in ("served", "outside", "cache"))
            for path in (served, outside, cache):
                os.makedirs(path, 0o700)
            write(served, "show.krt", build_package(coloured_scene((1, 0, 0))))
            target = write(outside, "show.krt", outside_package())
            with LoopbackServer(served) as server:
                script = calls_file(folder, [(0.1, "Import", [1, server.address + "/files/show.krt"])])
                status, err = finish(page_host(cache, outside, script, 2))
            self.assertEqual(status, 0, err[-3000:])
            downloads = glob.glob(os.path.join(cache, "*.del"))
            self.assertEqual(len(downloads), 1, os.listdir(cache))
            download = downloads[0]
            os.unlink(download)
            os.symlink(target, download)

            script = calls_file(folder, [(0.1, "Import", [2, download])])
            # The folder held in use: the start-up clean-up leaves the planted link.
            users = hold_folder_in_use(cache)
            try:
                status, err = finish(page_host(cache, outside, script, 2))
            finally:
                users.close()
            self.assertEqual(status, 0, err[-3000:])
            self.assertEqual(err.count(OUTSIDE_READ), 0, "the import read the outside package")
            self.assertIn("Skipped %s in the cache folder: a link" % os.path.basename(download),
                          err)
            self.assertIn("Invalid URL format [%s]" % download, err)


if __name__ == "__main__":
    from strict_skips import main
    main()
