#!/usr/bin/env python3
"""Writes the player's built-in indicator scenes, shown in a window's bottom corners:

  downloading.krt  a dark tile with the number of pending downloads (control "Number") and a
                   progress bar; director "InOut" slides the tile up into view, director
                   "Progress" fills the bar from its start (0) to its end (1).
  streaming.krt    the same tile with a "live" mark and a bar that sweeps while a stream
                   plays; the same two directors.

Neither director starts by itself: at time 0 the tile lies below the view, so an indicator
that nothing has started shows nothing. The tiles have no background colour, so the overlay
clears nothing around them.

  indicator_scenes.py OUT_FOLDER
"""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "krtpack"))
from kpack.package import build_package  # noqa: E402
from kpack.truetype import base_font_from_truetype  # noqa: E402

BOLD_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# A 45 degree camera shows y from -1 to 1 at z = 0 and x from -16/9 to 16/9: the overlays
# are 16:9.
CAMERA_ZOOM = 45.0
CAMERA_DISTANCE = 1.0 / math.tan(math.radians(CAMERA_ZOOM / 2))

IN_TIME = 0.35          # seconds the tile takes to slide in (and out)
OUT_Y = -2.2            # the tile's place while out of view
PROGRESS_TIME = 1.0     # the progress director's length: a fraction is a time

TILE_HALF = (1.66, 0.86)
ACCENT = [1.0, 0.6, 0.1]
TILE = [0.07, 0.09, 0.16]
TRACK = [0.24, 0.27, 0.36]
WHITE = [1.0, 1.0, 1.0]
LIVE = [0.95, 0.25, 0.2]

BAR_LEFT, BAR_RIGHT = -0.1, 1.42
BAR_HALF_HEIGHT = 0.15
DIGIT_SCALE = 0.027     # DejaVu digits at size 48 are about 35 units tall: 0.95 of the view

# Record ids.
ROOT, TILE_C, ACCENT_C, TRACK_C, FILL_C, LABEL_C = 10, 11, 12, 13, 14, 15
FONT, LABEL_TEXT, CONTROL = 200, 220, 140
CAMERA, ACTIVE_CAMERA = 100, 101
IN_OUT_DIRECTOR, PROGRESS_DIRECTOR = 180, 181


def _rect(half_width, half_height):
    w, h = half_width, half_height
    return {"indices": [0, 1, 2, 0, 2, 3],
            "vertices": [[-w, -h, 0], [w, -h, 0], [w, h, 0], [-w, h, 0]],
            "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
            "normals": [[0, 0, 1]] * 4}


def _color(record_id, rgb):
    return {"kind": "COLOR_F", "id": record_id, "diffuse": rgb, "alpha": 1.0}


def _place(record_id, position, scaling=(1, 1, 1)):
    return {"kind": "TRANSFORMATION_FGL", "id": record_id, "position": list(position),
            "rotation": [0, 0, 0], "scaling": list(scaling), "center": [0, 0, 0]}


def _box(container, geometry, color, transform, next_container=None):
    entries = [["GEOMETRY_FGL", geometry], ["COLOR_F", color], ["TRANSFORMATION_FGL", transform]]
    if next_container:
        entries.append(["NEXT_CONTAINER", next_container])
    return {"id": container, "entries": entries}


def _fill_channels(transform, post_loop):
    """Position (property 1) and scaling (property 3) of the bar's fill, a box of the track's
    width: its left edge stays at BAR_LEFT while its width grows from nothing to the
    track's over PROGRESS_TIME."""
    half = (BAR_RIGHT - BAR_LEFT) / 2
    timing = {"step": PROGRESS_TIME, "pre_loop": 1, "post_loop": post_loop}
    return [
        dict({"kind": "FLOATCHANNEL", "id": 131, "target": [transform, 1],
              "values": [[BAR_LEFT, 0, 0.02], [BAR_LEFT + half, 0, 0.02]]}, **timing),
        dict({"kind": "FLOATCHANNEL", "id": 132, "target": [transform, 3],
              "values": [[0, 1, 1], [1, 1, 1]]}, **timing),
    ]


def indicator_scene(label, label_color, label_scale, with_count, progress_loops):
    """The tile: an accent strip, a label text (the count control's target when with_count),
    a bar track and its fill. A post-loop count of 1 rests at the end, 0 repeats without
    end."""
    half = (BAR_RIGHT - BAR_LEFT) / 2
    centre = (BAR_LEFT + BAR_RIGHT) / 2
    font = base_font_from_truetype(BOLD_FONT, "0123456789" + label, size=48)
    records = [
        {"kind": "CAMERA_FGL", "id": CAMERA, "position": [0, 0, CAMERA_DISTANCE],
         "zoom": CAMERA_ZOOM},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": ACTIVE_CAMERA, "index": 0},
        _color(102, TILE), _color(103, ACCENT), _color(104, TRACK), _color(105, label_color),
        dict(kind="GEOMETRY_FGL", id=120, **_rect(*TILE_HALF)),
        dict(kind="GEOMETRY_FGL", id=121, **_rect(0.07, TILE_HALF[1])),
        dict(kind="GEOMETRY_FGL", id=122, **_rect(half, BAR_HALF_HEIGHT)),
        _place(110, [0, OUT_Y, 0]),
        _place(111, [0, 0, 0]),
        _place(112, [-TILE_HALF[0] + 0.07, 0, 0.01]),
        _place(113, [centre, 0, 0.01]),
        _place(114, [BAR_LEFT, 0, 0.02], [0, 1, 1]),
        _place(115, [-0.88, 0, 0.02], [DIGIT_SCALE * label_scale] * 3),
        dict(kind="BASEFONT", id=FONT, **font),
        {"kind": "KRTTOKEN_TEXT2", "id": LABEL_TEXT, "text": label, "h_align": 3, "v_align": 3,
         "styles": [[FONT, 0]]},
        # The tile slides up from below the view.
        {"kind": "FLOATCHANNEL", "id": 130, "target": [110, 1],
         "values": [[0, OUT_Y, 0], [0, 0, 0]], "step": IN_TIME, "pre_loop": 1,
         "post_loop": 1},
    ]
    records += _fill_channels(114, 0 if progress_loops else 1)
    records += [
        # The scene names one director; the other follows it in the director tree.
        {"kind": "DIRECTOR_F2", "id": IN_OUT_DIRECTOR, "name": "InOut", "channels": [130],
         "auto_start": False, "tags": [], "next": PROGRESS_DIRECTOR},
        {"kind": "DIRECTOR_F2", "id": PROGRESS_DIRECTOR, "name": "Progress",
         "channels": [131, 132], "auto_start": False, "tags": []},
    ]
    items = [["CAMERA_FGL", CAMERA], ["ACTIVE_CAMERA_INDEX_FUNC", ACTIVE_CAMERA],
             ["DIRECTOR", IN_OUT_DIRECTOR]]
    if with_count:
        records.append({"kind": "CONTROLTEXT", "id": CONTROL, "name": "Number",
                        "value": label, "control_target": LABEL_TEXT})
        items.append(["CONTROLBASE", CONTROL])
    items.append(["ROOT_CONTAINER", ROOT])
    records.insert(0, {"kind": "SCENE", "id": 1, "items": items})
    records.append({"kind": "SCENETREE_START", "containers": [
        {"id": LABEL_C, "entries": [["DRAWABLE", LABEL_TEXT], ["COLOR_F", 105],
                                    ["TRANSFORMATION_FGL", 115]]},
        _box(FILL_C, 122, 103, 114, LABEL_C),
        _box(TRACK_C, 122, 104, 113, FILL_C),
        _box(ACCENT_C, 121, 103, 112, TRACK_C),
        _box(TILE_C, 120, 102, 111, ACCENT_C),
        {"id": ROOT, "entries": [["TRANSFORMATION_FGL", 110], ["CHILD_CONTAINER", TILE_C]]},
    ]})
    return {"records": records}


def downloading_scene():
    return indicator_scene("0", WHITE, 1.0, with_count=True, progress_loops=False)


def streaming_scene():
    # A red "live" dot; the bar sweeps again and again while the stream plays.
    return indicator_scene("\u25cf", LIVE, 0.7, with_count=False, progress_loops=True)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    os.makedirs(argv[1], exist_ok=True)
    for name, scene in (("downloading.krt", downloading_scene()),
                        ("streaming.krt", streaming_scene())):
        with open(os.path.join(argv[1], name), "wb") as out:
            out.write(build_package(scene))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
