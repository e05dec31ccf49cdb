"""Base fonts (87), text containers (33, 82, 91) and texts (86, 92).

BASEFONT: "ascender", "descender", "unit_divisor" (floats); "char_map": [[code, glyph], ...];
"glyphs": [glyph, ...], each {"advance": [x, y], "flags": int, "points": [[x, y], ...]
(32-bit integers), "tags": [byte, ...] (default: every point on the curve, 1),
"contours": [index of the last point of each contour]} (kpack.outlines makes them).
Lies: "map_count", "glyph_count"; per glyph "point_count", "contour_count",
"points_block_len", "tags_block_len", "contours_block_len", and "points_block",
"tags_block", "contours_block" (the bytes, {"hex": ...}).

TEXTCONTAINER, TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3: "shadow" (false); "text" (UTF-8,
or bytes {"hex": ...}); "characters" and "shadow_characters": references to character
containers; "effects": for TEXTCONTAINER up to nine references by slot name ("alpha",
"scale", "rotate", "jitter_alpha", "jitter_pos", "jitter_scale", "color", "arrange",
"explode") or a list of nine; for the others a list of effect ids. Lies: "text_len",
"character_count" (the total N), "effect_count".

TEXT, KRTTOKEN_TEXT2: "text" (UTF-16LE, or bytes {"hex": ...}); "char_spacing",
"line_height", "word_spacing" (floats); "h_align", "v_align", "further" (u32); "shadow";
with a shadow "shadow_angle", "shadow_distance", "shadow_depth", and for TEXT2
"shadow_color" [r, g, b], "shadow_alpha", "shadow_material"; "styles": [[font id, render
kind (0 polygon, 1 texture)], ...] (default one per text and shadow: [[0, 0]]); "word_wrap",
"wrap_width", "wrap_height"; TEXT2 "effects": [ids]. Lies: "text_len", "effect_count".
"""

from ..binary import ByteWriter, decode_data
from ..kinds import kind_number
from .fields import text, vector
from .registry import encoder

FIRST_LAYOUT_SLOTS = ("alpha", "scale", "rotate", "jitter_alpha", "jitter_pos",
                      "jitter_scale", "color", "arrange", "explode")


def _outline_block(w, g, name, data):
    if name + "_block" in g:
        data = decode_data(g[name + "_block"])
    w.block(data, g.get(name + "_block_len"))


def _glyph(w, g):
    points = g.get("points", [])
    tags = g.get("tags", [1] * len(points))
    contours = g.get("contours", [])
    point_count = g.get("point_count", len(points))
    contour_count = g.get("contour_count", len(contours))
    w.floats(vector(g, "advance", 2, [0, 0]))
    w.i32(g.get("flags", 0))
    w.raw(ByteWriter().u16(point_count & 0xFFFF).bytes())
    w.raw(ByteWriter().u16(contour_count & 0xFFFF).bytes())
    if point_count != 0:
        xy = ByteWriter()
        for x, y in points:
            xy.i32(x).i32(y)
        _outline_block(w, g, "points", xy.bytes())
        _outline_block(w, g, "tags", bytes(t & 0xFF for t in tags))
    if contour_count != 0:
        ends = ByteWriter()
        for end in contours:
            ends.u16(end & 0xFFFF)
        _outline_block(w, g, "contours", ends.bytes())


@encoder("BASEFONT")
def base_font(w, r, ctx, kind):
    w.f32(r.get("ascender", 0.8))
    w.f32(r.get("descender", -0.2))
    w.f32(r.get("unit_divisor", 1.0))
    char_map = r.get("char_map", [])
    w.u32(r.get("map_count", len(char_map)))
    for code, glyph in char_map:
        w.u16(code)
        w.u32(glyph)
    glyphs = r.get("glyphs", [])
    w.u32(r.get("glyph_count", len(glyphs)))
    for g in glyphs:
        _glyph(w, g)


def _first_layout_effects(w, r, ctx):
    effects = r.get("effects", {})
    if isinstance(effects, dict):
        effects = [effects.get(slot, 0) for slot in FIRST_LAYOUT_SLOTS]
    if len(effects) != len(FIRST_LAYOUT_SLOTS):
        raise ValueError("TEXTCONTAINER %r needs nine effect references" % r.get("id"))
    for reference in effects:
        ctx.reference(w, reference)


def effect_list(w, r):
    """int32 K, then K effect ids without their hashes."""
    effects = r.get("effects", [])
    w.i32(r.get("effect_count", len(effects)))
    for effect_id in effects:
        w.u32(effect_id)


@encoder("TEXTCONTAINER", "TEXTCONTAINER2", "KRTTOKEN_TEXTCONTAINER3")
def text_container(w, r, ctx, kind):
    shadow = r.get("shadow", False)
    w.boolean(shadow)
    w.utf8(text(r.get("text", ""), "utf-8"), r.get("text_len"))
    shadows = r.get("shadow_characters", []) if shadow else []
    characters = r.get("characters", [])
    w.i32(r.get("character_count", len(shadows) + len(characters)))
    for reference in list(shadows) + list(characters):
        ctx.reference(w, reference)
    if kind == kind_number("TEXTCONTAINER"):
        _first_layout_effects(w, r, ctx)
    else:
        effect_list(w, r)


@encoder("TEXT", "KRTTOKEN_TEXT2")
def text_record(w, r, ctx, kind):
    second = kind == kind_number("KRTTOKEN_TEXT2")
    w.utf16(text(r.get("text", ""), "utf-16-le"), r.get("text_len"))
    w.f32(r.get("char_spacing", 0.0))
    w.f32(r.get("line_height", 0.0))
    w.f32(r.get("word_spacing", 0.0))
    w.u32(r.get("h_align", 1))
    w.u32(r.get("v_align", 0))
    w.u32(r.get("further", 0))
    shadow = r.get("shadow", False)
    w.boolean(shadow)
    if shadow:
        w.f32(r.get("shadow_angle", 0.0))
        w.f32(r.get("shadow_distance", 0.0))
        w.f32(r.get("shadow_depth", 0.0))
        if second:
            w.floats(vector(r, "shadow_color", 3, [0, 0, 0]))
            w.f32(r.get("shadow_alpha", 1.0))
            w.boolean(r.get("shadow_material", False))
    styles = r.get("styles", [[0, 0]] * (2 if shadow else 1))
    for font_id, render_kind in styles:
        w.u32(font_id)
        w.u32(render_kind)
    w.boolean(r.get("word_wrap", False))
    w.f32(r.get("wrap_width", 0.0))
    w.f32(r.get("wrap_height", 0.0))
    if second:
        effect_list(w, r)
