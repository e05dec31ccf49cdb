"""Tests of the package writer against Python's own zlib, struct and json."""

import contextlib
import io
import json
import math
import os
import random
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import krtpack  # noqa: E402
from kpack import blockstream, samples, variants  # noqa: E402


def crc_hex(text):
    return "%x" % (zlib.crc32(text.encode("utf-8")) & 0xFFFFFFFF)


def parse_records(stream):
    """(kind, id, hash, payload) of every record of a record stream, read with struct."""
    out, position = [], 0
    while position < len(stream):
        kind, object_id, content_hash, size = struct.unpack_from("<HIII", stream, position)
        position += 14
        out.append((kind, object_id, content_hash, stream[position:position + size]))
        position += size
    return out


def payload_of(record, description=None):
    return krtpack.record_payload(record, description)


class BlockStreamTest(unittest.TestCase):
    def blocks_of(self, stream):
        position, out = 0, []
        while position < len(stream):
            size_word, original = struct.unpack_from("<II", stream, position)
            out.append((size_word, original, stream[position + 8:position + size_word]))
            position += size_word
        return out

    def test_round_trip_against_zlib(self):
        rng = random.Random(7)
        data = bytes(rng.getrandbits(8) for _ in range(3000)) + bytes(5000) + b"abc" * 700
        for block_size in (1, 100, 257, 4096, blockstream.BLOCK_CAPACITY):
            with self.subTest(block_size=block_size):
                stream = blockstream.encode(data, block_size)
                rebuilt = bytearray()
                for size_word, original, payload in self.blocks_of(stream):
                    self.assertEqual(size_word, len(payload) + 8)
                    self.assertLessEqual(original, block_size)
                    if len(payload) == original:
                        rebuilt += payload
                    else:
                        inflated = zlib.decompress(payload)
                        self.assertEqual(len(inflated), original)
                        rebuilt += inflated
                self.assertEqual(bytes(rebuilt), data)
                self.assertEqual(blockstream.decode(stream), data)

    def test_compressed_payload_is_zlib_level_1(self):
        data = bytes(1000)
        [(size_word, original, payload)] = self.blocks_of(blockstream.encode(data))
        self.assertEqual(original, 1000)
        self.assertEqual(payload, zlib.compress(data, 1))
        self.assertEqual(size_word, len(zlib.compress(data, 1)) + 8)

    def test_short_or_incompressible_blocks_stay_raw(self):
        rng = random.Random(3)
        cases = [bytes(256), bytes(rng.getrandbits(8) for _ in range(2000))]
        for data in cases:
            [(size_word, original, payload)] = self.blocks_of(blockstream.encode(data))
            self.assertEqual((size_word, original, payload), (len(data) + 8, len(data), data))
        # 257 zero bytes are worth compressing.
        [(_, original, payload)] = self.blocks_of(blockstream.encode(bytes(257)))
        self.assertLess(len(payload), original)

    def test_forced_modes(self):
        data = bytes(100)
        self.assertEqual(blockstream.make_block(data, "zlib").payload, zlib.compress(data, 1))
        self.assertEqual(blockstream.make_block(bytes(2000), "raw").payload, bytes(2000))

    def test_empty_stream_has_no_block(self):
        self.assertEqual(blockstream.encode(b""), b"")


class TrailerTest(unittest.TestCase):
    def test_trailer_is_zlib_crc32(self):
        for body in (b"", b"a", b"KRTV" + bytes(100), bytes(range(256)) * 9):
            data = krtpack.with_trailer(body)
            self.assertEqual(struct.unpack("<I", data[-4:])[0], zlib.crc32(body))
        self.assertEqual(krtpack.with_trailer(b""), b"\0\0\0\0")

    def test_package_and_index_trailers(self):
        description = samples.minimal_scene()
        for data in (krtpack.build_package(description),
                     krtpack.build_package(description, compress=True),
                     krtpack.build_index(description),
                     krtpack.build_index(description, "KRAX"),
                     krtpack.build_index(description, "bare", 2)):
            self.assertEqual(struct.unpack("<I", data[-4:])[0], zlib.crc32(data[:-4]))

    def test_wrong_trailer_on_purpose(self):
        description = dict(samples.minimal_scene(), trailer=0x12345678)
        self.assertEqual(krtpack.build_package(description)[-4:], struct.pack("<I", 0x12345678))


class RequestTextTest(unittest.TestCase):
    def test_examples_of_the_format(self):
        text, count = krtpack.request_for(6, cached_entries=[4, 6], scene_cached=True)
        self.assertEqual(text, crc_hex("1-3,5") + "$1-3,5")
        self.assertEqual(count, 4)
        text, count = krtpack.request_for(6, cached_entries=[4], scene_cached=False)
        self.assertEqual(text, crc_hex("1-3,5-7") + "$1-3,5-7")
        self.assertEqual(count, 6)

    def test_table(self):
        # (N, cached entries, scene cached) -> (text, count); a list L stands for crc(L)$L.
        cases = [
            (3, [], False, ("RequestFullKrtFile", 4)),
            (0, [], True, ("RequestNone", 0)),
            (0, [], False, ("RequestFullKrtFile", 1)),
            (1, [], True, ("1", 1)),
            (2, [], True, ("RequestFullKrtFile", 3)),        # range open, nothing cached
            (3, [1, 2, 3], True, ("RequestNone", 0)),
            (3, [1, 2, 3], False, ("4", 1)),
            (3, [3], True, ("1-3", 2)),                        # closed at N literally
            (3, [3], False, ("1-4", 3)),                       # closed at N + 1 literally
            (5, [2, 4], True, ("1,3,5", 3)),
            (5, [2, 4], False, ("1,3,5,6", 4)),                # N + 1 is not joined
            (5, [1, 2], True, ("3-5", 3)),
            (4, [1], False, ("2-5", 4)),
            (2, [1], False, ("2,3", 2)),
        ]
        for n, cached, scene_cached, (expected, count) in cases:
            with self.subTest(n=n, cached=cached, scene_cached=scene_cached):
                if not expected.startswith("Request"):
                    expected = crc_hex(expected) + "$" + expected
                self.assertEqual(krtpack.request_for(n, cached, scene_cached),
                                 (expected, count))

    def test_repeated_hash_counts_once_and_closes_the_range(self):
        # Entries 1, 2 missing, 3 repeats entry 1's hash, 4 missing, 5 cached.
        text, count = krtpack.request_text([11, 12, 11, 14, 15], 99, {15, 99})
        self.assertEqual(text, crc_hex("1-2,4") + "$1-2,4")
        self.assertEqual(count, 3)
        text, count = krtpack.request_text([11, 11], 99, {11, 99})
        self.assertEqual((text, count), ("RequestNone", 0))

    def test_index_without_scene_object(self):
        cases = [
            (3, [], ("RequestFullKrtFile", 3)),
            (0, [], ("RequestNone", 0)),
            (3, [1, 2, 3], ("RequestNone", 0)),
            (4, [4], ("1-3", 3)),
            (4, [2], ("1,3-4", 3)),
        ]
        for n, cached, (expected, count) in cases:
            with self.subTest(n=n, cached=cached):
                if not expected.startswith("Request"):
                    expected = crc_hex(expected) + "$" + expected
                self.assertEqual(krtpack.request_for(n, cached, layout="KRAX"),
                                 (expected, count))

    def test_checksum_is_lower_case_without_leading_zeros(self):
        # Find a list whose CRC-32 has a leading zero nibble and check it is dropped.
        for n in range(3, 400):
            listing = "1-%d" % n
            if zlib.crc32(listing.encode()) < 0x10000000:
                break
        text, _ = krtpack.request_for(n, [n], True)
        self.assertEqual(text.split("$")[0], format(zlib.crc32(listing.encode()), "x"))
        self.assertEqual(text.split("$")[0], text.split("$")[0].lower())

    def test_from_index_files(self):
        description = samples.every_kind_scene()
        package = krtpack.Package(description)
        entries = package.entries()
        cached = {entries[0][1], entries[2][1], package.scene.hash}
        expected = krtpack.request_text([h for _, h in entries], package.scene.hash, cached)
        for layout, width in (("KRTX", 2), ("KRTX", 4), ("bare", 4)):
            index = krtpack.build_index(description, layout, width)
            self.assertEqual(krtpack.request_for_index(index, cached), expected)
        refused = [variants.wrong_trailer(krtpack.build_index(description)),
                   variants.index_with(description, "KRTX", 3), b"abc"]
        for index in refused:
            self.assertEqual(krtpack.request_for_index(index, cached), ("IdxCrc32Error", 0))


class HalfFloatTest(unittest.TestCase):
    def test_every_half_against_struct(self):
        for bits in range(0x10000):
            exponent, fraction = (bits >> 10) & 0x1F, bits & 0x3FF
            if exponent == 31 and fraction:
                continue          # struct drops NaN payloads
            raw = struct.pack("<H", bits)
            (value,) = struct.unpack("<e", raw)
            self.assertEqual(krtpack.float_to_half_bits(value), bits, hex(bits))
            decoded = krtpack.half_bits_to_float(bits)
            self.assertEqual(struct.pack("<e", decoded), raw, hex(bits))

    def test_rounding_against_struct(self):
        rng = random.Random(11)
        values = [rng.uniform(-70000, 70000) for _ in range(20000)]
        values += [rng.uniform(-1e-4, 1e-4) for _ in range(20000)]
        values += [2.0 ** -25, 3 * 2.0 ** -26, 65519.99, 65520.0, 1 + 2.0 ** -11]
        for value in values:
            try:
                expected = struct.unpack("<H", struct.pack("<e", value))[0]
            except OverflowError:
                expected = 0xFC00 if value < 0 else 0x7C00
            self.assertEqual(krtpack.float_to_half_bits(value), expected, repr(value))

    def test_nan_and_raw_bits(self):
        self.assertEqual(krtpack.half_bits("nan") & 0x7E00, 0x7E00)
        self.assertEqual(krtpack.half_bits("0x7e01"), 0x7E01)
        self.assertEqual(krtpack.half_bits("-inf"), 0xFC00)
        self.assertTrue(math.isnan(krtpack.half_bits_to_float(0x7E01)))


class PackageLayoutTest(unittest.TestCase):
    def test_header_records_and_trailer(self):
        description = samples.minimal_scene()
        description["header"] = {"file_version": "0x15080000", "second_version": 7,
                                 "required_version": 0x15080001, "reserved": 9}
        data = krtpack.build_package(description)
        self.assertEqual(data[:4], b"KRTV")
        self.assertEqual(struct.unpack_from("<5I", data, 4), (0x15080000, 7, 0x15080001, 0, 9))
        records = parse_records(data[24:-4])
        self.assertEqual([(k, i) for k, i, _, _ in records],
                         [(0, 1), (2, 100), (7, 105), (13, 120), (94, 180), (1, 10)])
        for kind, _, content_hash, payload in records:
            self.assertEqual(content_hash, zlib.crc32(struct.pack("<H", kind) + payload))

    def test_compressed_package_holds_the_same_records(self):
        description = samples.every_kind_scene()
        plain = krtpack.build_package(description)
        for block_size in (50, 1000, blockstream.BLOCK_CAPACITY):
            with self.subTest(block_size=block_size):
                package = krtpack.Package(dict(description, block_size=block_size))
                package.compress = True
                data = package.to_bytes()
                self.assertEqual(struct.unpack_from("<I", data, 16)[0], 1)
                self.assertEqual(blockstream.decode(data[24:-4]), plain[24:-4])

    def test_record_overrides(self):
        record = {"kind": "COLOR_F", "id": 5, "hash": 77, "kind_word": "MATERIAL_F",
                  "append": "ffff", "payload_size": 1000}
        package = krtpack.Package({"records": [record]})
        head = package.records[0].to_bytes()
        self.assertEqual(struct.unpack_from("<HIII", head), (6, 5, 77, 1000))
        self.assertEqual(len(head), 14 + 16 + 2)
        raw = krtpack.Package({"records": [{"kind": 88, "id": 3, "payload": "0102"}]})
        self.assertEqual(raw.records[0].payload, b"\x01\x02")
        with self.assertRaises(ValueError):
            krtpack.Package({"records": [{"kind": 88, "id": 3}]})

    def test_every_issue_kind_has_an_encoder(self):
        kinds = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                 22, 23, 24, 29, 30, 34, 44, 45, 46, 47, 48, 49, 50, 53, 58, 63, 78, 79, 83,
                 84, 89, 93, 94, 95]
        self.assertLessEqual(set(kinds), set(krtpack.ENCODERS))
        used = {krtpack.kind_number(r["kind"]) for r in samples.every_kind_scene()["records"]}
        self.assertEqual(used, set(kinds))


class RecordLayoutTest(unittest.TestCase):
    def test_fixed_sizes(self):
        sizes = {"CAMERA_FGL": 52, "INFINITELIGHT_F": 44, "LOCALLIGHT_F": 32,
                 "SPOTLIGHT_F": 52, "MATERIAL_F": 56, "COLOR_F": 16,
                 "TRANSFORMATION_FGL": 48, "EXPERT": 21, "LOOKAT": 2, "WINDOWMASK_F": 20,
                 "VDOIMAGE": 4, "ALPHAFUNC": 4, "MASKFUNC": 2, "CLIPPERVALUEFUNC": 1,
                 "ZSORTOFFFUNC": 1, "ACTIVEFUNC": 1, "CHARADVANCEFUNC": 4,
                 "MASKINVERTFUNC": 1, "ACTIVE_CAMERA_INDEX_FUNC": 4}
        for kind, size in sizes.items():
            with self.subTest(kind=kind):
                self.assertEqual(len(payload_of({"kind": kind, "id": 1})), size)

    def test_camera_stores_far_before_near(self):
        payload = payload_of({"kind": "CAMERA_FGL", "id": 1, "orientation": [1, 2, 3],
                              "position": [4, 5, 6], "aspect": 1.5, "far": 1000,
                              "near": 0.01, "zoom": 2, "type": 0,
                              "track_orientation": 7, "track_position": 9})
        self.assertEqual(struct.unpack("<10fiII", payload),
                         (1, 2, 3, 4, 5, 6, 1.5, 1000, struct.unpack("<f",
                          struct.pack("<f", 0.01))[0], 2, 0, 7, 9))

    def test_spot_light_and_window_mask_orders(self):
        spot = struct.unpack("<11fII", payload_of({
            "kind": "SPOTLIGHT_F", "id": 1, "color": [1, 2, 3], "direction": [4, 5, 6],
            "position": [7, 8, 9], "angle": 10, "attenuation": 11,
            "track_orientation": 12, "track_position": 13}))
        self.assertEqual(spot, (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13))
        mask = struct.unpack("<4fI", payload_of({
            "kind": "WINDOWMASK_F", "id": 1, "x": 1, "y": 2, "height": 3, "width": 4,
            "track_position": 5}))
        self.assertEqual(mask, (1, 2, 3, 4, 5))

    def test_expert(self):
        payload = payload_of({"kind": "EXPERT", "id": 1, "backface": True,
                              "blend_equation": 4, "two_sided": True, "smooth": False,
                              "draw_mode": 2, "wireframe_width": 1.5, "mirror_type": 3,
                              "z_draw": False, "inherited": True})
        self.assertEqual(struct.unpack("<?I??IfI??", payload),
                         (True, 4, True, False, 2, 1.5, 3, False, True))

    def test_geometry_single_and_half(self):
        triangle = {"indices": [0, 1, 2], "vertices": [[1, 2, 3], [4, 5, 6], [7, 8, 9]],
                    "colors": [[1, 2, 3, 4]] * 3, "meshes": [3]}
        single = payload_of(dict(kind="GEOMETRY_FGL", id=1, animated=True, **triangle))
        expected = (struct.pack("<??i", True, False, 3) + struct.pack("<i3H", 6, 0, 1, 2)
                    + struct.pack("<ii9f", 3, 36, *range(1, 10))
                    + struct.pack("<ii", 0, 0)
                    + struct.pack("<ii", 3, 12) + bytes([1, 2, 3, 4]) * 3
                    + struct.pack("<iiii", 0, 0, 0, 0)
                    + struct.pack("<iii", 1, 4, 3))
        self.assertEqual(single, expected)
        half = payload_of({"kind": "GEOMETRY2D_FGL_HALF", "id": 1, "vertices":
                           [[1.0, -2.0], ["inf", 65504]], "normals": [[0, 0, 1]]})
        self.assertEqual(half, struct.pack("<??ii", False, False, 0, 2)
                         + struct.pack("<i4e", 8, 1.0, -2.0, math.inf, 65504)
                         + struct.pack("<i", 0) + struct.pack("<ii3e", 1, 6, 0, 0, 1)
                         + struct.pack("<6i", 0, 0, 0, 0, 0, 0))

    def test_geometry_lies(self):
        payload = payload_of({"kind": "GEOMETRY_FGL", "id": 1, "vertices": [[0, 0, 0]],
                              "vertices_count": 1000, "vertices_block_len": -1,
                              "normals_count": 2})
        self.assertEqual(struct.unpack_from("<??iii", payload), (False, False, 0, 1000, -1))
        self.assertEqual(struct.unpack_from("<ii", payload, 26), (0, 2))
        self.assertEqual(struct.unpack_from("<i", payload, 34), (0,))   # empty normal block

    def test_channel_base_block_and_values(self):
        payload = payload_of({"kind": "FLOATCHANNEL", "id": 1, "target": [5, 1],
                              "values": [[1, 2, 3], [4, 5, 6]], "step": 0.5,
                              "pre_loop": 2, "pre_swing": True, "post_loop": 3})
        base = struct.unpack_from("<IIfffI?I?II", payload)
        self.assertEqual(base, (3, 2, 0.5, 0.0, 0.5, 2, True, 3, False, 5, 1))
        self.assertEqual(struct.calcsize("<IIfffI?I?II"), 38)
        self.assertEqual(payload[38:], struct.pack("<i6f", 24, 1, 2, 3, 4, 5, 6))

    def test_interpolated_key_times_become_start_end_and_step(self):
        # The format stores evenly spaced keys (a step), not key times: times the writer
        # is given must say the same thing, or be refused.
        table = [
            ([0, 2, 4], (2.0, 0.0, 4.0)),
            ([1.5, 2.0], (0.5, 1.5, 2.0)),
            ([3], (1.0, 3.0, 3.0)),
        ]
        for times, (step, start, end) in table:
            with self.subTest(times=times):
                payload = payload_of({"kind": "FLOATCHANNEL", "id": 1, "times": times,
                                      "values": [float(i) for i in range(len(times))]})
                self.assertEqual(struct.unpack_from("<fff", payload, 8), (step, start, end))
        for times in ([0, 1, 4], [0, 2], [2, 2], [4, 2, 0]):
            with self.subTest(times=times), self.assertRaises(ValueError):
                payload_of({"kind": "INTCHANNEL", "id": 1, "times": times, "values": [0, 1, 2]})

    def test_keyed_channels(self):
        clip = payload_of({"kind": "CLIPCHANNEL", "id": 1, "keys": [
            {"name": "a.mov", "in": 1, "out": 2, "time": 0},
            {"name": "bb", "in": 3, "out": 4, "time": 1}]})[38:]
        self.assertEqual(clip, struct.pack("<i2i", 8, 5, 2) + struct.pack("<i2f", 8, 1, 3)
                         + struct.pack("<i2f", 8, 2, 4) + struct.pack("<i", 7) + b"a.movbb"
                         + struct.pack("<i2f", 8, 0, 1))
        action = payload_of({"kind": "ACTIONCHANNEL", "id": 1, "keys": []})[38:]
        self.assertEqual(action, struct.pack("<iii", 0, 0, 0))
        command = payload_of({"kind": "COMMANDCHANNEL", "id": 1, "keys": [
            {"clip": 26, "param": "aabb", "time": 2}]})[38:]
        self.assertEqual(command, struct.pack("<ii", 4, 6) + struct.pack("<iI", 6, 26)
                         + b"\xaa\xbb" + struct.pack("<if", 4, 2))
        indices = payload_of({"kind": "GEOMCHANNEL", "id": 1, "target": [2, 38],
                              "frames": [[0, 1, 2], [2, 1, 0]]})[38:]
        self.assertEqual(indices, struct.pack("<i2i", 8, 3, 3) + struct.pack("<i6H", 12,
                                                                         0, 1, 2, 2, 1, 0))
        media = payload_of({"kind": "MEDIACHANNEL", "id": 1, "keys": [
            {"time": 1, "command": 1, "file": "x\U0001F600"}, {"time": 2}]})
        self.assertEqual(struct.unpack_from("<I", media, 4), (2,))
        self.assertEqual(media[38:], struct.pack("<fIi", 1, 1, 6) + "x\U0001F600".encode(
            "utf-16-le") + struct.pack("<fIi", 2, 0, 0))
        stepped = payload_of({"kind": "BOOLCHANNEL", "id": 1, "values": [True, False],
                              "times": [0, 3]})
        self.assertEqual(struct.unpack_from("<ff", stepped, 12), (0, 3))   # start, end
        self.assertEqual(stepped[38:], struct.pack("<i2Bi2f", 2, 1, 0, 8, 0, 3))

    def test_controls_and_interactive(self):
        control = payload_of({"kind": "CONTROLTEXT", "id": 1, "name": "t", "value": "",
                              "control_target": -1})
        self.assertEqual(control, struct.pack("<i", 2) + b"t\0" + struct.pack("<ii", 0, -1))
        interactive = payload_of({"kind": "INTERACTIVE_FUNCTION", "id": 1, "script": "x=1"})
        self.assertEqual(interactive, struct.pack("<ii", 0, 3) + b"x=1")

    def test_containers_and_scene(self):
        payload = payload_of({"kind": "CHARACTER_CONTAINER", "id": 4, "own_hash": 9,
                              "entries": [["MATERIAL_F", 6], ["CHILD_CONTAINER", 3]]})
        self.assertEqual(payload, struct.pack("<IIHIHIH", 4, 9, 6, 6, 51, 3, 61))
        tree = krtpack.Package({"records": [{"kind": "SCENETREE_START", "containers": [
            {"id": 3, "own_hash": 1}, {"id": 4, "own_hash": 2, "kind_word": 63,
                                       "entries": [["CHILD_CONTAINER", 3]]}]}]}).records[0]
        self.assertEqual(tree.id, 4)
        self.assertEqual(tree.payload, struct.pack("<HIIH", 60, 3, 1, 61)
                         + struct.pack("<HIIHIH", 63, 4, 2, 51, 3, 61) + struct.pack("<H", 62))
        scene = payload_of({"kind": "SCENE", "id": 1, "items": [
            ["LIGHT", 3], [60], {"kind": "ROOT_CONTAINER", "id": 10}]})
        self.assertEqual(scene, struct.pack("<HIHHI", 57, 3, 60, 59, 10))

    def test_references_carry_the_referenced_hash(self):
        description = {"records": [
            {"kind": "IMAGE", "id": 7, "width": 1, "height": 1, "data": "010203"},
            {"kind": "TEXTURE_F", "id": 8, "image": 7},
            {"kind": "DVE_CONTAINER", "id": 9, "clips": [7, [5, 55]]}]}
        package = krtpack.Package(description)
        image_hash = package.record(7).hash
        self.assertEqual(struct.unpack_from("<II", package.record(8).payload, 69),
                         (7, image_hash))
        dve = package.record(9).payload
        self.assertEqual(struct.unpack_from("<?I4I", dve, 45),
                         (False, 2, 7, image_hash, 5, 55))

    def test_directors(self):
        v1 = payload_of({"kind": "DIRECTOR_F", "id": 1, "channels": [[3, 4]],
                         "tags": [0.5, 1.5], "name": "d", "auto_start": False})
        self.assertEqual(v1, struct.pack("<iII??ii2fi", 1, 3, 4, False, True, 2, 8, 0.5, 1.5, 1)
                         + b"d" + struct.pack("<4I", 0, 0, 0, 0))
        v3 = payload_of({"kind": "DIRECTOR_F3", "id": 1, "name": "e", "reverse": True,
                         "tags": [{"name": "", "time": 2, "type": 1, "pause": 3,
                                   "direction": 1, "data": "zz"}]})
        self.assertEqual(v3, struct.pack("<i??ii", 0, True, True, 1, 0)
                         + struct.pack("<fIfIi", 2, 1, 3, 1, 2) + b"zz"
                         + struct.pack("<i", 1) + b"e" + struct.pack("<4I?", 0, 0, 0, 0, True))
        no_tags = payload_of({"kind": "DIRECTOR_F", "id": 1, "name": "n", "tag_count": 0})
        self.assertEqual(no_tags[:15], struct.pack("<i??ii", 0, True, True, 0, 1) + b"n")

    def test_images_and_archive(self):
        raw = payload_of({"kind": "IMAGE", "id": 1, "width": 2, "height": 1, "format": 2,
                          "pixels": {"fill": [1, 2, 3, 4]}, "authored_width": 4})
        self.assertEqual(raw, struct.pack("<6i?I", 2, 1, 4, 1, 0, 2, False, 8) + bytes([1, 2, 3, 4]) * 2)
        encoded = payload_of({"kind": "IMAGE", "id": 1, "png": {
            "width": 3, "height": 2, "mode": "rgb", "fill": [9, 8, 7]}})
        self.assertEqual(struct.unpack_from("<6i", encoded), (3, 2, 3, 2, 1, 3))
        self.assertEqual(encoded[29:37], b"\x89PNG\r\n\x1a\n")
        archive = payload_of({"kind": "ARCHIVE", "id": 1, "name": "a\u00e9.bin",
                              "data": {"utf8": "xyz"}})
        self.assertEqual(archive, struct.pack("<I", 7) + "a\u00e9.bin".encode()
                         + struct.pack("<I", 3) + b"xyz")

    def test_s3tc_sizes(self):
        from kpack.records.images import pixel_data_size
        self.assertEqual(pixel_data_size(20, 5, 5), 4 * 8)
        self.assertEqual(pixel_data_size(23, 4, 4), 16)
        self.assertEqual(pixel_data_size(3, 3, 3), 27)


class PngTest(unittest.TestCase):
    def chunks(self, data):
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        position, out = 8, []
        while position < len(data):
            (length,) = struct.unpack_from(">I", data, position)
            kind = data[position + 4:position + 8]
            body = data[position + 8:position + 8 + length]
            (crc,) = struct.unpack_from(">I", data, position + 8 + length)
            self.assertEqual(crc, zlib.crc32(kind + body))
            out.append((kind, body))
            position += 12 + length
        return out

    def test_rgba_checker(self):
        data = krtpack.png_from_description({"width": 2, "height": 2, "mode": "rgba",
                                      "checker": [[1, 2, 3, 4], [5, 6, 7, 8]]})
        chunks = dict(self.chunks(data))
        self.assertEqual(struct.unpack(">IIBBBBB", chunks[b"IHDR"]), (2, 2, 8, 6, 0, 0, 0))
        self.assertEqual(zlib.decompress(chunks[b"IDAT"]),
                         b"\0" + bytes([1, 2, 3, 4, 5, 6, 7, 8])
                         + b"\0" + bytes([5, 6, 7, 8, 1, 2, 3, 4]))

    def test_palette_with_transparency(self):
        data = krtpack.png_from_description({"width": 1, "height": 1, "mode": "palette",
                                      "fill": [0], "palette": [[1, 2, 3]],
                                      "transparency": [0]})
        kinds = [kind for kind, _ in self.chunks(data)]
        self.assertEqual(kinds, [b"IHDR", b"PLTE", b"tRNS", b"IDAT", b"IEND"])


class IndexLayoutTest(unittest.TestCase):
    def setUp(self):
        self.description = samples.minimal_scene()
        self.package = krtpack.Package(self.description)

    def test_krtx(self):
        for width, id_format in ((2, "<HI"), (4, "<II")):
            data = krtpack.build_index(self.description, "KRTX", width)
            self.assertEqual(data[:4], b"KRTX")
            self.assertEqual(struct.unpack_from("<3III", data, 4),
                             (0, 0, 0, self.package.scene.id, self.package.scene.hash))
            self.assertEqual(data[24], width)
            (n,) = struct.unpack_from("<I", data, 25)
            entries = [struct.unpack_from(id_format, data, 29 + i * (width + 4))
                       for i in range(n)]
            self.assertEqual(entries, self.package.entries())
            self.assertEqual(len(data), 29 + n * (width + 4) + 4)

    def test_krax(self):
        data = krtpack.build_index(self.description, "KRAX")
        self.assertEqual(data[:4], b"KRAX")
        (n,) = struct.unpack_from("<I", data, 16)
        self.assertEqual(list(struct.unpack_from("<%dI" % n, data, 20)),
                         [h for _, h in self.package.entries()])
        self.assertEqual(len(data), 20 + 4 * n + 4)

    def test_bare(self):
        data = krtpack.build_index(self.description, "bare", 2)
        self.assertEqual(struct.unpack_from("<IIBI", data, 4),
                         (self.package.scene.id, self.package.scene.hash, 2,
                          len(self.package.entries())))
        self.assertEqual(struct.unpack_from("<HI", data, 17), self.package.entries()[0])
        with self.assertRaises(ValueError):
            krtpack.index_bytes([], layout="bare", bare_magic=b"KRAX")

    def test_lies(self):
        wide = variants.index_with(self.description, "KRTX", 3)
        self.assertEqual(wide[24], 3)
        self.assertEqual(len(wide), 29 + 7 * len(self.package.entries()) + 4)
        counted = variants.index_with(self.description, count=1000)
        self.assertEqual(struct.unpack_from("<I", counted, 25), (1000,))
        lying = variants.index_with(self.description, width_byte=2)
        self.assertEqual(lying[24], 2)
        with self.assertRaises(ValueError):
            krtpack.index_bytes([(70000, 1)], id_width=2)


class VariantsTest(unittest.TestCase):
    def setUp(self):
        self.description = samples.every_kind_scene()
        self.plain = krtpack.build_package(self.description)

    def assertTrailerGood(self, data):
        self.assertEqual(struct.unpack("<I", data[-4:])[0], zlib.crc32(data[:-4]))

    def test_file_lies(self):
        self.assertNotEqual(variants.wrong_trailer(self.plain)[-4:], self.plain[-4:])
        cut = variants.truncated(self.plain, 30)
        self.assertEqual(len(cut), 34)
        self.assertTrailerGood(cut)
        self.assertEqual(variants.truncated(self.plain, 30, recompute=False), self.plain[:30])
        patched = variants.patched(self.plain, 0, b"XXXX")
        self.assertEqual(patched[:4], b"XXXX")
        self.assertTrailerGood(patched)

    def test_oversized_payload_and_record_offset(self):
        lying = krtpack.Package(variants.oversized_payload(self.description, 105, 50))
        data = lying.to_bytes()
        offset = variants.record_offset(lying, 105)
        kind, object_id, _, size = struct.unpack_from("<HIII", data, offset)
        self.assertEqual((kind, object_id, size), (7, 105, 16 + 50))

    def test_duplicate_id_and_retag(self):
        duplicated = krtpack.Package(variants.duplicate_id(
            self.description, 105, {"kind": "MATERIAL_F"}))
        self.assertEqual([(r.kind, r.id) for r in duplicated.records if r.id == 105],
                         [(7, 105), (6, 105)])
        retagged = krtpack.Package(variants.retagged(self.description, 113, "COLOR_F"))
        self.assertEqual(retagged.record(113).kind_word, 7)

    def test_unsorted_times(self):
        description = variants.unsorted_times(self.description, 131)
        times = [r for r in description["records"] if r.get("id") == 131][0]["times"]
        self.assertEqual(times, [2.0, 1.0, 0.0])

    def test_block_lies(self):
        data = variants.lying_blocks(self.description,
                                     lambda b: variants.block_size_beyond(b, 0, 99), 100)
        self.assertTrailerGood(data)
        package = krtpack.Package(dict(self.description, block_size=100))
        first = package.blocks()[0]
        self.assertEqual(struct.unpack_from("<II", data, 24),
                         (len(first.payload) + 8 + 99, first.original_size))
        zero = variants.lying_blocks(self.description, variants.block_zero_word, 100)
        self.assertEqual(struct.unpack_from("<I", zero, 24), (0,))

    def test_hostile_catalogue(self):
        catalogue = variants.hostile_packages(self.description)
        unchecked = {"wrong_trailer", "truncated_without_trailer"}
        for name, data in catalogue.items():
            with self.subTest(name=name):
                if name in unchecked:
                    self.assertNotEqual(struct.unpack("<I", data[-4:])[0],
                                        zlib.crc32(data[:-4]))
                else:
                    self.assertTrailerGood(data)
        self.assertGreaterEqual(len(catalogue), 15)

    def test_cycle_samples_build(self):
        for description in (samples.container_cycle_scene(), samples.container_self_scene(),
                            samples.container_self_scene("NEXT_CONTAINER"),
                            samples.director_cycle_scene(), samples.director_cycle_scene("next")):
            self.assertTrailerGood(krtpack.build_package(description))
        package = krtpack.Package(samples.director_cycle_scene())
        child = struct.unpack_from("<II", package.record(180).payload, 15)
        self.assertEqual(child[0], 181)


class CommandLineTest(unittest.TestCase):
    def run_main(self, *args):
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            krtpack.main(list(args))
        return out.getvalue()

    def test_package_index_request(self):
        with tempfile.TemporaryDirectory() as folder:
            scene = os.path.join(folder, "scene.json")
            self.run_main("sample", "every_kind", scene)
            with open(scene, encoding="utf-8") as f:
                description = json.load(f)
            self.assertEqual(description, json.loads(json.dumps(samples.every_kind_scene())))
            krt = os.path.join(folder, "out.krt")
            self.run_main("package", scene, krt)
            with open(krt, "rb") as f:
                self.assertEqual(f.read(), krtpack.build_package(description))
            self.run_main("package", scene, krt, "--compress", "--block-size", "500")
            with open(krt, "rb") as f:
                data = f.read()
            self.assertEqual(blockstream.decode(data[24:-4]),
                             krtpack.build_package(description)[24:-4])
            idx = os.path.join(folder, "out.idx")
            self.run_main("index", scene, idx, "--layout", "KRTX", "--id-width", "2")
            with open(idx, "rb") as f:
                self.assertEqual(f.read(), krtpack.build_index(description, "KRTX", 2))
            self.assertEqual(self.run_main("request", "6", "--cached", "4,6").split(),
                             [crc_hex("1-3,5") + "$1-3,5", "4"])
            self.assertEqual(self.run_main("request", "--index", idx).split(),
                             ["RequestFullKrtFile", str(len(description["records"]))])
            hostile = os.path.join(folder, "hostile")
            self.run_main("hostile", scene, hostile)
            self.assertIn("wrong_trailer.krt", os.listdir(hostile))


if __name__ == "__main__":
    unittest.main()
