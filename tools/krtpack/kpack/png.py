"""A small PNG encoder (zlib and struct only) for encoded-image records."""

import struct
import zlib

from .binary import decode_data

COLOR_TYPES = {"gray": (0, 1), "rgb": (2, 3), "palette": (3, 1), "rgba": (6, 4)}


def pixel_rows(width, height, picture, channels):
    """Rows of pixel tuples from {"fill": c}, {"checker": [c1, c2], "cell": n} or {"rows": ...}."""
    if "rows" in picture:
        rows = [[tuple(pixel) for pixel in row] for row in picture["rows"]]
        if len(rows) != height or any(len(row) != width for row in rows):
            raise ValueError("explicit rows do not make %d x %d pixels" % (width, height))
    elif "checker" in picture:
        first, second = (tuple(c) for c in picture["checker"])
        cell = max(1, int(picture.get("cell", 1)))
        rows = [[first if ((x // cell) + (y // cell)) % 2 == 0 else second
                 for x in range(width)] for y in range(height)]
    else:
        fill = tuple(picture.get("fill", [0] * channels))
        rows = [[fill] * width for _ in range(height)]
    for row in rows:
        for pixel in row:
            if len(pixel) != channels:
                raise ValueError("pixel %r needs %d channels" % (pixel, channels))
    return rows


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


# Adam7: each pass's first column, first row, column step and row step.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def _scanlines(rows, bit_depth):
    """Filter-type-0 scanlines of rows of pixel tuples (samples of 8 or 16 bits)."""
    sample = ">H" if bit_depth == 16 else ">B"
    raw = bytearray()
    for row in rows:
        raw.append(0)                       # filter: none
        for pixel in row:
            for value in pixel:
                raw += struct.pack(sample, value)
    return raw


def png_bytes(width, height, rows, mode="rgba", palette=None, transparency=None,
              bit_depth=8, interlace=False, chunks=()):
    """A PNG of 8-bit (or, but for palettes, 16-bit) samples. rows: height lists of width pixel
    tuples (a palette index for "palette").

    palette: list of (r, g, b); transparency: alpha bytes for the first palette entries;
    interlace: Adam7; chunks: (type, data) pairs written before the pixels.
    """
    color_type, _ = COLOR_TYPES[mode]
    if interlace:
        raw = bytearray()
        for x0, y0, dx, dy in ADAM7:
            passed = [row[x0::dx] for row in rows[y0::dy]]
            if passed and passed[0]:
                raw += _scanlines(passed, bit_depth)
    else:
        raw = _scanlines(rows, bit_depth)
    out = bytearray(b"\x89PNG\r\n\x1a\n")
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0,
                                       1 if interlace else 0))
    if mode == "palette":
        if not palette:
            raise ValueError("a palette picture needs a palette")
        out += _chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
        if transparency is not None:
            out += _chunk(b"tRNS", bytes(transparency))
    for kind, data in chunks:
        out += _chunk(kind, data)
    out += _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += _chunk(b"IEND", b"")
    return bytes(out)


def _extra_chunk(description):
    """{"type": "zTXt", "data": bytes, "deflate": bytes compressed after them}."""
    data = decode_data(description.get("data"))
    if "deflate" in description:
        data += zlib.compress(decode_data(description["deflate"]), 9)
    return description["type"].encode("ascii"), data


def png_from_description(picture):
    """{"width", "height", "mode", and a pixel pattern; "palette", "transparency" for palettes;
    "bit_depth" (8 or 16), "interlace", "chunks" (see _extra_chunk)}."""
    mode = picture.get("mode", "rgba")
    _, channels = COLOR_TYPES[mode]
    width, height = int(picture["width"]), int(picture["height"])
    rows = pixel_rows(width, height, picture, channels)
    return png_bytes(width, height, rows, mode, picture.get("palette"), picture.get("transparency"),
                     int(picture.get("bit_depth", 8)), bool(picture.get("interlace", False)),
                     [_extra_chunk(c) for c in picture.get("chunks", [])])
