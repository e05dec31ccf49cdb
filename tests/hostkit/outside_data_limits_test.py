"""Stores that packages and page calls grow, played by the headless host: each keeps to its
bound however many distinct names the package or the page brings.

Packages are written with the package writer (tools/krtpack); page calls come from --calls
files. What is measured comes from the file system and the host's standard error.

Environment: QUELM_HOST (the program).
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from kpack.samples import minimal_scene  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 240
# The settings' defaults (KRTConfig).
MAX_ARCHIVE_FILES = 1024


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
    unittest.main()
