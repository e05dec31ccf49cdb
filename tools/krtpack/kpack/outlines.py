"""Glyph outlines of simple shapes, so that text fixtures need no font file.

Each helper returns a glyph description for BASEFONT records (see records/texts.py):
points in font units (32-bit integers), one FreeType tag a point (1 on the curve, 0 a
conic control point) and the index of the last point of each contour. Outer contours run
clockwise and holes counter-clockwise, as in TrueType fonts, so both fill rules agree.
"""

ON = 1
CONIC = 0


def _rectangle(x0, y0, x1, y1):
    # Clockwise in a y-up system: up the left side, along the top, down the right side.
    return [[x0, y0], [x0, y1], [x1, y1], [x1, y0]]


def _glyph(contours, tags, advance):
    points = [p for contour in contours for p in contour]
    ends, total = [], 0
    for contour in contours:
        total += len(contour)
        ends.append(total - 1)
    return {"advance": [advance, 0], "flags": 0, "points": points, "tags": tags,
            "contours": ends}


def square(x0, y0, size, advance=None):
    """A filled square with its lower left corner at (x0, y0)."""
    contour = _rectangle(x0, y0, x0 + size, y0 + size)
    return _glyph([contour], [ON] * 4, advance if advance is not None else x0 + size)


def ring(x0, y0, outer, inner, advance=None):
    """A square with a square hole in its middle (two contours, the hole reversed)."""
    margin = (outer - inner) / 2
    outside = _rectangle(x0, y0, x0 + outer, y0 + outer)
    hole = list(reversed(_rectangle(int(x0 + margin), int(y0 + margin),
                                    int(x0 + margin + inner), int(y0 + margin + inner))))
    return _glyph([outside, hole], [ON] * 8, advance if advance is not None else x0 + outer)


def conic(x0, y0, width, height, advance=None):
    """A dome: a flat base and one conic arc over it through the control point above."""
    contour = [[x0, y0], [x0 + width // 2, y0 + 2 * height], [x0 + width, y0]]
    return _glyph([contour], [ON, CONIC, ON], advance if advance is not None else x0 + width)


def empty(advance):
    """A glyph without outline (a space): advance only."""
    return {"advance": [advance, 0], "flags": 0, "points": [], "contours": []}


def base_font(glyphs_by_char, ascender=800, descender=-200, unit_divisor=1000):
    """A BASEFONT description from {character: glyph}; glyph 0 stays the empty "no glyph"
    slot, the others follow in the order given."""
    glyphs = [empty(0)]
    char_map = []
    for char, glyph in glyphs_by_char.items():
        char_map.append([ord(char), len(glyphs)])
        glyphs.append(glyph)
    return {"kind": "BASEFONT", "ascender": ascender, "descender": descender,
            "unit_divisor": unit_divisor, "char_map": char_map, "glyphs": glyphs}
