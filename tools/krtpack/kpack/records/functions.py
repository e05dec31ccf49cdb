"""Container functions (kinds 45-50, 53, 58, 84)."""

from .fields import text
from .registry import encoder


@encoder("ALPHAFUNC")
def alpha(w, r, ctx, kind):
    w.f32(r.get("alpha", 1.0))


@encoder("MASKFUNC")
def mask(w, r, ctx, kind):
    w.u8(r.get("mode", 0) & 0xFF)
    w.u8(r.get("value", 0) & 0xFF)


@encoder("CLIPPERVALUEFUNC", "MASKINVERTFUNC")
def signed_value(w, r, ctx, kind):
    w.u8(r.get("value", 0) & 0xFF)          # one signed byte


@encoder("ZSORTOFFFUNC")
def zsort_off(w, r, ctx, kind):
    w.boolean(r.get("off", True))


@encoder("ACTIVEFUNC")
def active(w, r, ctx, kind):
    w.boolean(r.get("active", True))


@encoder("CHARADVANCEFUNC")
def char_advance(w, r, ctx, kind):
    w.f32(r.get("advance", 0.0))


@encoder("ACTIVE_CAMERA_INDEX_FUNC")
def active_camera_index(w, r, ctx, kind):
    w.i32(r.get("index", 0))                # 0-based in the record


@encoder("INTERACTIVE_FUNCTION")
def interactive(w, r, ctx, kind):
    name = text(r.get("name", ""), "utf-8")
    script = text(r.get("script", ""), "utf-8")
    name_len = r.get("name_len", len(name))
    w.i32(name_len)
    if name_len:
        w.raw(name)
    script_len = r.get("script_len", len(script))
    w.i32(script_len)
    if script_len:
        w.raw(script)
