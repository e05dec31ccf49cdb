#!/usr/bin/env python3
"""Writes seed inputs for fuzz/textfx_fuzz.cpp: one byte naming the reader, then a
text-effect record payload packed from the record layouts.

Usage: textfx_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys

# In the order of the fuzz target's reader table.
READERS = ["alpha", "scale", "rotate", "jitteralpha", "jitterpos", "jitterscale", "colour",
           "arrange", "explode", "slide", "size"]


def base(timing, order, soft):
    return struct.pack("<fiiiffi??", 50.0, timing, order, soft, 2.0, 50.0, 7, True, False)


def own_fields(kind):
    return {
        "alpha": struct.pack("<ff", 0.0, 100.0),
        "scale": struct.pack("<iiii8f", 0, 0, 6, 0, 1, 2, 1, 2, 1, 2, 1, 2),
        "rotate": struct.pack("<iiiff", 0, 0, 2, 0.0, 90.0),
        "jitteralpha": struct.pack("<ifff", 0, 0.2, 0.8, 0.1),
        "jitterpos": struct.pack("<ii8f", 6, 1, 2, 1, 2, 1, 2, 1, 2, 1),
        "jitterscale": struct.pack("<iiii12f", 0, 0, 6, 0, *([0.5, 1.5, 0.2] * 4)),
        "colour": struct.pack("<II", 0xFF0000FF, 0x00FF0000),
        "explode": struct.pack("<6fif?f", 100, 90, 10, 10, 1, 20, 6, 0.5, True, 1),
        "slide": struct.pack("<3f", 10, 0, 0),
        "size": struct.pack("<ff", 1, 2),
    }[kind]


def arrange(mode, positions):
    fixed = struct.pack("<ffiffffffiifi", 0, 100, mode, 20, 100, 1, 30, 0, 0.5, 0, 0, 10, 1)
    arrays = b""
    for values in (positions, [10.0] * len(positions)):
        arrays += struct.pack("<i", 4 * len(values)) + struct.pack("<%df" % len(values), *values)
    return fixed + arrays + struct.pack("<3f", 1, -1, 0)


def seeds():
    for index, kind in enumerate(READERS):
        if kind == "arrange":
            yield index, arrange(0, [])
            yield index, arrange(1, [0.0, 10.0, 20.0])
            continue
        for timing, order, soft in [(0, 0, 0), (1, 2, 1), (0, 4, 0), (2, 5, 1)]:
            yield index, base(timing, order, soft) + own_fields(kind)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for number, (index, payload) in enumerate(seeds()):
        with open(os.path.join(folder, "seed%03d" % number), "wb") as out:
            out.write(bytes([index]) + payload)


if __name__ == "__main__":
    main()
