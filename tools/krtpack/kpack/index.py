"""Index files in their three layouts: "KRTX", "KRAX" (hashes only) and bare (no magic)."""

import struct

from .binary import ByteWriter
from .package import Package, with_trailer

LAYOUTS = ("KRTX", "KRAX", "bare")


def _id_bytes(object_id, width):
    if width in (2, 3, 4):
        if not 0 <= object_id < (1 << (8 * width)):
            raise ValueError("id %d does not fit %d bytes" % (object_id, width))
        return object_id.to_bytes(width, "little")
    raise ValueError("entries can be written with ids of 2, 3 or 4 bytes, not %d" % width)


def index_bytes(entries, scene=(0, 0), layout="KRTX", id_width=4, count=None,
                unused=(0, 0, 0), bare_magic=b"\0\0\0\0", width_byte=None, trailer=None):
    """An index over (id, hash) entries.

    scene: (id, hash) of the scene object (not in KRAX). count: the entry count written
    (default: the real one). width_byte: the id-width byte written (default id_width; the
    entries are written with id_width bytes). trailer: a wrong trailer on purpose.
    """
    if layout not in LAYOUTS:
        raise ValueError("layout is one of %s" % (LAYOUTS,))
    w = ByteWriter()
    if layout == "KRAX":
        w.raw(b"KRAX")
        for word in unused:
            w.u32(word)
        w.u32(len(entries) if count is None else count)
        for _, content_hash in entries:
            w.u32(content_hash)
    else:
        if layout == "KRTX":
            w.raw(b"KRTX")
            for word in unused:
                w.u32(word)
        else:
            if bare_magic in (b"KRTX", b"KRAX") or len(bare_magic) != 4:
                raise ValueError("a bare index starts with 4 bytes other than the magics")
            w.raw(bare_magic)
        w.u32(scene[0])
        w.u32(scene[1])
        w.u8(id_width if width_byte is None else width_byte)
        w.u32(len(entries) if count is None else count)
        for object_id, content_hash in entries:
            w.raw(_id_bytes(object_id, id_width))
            w.u32(content_hash)
    body = w.bytes()
    if trailer is None:
        return with_trailer(body)
    return body + struct.pack("<I", trailer & 0xFFFFFFFF)


def build_index(description, layout="KRTX", id_width=4, **lies):
    """The index of a package description: every record but the scene object, in order."""
    package = description if isinstance(description, Package) else Package(description)
    scene = package.scene
    return index_bytes(package.entries(), (scene.id, scene.hash) if scene else (0, 0),
                       layout, id_width, **lies)
