"""The file a page's import was allowed to read is the file it reads, played by the headless
host: a folder inside an allowed folder exchanged again and again with a link to an outside
folder while the page imports a file inside, and a download in the cache folder replaced by
a link after it was written.

The outside package is a package of its own that asks for a newer player: reading it is the
one thing that logs "is required" (109), so the log tells whether it was ever read.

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
from quelm_host_usage_test import LoopbackServer, write  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 240
OUTSIDE_READ = "is required"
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
    """A page script of Import calls [(time, id, source)]."""
    script = os.path.join(folder, "calls.jsonl")
    with open(script, "w") as f:
        for time, number, source in calls:
            f.write(json.dumps({"time": time, "view": 0, "method": "Import",
                                "arguments": [number, source]}) + "\n")
    return script


def page_host(cache, allowed, script, seconds):
    return subprocess.Popen(
        [HOST, "--attr", "id=v", "--attr", "width=32", "--attr", "height=18",
         "--allow-folder", allowed, "--real-time", "--seconds", str(seconds), "--fps", "5",
         "--calls", script],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
        env=dict(os.environ, QUELM_CACHE_DIR=cache))


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class CheckedSourceReads(unittest.TestCase):
    def test_an_import_never_reads_a_folder_swapped_in_after_its_file_was_judged(self):
        # allowed/sub is the real folder and a link to the outside folder in turn, exchanged
        # in one step, so that the name always leads somewhere. Each of the page's imports
        # of allowed/sub/show.krt opens the inside package or the outside one; only the
        # inside one may ever be read.
        exchange = exchanger()
        self.assertIsNotNone(exchange, "renameat2 is part of the C library")
        imports = 200
        with tempfile.TemporaryDirectory() as folder:
            allowed, outside, cache = (os.path.join(folder, name)
                                       for name in ("allowed", "outside", "cache"))
            for path in (allowed, outside, cache):
                os.makedirs(path, 0o700)
            sub, link = os.path.join(allowed, "sub"), os.path.join(allowed, "link")
            os.makedirs(sub)
            write(sub, "show.krt", build_package(coloured_scene((1, 0, 0))))
            write(outside, "show.krt", outside_package())
            os.symlink(outside, link)
            source = os.path.join(sub, "show.krt")
            script = calls_file(folder, [(0.1 + i * 0.01, i + 1, source) for i in range(imports)])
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
            answered = [line for line in err.splitlines() if " Import -> " in line]
            self.assertEqual(len(answered), imports, err[-3000:])
            self.assertEqual(err.count(OUTSIDE_READ), 0, "imports read the outside package")
            # The exchange was seen: some imports found the inside package, and the page
            # imported it whole at least once.
            self.assertIn("File Info [", err)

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
                script = calls_file(folder, [(0.1, 1, server.address + "/files/show.krt")])
                status, err = finish(page_host(cache, outside, script, 2))
            self.assertEqual(status, 0, err[-3000:])
            downloads = glob.glob(os.path.join(cache, "*.del"))
            self.assertEqual(len(downloads), 1, os.listdir(cache))
            download = downloads[0]
            os.unlink(download)
            os.symlink(target, download)

            script = calls_file(folder, [(0.1, 2, download)])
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
