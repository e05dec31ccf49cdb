"""Containers (kind 63 and inline in the scene tree), DVE containers and directors.

Container: "entries": [[kind, id], ...] (kind as a number or name; concrete kinds such as
"MATERIAL_F" or link kinds such as "MATERIAL", "CHILD_CONTAINER", "NEXT_CONTAINER");
"own_id" (default: the id) and "own_hash" (default: a CRC-32 of id and entries) start the
payload; "end": false leaves out the closing CONTAINER_END.
"""

import zlib

from ..binary import ByteWriter
from ..kinds import CONTAINER_END, kind_number
from .fields import text, vector
from .registry import encoder


def _entry(entry):
    if isinstance(entry, dict):
        return kind_number(entry["kind"]), entry.get("id", 0)
    return kind_number(entry[0]), entry[1]


def entries_bytes(entries):
    w = ByteWriter()
    for entry in entries:
        kind, object_id = _entry(entry)
        w.u16(kind)
        w.u32(object_id)
    return w.bytes()


def container_payload(w, c, own_kind):
    own_id = c.get("own_id", c.get("id", 0))
    body = entries_bytes(c.get("entries", []))
    default_hash = zlib.crc32(ByteWriter().u16(own_kind).u32(own_id).bytes() + body)
    w.u32(own_id)
    w.u32(c.get("own_hash", default_hash))
    w.raw(body)
    if c.get("end", True):
        w.u16(CONTAINER_END)


@encoder("CHARACTER_CONTAINER")
def container(w, r, ctx, kind):
    container_payload(w, r, kind)


@encoder("DVE_CONTAINER")
def dve_container(w, r, ctx, kind):
    w.floats(vector(r, "position", 2, [0, 0]))
    w.floats(vector(r, "size", 2, [1, 1]))
    w.f32(r.get("alpha", 1.0))
    w.i32(r.get("priority", 0))
    w.floats(vector(r, "crop", 4, [0, 0, 0, 0]))     # left, right, top, bottom
    w.i32(r.get("layer", 0))
    w.boolean(r.get("has_local_clip", False))
    static = r.get("only_static_picture", "image" in r)
    w.boolean(static)
    if static:
        ctx.reference(w, r.get("image", 0))
        return
    clips = r.get("clips", [])
    w.u32(r.get("clip_count", len(clips)))
    for clip in clips:
        ctx.reference(w, clip)


def _director_tags_v1(w, r):
    times = r.get("tags", [])
    count = r.get("tag_count", len(times))
    w.i32(count)
    if count > 0:
        data = ByteWriter().floats(times).bytes()
        length = r.get("tag_block_len", len(data))
        w.i32(length)
        if length > 0:
            w.raw(data)


def _director_tags(w, r, with_data):
    tags = r.get("tags", [])
    w.i32(r.get("tag_count", len(tags)))
    for tag in tags:
        w.utf8(text(tag.get("name", ""), "utf-8"), tag.get("name_len"))
        w.f32(tag.get("time", 0.0))
        w.u32(tag.get("type", 0))
        w.f32(tag.get("pause", 0.0))
        w.u32(tag.get("direction", 0))
        if with_data:
            w.utf8(text(tag.get("data", ""), "utf-8"), tag.get("data_len"))


@encoder("DIRECTOR_F", "DIRECTOR_F2", "DIRECTOR_F3")
def director(w, r, ctx, kind):
    channels = r.get("channels", [])
    w.i32(r.get("channel_count", len(channels)))
    for channel in channels:
        ctx.reference(w, channel)
    w.boolean(r.get("auto_start", True))
    w.boolean(r.get("need_to_process", True))
    if kind == kind_number("DIRECTOR_F"):
        _director_tags_v1(w, r)
    else:
        _director_tags(w, r, with_data=kind == kind_number("DIRECTOR_F3"))
    w.utf8(text(r.get("name", "Director"), "utf-8"), r.get("name_len"))
    ctx.reference(w, r.get("child", 0))
    ctx.reference(w, r.get("next", 0))
    if "reverse" in r:
        w.boolean(r["reverse"])
