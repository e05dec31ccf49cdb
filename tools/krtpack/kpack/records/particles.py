"""Particle emitters (kind 31): 45 parameters and two lookup tables.

Every parameter has a key (PARTICLE_FIELDS). "alpha_curve": floats by age (up to 513 are
used); "color_band": RGB triples by age, as [[r, g, b], ...] or bytes ({"hex": ...}; up to
1025 triples are used). Lies: "alpha_len" and "color_len" (the tables' byte-length words;
a length of 0 or below is followed by no bytes unless the table is given anyway).
"""

from ..binary import ByteWriter, decode_data, flatten
from .registry import encoder

# Parameters before the tables, the tables' place, then the rest, in record order.
PARTICLE_FIELDS = [
    ("particles", "i32", 100),
    ("birth_rate", "f32", 10.0),
    ("size_birth_x", "f32", 1.0),
    ("size_death_x", "f32", 1.0),
    ("size_birth_y", "f32", 1.0),
    ("size_death_y", "f32", 1.0),
    ("rot_start", "f32", 0.0),
    ("rot_start_spread", "f32", 0.0),
    ("rot_change", "f32", 0.0),
    ("rot_change_spread", "f32", 0.0),
    ("rot_follow_path", "i32", 0),
    ("alpha_curve", "table", None),
    ("color_band", "table", None),
    ("life_time", "f32", 1.0),
    ("life_time_spread", "f32", 0.0),
    ("spawn_type", "i32", 0),
    ("spawn_range_x", "f32", 0.0),
    ("spawn_range_y", "f32", 0.0),
    ("spawn_range_z", "f32", 0.0),
    ("spawn_offset", "f32", 0.0),
    ("opening_angle_x", "f32", 0.0),
    ("opening_angle_z", "f32", 0.0),
    ("opening_angle_twist", "f32", 0.0),
    ("initial_speed", "f32", 1.0),
    ("initial_speed_spread", "f32", 0.0),
    ("initial_speed_rot_x", "f32", 0.0),
    ("initial_speed_rot_z", "f32", 0.0),
    ("speed_align_to_spawn_center", "i32", 0),
    ("gravity", "f32", 0.0),
    ("turbulence_x", "f32", 0.0),
    ("turbulence_y", "f32", 0.0),
    ("turbulence_z", "f32", 0.0),
    ("wind_force", "f32", 0.0),
    ("wind_rot_x", "f32", 0.0),
    ("wind_rot_z", "f32", 0.0),
    ("air_resistance", "f32", 0.0),
    ("reference", "i32", 0),
    ("billboard", "i32", 0),
    ("sort_by_depth", "i32", 0),
    ("disable_depth_write", "i32", 1),
    ("use_array", "i32", 0),
    ("size_birth_spread_x", "f32", 0.0),
    ("size_birth_spread_y", "f32", 0.0),
    ("size_death_spread_x", "f32", 0.0),
    ("size_death_spread_y", "f32", 0.0),
]


def _table_bytes(r, key):
    value = r.get(key)
    if value is None:
        return b""
    if key == "alpha_curve":
        return ByteWriter().floats(value).bytes()
    if isinstance(value, (list, tuple)):
        return bytes(flatten(value))
    return decode_data(value)


@encoder("PARTICLE")
def particle(w, r, ctx, kind):
    for key, field, default in PARTICLE_FIELDS:
        if field == "table":
            data = _table_bytes(r, key)
            length = r.get("alpha_len" if key == "alpha_curve" else "color_len", len(data))
            w.i32(length)
            w.raw(data)
        elif field == "f32":
            w.f32(r.get(key, default))
        else:
            w.i32(r.get(key, default))
