"""Heavy legitimate shows on a busy machine, played by the headless host: every frame it
writes is the picture a quiet run draws for the same time, pixel by pixel, on the virtual
clock and on the real one, with a process spinning on every other core. The shows: twelve
detailed meshes of 390,150 indices behind a half-transparent band (320 x 180), and four views
each of forty 1920 x 1080 pictures and three fonts of 3,000 glyphs (picture_account_test's).

Each show switches between four cameras every quarter of a second, so that a picture of the
wrong time, a cut picture (the band or some meshes missing) and a black one all differ from
the quiet run's. The host writes into each frame's file (its "Played" text) the run time the
picture was drawn at: a frame of a view that kept its last whole picture is compared with the
quiet run's frame of that time. On the virtual clock the quiet run has a frame of every such
time; on the real clock the times fall anywhere, and a frame is compared with the quiet
run's picture of the camera active at its time (none within a millisecond of a switch). Where
views share a page too heavy for its frame rate (the four picture views, each of whose frames
takes about half a page frame) they take turns, on either clock, and a scene that waited plays
on from its own time, behind the run's: each frame of such a page must then be one of the quiet
run's whole pictures of the view, and the quiet run's pictures are whole, one a camera.

Packages are written with the package writer (tools/krtpack). The quiet run is on the virtual
clock, with nothing else running from the test.

Environment: QUELM_HOST (the program).
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402
from busy_cores import busy_cores  # noqa: E402
from kpack.package import build_package  # noqa: E402
from kpack.samples import minimal_scene  # noqa: E402
from picture_account_test import heavy_picture_views  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 300
# The cameras take turns, switching every STEP seconds of the show.
CAMERAS = 4
STEP = 0.25
# A real-clock frame drawn this close to a switch may show either camera.
NEAR_SWITCH = 0.001


def switching_cameras(scene):
    """The scene with three more cameras, each a little aside from the first, and a channel of
    its director making the next one active every STEP seconds."""
    records = scene["records"]
    items = records[0]["items"]
    items[1:1] = [["CAMERA_FGL", 101 + n] for n in range(CAMERAS - 1)] + [
        ["ACTIVE_CAMERA_INDEX_FUNC", 157]]
    at = next(n for n, r in enumerate(records) if r["kind"] == "DIRECTOR_F3")
    records[at] = dict(records[at], channels=[130])
    records[at:at] = [
        *({"kind": "CAMERA_FGL", "id": 101 + n, "position": [0.5 * (n + 1), 0.3 * n, 10]}
          for n in range(CAMERAS - 1)),
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 157, "index": 0},
        {"kind": "INTCHANNELNOINTERPOLATION", "id": 130, "target": [157, 33],
         "values": [1 + n % CAMERAS for n in range(200)], "times": [n * STEP for n in range(200)]}]
    return scene


def twelve_meshes():
    """Twelve draws of a grid of 256 x 256 vertices (390,150 indices), a wavy surface, with a
    half-transparent band in front."""
    scene = minimal_scene()
    records = scene["records"]
    records[-1:-1] = [
        {"kind": "COLOR_F", "id": 106, "diffuse": [0.2, 0.8, 0.3], "alpha": 1.0},
        {"kind": "COLOR_F", "id": 107, "diffuse": [0.1, 0.2, 1.0], "alpha": 0.5},
        {"kind": "GEOMETRY_FGL", "id": 132,
         "indices": [k for y in range(255) for x in range(255)
                     for k in (256 * y + x, 256 * y + x + 1, 256 * y + x + 257,
                               256 * y + x, 256 * y + x + 257, 256 * y + x + 256)],
         "vertices": [[-2 + x / 64, -2 + y / 64, math.sin(x / 9) * math.cos(y / 7) / 4]
                      for y in range(256) for x in range(256)],
         "normals": [[0, 0, 1]] * 65536},
        {"kind": "GEOMETRY_FGL", "id": 133, "indices": [0, 1, 2, 0, 2, 3], "transparent": True,
         "vertices": [[-7, -1, 2], [7, -1, 2], [7, 0, 2], [-7, 0, 2]],
         "normals": [[0, 0, 1]] * 4}]
    tree = records[-1]["containers"]
    root = tree.pop()
    parts = [[["GEOMETRY_FGL", 132], ["COLOR_F", 106]] for _ in range(12)]
    parts.append([["GEOMETRY_FGL", 133], ["COLOR_F", 107]])
    for n, entries in enumerate(parts):
        if n:
            entries.append(["NEXT_CONTAINER", 300 + n - 1])
        tree.append({"id": 300 + n, "entries": entries})
    root["entries"].append(["CHILD_CONTAINER", 300 + len(parts) - 1])
    tree.append(root)
    return scene


def read_frame(path):
    """(pixels as one bytes object, the run time its picture was drawn at) of a written
    frame."""
    _, _, rows = check_frames.read_png(path)
    return b"".join(rows), check_frames.text_chunk(path, "Played")


def lit(pixels):
    return any(pixels[i:i + 3] != b"\0\0\0" for i in range(0, len(pixels), 4))


def differing_pixels(a, b):
    return sum(a[i:i + 3] != b[i:i + 3] for i in range(0, len(a), 4))


class Show:
    """A show's packages (one a view), built once, and its quiet run's frames by view and
    played time."""

    def __init__(self, name, views, size, fps, frames, real_fps):
        self.name, self.size, self.fps, self.frames = name, size, fps, frames
        self.real_fps = real_fps
        # Several heavy views make a page too heavy for its frame rate: they take turns.
        self.takes_turns = len(views) > 1
        self.folder = tempfile.TemporaryDirectory()
        self.packages = []
        built = {}
        for n, scene in enumerate(views):
            if id(scene) not in built:
                built[id(scene)] = build_package(switching_cameras(scene), True)
            self.packages.append(os.path.join(self.folder.name, "show%d.krt" % n))
            with open(self.packages[-1], "wb") as f:
                f.write(built[id(scene)])
        self.quiet = None

    def play(self, real_time, seconds=None):
        """The frames each view wrote ({frame number: (pixels, played)}), and the run's
        standard error."""
        out = tempfile.mkdtemp(dir=self.folder.name)
        arguments = [HOST, "--fps", str(self.real_fps if real_time else self.fps), "--out", out]
        arguments += ["--real-time", "--seconds", str(seconds)] if real_time else \
            ["--frames", str(self.frames)]
        for n, package in enumerate(self.packages):
            arguments += (["--view"] if n else []) + [
                "--attr", "file=" + package, "--attr", "width=%d" % self.size[0],
                "--attr", "height=%d" % self.size[1]]
        cache = tempfile.mkdtemp(dir=self.folder.name)
        run = subprocess.run(arguments, capture_output=True, text=True, errors="replace",
                             timeout=TIMEOUT, env=dict(os.environ, QUELM_CACHE_DIR=cache))
        assert run.returncode == 0, run.stderr[-3000:]
        views = [{} for _ in self.packages]
        for name in sorted(os.listdir(out)):
            view = int(name[4:name.index("_")]) if name.startswith("view") else 0
            views[view][int(name[-9:-4])] = read_frame(os.path.join(out, name))
        return views, run.stderr

    def quiet_frames(self):
        if self.quiet is None:
            views, log = self.play(False)
            self.quiet = [{played: pixels for pixels, played in frames.values()}
                          for frames in views]
            for view, frames in enumerate(self.quiet):
                assert len(views[view]) == self.frames, (view, sorted(views[view]), log[-3000:])
        return self.quiet

    def phase(self, played):
        """Which camera a picture drawn at that run time shows (they take turns)."""
        return math.floor(float(played) / STEP + 1e-9) % CAMERAS


SHOWS = {}
# The shows and clocks played: (show, on the real clock).
CASES = [("twelve meshes", False), ("twelve meshes", True), ("four picture views", False),
         ("four picture views", True)]


def show(name):
    if name not in SHOWS:
        if name == "twelve meshes":
            SHOWS[name] = Show(name, [twelve_meshes()], (320, 180), 4, 6, 2)
        else:
            # Five seconds: taking turns, each view's scene plays a quarter of them or more,
            # past every camera.
            SHOWS[name] = Show(name, heavy_picture_views(), (64, 36), 8, 40, 8)
    return SHOWS[name]


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class HeavyShows(unittest.TestCase):
    def assertLikeTheQuietRun(self, show, views, log):
        quiet = show.quiet_frames()
        for view, frames in enumerate(views):
            by_phase = {}
            for played, pixels in quiet[view].items():
                by_phase.setdefault(show.phase(played), set()).add(pixels)
            # The quiet run's pictures are whole, change with the cameras, and are the same
            # whenever the same camera is active (of a page that takes turns, whose scenes'
            # times fall behind the run's, at most one a camera).
            for played, pixels in quiet[view].items():
                self.assertTrue(lit(pixels), (show.name, view, "a black quiet frame of", played))
            if show.takes_turns:
                self.assertLessEqual(len(set(quiet[view].values())), CAMERAS, (show.name, view))
            else:
                self.assertEqual(sorted(by_phase), list(range(CAMERAS)), (show.name, view))
                for phase, pictures in by_phase.items():
                    self.assertEqual(len(pictures), 1, (show.name, view, phase))
            self.assertGreaterEqual(len(set(quiet[view].values())), 3, (show.name, view))
            self.assertTrue(frames, (show.name, view, "no frame written", log[-3000:]))
            for number, (pixels, played) in sorted(frames.items()):
                if show.takes_turns:
                    self.assertIn(pixels, set(quiet[view].values()),
                                  "%s view %d frame %d (played %s s) is none of the quiet run's "
                                  "pictures%s" % (show.name, view, number, played, log[-2000:]))
                    continue
                if played in quiet[view]:
                    expected = quiet[view][played]
                else:
                    seconds = float(played)
                    if abs(seconds - round(seconds / STEP) * STEP) < NEAR_SWITCH:
                        continue
                    expected = next(iter(by_phase[show.phase(played)]))
                self.assertEqual(
                    differing_pixels(pixels, expected) if len(pixels) == len(expected) else -1,
                    0, "%s view %d frame %d (played %s s) is not the quiet run's picture of "
                    "its time%s" % (show.name, view, number, played, log[-2000:]))

    def test_every_frame_is_the_quiet_runs_picture_of_its_time_with_the_other_cores_busy(self):
        for name, real_time in CASES:
            with self.subTest(show=name, real_time=real_time):
                played = show(name)
                played.quiet_frames()
                # Every core but one this run may use (not the machine's: a run pinned to
                # two cores has one spinner beside it).
                with busy_cores(len(os.sched_getaffinity(0)) - 1):
                    views, log = played.play(real_time, seconds=4)
                if not real_time:
                    for view, frames in enumerate(views):
                        self.assertEqual(len(frames), played.frames, (name, view))
                self.assertLikeTheQuietRun(played, views, log)

if __name__ == "__main__":
    from strict_skips import main
    main()
