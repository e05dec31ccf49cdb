"""A small JPEG encoder for encoded-image records, written from the JPEG format (struct only).

Pictures are made of flat 8 x 8 blocks: each block has one level (its DC coefficient) and no
AC coefficients, which is all a baseline or progressive stream needs to be real. One grey
component, three (Y, Cb, Cr) or any number, each sampled 1 x 1. A quantisation table of ones.

Description ({"jpeg": {...}} in an IMAGE record, or jpeg_from_description):
  width, height       the picture's size
  mode                "gray" (default) or "ycbcr"
  components          the number of components instead of the mode's (1 to 255); a scan
                      holds at most four, so only the first four are ever coded
  levels              [[y, cb, cr] or [y]...] block levels used in turn, left to right and
                      top to bottom, one a component (default 128 each)
  adobe               an APP14 Adobe segment with this colour transform (0: none, as CMYK
                      or RGB; 1: YCbCr; 2: YCCK)
  precision           the sample precision written in the frame header (default 8); the
                      blocks stay coded as 8-bit ones
  frame               the frame marker's code instead of C0 (baseline) or C2 (progressive),
                      e.g. 0xC3 (lossless) or 0xC9 (arithmetic): only the header changes
  progressive         a DC scan and one AC scan per component (SOF2) instead of one
                      baseline scan (SOF0)
  empty_scans         that many more AC scans of the first component, each an end-of-band
                      run over every block (progressive only)
  declared            [width, height] written in the frame header instead of the size
  exif                an APP1 Exif segment: {"entries": N} claims an IFD of N entries and
                      holds none of them; {"cut": N} keeps the first N bytes of a whole
                      little-endian TIFF header and IFD
  jfif                an APP0 JFIF segment first (default true)
"""

import struct

SOI, EOI = b"\xff\xd8", b"\xff\xd9"

# DC table: categories 0 to 11, each a 4-bit code (its own value).
DC_BITS = [0, 0, 0, 12] + [0] * 12
DC_SYMBOLS = list(range(12))
# AC table: end of band (0x00) as "0", and a run of 2^14 to 2^15 - 1 bands (0xE0) as "10".
AC_BITS = [1, 1] + [0] * 14
AC_SYMBOLS = [0x00, 0xE0]


def _segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


class _Bits:
    """Entropy-coded bits, most significant first, with FF bytes stuffed and 1s padding."""

    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.value = (self.value << 1) | ((value >> i) & 1)
            self.count += 1
            if self.count == 8:
                self.out.append(self.value)
                if self.value == 0xFF:
                    self.out.append(0)
                self.value = self.count = 0

    def bytes(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def _put_dc(bits, difference):
    size = abs(difference).bit_length()
    bits.put(size, 4)
    if size:
        bits.put(difference if difference > 0 else difference + (1 << size) - 1, size)


def _put_end_of_bands(bits, blocks):
    """An end-of-band run over blocks: as many long runs as fit, then one code a block."""
    while blocks >= 1 << 14:
        run = min(blocks, (1 << 15) - 1)
        bits.put(0b10, 2)
        bits.put(run - (1 << 14), 14)
        blocks -= run
    for _ in range(blocks):
        bits.put(0, 1)


def _tables():
    dqt = _segment(0xDB, b"\x00" + b"\x01" * 64)
    dht = _segment(0xC4, b"\x00" + bytes(DC_BITS) + bytes(DC_SYMBOLS) +
                   b"\x10" + bytes(AC_BITS) + bytes(AC_SYMBOLS))
    return dqt + dht


def _sos(components, start, end):
    body = bytes([len(components)])
    for c in components:
        body += bytes([(c + 1) & 0xFF, 0x00])
    return _segment(0xDA, body + bytes([start, end, 0]))


def exif_segment(description):
    """An APP1 Exif segment, whole or lying (see the module's description)."""
    tiff = b"II*\x00" + struct.pack("<I", 8)
    if "entries" in description:
        ifd = struct.pack("<H", int(description["entries"]))
    else:
        entry = struct.pack("<HHII", 0x0112, 3, 1, 1)          # orientation 1
        ifd = struct.pack("<H", 1) + entry + struct.pack("<I", 0)
    body = tiff + ifd
    if "cut" in description:
        body = body[:int(description["cut"])]
    return _segment(0xE1, b"Exif\x00\x00" + body)


def jpeg_from_description(picture):
    width, height = int(picture["width"]), int(picture["height"])
    count = int(picture.get("components", 3 if picture.get("mode", "gray") == "ycbcr" else 1))
    levels = [list(level) for level in picture.get("levels", [[128] * count])]
    columns, rows = (width + 7) // 8, (height + 7) // 8
    blocks = columns * rows
    declared_width, declared_height = picture.get("declared", [width, height])
    progressive = bool(picture.get("progressive", False))

    out = bytearray(SOI)
    if picture.get("jfif", True):
        out += _segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    if "exif" in picture:
        out += exif_segment(picture["exif"])
    if "adobe" in picture:
        out += _segment(0xEE, b"Adobe" + struct.pack(">HHHB", 100, 0, 0, int(picture["adobe"])))
    out += _tables()
    frame = struct.pack(">BHHB", int(picture.get("precision", 8)), declared_height,
                        declared_width, count)
    for c in range(count):
        frame += bytes([(c + 1) & 0xFF, 0x11, 0])
    out += _segment(int(picture.get("frame", 0xC2 if progressive else 0xC0)), frame)

    # The DC levels (with end of bands when baseline): one interleaved scan.
    for group in [list(range(min(count, 4)))]:
        out += _sos(group, 0, 0 if progressive else 63)
        bits = _Bits()
        previous = [0] * count
        for b in range(blocks):
            level = levels[b % len(levels)]
            for c in group:
                dc = (int(level[c % len(level)]) - 128) * 8
                _put_dc(bits, dc - previous[c])
                previous[c] = dc
                if not progressive:
                    bits.put(0, 1)
        out += bits.bytes()

    if progressive:
        scans = list(range(min(count, 4))) + [0] * int(picture.get("empty_scans", 0))
        for c in scans:
            out += _sos([c], 1, 63)
            bits = _Bits()
            _put_end_of_bands(bits, blocks)
            out += bits.bytes()
    out += EOI
    return bytes(out)
