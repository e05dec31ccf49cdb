"""Packages with unusual or lying content, written by tools/krtpack, played to the end by the
headless host: each plays, its view is torn down and the host ends with status 0, whatever
the package holds. A player that stops on an assertion (status 134, SIGABRT) fails here.

Environment: QUELM_HOST (the program).
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from kpack.samples import ROOT, minimal_scene  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 120
IMAGE, CLIP, LAYER = 110, 160, 170


def with_video_layer(layer, *extra_records):
    """The minimal scene with one video layer (id LAYER) and an image (id IMAGE)."""
    scene = minimal_scene()
    records = scene["records"]
    records[0]["items"].insert(-1, ["DVE_CONTAINER", LAYER])
    records[1:1] = [
        {"kind": "IMAGE", "id": IMAGE, "width": 4, "height": 4, "format": 3,
         "pixels": {"checker": [[255, 0, 0], [0, 0, 255]], "cell": 2}},
        dict(kind="DVE_CONTAINER", id=LAYER, **layer),
        *extra_records,
    ]
    return scene


def play(package_bytes, *arguments):
    """Plays the package for 10 frames; the finished process."""
    with tempfile.TemporaryDirectory() as folder:
        package = os.path.join(folder, "show.krt")
        with open(package, "wb") as f:
            f.write(package_bytes)
        cache = os.path.join(folder, "cache")
        os.mkdir(cache, 0o700)
        environment = dict(os.environ, QUELM_CACHE_DIR=cache)
        return subprocess.run([HOST, "--attr", "file=" + package, "--attr", "width=64",
                               "--attr", "height=36", "--frames", "10", *arguments],
                              capture_output=True, text=True, timeout=TIMEOUT, env=environment)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class VideoLayers(unittest.TestCase):
    def test_a_video_layer_without_clips_plays_and_is_released(self):
        table = [
            ("a still picture", {"image": IMAGE}, []),
            ("a still picture that is not in the package", {"image": 999}, []),
            ("an empty clip list", {"clips": []}, []),
            ("a clip that is not in the package", {"clips": [998]}, []),
            ("a clip the layer drives", {"clips": [CLIP]},
             [{"kind": "VDOCLIP", "id": CLIP, "name": "intro.mov"}]),
        ]
        for name, layer, extra in table:
            with self.subTest(name):
                result = play(build_package(with_video_layer(layer, *extra)))
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertNotIn("Assertion failed", result.stderr)


if __name__ == "__main__":
    from strict_skips import main
    main()
