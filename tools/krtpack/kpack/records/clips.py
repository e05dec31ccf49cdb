"""Clips (kinds 26, 27, 28) and clipping planes (kind 25).

VDOCLIP: "name" (a str, or {"hex": ...} for bytes that are not UTF-8), then the playback
fields below; lie: "name_len" (the name's length word).
AUDIOCLIP: "byte" (the one byte, read and ignored).
EXTERNALVDO: "video_source" and "need_new_address".
CLIPPER_F: "position", "rotation", "active", "reverse" and "tracking" (a container id).
"""

from .fields import text, vector
from .registry import encoder

# The fields after the name, in record order: (key, type, default).
VIDEO_CLIP_FIELDS = [
    ("auto_play", "bool", False),
    ("loop", "bool", False),
    ("rate", "f32", 25.0),
    ("duration", "i32", 0),
    ("position", "i32", 0),
    ("in_position", "i32", 0),
    ("out_position", "i32", 0),
    ("video_device_format", "i32", 0),
    ("force_opaque", "bool", True),
    ("auto_scale", "bool", True),
    ("border_crop_x", "i32", 0),
    ("border_crop_y", "i32", 0),
    ("audio_device_format", "i32", 0),
    ("status_loaded", "bool", False),
    ("status_eof", "bool", False),
    ("stream_width", "i32", 0),
    ("stream_height", "i32", 0),
    ("has_video", "bool", True),
    ("has_audio", "bool", False),
    ("local", "bool", True),
    ("volume", "i32", 0),
    ("video_source", "i32", -1),
]


def write_fields(w, r, fields):
    for key, kind, default in fields:
        value = r.get(key, default)
        if kind == "bool":
            w.boolean(value)
        elif kind == "f32":
            w.f32(value)
        else:
            w.i32(value)


@encoder("VDOCLIP")
def video_clip(w, r, ctx, kind):
    w.utf8(text(r.get("name", ""), "utf-8"), r.get("name_len"))
    write_fields(w, r, VIDEO_CLIP_FIELDS)


@encoder("AUDIOCLIP")
def audio_clip(w, r, ctx, kind):
    w.u8(r.get("byte", 0))


@encoder("EXTERNALVDO")
def external_video(w, r, ctx, kind):
    w.i32(r.get("video_source", 0))
    w.boolean(r.get("need_new_address", True))


@encoder("CLIPPER_F")
def clipper(w, r, ctx, kind):
    w.floats(vector(r, "position", 3, [0, 0, 0]))
    w.floats(vector(r, "rotation", 2, [0, 0]))   # about x, then about y, in degrees
    w.boolean(r.get("active", True))
    w.boolean(r.get("reverse", False))
    w.u32(r.get("tracking", 0))
