"""The headless host on the real clock: every frame it writes is a picture of its own time
(never a copy of another, never one drawn frames before or after), and a machine with the
processor time to spare gets most of its frames written.

A bar slides across the view at a known speed, so that where it stands in a frame tells the
time of the frame's picture; the frame's file name tells the frame's own time. That holds too
for a show whose first whole picture takes the host several draws before the run starts (its
pictures upload a few milliseconds a frame): those draws play none of its time. Frames are
read with tools/check_frames.py (zlib). ctest runs this test alone (RUN_SERIAL): "idle"
means no other test beside it, and the test measures what the rest of the machine used while
the host ran before it counts the frames written.

Environment: QUELM_HOST (the program).
"""

import copy
import os
import re
import resource
import sys
import tempfile
import unittest

from quelm_host_usage_test import HOST, host_lines, run, square_scene, write

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
import check_frames  # noqa: E402
from kpack.package import build_package  # noqa: E402

FPS = 30
SECONDS = 2
WIDTH, HEIGHT = 320, 180
# The bar's centre moves from x = -1.6 to 1.6 in 2.4 s (past the run's end, so that it never
# starts over). The camera shows y from -1 to 1 at the bar's depth: a unit is HEIGHT / 2
# pixels, 4 pixels a frame.
START_X, SPEED = -1.6, 3.2 / 2.4
SLIDING_BAR = square_scene({"target": [106, 1], "values": [[START_X, 0, 0], [-START_X, 0, 0]],
                            "step": 2.4})
for _record in SLIDING_BAR["records"]:
    if _record["kind"] == "GEOMETRY_FGL":  # a bar as high as the view, 0.2 wide
        _record["vertices"] = [[-0.1, -3, 0], [0.1, -3, 0], [0.1, 3, 0], [-0.1, 3, 0]]
# The bar with pictures of 8 MiB (2048 x 1024 RGBA) behind the camera, which the update
# uploads a frame each: the first whole picture comes in the draw that uploads the last.
PICTURES = 6
BAR_AFTER_UPLOADS = copy.deepcopy(SLIDING_BAR)
for _n in range(PICTURES):
    BAR_AFTER_UPLOADS["records"][1:1] = [
        {"kind": "IMAGE", "id": 2000 + _n, "width": 2048, "height": 1024, "format": 2,
         "data": bytes([_n, 0, 0, 255]) * (2048 * 1024)},
        {"kind": "TEXTURE_F", "id": 1000 + _n, "image": 2000 + _n},
        {"kind": "GEOMETRY_FGL", "id": 3000 + _n, "indices": [0, 1, 2],
         "vertices": [[-1, -1, 10], [1, -1, 10], [0, 1, 10]],
         "texcoords": [[0, 0], [1, 0], [0.5, 1]]}]
_tree = BAR_AFTER_UPLOADS["records"][-1]["containers"]
_tree[-1:-1] = [{"id": 500 + n, "entries": [["GEOMETRY_FGL", 3000 + n], ["TEXTURE_F", 1000 + n]] +
                 ([["NEXT_CONTAINER", 500 + n - 1]] if n else [])} for n in range(PICTURES)]
_tree[-1]["entries"].append(["CHILD_CONTAINER", 500 + PICTURES - 1])
# A fair share: at this size a frame costs about 15 ms of processor time under the
# sanitizers, half a core at 30 frames a second, so that an idle machine of two cores writes
# nearly every frame; half leaves room for a slow first frame or two, and a host that drops
# frames it could have written (every other one, or all but a few) writes fewer.
FAIR_SHARE = 0.5
# Idle enough: the other processes used at most this share of the processors the test may
# run on while the host ran.
OTHERS_AT_MOST = 0.25


def picture_time(path):
    """The time of a frame's picture, from where the bar stands in its first row."""
    width, height, rows = check_frames.read_png(path, first_rows=1)
    bar = [x for x in range(width)
           if rows[0][4 * x] > 180 and rows[0][4 * x + 1] > 180 and rows[0][4 * x + 2] < 100]
    if not bar:
        return None
    centre = (bar[0] + bar[-1] + 1) / 2  # pixel edges
    return ((centre - width / 2) / (height / 2) - START_X) / SPEED


def busy_processor_seconds(cpus):
    """Seconds the given processors have spent on any process so far (/proc/stat)."""
    busy = 0
    with open("/proc/stat") as f:
        for line in f:
            name, *fields = line.split()
            if re.fullmatch(r"cpu\d+", name) and int(name[3:]) in cpus:
                user, nice, system, idle, iowait, irq, softirq, steal = map(int, fields[:8])
                busy += user + nice + system + irq + softirq + steal
    return busy / os.sysconf("SC_CLK_TCK")


def children_processor_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class RealTime(unittest.TestCase):
    maxDiff = None

    def play(self, folder, scene):
        """The host's run of the scene on the real clock: its result, the names of the frames
        it wrote and how many it dropped. Every frame due is written or dropped, and some are
        written."""
        frames = FPS * SECONDS
        package = write(folder, "show.krt", build_package(scene))
        out = os.path.join(folder, "frames")
        result = run("--attr", "file=" + package, "--attr", "width=%d" % WIDTH,
                     "--attr", "height=%d" % HEIGHT, "--real-time",
                     "--seconds", str(SECONDS), "--out", out)
        self.assertEqual(result.returncode, 0, result.stderr)
        dropped = 0
        for line in host_lines(result):
            self.assertIn("of %d frames were dropped" % frames, line)
            dropped = int(line.split()[1])
        names = sorted(os.listdir(out)) if os.path.isdir(out) else []
        self.assertEqual(len(names) + dropped, frames, host_lines(result))
        self.assertGreater(len(names), 0, host_lines(result))
        return result, out, names

    def assertPicturesOfTheirOwnTimes(self, out, names):
        # Frame N is of N / 30 s. The engine draws a frame's picture a frame behind; the host
        # drops a frame the loop reached more than a frame late, and one whose view has not
        # drawn for more than a frame: each picture written is of a time from two frames
        # before its frame's to one after (and a quarter frame for the measure).
        wrong = []
        for name in names:
            own = int(re.fullmatch(r"frame_(\d{5})\.png", name).group(1)) / FPS
            shown = picture_time(os.path.join(out, name))
            if shown is None or not own - 2.25 / FPS <= shown <= own + 1.25 / FPS:
                wrong.append((name, shown and round(shown * FPS, 2)))
        self.assertEqual(wrong, [], "frames (with the frame their picture is of)")
        digests = [check_frames.picture_digest(os.path.join(out, name)) for name in names]
        copies = [names[i] for i in range(1, len(names)) if digests[i] == digests[i - 1]]
        self.assertEqual(copies, [], "frames alike their predecessors")

    def test_each_frame_written_on_the_real_clock_is_a_picture_of_its_own_time(self):
        cpus = os.sched_getaffinity(0)
        with tempfile.TemporaryDirectory() as folder:
            busy, mine = busy_processor_seconds(cpus), children_processor_seconds()
            start = os.times().elapsed
            result, out, names = self.play(folder, SLIDING_BAR)
            elapsed = os.times().elapsed - start
            others = (busy_processor_seconds(cpus) - busy) - (children_processor_seconds() - mine)
            # What does not depend on the machine's load is checked always: each frame written
            # is a picture of its own time and none a copy of the one before.
            self.assertPicturesOfTheirOwnTimes(out, names)

            # Only the share written depends on the processors the rest of the machine left.
            frames = FPS * SECONDS
            if others > OTHERS_AT_MOST * elapsed * len(cpus):
                print("the other processes used %.1f of %.1f processor seconds: the share of "
                      "frames written (%d of %d) is not checked"
                      % (others, elapsed * len(cpus), len(names), frames), file=sys.stderr)
                return
            self.assertGreaterEqual(len(names), FAIR_SHARE * frames, host_lines(result))

    def test_the_draws_before_a_shows_first_whole_picture_play_none_of_its_time(self):
        with tempfile.TemporaryDirectory() as folder:
            _, out, names = self.play(folder, BAR_AFTER_UPLOADS)
            self.assertPicturesOfTheirOwnTimes(out, names)


if __name__ == "__main__":
    from strict_skips import main
    main()
