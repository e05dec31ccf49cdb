#!/usr/bin/env python3
"""Writes the demo package the player's main job plays: a textured square that spins, a red
square that moves up and down, an image, a director whose animation stops at a stop tag
(a page's Continue call plays on) and a control text.

  demo_package.py OUT.krt
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "krtpack"))
from kpack.package import build_package  # noqa: E402

ROOT = 10
SPIN, BOB = 11, 12
STOP_TIME = 4.0


def _quad(half):
    return {"indices": [0, 1, 2, 0, 2, 3],
            "vertices": [[-half, -half, 0], [half, -half, 0], [half, half, 0], [-half, half, 0]],
            "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
            "normals": [[0, 0, 1]] * 4}


def _checker(size, cell, first, second):
    rows = [[first if (x // cell + y // cell) % 2 == 0 else second for x in range(size)]
            for y in range(size)]
    return {"width": size, "height": size, "mode": "rgb", "rows": rows}


def demo_scene():
    times = [0.0, STOP_TIME / 2, STOP_TIME]
    return {"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["BGCOLOR", 104], ["DIRECTOR", 180], ["CONTROLBASE", 140],
            ["ROOT_CONTAINER", ROOT]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
        {"kind": "COLOR_F", "id": 104, "diffuse": [0.05, 0.1, 0.3], "alpha": 1.0},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
        {"kind": "COLOR_F", "id": 107, "diffuse": [0.9, 0.15, 0.1], "alpha": 1.0},
        {"kind": "IMAGE", "id": 110,
         "png": _checker(16, 4, [255, 170, 0], [250, 250, 250])},
        {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1, "env_mode": 2},
        {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [-0.35, 0, 0],
         "rotation": [0, 0, 0], "scaling": [1, 1, 1], "center": [0, 0, 0]},
        {"kind": "TRANSFORMATION_FGL", "id": 108, "position": [0.4, 0, 0],
         "rotation": [0, 0, 0], "scaling": [1, 1, 1], "center": [0, 0, 0]},
        dict(kind="GEOMETRY_FGL", id=120, **_quad(0.22)),
        dict(kind="GEOMETRY_FGL", id=121, **_quad(0.1)),
        # Rotation (property 2) of the spinning square, position (property 1) of the other.
        {"kind": "FLOATCHANNEL", "id": 130, "target": [106, 2],
         "values": [[0, 0, 0], [0, 0, 180], [0, 0, 360]], "times": times},
        {"kind": "FLOATCHANNEL", "id": 131, "target": [108, 1],
         "values": [[0.4, -0.3, 0], [0.4, 0.3, 0], [0.4, -0.3, 0]], "times": times},
        {"kind": "CONTROLTEXT", "id": 140, "name": "title", "value": "Demo"},
        {"kind": "DIRECTOR_F2", "id": 180, "name": "Main", "channels": [130, 131], "tags": [
            {"name": "stop", "time": STOP_TIME, "type": 0, "pause": 0.0, "direction": 0}]},
        {"kind": "SCENETREE_START", "containers": [
            {"id": BOB, "entries": [["GEOMETRY_FGL", 121], ["COLOR_F", 107],
                                    ["TRANSFORMATION_FGL", 108]]},
            {"id": SPIN, "entries": [["GEOMETRY_FGL", 120], ["COLOR_F", 105],
                                     ["TEXTURE_F", 113], ["TRANSFORMATION_FGL", 106],
                                     ["NEXT_CONTAINER", BOB]]},
            {"id": ROOT, "entries": [["CHILD_CONTAINER", SPIN]]},
        ]},
    ]}


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    data = build_package(demo_scene())
    os.makedirs(os.path.dirname(os.path.abspath(argv[1])), exist_ok=True)
    with open(argv[1], "wb") as out:
        out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
