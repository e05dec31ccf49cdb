#!/usr/bin/env python3
"""Checks the PNG frames of a run: every frame decodes (zlib and the PNG filters, read here
independently of the writer), is opaque, is not one flat colour, and the frames change over
time.

  check_frames.py DIR [--min-frames N]
"""

import hashlib
import os
import struct
import sys
import zlib


def _chunks(path):
    """(IHDR fields, IDAT bytes) of a PNG, every chunk's CRC checked with zlib."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if zlib.crc32(kind + body) != struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]:
            raise ValueError(f"{path}: bad CRC in {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    return header, idat


def text_chunk(path, keyword):
    """The text of a PNG's tEXt chunk of that keyword, or None."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"tEXt":
            name, _, text = data[pos + 8:pos + 8 + length].partition(b"\0")
            if name == keyword.encode("latin-1"):
                return text.decode("latin-1")
        pos += 12 + length
    return None


def picture_digest(path):
    """A digest of a PNG's decompressed picture data: frames of one writer have the same
    digest exactly when their pictures are the same (the row filters are chosen from the
    pixels alone), without undoing the filters pixel by pixel."""
    header, idat = _chunks(path)
    return hashlib.sha256(repr(header).encode() + zlib.decompress(idat)).hexdigest()


def read_png(path, first_rows=None):
    """(width, height, rows of RGBA bytes) of an 8-bit RGBA or RGB PNG; only its first rows
    when first_rows is given (each row is unfiltered from the one above it)."""
    header, idat = _chunks(path)
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: unexpected PNG layout {header}")
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height if first_rows is None else min(first_rows, height)):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line) if bpp == 4 else
                    b"".join(bytes(line[x:x + 3]) + b"\xff" for x in range(0, stride, 3)))
        previous = line
    return width, height, rows


def check(folder, min_frames=2):
    """A list of faults (empty when the frames pass)."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    if len(names) < min_frames:
        return [f"{folder}: {len(names)} frames, fewer than {min_frames}"]
    faults, pictures = [], []
    for name in names:
        _, _, rows = read_png(os.path.join(folder, name))
        pixels = b"".join(rows)
        if any(pixels[i] != 255 for i in range(3, len(pixels), 4)):
            faults.append(f"{name}: not opaque")
        if len({pixels[i:i + 3] for i in range(0, len(pixels), 4)}) < 2:
            faults.append(f"{name}: one flat colour")
        pictures.append(pixels)
    if len(set(pictures)) < 2:
        faults.append("the frames do not change over time")
    return faults


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--min-frames"):
        sys.stderr.write(__doc__)
        return 2
    faults = check(argv[1], int(argv[3]) if len(argv) == 4 else 2)
    for fault in faults:
        print(fault, file=sys.stderr)
    if not faults:
        print(f"{argv[1]}: frames decode, are opaque, show a picture and change over time")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
