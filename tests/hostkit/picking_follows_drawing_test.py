"""What is not drawn is not picked: packages written with the package writer (tools/krtpack)
hold one small interactive square in the middle of the view, whose OnMouseEnter tells the
page. The headless host plays each with the mouse over the middle and writes a snapshot (the
pixels Mesa drew). A square whose container is scaled to 0 on an axis, or a scene whose camera
gives no projection (zoom 0, zoom not a number, near = far), shows nothing there, and its
script must not run either.

Environment: QUELM_HOST (the program).
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402
from kpack.package import build_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 120
WIDTH, HEIGHT = 160, 90

ENTERED = 'function OnMouseEnter() quelm_callHostScript("Report", "entered") end'


def square_package(camera=None, transformation=None):
    """A square of side 1 at the origin, in front of a camera 2.4 away (45 degrees)."""
    camera = dict({"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 2.4], "zoom": 45.0},
                  **(camera or {}))
    entries = [["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["INTERACTIVE_FUNCTION", 190]]
    records = [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 101], ["DIRECTOR", 180],
            ["ROOT_CONTAINER", 10]]},
        camera,
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 101, "index": 0},
        {"kind": "COLOR_F", "id": 105, "diffuse": [0.2, 0.6, 0.9], "alpha": 1.0},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-0.5, -0.5, 0], [0.5, -0.5, 0], [0.5, 0.5, 0], [-0.5, 0.5, 0]],
         "normals": [[0, 0, 1]] * 4},
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
        {"kind": "INTERACTIVE_FUNCTION", "id": 190, "name": "square", "script": ENTERED},
    ]
    if transformation is not None:
        records.append(dict({"kind": "TRANSFORMATION_FGL", "id": 130}, **transformation))
        entries.append(["TRANSFORMATION_FGL", 130])
    records.append({"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": entries}]})
    return build_package({"records": records})


def play(package_bytes):
    """Plays the package for one second, the mouse moving over the middle of the view; the
    page calls (JSON lines) and the middle and corner pixels of a snapshot at 0.5 s."""
    with tempfile.TemporaryDirectory() as folder:
        package = os.path.join(folder, "square.krt")
        with open(package, "wb") as f:
            f.write(package_bytes)
        calls = os.path.join(folder, "calls.jsonl")
        with open(calls, "w") as f:
            for i, time in enumerate((0.2, 0.3, 0.6)):
                f.write(json.dumps({"time": time, "view": 0, "mouse": "mouseMoved",
                                    "x": WIDTH // 2 + i % 2, "y": HEIGHT // 2}) + "\n")
        snapshot = os.path.join(folder, "still.png")
        result = subprocess.run(
            [HOST, "--attr", "file=" + package, "--attr", "width=%d" % WIDTH,
             "--attr", "height=%d" % HEIGHT, "--seconds", "1", "--calls", calls,
             "--png", "0.5:" + snapshot],
            capture_output=True, text=True, timeout=TIMEOUT,
            env=dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")))
        if result.returncode != 0:
            raise AssertionError(result.stderr[-2000:])
        _, _, rows = check_frames.read_png(snapshot)
        middle = rows[HEIGHT // 2][4 * (WIDTH // 2):4 * (WIDTH // 2) + 3]
        corner = rows[2][8:11]
        pages = [json.loads(line) for line in result.stdout.splitlines()]
        return pages, middle, corner


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class PickingFollowsDrawing(unittest.TestCase):
    def test_a_square_that_is_not_drawn_is_not_picked(self):
        nan = float("nan")
        table = [
            ("the square as made", {}, True),
            ("scaled to 0 along x", {"transformation": {"scaling": [0, 1, 1]}}, False),
            ("scaled to 0 along z", {"transformation": {"scaling": [1, 1, 0]}}, False),
            ("a camera of zoom 0", {"camera": {"zoom": 0.0}}, False),
            ("a camera of zoom not a number", {"camera": {"zoom": nan}}, False),
            ("a camera whose near and far are equal", {"camera": {"near": 1.0, "far": 1.0}},
             False),
            # Without a projection the start matrix would show the unit cube round the eye.
            ("a camera of zoom 0 half a unit from the square",
             {"camera": {"zoom": 0.0, "position": [0, 0, 0.5]}}, False),
        ]
        for name, arguments, shown in table:
            with self.subTest(name):
                pages, middle, corner = play(square_package(**arguments))
                entered = [page for page in pages if page["function"] == "MacUserScript"]
                self.assertEqual(middle != corner, shown,
                                 "middle %r, corner %r" % (middle, corner))
                self.assertEqual(len(entered) == 1, shown, entered)
                if shown:
                    self.assertIn("entered", json.dumps(entered[0]["arguments"]))


if __name__ == "__main__":
    from strict_skips import main
    main()
