"""Little-endian field writer and the number conversions the records need.

Every 32-bit field accepts the whole range -2**31 .. 2**32-1 and writes it as two's
complement, so a description can put a negative length into an unsigned field on purpose.
Floats may be given as numbers, as the strings "nan", "inf", "-inf", or as "0x..." raw bits
of the stored width (single: 32 bits, half: 16 bits) to reach NaN payloads exactly.
"""

import base64
import math
import struct


def _word(value, bits):
    value = int(value)
    low, high = -(1 << (bits - 1)), (1 << bits) - 1
    if not low <= value <= high:
        raise ValueError("%d does not fit a %d-bit field" % (value, bits))
    return value & high


def float_to_half_bits(value):
    """IEEE 754 binary16 bits of a number, rounded to nearest even; overflow gives infinity."""
    value = float(value)
    if math.isnan(value):
        return 0x7E00 | (0x8000 if math.copysign(1.0, value) < 0 else 0)
    sign = 0x8000 if math.copysign(1.0, value) < 0 else 0
    magnitude = abs(value)
    if magnitude == 0.0:
        return sign
    if math.isinf(magnitude):
        return sign | 0x7C00
    mantissa, exponent = math.frexp(magnitude)          # magnitude = mantissa * 2**exponent
    biased = exponent - 1 + 15
    if biased >= 1:
        fraction = round((2.0 * mantissa - 1.0) * 1024.0)  # exact product; round() is half-even
        if fraction == 1024:
            fraction = 0
            biased += 1
        if biased >= 31:
            return sign | 0x7C00
        return sign | (biased << 10) | fraction
    # Below the smallest normal: a multiple of 2**-24 (1024 lands on the smallest normal).
    return sign | round(magnitude * 2.0 ** 24)


def half_bits_to_float(bits):
    """The value of binary16 bits as a Python float (NaN payloads are lost, as in struct)."""
    sign = -1.0 if bits & 0x8000 else 1.0
    exponent = (bits >> 10) & 0x1F
    fraction = bits & 0x3FF
    if exponent == 0:
        return sign * fraction * 2.0 ** -24
    if exponent == 31:
        return sign * math.inf if fraction == 0 else math.nan
    return sign * (1024 + fraction) * 2.0 ** (exponent - 25)


def _raw_bits(value):
    if isinstance(value, str) and value.lower().startswith("0x"):
        return int(value, 16)
    return None


def half_bits(value):
    raw = _raw_bits(value)
    return _word(raw, 16) if raw is not None else float_to_half_bits(value)


def single_bytes(value):
    raw = _raw_bits(value)
    if raw is not None:
        return struct.pack("<I", _word(raw, 32))
    return struct.pack("<f", float(value))


def flatten(values):
    """Nested lists of numbers -> a flat list (rows of vectors become one run of numbers)."""
    flat = []
    stack = [iter(values)]
    while stack:
        for item in stack[-1]:
            if isinstance(item, (list, tuple)):
                stack.append(iter(item))
                break
            flat.append(item)
        else:
            stack.pop()
    return flat


def decode_data(value):
    """Bytes from a description value: bytes, a hex text, or {"hex"|"b64"|"utf8": ...}."""
    if value is None:
        return b""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, str):
        return bytes.fromhex(value)
    if isinstance(value, dict):
        if "hex" in value:
            return bytes.fromhex(value["hex"])
        if "b64" in value:
            return base64.b64decode(value["b64"])
        if "utf8" in value:
            return value["utf8"].encode("utf-8")
        if "repeat" in value:
            return decode_data(value["repeat"]) * int(value.get("times", 1))
    raise ValueError("cannot read bytes from %r" % (value,))


class ByteWriter:
    """Appends little-endian fields to a growing byte buffer."""

    def __init__(self):
        self.data = bytearray()

    def __len__(self):
        return len(self.data)

    def bytes(self):
        return bytes(self.data)

    def raw(self, data):
        self.data += data
        return self

    def u8(self, value):
        self.data.append(_word(value, 8))
        return self

    def boolean(self, value):
        # A bool is one byte; an int other than 0/1 is kept to test "any non-zero is true".
        return self.u8(int(value) if not isinstance(value, bool) else (1 if value else 0))

    def u16(self, value):
        self.data += struct.pack("<H", _word(value, 16))
        return self

    def u32(self, value):
        self.data += struct.pack("<I", _word(value, 32))
        return self

    i32 = u32

    def f32(self, value):
        self.data += single_bytes(value)
        return self

    def floats(self, values):
        for value in values:
            self.f32(value)
        return self

    def halves(self, values):
        for value in values:
            self.u16(half_bits(value))
        return self

    def block(self, data, length=None):
        """A 32-bit byte length, then the bytes; `length` may lie about the bytes that follow."""
        self.u32(len(data) if length is None else length)
        return self.raw(data)

    def utf8(self, text, length=None):
        """A 32-bit length and UTF-8 bytes (names of archives, directors, tags, functions)."""
        encoded = text if isinstance(text, (bytes, bytearray)) else text.encode("utf-8")
        return self.block(encoded, length)

    def utf16(self, text, length=None):
        """A 32-bit byte length and UTF-16LE text (controls, media key frames)."""
        encoded = text if isinstance(text, (bytes, bytearray)) else text.encode("utf-16-le")
        return self.block(encoded, length)
