"""Animation channels and controls (kinds 15-22, 44, 95, 89, 93).

Every channel starts with the base block: frame_size, frame_count, step, start, end,
pre_loop, pre_swing, post_loop, post_swing, target ([object id, property code]).
frame_count defaults to the number of keys, frame_size to the values per key; start
defaults to the first key time (else 0), end to the last (else start + step x (count - 1)),
step to 1.

Key data by kind:
  FLOAT/INT/UNSIGNEDINTCHANNEL  "values": numbers, or one list per key; these keys are evenly
                  spaced (the format stores a step, not times): "times", when given, must be
                  evenly spaced and give start, end and step
  BOOLCHANNEL, INTCHANNELNOINTERPOLATION  "values" and "times"
  CLIPCHANNEL     "keys": [{"name", "in", "out", "time"}]
  ACTIONCHANNEL   "keys": [{"action", "time"}]
  COMMANDCHANNEL  "keys": [{"clip": id, "param": bytes after the id, "time"}]
                  ({"raw": bytes} in place of clip/param for a whole parameter)
  GEOMCHANNEL     "frames": one list of elements per key (property 38: indices,
                  39/41: [x, y, z], 40: [u, v])
  MEDIACHANNEL    "keys": [{"time", "command", "file"}]
Lies per block NAME (values, times, lengths, starts, ends, names, actions, params, data):
NAME_block_len (the length word) and NAME_block (the bytes, {"hex": ...}); "lengths" may
also be given outright.
"""

from ..binary import ByteWriter, decode_data, flatten
from ..kinds import kind_name
from .fields import text
from .registry import encoder


def _block(w, r, name, data):
    if name + "_block" in r:
        data = decode_data(r[name + "_block"])
    w.block(data, r.get(name + "_block_len"))


def _counted_bytes(w, r, name, data):
    """An int32 N, then N bytes only when N > 0 (names and action strings)."""
    if name + "_block" in r:
        data = decode_data(r[name + "_block"])
    length = r.get(name + "_block_len", len(data))
    w.i32(length)
    if length > 0:
        w.raw(data)


def _pack(values, packer):
    w = ByteWriter()
    for value in values:
        packer(w, value)
    return w.bytes()


def _floats(values):
    return _pack(values, ByteWriter.f32)


def _ints(values):
    return _pack(values, ByteWriter.i32)


def base_block(w, r, key_count, frame_size=1, times=None):
    count = r.get("frame_count", key_count)
    step = r.get("step", 1.0)
    start = r.get("start", times[0] if times else 0.0)
    if "end" in r:
        end = r["end"]
    elif times:
        end = times[-1]
    else:
        end = start + step * max(count - 1, 0)
    target_id, target_property = r.get("target", [0, 0])
    w.u32(r.get("frame_size", frame_size))
    w.u32(count)
    w.f32(step)
    w.f32(start)
    w.f32(end)
    w.u32(r.get("pre_loop", 0))
    w.boolean(r.get("pre_swing", False))
    w.u32(r.get("post_loop", 0))
    w.boolean(r.get("post_swing", False))
    w.u32(target_id)
    w.u32(target_property)


def _keyed_values(r):
    """(key count, values per key, flat values) of a "values" list."""
    values = r.get("values", [])
    if values and isinstance(values[0], (list, tuple)):
        return len(values), len(values[0]), flatten(values)
    return len(values), 1, list(values)


VALUE_PACKERS = {
    "FLOATCHANNEL": ByteWriter.f32,
    "INTCHANNEL": ByteWriter.i32,
    "UNSIGNEDINTCHANNEL": ByteWriter.u32,
}


def _even_step(r, times, count):
    """The step of evenly spaced key times, which an interpolated channel stores instead of
    the times themselves; a ValueError for times it cannot store."""
    if len(times) != count:
        raise ValueError("record %s: %d key times for %d keys" % (r.get("id"), len(times), count))
    steps = [b - a for a, b in zip(times, times[1:])]
    if any(abs(step - steps[0]) > 1e-6 * max(1.0, abs(steps[0])) for step in steps) or (
            steps and steps[0] <= 0):
        raise ValueError("record %s: an interpolated channel's keys are evenly spaced; "
                         "times %s are not" % (r.get("id"), times))
    return steps[0] if steps else 1.0


@encoder(*VALUE_PACKERS)
def interpolated(w, r, ctx, kind):
    count, size, flat = _keyed_values(r)
    times = r.get("times")
    if times is not None and "step" not in r:
        r = dict(r, step=_even_step(r, times, count))
    base_block(w, r, count, size, times)
    _block(w, r, "values", _pack(flat, VALUE_PACKERS[kind_name(kind)]))


@encoder("BOOLCHANNEL", "INTCHANNELNOINTERPOLATION")
def stepped(w, r, ctx, kind):
    count, size, flat = _keyed_values(r)
    times = r.get("times", [])
    base_block(w, r, count, size, times)
    packer = ByteWriter.boolean if kind_name(kind) == "BOOLCHANNEL" else ByteWriter.i32
    _block(w, r, "values", _pack(flat, packer))
    _block(w, r, "times", _floats(times))


def _key_times(keys):
    return [key.get("time", 0.0) for key in keys]


@encoder("CLIPCHANNEL")
def clip_channel(w, r, ctx, kind):
    keys = r.get("keys", [])
    names = [text(key.get("name", ""), "utf-8") for key in keys]
    times = _key_times(keys)
    base_block(w, r, len(keys), 1, times)
    _block(w, r, "lengths", _ints(r.get("lengths", [len(name) for name in names])))
    _block(w, r, "starts", _floats([key.get("in", 0.0) for key in keys]))
    _block(w, r, "ends", _floats([key.get("out", 0.0) for key in keys]))
    _counted_bytes(w, r, "names", b"".join(names))
    _block(w, r, "times", _floats(times))


@encoder("ACTIONCHANNEL")
def action_channel(w, r, ctx, kind):
    keys = r.get("keys", [])
    actions = [text(key.get("action", ""), "utf-8") for key in keys]
    times = _key_times(keys)
    base_block(w, r, len(keys), 1, times)
    _block(w, r, "lengths", _ints(r.get("lengths", [len(action) for action in actions])))
    _counted_bytes(w, r, "actions", b"".join(actions))
    _block(w, r, "times", _floats(times))


def _command_param(key):
    if "raw" in key:
        return decode_data(key["raw"])
    return ByteWriter().u32(key.get("clip", 0)).bytes() + decode_data(key.get("param"))


@encoder("COMMANDCHANNEL")
def command_channel(w, r, ctx, kind):
    keys = r.get("keys", [])
    params = [_command_param(key) for key in keys]
    times = _key_times(keys)
    base_block(w, r, len(keys), 1, times)
    _block(w, r, "lengths", _ints(r.get("lengths", [len(param) for param in params])))
    _block(w, r, "params", b"".join(params))
    _block(w, r, "times", _floats(times))


def _geometry_frame(elements, prop):
    if prop == 38:
        return _pack(elements, ByteWriter.u16)
    return _floats(flatten(elements))


@encoder("GEOMCHANNEL")
def geometry_channel(w, r, ctx, kind):
    frames = r.get("frames", [])
    prop = r.get("target", [0, 0])[1]
    base_block(w, r, len(frames))
    _block(w, r, "lengths", _ints(r.get("lengths", [len(frame) for frame in frames])))
    _block(w, r, "data", b"".join(_geometry_frame(frame, prop) for frame in frames))


@encoder("MEDIACHANNEL")
def media_channel(w, r, ctx, kind):
    keys = r.get("keys", [])
    base_block(w, r, len(keys), 1, _key_times(keys))
    for key in keys:
        w.f32(key.get("time", 0.0))
        w.u32(key.get("command", 0))           # 0 load, 1 play, 2 show, 3 stop
        w.utf16(text(key.get("file", ""), "utf-16-le"), key.get("file_len"))


@encoder("CONTROLTEXT", "CONTROLIMAGE")
def control(w, r, ctx, kind):
    w.utf16(text(r.get("name", ""), "utf-16-le"), r.get("name_len"))
    w.utf16(text(r.get("value", ""), "utf-16-le"), r.get("value_len"))
    w.i32(r.get("control_target", 0))
