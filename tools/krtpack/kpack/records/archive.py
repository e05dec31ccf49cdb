"""Archived files (kind 30): "name" and "data" ({"hex": ...}, {"utf8": ...}, bytes).
Lies: name_len, data_len (the length words)."""

from ..binary import decode_data
from .fields import text
from .registry import encoder


@encoder("ARCHIVE")
def archive(w, r, ctx, kind):
    w.utf8(text(r.get("name", ""), "utf-8"), r.get("name_len"))
    w.block(decode_data(r.get("data")), r.get("data_len"))
