#!/usr/bin/env python3
"""Writes seed inputs for fuzz/records_fuzz.cpp: one byte naming the reader, then a record
payload that the package writer (tools/krtpack) encodes.

Usage: records_seeds.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "krtpack"))
from kpack import outlines, variants  # noqa: E402
from kpack.kinds import kind_name, kind_number  # noqa: E402
from kpack.package import Context  # noqa: E402

# In the order of the fuzz target's reader table.
READERS = ["GEOMETRY_FGL", "GEOMETRY2D_FGL", "GEOMETRY_FGL_HALF", "GEOMETRY2D_FGL_HALF",
           "CAMERA_FGL", "INFINITELIGHT_F", "LOCALLIGHT_F", "SPOTLIGHT_F", "MATERIAL_F",
           "COLOR_F", "TRANSFORMATION_FGL", "EXPERT", "LOOKAT", "WINDOWMASK_F", "IMAGE",
           "VDOIMAGE", "TEXTURE_F", "ALPHAFUNC", "MASKFUNC", "CLIPPERVALUEFUNC", "ZSORTOFFFUNC",
           "ACTIVEFUNC", "CHARADVANCEFUNC", "MASKINVERTFUNC", "ACTIVE_CAMERA_INDEX_FUNC",
           "INTERACTIVE_FUNCTION", "CLIPPER_F", "VDOCLIP", "AUDIOCLIP", "EXTERNALVDO", "ARCHIVE",
           "PARTICLE", "BASEFONT", "TEXTCONTAINER", "TEXTCONTAINER2", "KRTTOKEN_TEXTCONTAINER3",
           "TEXT", "KRTTOKEN_TEXT2"]


def mesh(flat):
    vertex = [[0, 0], [1, 0], [0, 1]] if flat else [[0, 0, 0], [1, 0, 0], [0, 1, 0]]
    return {"indices": [0, 1, 2], "vertices": vertex, "texcoords": [[0, 0], [1, 0], [0, 1]],
            "normals": [[0, 0, 1]] * 3, "colors": [[255, 0, 0, 255]] * 3,
            "outline_vertices": vertex, "meshes": [3]}


def seeds():
    for kind in READERS:
        yield kind, {}
    for kind in READERS[:4]:
        yield kind, mesh("2D" in kind)
    picture = {"width": 3, "height": 2, "checker": [[1, 2, 3], [4, 5, 6]]}
    yield "IMAGE", {"png": dict(picture, mode="rgb")}
    yield "IMAGE", {"png": {"width": 2, "height": 2, "mode": "palette", "fill": [1],
                            "palette": [[255, 0, 0], [0, 255, 0]], "transparency": [0]}}
    yield "IMAGE", {"png": {"width": 2, "height": 1, "mode": "rgba", "fill": [1, 2, 3, 4]},
                    "format": 1}
    yield "IMAGE", {"width": 4, "height": 4, "format": 23, "data": {"hex": "00" * 16}}
    yield "IMAGE", {"width": 2, "height": 2, "format": 3, "pixels": {"fill": [9, 8, 7]}}
    # Raw pictures wider than the kept side, which are fitted to it.
    yield "IMAGE", {"width": 4100, "height": 4, "format": 22, "data": {"hex": "5a" * 16400}}
    yield "IMAGE", {"width": 4097, "height": 1, "format": 5, "data": {"hex": "e007" * 4097}}
    yield "INTERACTIVE_FUNCTION", {"name": "knob", "script": "x = 1"}
    yield "CLIPPER_F", {"position": [0, 1, 0], "rotation": [90, 0], "tracking": 7}
    yield "VDOCLIP", {"name": "intro.mp4", "loop": True}
    yield "VDOCLIP", {"name": "http://example.com/a.mp4"}
    yield "EXTERNALVDO", {"video_source": 2, "need_new_address": True}
    yield "ARCHIVE", {"name": "intro.mp4", "data": {"hex": "00010203"}}
    yield "PARTICLE", {"particles": 500, "alpha_curve": [0.0, 0.5, 1.0],
                       "color_band": [[255, 0, 0], [0, 0, 255]]}
    yield "BASEFONT", outlines.base_font({"A": outlines.square(0, 0, 500),
                                          "O": outlines.ring(0, 0, 600, 200),
                                          "D": outlines.conic(0, 0, 600, 300),
                                          " ": outlines.empty(250)})
    yield "TEXTCONTAINER", {"text": "A B", "characters": [5, 6],
                            "effects": {"alpha": [7, 1], "explode": [8, 1]}}
    yield "TEXTCONTAINER2", {"shadow": True, "text": "AB", "shadow_characters": [5, 6],
                             "characters": [7, 8], "effects": [9, 10]}
    yield "KRTTOKEN_TEXTCONTAINER3", {"text": "A\tB\nC", "effects": []}
    yield "TEXT", {"text": "Hello", "shadow": True, "styles": [[3, 0], [3, 1]]}
    yield "KRTTOKEN_TEXT2", {"text": "Hi\n", "shadow": True, "shadow_color": [1, 0, 0],
                             "styles": [[3, 0], [3, 1]], "effects": [9]}
    for record in variants.hostile_text_records().values():
        name = kind_name(kind_number(record["kind"]))
        if name in READERS:
            yield name, {k: v for k, v in record.items() if k not in ("kind", "id")}


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for number, (kind, fields) in enumerate(seeds()):
        record = dict(fields, kind=kind, id=1)
        payload = Context([record]).encode(record).payload
        with open(os.path.join(folder, "seed%02d" % number), "wb") as f:
            f.write(bytes([READERS.index(kind)]) + payload)


if __name__ == "__main__":
    main(sys.argv[1])
