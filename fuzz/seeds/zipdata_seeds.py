#!/usr/bin/env python3
"""Writes seed inputs for fuzz/zipdata_fuzz.cpp: block streams of compressed (zlib) and raw
blocks, each block an 8-byte header (block size with the header, original size; both
little-endian) and its payload.

Usage: zipdata_seeds.py OUTPUT_FOLDER
"""
import os
import struct
import sys
import zlib


def block(data, compress=True):
    payload = zlib.compress(data) if compress else data
    return struct.pack("<II", len(payload) + 8, len(data)) + payload


def seeds():
    text = b"the quick brown fox jumps over the lazy dog " * 40
    yield block(text)
    yield block(b"raw bytes kept as they are", compress=False)
    yield block(text[:300]) + block(b"tail", compress=False) + block(bytes(range(256)) * 4)
    yield block(bytes(5000)) + block(bytes(70000))
    yield block(text)[:-3]  # cut short


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for number, data in enumerate(seeds()):
        with open(os.path.join(folder, "seed%02d" % number), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
