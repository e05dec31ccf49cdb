"""Reading the fields of a record description, with defaults and checks."""

from ..binary import decode_data, flatten


def vector(record, name, size, default):
    value = record.get(name, default)
    if not isinstance(value, (list, tuple)) or len(value) != size:
        raise ValueError("%s of record %s needs %d numbers, got %r"
                         % (name, record.get("id"), size, value))
    return value


def text(value, encoding):
    """A text field: a str, or raw bytes given as {"hex": ...} to lie about the encoding."""
    if value is None:
        return b""
    if isinstance(value, str):
        return value.encode(encoding)
    return decode_data(value)


def numbers(record, name, components):
    """A list of vectors (or a flat list) -> (count of vectors, flat numbers)."""
    value = record.get(name, [])
    flat = flatten(value)
    if len(flat) % components:
        raise ValueError("%s of record %s holds %d numbers, not a multiple of %d"
                         % (name, record.get("id"), len(flat), components))
    return len(flat) // components, flat
