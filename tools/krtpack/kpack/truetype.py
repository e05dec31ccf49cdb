"""Glyph outlines from a TrueType font file, for base-font records.

Reads just what a base font needs (the character map, horizontal metrics and the quadratic
outlines of simple and composite glyphs) with the standard library, so fixtures can carry real
letters without a font binding. Outlines come out as 26.6 fixed-point pixels at the given size,
in the outline layout of the glyph engine (points, tags 1 on the curve / 0 conic control,
contour ends); advances and metrics in pixels at that size, which the unit divisor of 64 makes
the units of the glyphs' geometry too. Glyphs therefore come out tens of units tall: the
geometry builder merges vertices that agree to one decimal, so a scene scales the text down
rather than the font.

  base_font_from_truetype(path, text, size=48) -> description of a BASEFONT record
"""

import struct

DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

# Composite glyph flags.
_ARG_WORDS = 0x0001
_ARGS_ARE_XY = 0x0002
_HAVE_SCALE = 0x0008
_MORE_COMPONENTS = 0x0020
_HAVE_XY_SCALE = 0x0040
_HAVE_TWO_BY_TWO = 0x0080
_MAX_COMPOSITE_DEPTH = 8


class TrueTypeFont:
    def __init__(self, path):
        with open(path, "rb") as source:
            self._data = source.read()
        self._tables = self._read_table_directory()
        head = self._table("head")
        self.units_per_em = struct.unpack_from(">H", head, 18)[0]
        self._long_offsets = struct.unpack_from(">h", head, 50)[0] == 1
        hhea = self._table("hhea")
        self.ascender, self.descender = struct.unpack_from(">hh", hhea, 4)
        self._metric_count = struct.unpack_from(">H", hhea, 34)[0]
        self.glyph_count = struct.unpack_from(">H", self._table("maxp"), 4)[0]
        self._cmap = self._read_cmap()

    def _read_table_directory(self):
        count = struct.unpack_from(">H", self._data, 4)[0]
        tables = {}
        for i in range(count):
            tag, _, offset, length = struct.unpack_from(">4sIII", self._data, 12 + 16 * i)
            tables[tag.decode("latin-1")] = (offset, length)
        return tables

    def _table(self, tag):
        offset, length = self._tables[tag]
        return self._data[offset:offset + length]

    def _read_cmap(self):
        cmap = self._table("cmap")
        count = struct.unpack_from(">H", cmap, 2)[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack_from(">HHI", cmap, 4 + 8 * i)
            if (platform, encoding) in ((3, 1), (0, 3)) and struct.unpack_from(">H", cmap, offset)[0] == 4:
                return self._read_cmap_format4(cmap, offset)
        raise ValueError("no Unicode BMP character map of format 4")

    @staticmethod
    def _read_cmap_format4(cmap, offset):
        segments = struct.unpack_from(">H", cmap, offset + 6)[0] // 2
        ends_at = offset + 14
        starts_at = ends_at + 2 * segments + 2
        deltas_at = starts_at + 2 * segments
        ranges_at = deltas_at + 2 * segments
        mapping = {}
        for s in range(segments):
            end = struct.unpack_from(">H", cmap, ends_at + 2 * s)[0]
            start = struct.unpack_from(">H", cmap, starts_at + 2 * s)[0]
            delta = struct.unpack_from(">h", cmap, deltas_at + 2 * s)[0]
            range_offset = struct.unpack_from(">H", cmap, ranges_at + 2 * s)[0]
            for code in range(start, end + 1):
                if code == 0xFFFF:
                    continue
                if range_offset == 0:
                    glyph = (code + delta) & 0xFFFF
                else:
                    at = ranges_at + 2 * s + range_offset + 2 * (code - start)
                    glyph = struct.unpack_from(">H", cmap, at)[0]
                    if glyph:
                        glyph = (glyph + delta) & 0xFFFF
                if glyph:
                    mapping[code] = glyph
        return mapping

    def glyph_index(self, code):
        return self._cmap.get(code, 0)

    def advance(self, glyph):
        hmtx = self._table("hmtx")
        entry = min(glyph, self._metric_count - 1)
        return struct.unpack_from(">H", hmtx, 4 * entry)[0]

    def _glyph_data(self, glyph):
        loca = self._table("loca")
        if self._long_offsets:
            start, end = struct.unpack_from(">II", loca, 4 * glyph)
        else:
            start, end = (2 * v for v in struct.unpack_from(">HH", loca, 2 * glyph))
        return self._table("glyf")[start:end]

    def outline(self, glyph, depth=0):
        """Contours of a glyph in font units: a list of [(x, y, on_curve), ...]."""
        data = self._glyph_data(glyph)
        if not data:
            return []
        contour_count = struct.unpack_from(">h", data, 0)[0]
        if contour_count >= 0:
            return self._simple_outline(data, contour_count)
        if depth >= _MAX_COMPOSITE_DEPTH:
            raise ValueError("composite glyphs nest too deep")
        return self._composite_outline(data, depth)

    @staticmethod
    def _simple_outline(data, contour_count):
        at = 10
        ends = list(struct.unpack_from(">%dH" % contour_count, data, at))
        at += 2 * contour_count
        instruction_length = struct.unpack_from(">H", data, at)[0]
        at += 2 + instruction_length
        point_count = ends[-1] + 1 if ends else 0
        flags = []
        while len(flags) < point_count:
            flag = data[at]
            at += 1
            repeat = 0
            if flag & 0x08:
                repeat = data[at]
                at += 1
            flags.extend([flag] * (repeat + 1))
        flags = flags[:point_count]
        coordinates = []
        for short_bit, same_bit in ((0x02, 0x10), (0x04, 0x20)):
            value, values = 0, []
            for flag in flags:
                if flag & short_bit:
                    step = data[at]
                    at += 1
                    value += step if flag & same_bit else -step
                elif not flag & same_bit:
                    value += struct.unpack_from(">h", data, at)[0]
                    at += 2
                values.append(value)
            coordinates.append(values)
        xs, ys = coordinates
        contours, first = [], 0
        for end in ends:
            contours.append([(xs[i], ys[i], bool(flags[i] & 0x01)) for i in range(first, end + 1)])
            first = end + 1
        return contours

    def _composite_outline(self, data, depth):
        at = 10
        contours = []
        while True:
            flags, component = struct.unpack_from(">HH", data, at)
            at += 4
            if flags & _ARG_WORDS:
                dx, dy = struct.unpack_from(">hh", data, at)
                at += 4
            else:
                dx, dy = struct.unpack_from(">bb", data, at)
                at += 2
            if not flags & _ARGS_ARE_XY:
                dx = dy = 0  # point matching is not needed for the letters fixtures use
            xx, xy, yx, yy = 1.0, 0.0, 0.0, 1.0
            if flags & _HAVE_SCALE:
                xx = yy = struct.unpack_from(">h", data, at)[0] / 16384.0
                at += 2
            elif flags & _HAVE_XY_SCALE:
                xx, yy = (v / 16384.0 for v in struct.unpack_from(">hh", data, at))
                at += 4
            elif flags & _HAVE_TWO_BY_TWO:
                xx, xy, yx, yy = (v / 16384.0 for v in struct.unpack_from(">hhhh", data, at))
                at += 8
            for contour in self.outline(component, depth + 1):
                contours.append([(x * xx + y * yx + dx, x * xy + y * yy + dy, on)
                                 for x, y, on in contour])
            if not flags & _MORE_COMPONENTS:
                return contours


def _glyph_record(font, glyph, scale):
    pixels_per_unit = scale / 64.0
    points, tags, ends = [], [], []
    for contour in font.outline(glyph):
        for x, y, on_curve in contour:
            points.append([int(round(x * scale)), int(round(y * scale))])
            tags.append(1 if on_curve else 0)
        ends.append(len(points) - 1)
    return {"advance": [font.advance(glyph) * pixels_per_unit, 0.0], "flags": 0,
            "points": points, "tags": tags, "contours": ends}


def base_font_from_truetype(path, text, size=48):
    """A BASEFONT description holding the glyphs of the characters of text.

    Glyph 0 stays empty, as index 0 means "no glyph"; the characters get 1, 2, ... in the
    order they first appear. Characters the font lacks are left out of the map.
    """
    font = TrueTypeFont(path)
    scale = size * 64.0 / font.units_per_em
    glyphs = [{"advance": [0.0, 0.0], "flags": 0, "points": [], "tags": [], "contours": []}]
    char_map, index_of = [], {}
    for character in text:
        code = ord(character)
        source = font.glyph_index(code)
        if code > 0xFFFF or source == 0 or code in index_of:
            continue
        index_of[code] = len(glyphs)
        glyphs.append(_glyph_record(font, source, scale))
        char_map.append([code, index_of[code]])
    pixels_per_unit = size / font.units_per_em
    return {"ascender": font.ascender * pixels_per_unit,
            "descender": font.descender * pixels_per_unit,
            "unit_divisor": 64.0,
            "char_map": char_map, "glyphs": glyphs}
