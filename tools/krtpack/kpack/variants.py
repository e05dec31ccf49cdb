"""Lying files for tests: every helper returns new bytes or a new description and, unless
told otherwise (recompute=False), gives the file a correct trailer so that the lie is met
past the checksum.

Description-level lies (field overrides of the record encoders) reach counts, block
lengths, negative lengths, texts and references; these helpers add the lies that sit
outside one record's fields: the trailer, the file length, record heads, duplicate ids,
blocks of the compressed stream and index headers.
"""

import copy
import struct

from .binary import ByteWriter
from .index import index_bytes
from .kinds import kind_number
from .package import Package, with_trailer


# --- whole files --------------------------------------------------------------------------

def recompute_trailer(data):
    return with_trailer(data[:-4])


def wrong_trailer(data):
    (trailer,) = struct.unpack("<I", data[-4:])
    return data[:-4] + struct.pack("<I", trailer ^ 0x00000001)


def truncated(data, length, recompute=True):
    """The file cut to `length` bytes before its trailer (recompute) or cut as it is."""
    if recompute:
        return with_trailer(data[:-4][:length])
    return data[:length]


def patched(data, offset, new_bytes, recompute=True):
    """new_bytes written over the file at offset (the trailer excluded when recomputing)."""
    body = bytearray(data[:-4] if recompute else data)
    if offset + len(new_bytes) > len(body):
        raise ValueError("patch beyond the file")
    body[offset:offset + len(new_bytes)] = new_bytes
    return with_trailer(bytes(body)) if recompute else bytes(body)


# --- descriptions ---------------------------------------------------------------------------

def _find(description, record_id, kind=None):
    for r in description["records"]:
        if r.get("id") == record_id and (kind is None or kind_number(r["kind"]) == kind_number(kind)):
            return r
    raise KeyError("no record %d in the description" % record_id)


def with_record(description, record_id, kind=None, **fields):
    """A copy of the description whose record `record_id` has these fields merged in."""
    out = copy.deepcopy(description)
    _find(out, record_id, kind).update(copy.deepcopy(fields))
    return out


def oversized_payload(description, record_id, extra=1):
    """The record's head claims `extra` bytes more than its payload holds."""
    length = len(Package(description).record(record_id).payload)
    return with_record(description, record_id, payload_size=length + extra)


def retagged(description, record_id, kind_word):
    """The record's head names another kind; its payload keeps its own layout."""
    return with_record(description, record_id, kind_word=kind_word)


def duplicate_id(description, record_id, record):
    """A second record with the same id (and, to lie, another kind) appended."""
    out = copy.deepcopy(description)
    extra = copy.deepcopy(record)
    extra["id"] = record_id
    out["records"].append(extra)
    return out


def unsorted_times(description, record_id):
    """The key times of a channel in descending order."""
    out = copy.deepcopy(description)
    r = _find(out, record_id)
    if "times" in r:
        r["times"] = sorted(r["times"], reverse=True)
    for key, time in zip(r.get("keys", []),
                         sorted((k.get("time", 0.0) for k in r.get("keys", [])), reverse=True)):
        key["time"] = time
    return out


# --- record heads in a plain package ---------------------------------------------------------

HEADER_SIZE = 24


def record_offset(package, record_id, kind=None):
    """File offset of the record's head in the plain package."""
    offset = HEADER_SIZE
    target = package.record(record_id, kind)
    for r in package.records:
        if r is target:
            return offset
        offset += len(r.to_bytes())
    raise KeyError(record_id)


# --- compressed stream -------------------------------------------------------------------------

def lying_blocks(description, change, block_size=None, recompute=True):
    """A compressed package whose blocks pass through change(blocks) before writing.

    change may edit Block fields (payload, original_size, size_word) or the list itself.
    """
    package = Package(description)
    package.compress = True
    if block_size is not None:
        package.block_size = block_size
    blocks = package.blocks()
    change(blocks)
    body = package.body(blocks)
    return with_trailer(body) if recompute else body + b"\0\0\0\0"


def block_size_beyond(blocks, index=0, extra=1):
    """The block's size word claims more payload than follows."""
    blocks[index].size_word = len(blocks[index].payload) + 8 + extra


def block_zero_word(blocks, index=0):
    blocks[index].size_word = 0


def block_short_size(blocks, index=0, size_word=4):
    """A size word below the 8 header bytes (a negative payload length)."""
    blocks[index].size_word = size_word


def block_bad_zlib(blocks, index=0):
    """Damaged deflate data in a compressed block (its lengths stay consistent)."""
    block = blocks[index]
    if not block.compressed:
        raise ValueError("block %d is stored raw" % index)
    block.payload = block.payload[:2] + bytes(b ^ 0xFF for b in block.payload[2:])


def block_original_size(blocks, index=0, original_size=0):
    """The block claims another original size than it inflates to."""
    blocks[index].original_size = original_size


# --- index files ------------------------------------------------------------------------------

def index_with(description, layout="KRTX", id_width=4, **lies):
    """index_bytes with lies: count=, width_byte=, trailer=, unused=, bare_magic=."""
    package = Package(description)
    scene = package.scene
    return index_bytes(package.entries(), (scene.id, scene.hash) if scene else (0, 0),
                       layout, id_width, **lies)


# --- a catalogue of hostile packages (fuzz seeds, import tests) --------------------------------

def hostile_packages(description):
    """name -> package bytes, each with one lie, built on a valid description whose records
    include a geometry (120), a director (180) and a DVE container (170) or fall back to the
    record-level lies only."""
    plain = Package(description).to_bytes()
    out = {
        "wrong_trailer": wrong_trailer(plain),
        "truncated_in_records": truncated(plain, len(plain) - 4 - 3),
        "truncated_in_header": truncated(plain, 10),
        "truncated_without_trailer": truncated(plain, len(plain) - 2, recompute=False),
        "not_a_package": patched(plain, 0, b"KRTX"),
        "newer_player": patched(plain, 12, struct.pack("<I", 0x15080001)),
        "record_head_cut": with_trailer(plain[:-4] + ByteWriter().u16(7).u32(5).bytes()),
    }
    first = Package(description).records[0]
    out["payload_size_beyond_file"] = Package(
        oversized_payload(description, first.id, extra=1000)).to_bytes()
    ids = {r.get("id") for r in description["records"]}
    if 120 in ids:
        out["geometry_count_beyond_bytes"] = Package(
            with_record(description, 120, vertices_count=1 << 20)).to_bytes()
        out["geometry_block_beyond_payload"] = Package(
            with_record(description, 120, vertices_block_len=1 << 20)).to_bytes()
        out["geometry_negative_block"] = Package(
            with_record(description, 120, normals_block_len=-8)).to_bytes()
        out["geometry_index_past_vertices"] = Package(
            with_record(description, 120, indices=[0, 1, 999])).to_bytes()
        out["duplicate_id_other_kind"] = Package(duplicate_id(
            description, 120, {"kind": "COLOR_F", "diffuse": [1, 1, 1]})).to_bytes()
    if 180 in ids:
        out["director_channel_count_beyond_bytes"] = Package(
            with_record(description, 180, channel_count=1 << 28)).to_bytes()
        out["director_empty_name"] = Package(with_record(description, 180, name="")).to_bytes()
    if 170 in ids:
        out["dve_clip_count_beyond_bytes"] = Package(with_record(
            description, 170, only_static_picture=False, clips=[], clip_count=1 << 30)).to_bytes()
    if 131 in ids:
        out["channel_unsorted_times"] = Package(unsorted_times(description, 131)).to_bytes()
    packed = lambda change: lying_blocks(description, change, block_size=64)  # noqa: E731
    out["block_size_beyond_file"] = packed(lambda b: block_size_beyond(b, len(b) - 1, 5000))
    out["block_zero_word"] = packed(lambda b: block_zero_word(b, 0))
    out["block_short_size"] = packed(lambda b: block_short_size(b, 0))
    out["block_original_size_wrong"] = packed(lambda b: block_original_size(b, 0, 1 << 24))
    big = copy.deepcopy(description)
    big["records"].append({"kind": "ARCHIVE", "id": 0x7FFFFFF0, "name": "zeros.bin",
                           "data": {"repeat": "00", "times": 4096}})
    out["block_bad_zlib"] = lying_blocks(big, lambda b: block_bad_zlib(
        b, next(i for i, blk in enumerate(b) if blk.compressed)), block_size=4096)
    return out


# --- text, font and text-effect records ---------------------------------------------------------

def hostile_text_records():
    """name -> one lying record description of the text family (ids 1; references name ids
    that a test may or may not provide)."""
    from . import outlines
    font = outlines.base_font({"A": outlines.square(0, 0, 500)})
    font["id"] = 1
    square = font["glyphs"][1]

    def font_with(**glyph_lies):
        out = copy.deepcopy(font)
        out["glyphs"][1] = dict(square, **glyph_lies)
        return out

    container = {"kind": "KRTTOKEN_TEXTCONTAINER3", "id": 1, "text": "AB"}
    text = {"kind": "KRTTOKEN_TEXT2", "id": 1, "text": "AB", "styles": [[2, 0]]}
    return {
        "font_map_count_beyond": dict(font, map_count=1 << 30),
        "font_glyph_count_beyond": dict(font, glyph_count=1 << 30),
        "font_points_block_beyond": font_with(points_block_len=1 << 20),
        "font_points_block_short": font_with(points_block_len=8),
        "font_tags_block_negative": font_with(tags_block_len=-1),
        "font_negative_point_count": font_with(point_count=-4),
        "font_contour_end_past_points": font_with(contours=[9]),
        "container_text_beyond": dict(container, text_len=1 << 20),
        "container_text_negative": dict(container, text_len=-2),
        "container_odd_shadow_count": dict(container, shadow=True, character_count=3),
        "container_negative_count": dict(container, character_count=-2),
        "container_count_beyond": dict(container, character_count=1 << 28),
        "container_effect_count_beyond": dict(container, effect_count=1 << 28),
        "container_bad_utf8": dict(container, text={"hex": "41c3e2828042f0"}),
        "text_beyond": dict(text, text_len=1 << 20),
        "text_odd_utf16": dict(text, text={"hex": "410042"}),
        "text_unpaired_surrogate": dict(text, text={"hex": "410000d84200"}),
        "text_effect_count_negative": dict(text, effect_count=-1),
        "arrange_positions_beyond": {"kind": "TEXT_EFFECT_ARRANGE", "id": 1,
                                     "positions_x": [1, 2], "positions_x_len": 1 << 20},
    }
