#!/usr/bin/env python3
"""Writes seed inputs for fuzz/picture_fuzz.cpp: one byte naming where the picture goes (0 and
1: an encoded image record, 2: an external picture file), then a PNG or JPEG picture from the
package writer's own encoders (tools/krtpack: kpack.png, kpack.jpeg) and, for arithmetic-coded
JPEGs, from libjpeg-turbo's cjpeg (Debian's libjpeg-turbo-progs).

Usage: picture_seeds.py OUTPUT_FOLDER
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "krtpack"))
from kpack.jpeg import jpeg_from_description  # noqa: E402
from kpack.png import png_from_description  # noqa: E402

CHECKER = {"checker": [[0, 0, 0], [250, 120, 10]], "cell": 3}
TEXTS = [{"type": "tEXt", "data": b"Title\0seed"},
         {"type": "zTXt", "data": b"Comment\0\0", "deflate": b"seed text " * 20},
         {"type": "iTXt", "data": b"XML:com.adobe.xmp\0\1\0\0\0", "deflate": b"<x/>"},
         {"type": "iCCP", "data": b"icc\0\0", "deflate": bytes(128)},
         {"type": "eXIf", "data": bytes.fromhex("49492a00080000000100120103000100000001000000")}]


def pngs():
    yield png_from_description(dict(CHECKER, width=9, height=7, mode="rgb"))
    yield png_from_description({"width": 5, "height": 4, "mode": "rgba",
                                "checker": [[255, 0, 0, 255], [0, 0, 255, 64]]})
    yield png_from_description({"width": 4, "height": 3, "mode": "gray", "fill": [90]})
    yield png_from_description({"width": 3, "height": 3, "mode": "palette", "fill": [1],
                                "palette": [[255, 0, 0], [0, 255, 0]], "transparency": [0]})
    yield png_from_description(dict(CHECKER, width=11, height=9, mode="rgb", interlace=True))
    yield png_from_description({"width": 6, "height": 5, "mode": "rgba", "bit_depth": 16,
                                "checker": [[65535, 0, 0, 65535], [0, 0, 4096, 30000]]})
    yield png_from_description({"width": 6, "height": 6, "mode": "gray", "bit_depth": 16,
                                "interlace": True, "checker": [[0], [65535]]})
    yield png_from_description(dict(CHECKER, width=8, height=8, mode="rgb", chunks=TEXTS))
    yield png_from_description({"width": 9, "height": 9, "mode": "palette", "interlace": True,
                                "checker": [[0], [1]], "palette": [[9, 8, 7], [200, 100, 0]],
                                "transparency": [0, 128]})
    yield png_from_description({"width": 7, "height": 5, "mode": "rgb", "bit_depth": 16,
                                "interlace": True,
                                "checker": [[65535, 0, 1], [2, 40000, 65535]]})


def jpegs():
    grey = {"width": 16, "height": 16, "levels": [[0], [255], [100]]}
    colour = {"width": 24, "height": 16, "mode": "ycbcr",
              "levels": [[76, 85, 255], [150, 44, 21], [29, 255, 107]]}
    for picture in (grey, colour):
        yield jpeg_from_description(picture)
        yield jpeg_from_description(dict(picture, progressive=True))
        yield jpeg_from_description(dict(picture, exif={}))
        yield jpeg_from_description(dict(picture, progressive=True, exif={}))
    yield jpeg_from_description(dict(grey, exif={"entries": 3}))
    yield jpeg_from_description(dict(grey, exif={"cut": 10}))
    yield jpeg_from_description(dict(grey, progressive=True, empty_scans=4))
    yield jpeg_from_description(dict(grey, jfif=False))
    # Frames of 1 to 10 components (past four only the first four are ever in a scan), in
    # each colour transform of the Adobe segment, 12- and 16-bit, lossless, hierarchical and
    # arithmetic-coded headers over Huffman data.
    for components in range(1, 11):
        yield jpeg_from_description({"width": 16, "height": 8, "components": components,
                                     "levels": [[40 * c % 256 for c in range(components)]]})
    for components in (3, 4):
        for transform in (0, 1, 2):
            yield jpeg_from_description({"width": 16, "height": 8, "components": components,
                                         "adobe": transform, "jfif": False,
                                         "levels": [[10, 200, 30, 250], [200, 100, 50, 128]]})
    for more in ({"precision": 12}, {"precision": 16, "components": 3}, {"frame": 0xC3},
                 {"frame": 0xC5}, {"frame": 0xC9}, {"frame": 0xCA, "progressive": True}):
        yield jpeg_from_description(dict(grey, **more))
    yield from arithmetic_jpegs()


def arithmetic_jpegs():
    """Real arithmetic-coded pictures, sequential and progressive, colour and grey."""
    for magic, channels in ((b"P6", 3), (b"P5", 1)):
        width, height = 19, 11
        samples = bytes((x * 7 + y * 13) % 256 for y in range(height)
                        for x in range(width * channels))
        picture = magic + b" %d %d 255\n" % (width, height) + samples
        for more in ([], ["-progressive"]):
            yield subprocess.run(["cjpeg", "-arithmetic"] + more, input=picture,
                                 stdout=subprocess.PIPE, check=True).stdout


def main(folder):
    os.makedirs(folder, exist_ok=True)
    pictures = list(pngs()) + list(jpegs())
    for n, picture in enumerate(pictures):
        for where in (0, 1, 2):
            with open(os.path.join(folder, "picture-%02d-%d" % (n, where)), "wb") as f:
                f.write(bytes([where]) + picture)


if __name__ == "__main__":
    main(sys.argv[1])
