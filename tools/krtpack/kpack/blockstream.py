"""The compressed block stream that carries the records of a compressed package.

A block is [u32 payload length + 8][u32 original size][payload]. The payload is the original
bytes themselves exactly when its length equals the original size, else a zlib stream
(level 1). A block is only stored compressed when that pays: more than 256 original bytes
and compressed length x 1.1 below the original size; so the two cases never collide.
"""

import struct
import zlib

BLOCK_CAPACITY = 204800   # original bytes in one block at most


class Block:
    """One block, kept as fields so that tests can make it lie before it is written."""

    def __init__(self, payload, original_size, size_word=None):
        self.payload = payload
        self.original_size = original_size
        self.size_word = size_word      # None: payload length + 8

    @property
    def compressed(self):
        return len(self.payload) != self.original_size

    def to_bytes(self):
        size_word = len(self.payload) + 8 if self.size_word is None else self.size_word
        return struct.pack("<II", size_word & 0xFFFFFFFF,
                           self.original_size & 0xFFFFFFFF) + self.payload


def worth_zipping(compressed_length, original_size):
    return original_size > 256 and compressed_length * 1.1 < original_size


def make_block(original, mode="auto"):
    """mode "auto" follows the writer's rule; "raw" never compresses; "zlib" always does."""
    if mode == "raw":
        return Block(bytes(original), len(original))
    packed = zlib.compress(bytes(original), 1)
    if mode == "zlib":
        if len(packed) == len(original):
            raise ValueError("a compressed payload as long as its original would read as raw")
        return Block(packed, len(original))
    if mode != "auto":
        raise ValueError("block mode is auto, raw or zlib, not %r" % (mode,))
    if worth_zipping(len(packed), len(original)):
        return Block(packed, len(original))
    return Block(bytes(original), len(original))


def split_blocks(data, block_size=BLOCK_CAPACITY, mode="auto"):
    """The stream's blocks, each standing for at most block_size original bytes."""
    if block_size <= 0:
        raise ValueError("block size must be positive")
    return [make_block(data[start:start + block_size], mode)
            for start in range(0, len(data), block_size)]


def encode(data, block_size=BLOCK_CAPACITY, mode="auto"):
    return b"".join(block.to_bytes() for block in split_blocks(data, block_size, mode))


def decode(stream):
    """Inverse of encode, refusing every inconsistency (used to check our own output)."""
    out = bytearray()
    position = 0
    while position < len(stream):
        if len(stream) - position < 8:
            raise ValueError("block header cut short at %d" % position)
        size_word, original = struct.unpack_from("<II", stream, position)
        if size_word < 8:
            raise ValueError("block size word %d at %d" % (size_word, position))
        payload = stream[position + 8:position + size_word]
        if len(payload) != size_word - 8:
            raise ValueError("block payload cut short at %d" % position)
        if len(payload) == original:
            out += payload
        else:
            inflated = zlib.decompress(payload)
            if len(inflated) != original:
                raise ValueError("block at %d inflates to %d bytes, not %d"
                                 % (position, len(inflated), original))
            out += inflated
        position += size_word
    return bytes(out)
