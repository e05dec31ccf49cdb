"""Views that share one engine, played by the headless host on the real clock: an innocent
view (the demo package) beside a view whose scene fires a script of two seconds in every
frame, or beside two of them, keeps its frame rate and never shows a black frame; the runs
end in bounded time. The neighbour that does ordinary work in every frame is the measure:
the runs are made side by side in the same test, with as many views, so a busy machine
slows them alike.

Packages are written with the package writer (tools/krtpack); frames are read with
tools/check_frames.py (zlib).

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import glob
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402
from frame_time_test import HEAVY_SCRIPT  # noqa: E402
from hostile_script_test import square_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
FPS = 30
SECONDS = 10
# A run of SECONDS takes its start-up besides; one that a neighbour holds runs on.
RUN_BOUND = 30
SCRIPT_TAG = 102
ORDINARY_SCRIPT = 'quelm_setSceneVariable("step", "1")'
# The innocent view beside hostile ones, however many, writes at least this share of the
# frames it writes beside as many ordinary ones.
KEPT_RATE = 0.8


def tagged_square(script):
    """A square whose director passes a script tag every hundredth of a second for longer
    than the run: one tag (one script) in every frame."""
    tags = [{"name": "T%d" % i, "time": 0.01 * (i + 1), "type": SCRIPT_TAG, "data": script}
            for i in range(100 * (SECONDS + 5))]
    return square_package(director={"tags": tags})


def is_black(path):
    """Whether the frame's top rows are black: the demo's background is navy, the square's
    blue fills its view."""
    _, _, rows = check_frames.read_png(path, first_rows=4)
    return not any(any(row[i:i + 3]) for row in rows for i in range(0, len(row), 4))


def play(neighbours):
    """Plays the demo (view 0, 320 x 180) beside a view for each package given (160 x 90) on
    the real clock; (frames of view 0 written, of them black, the run's wall time, its
    standard error)."""
    with tempfile.TemporaryDirectory() as folder:
        arguments = [HOST, "--real-time", "--fps", str(FPS), "--seconds", str(SECONDS),
                     "--out", os.path.join(folder, "frames"),
                     "--attr", "file=" + DEMO, "--attr", "width=320", "--attr", "height=180"]
        for n, data in enumerate(neighbours):
            package = os.path.join(folder, "neighbour%d.krt" % n)
            with open(package, "wb") as f:
                f.write(data)
            arguments += ["--view", "--attr", "file=" + package, "--attr", "width=160",
                          "--attr", "height=90"]
        cache = os.path.join(folder, "cache")
        os.mkdir(cache, 0o700)
        began = time.monotonic()
        try:
            result = subprocess.run(arguments, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, errors="replace",
                                    timeout=RUN_BOUND * 4,
                                    env=dict(os.environ, QUELM_CACHE_DIR=cache))
        except subprocess.TimeoutExpired:
            raise AssertionError("a run of %d s went on past %d s" % (SECONDS, RUN_BOUND * 4))
        took = time.monotonic() - began
        frames = sorted(glob.glob(os.path.join(folder, "frames", "view0_frame_*.png")))
        black = [os.path.basename(path) for path in frames if is_black(path)]
        return len(frames), black, took, result


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO),
                     "QUELM_HOST or QUELM_DEMO_PACKAGE names no file")
class FairShare(unittest.TestCase):
    def assertRan(self, run):
        _, _, took, result = run
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertLess(took, RUN_BOUND, "a run of %d s took %.1f s" % (SECONDS, took))

    def test_an_innocent_view_keeps_its_rate_beside_hostile_scripts(self):
        ordinary = tagged_square(ORDINARY_SCRIPT)
        hostile = tagged_square(HEAVY_SCRIPT)
        # Each view costs the one main thread its drawing: the measure has as many views.
        for count in (1, 2):
            beside_ordinary = play([ordinary] * count)
            beside_hostile = play([hostile] * count)
            for run in (beside_ordinary, beside_hostile):
                self.assertRan(run)
                self.assertEqual(run[1], [], "black frames of the demo beside %d view(s)" % count)
            written = beside_ordinary[0]
            self.assertGreater(written, 0, beside_ordinary[3].stderr[-3000:])
            self.assertGreaterEqual(
                beside_hostile[0], KEPT_RATE * written,
                "beside %d hostile view(s) the demo wrote %d frames, beside as many ordinary "
                "ones %d" % (count, beside_hostile[0], written))


if __name__ == "__main__":
    from strict_skips import main
    main()
