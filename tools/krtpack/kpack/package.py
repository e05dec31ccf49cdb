"""Packages: records from a description, the header, the block stream and the trailer."""

import copy
import struct
import zlib

from . import blockstream
from .binary import ByteWriter, decode_data
from .kinds import SCENE, SCENETREE_START, kind_number
from .records import ENCODERS

MAGIC = b"KRTV"
PLAYER_VERSION = 0x15080000


def crc32(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def with_trailer(body):
    """body followed by the CRC-32 of body (the trailer of index and package files)."""
    return bytes(body) + struct.pack("<I", crc32(body))


def _number(value):
    """Header words may be given as numbers or as texts such as "0x15080000"."""
    return int(value, 0) if isinstance(value, str) else value


def _record_id(r):
    if "id" in r:
        return r["id"]
    if kind_number(r["kind"]) == SCENETREE_START and r.get("containers"):
        return r["containers"][-1]["id"]
    raise ValueError("record %r has no id" % (r,))


class Record:
    """One encoded record: the head fields and the payload as they will be written."""

    def __init__(self, kind, kind_word, object_id, content_hash, payload, size=None):
        self.kind = kind              # the layout the payload follows
        self.kind_word = kind_word    # the kind written in the head (differs only to lie)
        self.id = object_id
        self.hash = content_hash
        self.payload = payload
        self.size = size              # the payload size written; None: the real length

    def to_bytes(self):
        size = len(self.payload) if self.size is None else self.size
        return (ByteWriter().u16(self.kind_word).u32(self.id).u32(self.hash).u32(size)
                .bytes() + self.payload)


class Context:
    """What encoders may ask of the package: the hash behind a referenced id."""

    def __init__(self, records):
        self._by_id = {}
        for r in records:
            self._by_id.setdefault(_record_id(r), r)
        self._hashes = {}
        self._pending = set()

    def hash_of(self, object_id):
        """Content hash of the record with that id; 0 for no record (or inside a cycle)."""
        if object_id in self._hashes:
            return self._hashes[object_id]
        r = self._by_id.get(object_id)
        if r is None or object_id in self._pending:
            return 0
        self._pending.add(object_id)
        try:
            value = self.encode(r).hash
        finally:
            self._pending.discard(object_id)
        self._hashes[object_id] = value
        return value

    def reference(self, w, value):
        """Writes a reference: an id (its hash looked up), [id, hash], or 0/None for none."""
        if value is None:
            value = 0
        if isinstance(value, (list, tuple)):
            object_id, content_hash = value
        elif isinstance(value, dict):
            object_id = value.get("id", 0)
            content_hash = value.get("hash", self.hash_of(object_id))
        else:
            object_id, content_hash = value, (self.hash_of(value) if value else 0)
        w.u32(object_id)
        w.u32(content_hash)

    def encode(self, r):
        kind = kind_number(r["kind"])
        kind_word = kind_number(r.get("kind_word", kind))
        if "payload" in r:
            payload = decode_data(r["payload"])
        elif kind in ENCODERS:
            w = ByteWriter()
            ENCODERS[kind](w, r, self, kind)
            payload = w.bytes()
        else:
            raise ValueError("kind %d has no encoder: give its \"payload\"" % kind)
        payload += decode_data(r.get("append"))
        content_hash = r.get("hash")
        if content_hash is None:
            content_hash = crc32(struct.pack("<H", kind_word) + payload)
        return Record(kind, kind_word, _record_id(r), content_hash, payload, r.get("payload_size"))


class Package:
    """A package built from a description (see krtpack.py). Fields stay editable, so a test
    can make any of them lie before calling to_bytes()."""

    def __init__(self, description):
        description = copy.deepcopy(description)
        header = description.get("header", {})
        self.magic = header.get("magic", "KRTV")
        self.file_version = _number(header.get("file_version", PLAYER_VERSION))
        self.second_version = _number(header.get("second_version", 0))
        self.required_version = _number(header.get("required_version", PLAYER_VERSION))
        self.compress = bool(description.get("compress", False))
        self.compression_word = header.get("compression")     # None: 1 or 0 by compress
        if self.compression_word is not None:
            self.compression_word = _number(self.compression_word)
        self.reserved = _number(header.get("reserved", 0))
        self.block_size = description.get("block_size", blockstream.BLOCK_CAPACITY)
        self.block_mode = description.get("block_mode", "auto")
        self.tail = decode_data(description.get("tail"))
        self.trailer = description.get("trailer")               # None: the right CRC-32
        context = Context(description.get("records", []))
        self.records = [context.encode(r) for r in description.get("records", [])]

    def record(self, object_id, kind=None):
        for record in self.records:
            if record.id == object_id and (kind is None or record.kind == kind_number(kind)):
                return record
        raise KeyError("no record %d" % object_id)

    @property
    def scene(self):
        """The scene object (first record of kind 0), or None."""
        return next((r for r in self.records if r.kind == SCENE), None)

    def entries(self):
        """(id, hash) of every record but the scene object, in package order."""
        scene = self.scene
        return [(r.id, r.hash) for r in self.records if r is not scene]

    def record_stream(self):
        return b"".join(r.to_bytes() for r in self.records) + self.tail

    def blocks(self):
        return blockstream.split_blocks(self.record_stream(), self.block_size, self.block_mode)

    def header_bytes(self):
        magic = self.magic.encode("latin-1") if isinstance(self.magic, str) else self.magic
        word = self.compression_word
        if word is None:
            word = 1 if self.compress else 0
        return (ByteWriter().raw(magic).u32(self.file_version).u32(self.second_version)
                .u32(self.required_version).u32(word).u32(self.reserved).bytes())

    def body(self, blocks=None):
        """Header and records without the trailer; `blocks` replaces the block stream."""
        if blocks is not None:
            stream = b"".join(block.to_bytes() for block in blocks)
        elif self.compress:
            stream = blockstream.encode(self.record_stream(), self.block_size, self.block_mode)
        else:
            stream = self.record_stream()
        return self.header_bytes() + stream

    def to_bytes(self, blocks=None):
        body = self.body(blocks)
        if self.trailer is None:
            return with_trailer(body)
        return body + struct.pack("<I", self.trailer & 0xFFFFFFFF)


def build_package(description, compress=None):
    package = Package(description)
    if compress is not None:
        package.compress = compress
    return package.to_bytes()
