#!/usr/bin/env python3
"""Writes seed cache files ("quelm_cache.qmc" layouts) for fuzz/cachefile_fuzz.cpp.

Usage: cachefile_seeds.py OUTPUT_FOLDER

Written from the file layout alone: a 12-byte header (tag 0x100c0000, first record offset,
clean-up countdown) and records of a 28-byte head ("HEAD", next offset, payload size, access
count, content hash, kind, last access time) followed by the payload; little-endian.
"""
import os
import struct
import sys

HEADER_TAG = 0x100C0000
HEAD = b"HEAD"


def head(next_offset, size, hash_, kind, count=1, time=1000):
    return HEAD + struct.pack("<6I", next_offset, size, count, hash_, kind, time)


def cache(length, records, first=12, countdown=10):
    """records: (offset, hash, kind, payload, tag); the chain links them in offset order."""
    data = bytearray(length)
    data[0:12] = struct.pack("<3I", HEADER_TAG, first, countdown)
    ordered = sorted(records, key=lambda r: r[0])
    for i, (offset, hash_, kind, payload, *rest) in enumerate(ordered):
        following = ordered[i + 1][0] if i + 1 < len(ordered) else offset
        record = head(following, len(payload), hash_, kind) + payload
        if rest:
            record = rest[0] + record[4:]
        data[offset:offset + len(record)] = record
    return bytes(data)


def archive_path(text):
    return b"".join(struct.pack("<I", ord(c)) for c in text)


def seeds():
    yield "empty", cache(4096, [])
    yield "header_only", struct.pack("<3I", HEADER_TAG, 12, 10)
    yield "three", cache(4096, [(12, 1, 13, bytes(72)), (112, 2, 7, b"x" * 72),
                                (212, 3, 0, bytes(range(100)))])
    yield "gaps", cache(4096, [(40, 9, 16, b"a" * 10), (500, 8, 32, b"b" * 300),
                               (3000, 7, 95, b"c" * 1000)], first=40)
    yield "deleted_between", cache(4096, [(12, 1, 13, b"q" * 50), (200, 2, 13, b"r" * 50, b"\0\0\0\0"),
                                          (400, 3, 13, b"s" * 50)])
    yield "full", cache(4096, [(12, 5, 11, b"z" * (4096 - 12 - 28))])
    yield "grown", cache(8192, [(12, 1, 13, b"a" * 100), (6000, 2, 13, b"b" * 2000)])
    yield "archive", cache(4096, [(12, 30, 30, archive_path("/nonexistent/archives/clip.mov"))])
    backwards = bytearray(cache(4096, [(12, 1, 13, b"a" * 10), (100, 2, 13, b"b" * 10)]))
    backwards[104:108] = struct.pack("<I", 12)  # the second record's next offset
    yield "backwards", bytes(backwards)
    yield "foreign", b"\x89PNG\r\n\x1a\n" + bytes(100)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name + ".qmc"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
