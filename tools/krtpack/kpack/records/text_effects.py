"""Text-effect records (35-43, 80, 81).

Every effect but arrange starts with the 30-byte base block: "progress" (float, 0-100),
"timing", "order", "soft_ramp" (int32), "band_width", "band_fill" (floats), "seed" (int32),
"skip_spaces", "skip_line_feeds" (bools). Then, by kind, the fields of FIELDS in stored
order (defaults 0; "setting1", "setting2" are stored and unused). Colours are u32 words,
red in bits 0-7, or [r, g, b, a] bytes.

TEXT_EFFECT_ARRANGE has no base block: the fields of ARRANGE_FIELDS, then "positions_x" and
"advances" (float lists, each an int32 byte length and the floats; a length of 0 writes no
floats), then "shadow_offset" [x, y, z]. Lies: "positions_x_len", "advances_len" (the
length words), "positions_x_block", "advances_block" (the bytes).
"""

from ..binary import ByteWriter, decode_data
from ..kinds import kind_name
from .fields import vector
from .registry import encoder

# (name, type) in stored order; "f" float, "i" int32, "c" colour word, "b" bool.
BASE_FIELDS = (("progress", "f"), ("timing", "i"), ("order", "i"), ("soft_ramp", "i"),
               ("band_width", "f"), ("band_fill", "f"), ("seed", "i"),
               ("skip_spaces", "b"), ("skip_line_feeds", "b"))

_XYZ_FROM_TO = (("from_x", "f"), ("to_x", "f"), ("from_y", "f"), ("to_y", "f"),
                ("from_z", "f"), ("to_z", "f"))

FIELDS = {
    "TEXT_EFFECT_ALPHA": (("from_alpha", "f"), ("to_alpha", "f")),
    "TEXT_EFFECT_SCALE": (("setting1", "i"), ("setting2", "i"), ("axis_mode", "i"),
                          ("uniform", "i"), ("uniform_from", "f"), ("uniform_to", "f"))
                         + _XYZ_FROM_TO,
    "TEXT_EFFECT_ROTATE": (("setting1", "i"), ("setting2", "i"), ("axis", "i"),
                           ("from_angle", "f"), ("to_angle", "f")),
    "TEXT_EFFECT_JITTERALPHA": (("setting1", "i"), ("low", "f"), ("high", "f"),
                                ("step", "f")),
    "TEXT_EFFECT_JITTERPOS": (("axis_mode", "i"), ("uniform", "i"), ("uniform_limit", "f"),
                              ("uniform_step", "f"), ("limit_x", "f"), ("step_x", "f"),
                              ("limit_y", "f"), ("step_y", "f"), ("limit_z", "f"),
                              ("step_z", "f")),
    "TEXT_EFFECT_JITTERSCALE": (("setting1", "i"), ("setting2", "i"), ("axis_mode", "i"),
                                ("uniform", "i"), ("uniform_low", "f"), ("uniform_high", "f"),
                                ("uniform_step", "f"), ("low_x", "f"), ("high_x", "f"),
                                ("step_x", "f"), ("low_y", "f"), ("high_y", "f"),
                                ("step_y", "f"), ("low_z", "f"), ("high_z", "f"),
                                ("step_z", "f")),
    "TEXT_EFFECT_COLOR": (("from_color", "c"), ("to_color", "c")),
    "TEXT_EFFECT_EXPLODE": (("strength", "f"), ("spread", "f"), ("tilt_x", "f"),
                            ("tilt_z", "f"), ("speed", "f"), ("speed_variation", "f"),
                            ("axis_mode", "i"), ("gravity", "f"), ("spin", "b"),
                            ("spin_amount", "f")),
    "TEXT_EFFECT_SLIDE": (("slide_x", "f"), ("slide_y", "f"), ("slide_z", "f")),
    "TEXT_EFFECT_SIZE": (("from_size", "f"), ("to_size", "f")),
}

ARRANGE_FIELDS = (("offset", "f"), ("spacing", "f"), ("mode", "i"), ("diameter", "f"),
                  ("wave_length", "f"), ("period", "f"), ("amplitude", "f"), ("phase", "f"),
                  ("damping", "f"), ("fit_to_width", "i"), ("flip", "i"), ("tilt", "f"),
                  ("orient", "i"))


def _colour_word(value):
    if isinstance(value, (list, tuple)):
        r, g, b, a = value
        return r | (g << 8) | (b << 16) | (a << 24)
    return value


def _write_fields(w, r, fields):
    for name, kind in fields:
        value = r.get(name, 0)
        if kind == "f":
            w.f32(value)
        elif kind == "i":
            w.i32(value)
        elif kind == "c":
            w.u32(_colour_word(value))
        else:
            w.boolean(value)


@encoder(*FIELDS)
def timed_effect(w, r, ctx, kind):
    _write_fields(w, r, BASE_FIELDS)
    _write_fields(w, r, FIELDS[kind_name(kind)])


def _float_array(w, r, name):
    if name + "_block" in r:
        data = decode_data(r[name + "_block"])
    else:
        data = ByteWriter().floats(r.get(name, [])).bytes()
    length = r.get(name + "_len", len(data))
    w.i32(length)
    if length != 0:
        w.raw(data)


@encoder("TEXT_EFFECT_ARRANGE")
def arrange(w, r, ctx, kind):
    _write_fields(w, r, ARRANGE_FIELDS)
    _float_array(w, r, "positions_x")
    _float_array(w, r, "advances")
    w.floats(vector(r, "shadow_offset", 3, [0, 0, 0]))
