"""The time a scene's drawing takes the rasteriser, played by the headless host on the real
clock: one page of two views, the demo package beside a hostile package of a few hundred
bytes (written by tools/krtpack) whose drawing a software rasteriser takes seconds over,
however the draws look before they are drawn: view-filling layers behind one far point,
wide lines of triangles without area, view-filling particles, layers just below what a
price per pixel would refuse, tens of blended view-filling layers that overrun every frame a
little, and several views of such layers that overrun together. The drawing measures the
rasteriser's time as it goes: the run ends in bounded time, and the demo view beside the
hostile ones writes about as many frames as beside a second demo view (measured in the same
test), with every core of the machine busy. On the virtual clock the hostile views sit out as on
the real one, and the demo view beside them draws every frame as beside a second demo view.

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import math
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402
from busy_cores import busy_cores  # noqa: E402
from kpack.package import build_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
SIZE = ("320", "180")
SECONDS = 10
# A run of SECONDS on the real clock, with the start-up and the last frame's drawing.
RUN_BOUND = 30
# Frames of the demo view beside a hostile view, against beside an ordinary one.
FAIR = 0.8
# A run on the virtual clock, and the share of its frames each of three hostile views may show
# a picture of its own in: halfway between the half they take in turns on a machine of eight
# quiet cores (fewer on fewer or busy cores) and every frame, where nothing sits out.
VIRTUAL_SECONDS = 3
HOSTILE_FRESH = 0.75

DISTANCE = 1.0 / math.tan(math.radians(22.5))
# A quad larger than the view at the depth the camera shows y from -1 to 1.
VIEW_QUAD = [[-3, -3, 0], [3, -3, 0], [3, 3, 0], [-3, 3, 0]]


def scene(drawables, expert=None, material=None):
    """A scene of one container per drawable record (its "id" names it), each with the
    colour or material and the optional expert."""
    colour = material or {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 0], "alpha": 1.0}
    records = [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 101], ["BGCOLOR", 104],
            ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, DISTANCE], "zoom": 45.0},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 101, "index": 0},
        {"kind": "COLOR_F", "id": 104, "diffuse": [0.2, 0.4, 0.6], "alpha": 1.0},
        colour]
    entries = [["COLOR_F" if colour["kind"] == "COLOR_F" else "MATERIAL_F", colour["id"]]]
    if expert:
        records.append(dict(expert, kind="EXPERT", id=107))
        entries.append(["EXPERT", 107])
    containers = []
    for n, drawable in enumerate(drawables):
        records.append(drawable)
        kind = "GEOMETRY_FGL" if drawable["kind"] == "GEOMETRY_FGL" else "DRAWABLE"
        containers.append({"id": 20 + n, "entries": [[kind, drawable["id"]]] + entries})
    child = [["CHILD_CONTAINER", 20]] if containers else []
    for n in range(len(containers) - 1):
        containers[n]["entries"].append(["NEXT_CONTAINER", 21 + n])
    records.append({"kind": "SCENETREE_START",
                    "containers": containers[::-1] + [{"id": 10, "entries": child}]})
    return {"records": records}


def layers(count, extra_vertices=(), extra_indices=()):
    """One mesh of count view-filling layers (the same quad again and again)."""
    return {"kind": "GEOMETRY_FGL", "id": 120, "vertices": VIEW_QUAD + list(extra_vertices),
            "indices": [0, 1, 2, 0, 2, 3] * count + list(extra_indices)}


def far_point_layers():
    # One triangle without area reaching a point far away: the layers' share of the mesh's
    # box is nothing.
    return scene([layers(10000, [[1e6, 1e6, 0]], [0, 4, 4])])


def wide_lines():
    # Triangles without area across the view, drawn as their edges 255 pixels wide.
    line = {"kind": "GEOMETRY_FGL", "id": 120, "vertices": [[-3, 0, 0], [3, 0, 0]],
            "indices": [0, 1, 1] * 20000}
    return scene([line], expert={"draw_mode": 1, "wireframe_width": 255.0, "backface": True})


def view_filling_particles():
    emitters = [{"kind": "PARTICLE", "id": 200 + n, "particles": 10000, "birth_rate": 1e6,
                 "size_birth_x": 4.0, "size_birth_y": 4.0, "size_death_x": 4.0,
                 "size_death_y": 4.0, "life_time": 1000.0, "initial_speed": 0.0,
                 "use_array": 1} for n in range(20)]
    return scene(emitters)


BLENDED = {"kind": "MATERIAL_F", "id": 105, "diffuse": [1, 0, 0], "ambient": [0, 0, 0],
           "emission": [0, 0, 0], "specular": [0, 0, 0], "alpha": 0.5, "shininess": 0}


def blended_layers(count=1900):
    # 1,900 layers: what a price of a few nanoseconds a pixel lets through, about a second of
    # filling on that price, several on the rasteriser. Tens of them: a small overrun of
    # every frame, which no price refuses.
    return scene([layers(count)], material=BLENDED)


def demo_beside(folder, name, package, views):
    """The host's arguments for a page of the demo view beside views of the package (a
    package's description, built into a file of the folder under the name, or None for the demo
    itself); package may also be a list of packages' bytes, a view each."""
    if package is None:
        paths = [DEMO] * views
    else:
        built = package if isinstance(package, list) else [build_package(package)] * views
        paths = []
        for n, data in enumerate(built):
            paths.append(os.path.join(folder, "%s_%d.krt" % (name, n)))
            with open(paths[-1], "wb") as f:
                f.write(data)
    arguments = []
    for file in [DEMO] + paths:
        arguments += ["--view", "--attr", "file=" + file, "--attr", "width=" + SIZE[0],
                      "--attr", "height=" + SIZE[1]]
    return arguments


def play_beside_demo(folder, name, package, views=1):
    """Plays the demo view beside views of the package (a package's bytes, or None for
    the demo itself) for SECONDS on the real clock, with every core of the machine busy: the
    frames the demo view wrote, the run's wall time, its status and standard error."""
    out = os.path.join(folder, name)
    arguments = [HOST, "--real-time", "--seconds", str(SECONDS), "--out", out]
    arguments += demo_beside(folder, name, package, views)
    with busy_cores():
        start = time.monotonic()
        process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        try:
            _, log = process.communicate(timeout=RUN_BOUND * 3)
        except subprocess.TimeoutExpired:
            process.kill()
            _, log = process.communicate()
        elapsed = time.monotonic() - start
    written = [n for n in os.listdir(out) if n.startswith("view0_")] if os.path.isdir(out) else []
    return sorted(frame_number(n) for n in written), elapsed, process.returncode, log


def play_on_virtual_clock(folder, name, package, views):
    """Plays the demo view beside views of the package (None: the demo itself) for
    VIRTUAL_SECONDS on the virtual clock: for each view, its frames' picture digests and the
    run times their pictures were drawn at ("Played")."""
    out = os.path.join(folder, name)
    arguments = [HOST, "--seconds", str(VIRTUAL_SECONDS), "--out", out]
    arguments += demo_beside(folder, name, package, views)
    subprocess.run(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                   timeout=RUN_BOUND * 3, check=True)
    frames = []
    for view in range(views + 1):
        paths = sorted(os.path.join(out, n) for n in os.listdir(out)
                       if n.startswith("view%d_" % view))
        frames.append([(check_frames.picture_digest(p), check_frames.text_chunk(p, "Played"))
                       for p in paths])
    return frames


def frame_number(name):
    # view0_frame_00035.png: the page frame the picture was written for.
    return int(name.rsplit("_", 1)[1].split(".")[0])


def longest_gap(numbers):
    """The most page frames in a row without a frame of the view, from the run's start to its
    end (an overrun late in the run holds the page to its end)."""
    end = SECONDS * 30 + 1
    return max(b - a - 1 for a, b in zip([0] + numbers, numbers + [end]))


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class DrawTime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_demo_view_beside_a_hostile_drawing_plays_on(self):
        for name, package, views in [("far_point_layers", far_point_layers(), 1),
                                     ("wide_lines", wide_lines(), 1),
                                     ("particles", view_filling_particles(), 1),
                                     ("blended_layers", blended_layers(), 1),
                                     ("10_blended_quads", blended_layers(10), 1),
                                     ("20_blended_quads", blended_layers(20), 1),
                                     ("3_views_of_150_quads", blended_layers(150), 3),
                                     ("4_views_of_150_quads", blended_layers(150), 4)]:
            with self.subTest(name):
                # The measure: the demo view beside a second demo view just before, on the
                # same busy machine (other work on it comes and goes).
                ordinary, _, status, log = play_beside_demo(self.folder.name, name + "_demo",
                                                            None)
                self.assertEqual(status, 0, log[-3000:])
                numbers, elapsed, status, log = play_beside_demo(self.folder.name, name, package,
                                                                 views)
                self.assertEqual(status, 0, log[-3000:])
                self.assertLess(elapsed, RUN_BOUND, "a %d s run took %.0f s" % (SECONDS, elapsed))
                # The rule's guarantee, whatever the number of hostile views: a neighbour's
                # overruns take at most a tenth of the page's frames and what the page's
                # allowance held, nothing forgiven.
                self.assertGreaterEqual(
                    len(numbers), FAIR * len(ordinary),
                    "the demo view wrote %d frames beside it (at most %d page frames in a row "
                    "without one), %d beside an ordinary view" % (len(numbers),
                                                                   longest_gap(numbers),
                                                                   len(ordinary)))

    def test_on_the_virtual_clock_hostile_views_sit_out_and_the_demo_view_draws_every_frame(self):
        # The measure: the demo view beside three more demo views (as many views draw in turn).
        quiet = play_on_virtual_clock(self.folder.name, "virtual_demo", None, 3)[0]
        with busy_cores():
            frames = play_on_virtual_clock(self.folder.name, "virtual_150_quads",
                                           blended_layers(150), 3)
        self.assertEqual(len(quiet), VIRTUAL_SECONDS * 30)
        self.assertEqual(frames[0], quiet, "the demo view drew other pictures beside them")
        for view, hostile in enumerate(frames[1:], 1):
            fresh = len(set(played for _, played in hostile))
            self.assertLessEqual(fresh, HOSTILE_FRESH * len(hostile),
                                 "view %d drew %d of %d frames" % (view, fresh, len(hostile)))


if __name__ == "__main__":
    from strict_skips import main
    main()
