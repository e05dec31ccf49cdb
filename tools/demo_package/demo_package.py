#!/usr/bin/env python3
"""Writes the demo package the player's main job plays: a textured square that spins, a red
square that moves up and down (the spinning one answers the mouse: its script tells the page
when the mouse enters it and when it is pressed), a title whose letters fade in one after another (polygon
glyphs with a shadow), a ticker that runs along the bottom (texture glyphs), an image, a
director whose animation stops at a stop tag (a page's Continue call plays on) and a control
text ("title", which a page sets to retitle the show). The glyph outlines come from DejaVu Sans.

  demo_package.py OUT.krt
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "krtpack"))
from kpack.package import build_package  # noqa: E402
from kpack.truetype import DEJAVU_SANS, base_font_from_truetype  # noqa: E402

ROOT = 10
SPIN, BOB, TITLE, TICKER = 11, 12, 13, 14
STOP_TIME = 4.0
TITLE_TEXT = "Quelm"
TICKER_TEXT = "Markets close higher \u2022 Sunny spells this afternoon \u2022 Cup final tonight"
# Glyphs are tens of units tall (pixels at the font's size): their containers scale them down.
TITLE_SCALE = 0.006
TICKER_SCALE = 0.003
TICKER_TIME = 12.0
SPIN_SCRIPT = """
function OnMouseEnter() quelm_callHostScript("DemoSquareEntered", "checker") end
function OnLMouseDown()
  quelm_callHostScript("OnLMouseDown")
  quelm_callHostScript("DemoSquarePressed", "checker")
end
"""
# The camera looks down -z from where a 45 degree view shows y from -1 to 1 at z = 0 (x from
# -16/9 to 16/9), so that a shadow's negative depth lies behind its text.
CAMERA_ZOOM = 45.0
CAMERA_DISTANCE = 1.0 / math.tan(math.radians(CAMERA_ZOOM / 2))
HALF_WIDTH = 16.0 / 9.0


def _quad(half):
    return {"indices": [0, 1, 2, 0, 2, 3],
            "vertices": [[-half, -half, 0], [half, -half, 0], [half, half, 0], [-half, half, 0]],
            "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
            "normals": [[0, 0, 1]] * 4}


def _checker(size, cell, first, second):
    rows = [[first if (x // cell + y // cell) % 2 == 0 else second for x in range(size)]
            for y in range(size)]
    return {"width": size, "height": size, "mode": "rgb", "rows": rows}


# A page retitles the show through the control text: the font holds every printable ASCII
# character and the Latin-1 letters and signs, besides what the demo's own texts use.
FONT_CHARACTERS = (TITLE_TEXT + TICKER_TEXT + "".join(map(chr, range(0x20, 0x7F)))
                   + "".join(map(chr, range(0xA0, 0x100))))


def text_records():
    font = base_font_from_truetype(DEJAVU_SANS, FONT_CHARACTERS, size=48)
    return [
        dict(kind="BASEFONT", id=200, **font),
        # The title's letters fade in from the left over the first two seconds.
        {"kind": "TEXT_EFFECT_ALPHA", "id": 210, "progress": 0, "timing": 0, "order": 0,
         "soft_ramp": 1, "band_width": 2, "band_fill": 100, "from_alpha": 0, "to_alpha": 100},
        {"kind": "FLOATCHANNEL", "id": 132, "target": [210, 64], "values": [0, 100],
         "step": STOP_TIME / 2, "post_loop": 1},
        {"kind": "KRTTOKEN_TEXT2", "id": 220, "text": TITLE_TEXT, "h_align": 3, "v_align": 3,
         "shadow": True, "shadow_angle": -45, "shadow_distance": 3, "shadow_depth": -1,
         "shadow_color": [0, 0, 0], "shadow_alpha": 0.6,
         "styles": [[200, 0], [200, 0]], "effects": [210]},
        {"kind": "COLOR_F", "id": 222, "diffuse": [1, 0.85, 0.2], "alpha": 1.0},
        {"kind": "TRANSFORMATION_FGL", "id": 221, "position": [0, 0.55, 0],
         "rotation": [0, 0, 0], "scaling": [TITLE_SCALE] * 3, "center": [0, 0, 0]},
        # The ticker runs in from the right edge and starts again when it has run out.
        {"kind": "KRTTOKEN_TEXT2", "id": 230, "text": TICKER_TEXT, "h_align": 1, "v_align": 3,
         "styles": [[200, 1]]},
        {"kind": "TRANSFORMATION_FGL", "id": 231, "position": [HALF_WIDTH, -0.62, 0],
         "rotation": [0, 0, 0], "scaling": [TICKER_SCALE] * 3, "center": [0, 0, 0]},
        {"kind": "FLOATCHANNEL", "id": 133, "target": [231, 1],
         "values": [[HALF_WIDTH, -0.62, 0], [-HALF_WIDTH - 6.5, -0.62, 0]], "step": TICKER_TIME},
    ]


def demo_scene():
    times = [0.0, STOP_TIME / 2, STOP_TIME]
    return {"records": text_records() + [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 101], ["BGCOLOR", 104],
            ["DIRECTOR", 180], ["CONTROLBASE", 140], ["ROOT_CONTAINER", ROOT]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, CAMERA_DISTANCE],
         "zoom": CAMERA_ZOOM},
        # Without it the scene has no active camera: it is drawn unprojected, where -z
        # faces the viewer and every shadow would stand in front of its text.
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 101, "index": 0},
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
        {"kind": "CONTROLTEXT", "id": 140, "name": "title", "value": "Demo",
         "control_target": 220},
        {"kind": "DIRECTOR_F2", "id": 180, "name": "Main", "channels": [130, 131, 132, 133],
         "tags": [
            {"name": "stop", "time": STOP_TIME, "type": 0, "pause": 0.0, "direction": 0}]},
        # The page hears of the spinning square through its own functions.
        {"kind": "INTERACTIVE_FUNCTION", "id": 190, "name": "checker", "script": SPIN_SCRIPT},
        {"kind": "SCENETREE_START", "containers": [
            {"id": TICKER, "entries": [["DRAWABLE", 230], ["COLOR_F", 105],
                                       ["TRANSFORMATION_FGL", 231]]},
            {"id": TITLE, "entries": [["DRAWABLE", 220], ["COLOR_F", 222],
                                      ["TRANSFORMATION_FGL", 221], ["NEXT_CONTAINER", TICKER]]},
            {"id": BOB, "entries": [["GEOMETRY_FGL", 121], ["COLOR_F", 107],
                                    ["TRANSFORMATION_FGL", 108], ["NEXT_CONTAINER", TITLE]]},
            {"id": SPIN, "entries": [["GEOMETRY_FGL", 120], ["COLOR_F", 105],
                                     ["TEXTURE_F", 113], ["TRANSFORMATION_FGL", 106],
                                     ["INTERACTIVE_FUNCTION", 190], ["NEXT_CONTAINER", BOB]]},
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
