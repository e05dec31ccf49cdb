"""The request text of an index read: which records must still be downloaded.

Computed from the index entries and the set of content hashes already cached, step by
step as the reader does it, including its quirks: an open range is closed at N (scene
object cached) or N + 1 (scene object missing) literally, even when entries just before
the scene object are cached ("1-3" for N = 3, entries 1-2 missing, 3 and the scene cached).

An index without a scene object ("KRAX") has no item N + 1: an open range is closed at
the last missing index, the whole package is requested (count N) when something is
missing and no entry is cached, and nothing missing answers "RequestNone".
"""

import struct
import zlib

REQUEST_NONE = "RequestNone"
REQUEST_FULL = "RequestFullKrtFile"
IDX_CRC_ERROR = "IdxCrc32Error"


def request_text(entry_hashes, scene_hash, cached_hashes):
    """(request text, count) for entries in index order; scene_hash None for "KRAX"."""
    cached = set(cached_hashes)
    n = len(entry_hashes)
    listing = ""
    seen = set()
    range_open = False
    last_missing = None
    any_cached = False
    missing = 0
    for i, content_hash in enumerate(entry_hashes, 1):
        if content_hash in seen:
            if range_open:
                listing += "-%d" % last_missing
                range_open = False
            continue
        seen.add(content_hash)
        if content_hash in cached:
            any_cached = True
            continue
        missing += 1
        if last_missing is not None and i == last_missing + 1:
            range_open = True
        else:
            if range_open:
                listing += "-%d,%d" % (last_missing, i)
            elif listing:
                listing += ",%d" % i
            else:
                listing += "%d" % i
            range_open = False
        last_missing = i

    if scene_hash is None:
        if range_open:
            listing += "-%d" % last_missing
        full_count = n
        ask_full = missing > 0 and not any_cached
    elif range_open:
        if scene_hash not in cached:
            missing += 1
        listing += "-%d" % (n if scene_hash in cached else n + 1)
        full_count = n + 1
        ask_full = not any_cached
    elif scene_hash in cached:
        full_count = n + 1
        ask_full = False
    else:
        missing += 1
        listing += (",%d" if listing else "%d") % (n + 1)
        full_count = n + 1
        ask_full = not any_cached

    if ask_full:
        return REQUEST_FULL, full_count
    if not listing:
        return REQUEST_NONE, 0
    crc = zlib.crc32(listing.encode("utf-8")) & 0xFFFFFFFF
    return "%x$%s" % (crc, listing), missing


def request_for(n, cached_entries=(), scene_cached=True, layout="KRTX"):
    """The request for N distinct entries of which the 1-based `cached_entries` are cached."""
    hashes = list(range(1, n + 1))
    cached = set(cached_entries)
    scene = None if layout == "KRAX" else 0
    if scene is not None and scene_cached:
        cached.add(0)
    return request_text(hashes, scene, cached)


class RefusedIndex(ValueError):
    """An index that the reader answers with "IdxCrc32Error" (trailer or id width)."""


def parse_index(data):
    """(layout, scene (id, hash) or None, id width, entries [(id, hash)]) of an index.

    Raises RefusedIndex for a file that fails its trailer or has an id width other than
    2 or 4, and ValueError for a header or entries that run past the trailer (how the
    reader answers those is its own choice).
    """
    if len(data) < 4 or zlib.crc32(data[:-4]) & 0xFFFFFFFF != struct.unpack("<I", data[-4:])[0]:
        raise RefusedIndex("trailer")
    body = data[:-4]

    def words(offset, count):
        if offset + 4 * count > len(body):
            raise ValueError("header cut short")
        return struct.unpack_from("<%dI" % count, body, offset)

    if body[:4] == b"KRAX":
        (count,) = words(16, 1)
        return "KRAX", None, 0, [(0, h) for h in words(20, count)]
    layout, start = ("KRTX", 16) if body[:4] == b"KRTX" else ("bare", 4)
    scene = words(start, 2)
    if start + 13 > len(body):
        raise ValueError("header cut short")
    width = body[start + 8]
    (count,) = struct.unpack_from("<I", body, start + 9)
    if width not in (2, 4):
        raise RefusedIndex("id width %d" % width)
    position, entries = start + 13, []
    for _ in range(count):
        if position + width + 4 > len(body):
            raise ValueError("entries cut short")
        object_id = int.from_bytes(body[position:position + width], "little")
        (content_hash,) = struct.unpack_from("<I", body, position + width)
        entries.append((object_id, content_hash))
        position += width + 4
    return layout, tuple(scene), width, entries


def request_for_index(data, cached_hashes):
    """What reading this index file answers, given the cached hashes: (text, count)."""
    try:
        layout, scene, _, entries = parse_index(data)
    except RefusedIndex:
        return IDX_CRC_ERROR, 0
    return request_text([h for _, h in entries], None if scene is None else scene[1],
                        cached_hashes)
