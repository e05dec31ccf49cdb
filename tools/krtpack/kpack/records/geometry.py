"""Meshes: single and half precision, 3D and 2D (kinds 13, 14, 78, 79).

Record fields: animated, transparent, indices, vertices, texcoords, normals, colors,
outline_vertices, outline_texcoords, outline_normals, outline_colors, meshes. Lists of
vectors or flat lists. Lies per array NAME: NAME_count (the count written), NAME_block_len
(the block's length word), NAME_block (the block's bytes, as {"hex": ...}).
"""

from ..binary import ByteWriter, decode_data
from ..kinds import kind_number
from .fields import numbers
from .registry import encoder

HALF = {kind_number("GEOMETRY_FGL_HALF"), kind_number("GEOMETRY2D_FGL_HALF")}
FLAT = {kind_number("GEOMETRY2D_FGL"), kind_number("GEOMETRY2D_FGL_HALF")}


def _floats(values, half):
    w = ByteWriter()
    return (w.halves(values) if half else w.floats(values)).bytes()


def _indices(values):
    w = ByteWriter()
    for value in values:
        w.u16(value)
    return w.bytes()


def _bytes(values):
    w = ByteWriter()
    for value in values:
        w.u8(value)
    return w.bytes()


def _ints(values):
    w = ByteWriter()
    for value in values:
        w.i32(value)
    return w.bytes()


def layout(kind):
    """(array name, components of one element, packer) in payload order for a kind."""
    half = kind in HALF
    vertex = 2 if kind in FLAT else 3
    floats = lambda values: _floats(values, half)  # noqa: E731
    return [
        ("indices", 1, _indices),
        ("vertices", vertex, floats),
        ("texcoords", 2, floats),
        ("normals", 3, floats),
        ("colors", 4, _bytes),
        ("outline_vertices", vertex, floats),
        ("outline_texcoords", 2, floats),
        ("outline_normals", 3, floats),
        ("outline_colors", 4, _bytes),
        ("meshes", 1, _ints),
    ]


@encoder("GEOMETRY_FGL", "GEOMETRY2D_FGL", "GEOMETRY_FGL_HALF", "GEOMETRY2D_FGL_HALF")
def geometry(w, r, ctx, kind):
    w.boolean(r.get("animated", False))
    w.boolean(r.get("transparent", False))
    for name, components, pack in layout(kind):
        count, flat = numbers(r, name, components)
        count = r.get(name + "_count", count)
        w.i32(count)
        if count == 0:
            continue
        data = decode_data(r[name + "_block"]) if name + "_block" in r else pack(flat)
        w.block(data, r.get(name + "_block_len"))
