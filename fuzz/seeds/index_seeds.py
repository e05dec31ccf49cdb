#!/usr/bin/env python3
"""Writes seed index files for fuzz/index_fuzz.cpp: the first byte picks which words of the
file the target puts in the cache first; the rest is an index file that the package
writer (tools/krtpack) builds in each layout and id width, and some lying ones.

Usage: index_seeds.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "krtpack"))
from kpack import samples, variants  # noqa: E402
from kpack.index import build_index  # noqa: E402


def seeds():
    description = samples.every_kind_scene()
    for layout in ("KRTX", "KRAX", "bare"):
        for width in ((2, 4) if layout != "KRAX" else (4,)):
            yield "%s_%d" % (layout, width), build_index(description, layout, width)
    minimal = samples.minimal_scene()
    yield "minimal", build_index(minimal)
    yield "count_beyond", variants.index_with(minimal, count=1 << 20)
    yield "count_max", variants.index_with(minimal, count=0xFFFFFFFF)
    yield "width_3", variants.index_with(minimal, width_byte=3)
    yield "krax_empty", variants.index_with({"records": []}, layout="KRAX")


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        for selector in (0x00, 0x55, 0xFF):
            with open(os.path.join(folder, "%s_%02x.idx" % (name, selector)), "wb") as f:
                f.write(bytes([selector]) + data)


if __name__ == "__main__":
    main(sys.argv[1])
