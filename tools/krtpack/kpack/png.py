"""A small PNG encoder (zlib and struct only) for encoded-image records."""

import struct
import zlib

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


def png_bytes(width, height, rows, mode="rgba", palette=None, transparency=None):
    """An 8-bit PNG. rows: height lists of width pixel tuples (a palette index for "palette").

    palette: list of (r, g, b); transparency: alpha bytes for the first palette entries.
    """
    color_type, _ = COLOR_TYPES[mode]
    raw = bytearray()
    for row in rows:
        raw.append(0)                       # filter: none
        for pixel in row:
            raw += bytes(pixel)
    out = bytearray(b"\x89PNG\r\n\x1a\n")
    out += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    if mode == "palette":
        if not palette:
            raise ValueError("a palette picture needs a palette")
        out += _chunk(b"PLTE", b"".join(bytes(entry) for entry in palette))
        if transparency is not None:
            out += _chunk(b"tRNS", bytes(transparency))
    out += _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    out += _chunk(b"IEND", b"")
    return bytes(out)


def png_from_description(picture):
    """{"width", "height", "mode", and a pixel pattern; "palette", "transparency" for palettes}."""
    mode = picture.get("mode", "rgba")
    _, channels = COLOR_TYPES[mode]
    width, height = int(picture["width"]), int(picture["height"])
    rows = pixel_rows(width, height, picture, channels)
    return png_bytes(width, height, rows, mode, picture.get("palette"), picture.get("transparency"))
