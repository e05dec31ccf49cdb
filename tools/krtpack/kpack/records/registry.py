"""The kind -> encoder table.

An encoder is fn(writer, record, context, kind): it appends the payload of `record` (a dict
of the description) to `writer` (a ByteWriter). `context` resolves references to other
records of the same package (see Context in package.py). Adding a record kind is one
function with the @encoder decorator in a family module, imported by __init__.py.
"""

from ..kinds import kind_number

ENCODERS = {}


def encoder(*kinds):
    def register(function):
        for kind in kinds:
            number = kind_number(kind)
            if number in ENCODERS:
                raise ValueError("two encoders for kind %d" % number)
            ENCODERS[number] = function
        return function
    return register
