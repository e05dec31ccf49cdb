"""Layouts of the clip, clipper and particle records, read back with Python's struct."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import krtpack  # noqa: E402


def payload_of(record):
    return krtpack.record_payload(record)


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class ClipRecordTest(unittest.TestCase):
    VIDEO_LAYOUT = "<??fiiiii??iii??ii???ii"

    def test_video_clip_fields_in_order(self):
        payload = payload_of({
            "kind": "VDOCLIP", "id": 1, "name": "intro.mp4", "auto_play": True,
            "loop": False, "rate": 29.97, "duration": 1000, "position": 2, "in_position": 3,
            "out_position": 4, "video_device_format": 5, "force_opaque": False,
            "auto_scale": True, "border_crop_x": 6, "border_crop_y": 7,
            "audio_device_format": 8, "status_loaded": True, "status_eof": False,
            "stream_width": 640, "stream_height": 480, "has_video": True,
            "has_audio": False, "local": True, "volume": -200, "video_source": 9})
        (length,) = struct.unpack_from("<I", payload)
        self.assertEqual(payload[4:4 + length], b"intro.mp4")
        fields = struct.unpack(self.VIDEO_LAYOUT, payload[4 + length:])
        self.assertEqual(fields, (True, False, f32(29.97), 1000, 2, 3, 4, 5, False, True, 6,
                                  7, 8, True, False, 640, 480, True, False, True, -200, 9))
        self.assertEqual(struct.calcsize(self.VIDEO_LAYOUT), 61)

    def test_video_clip_name_is_utf8_and_may_lie(self):
        payload = payload_of({"kind": "VDOCLIP", "id": 1, "name": "cl\u00e9.mov"})
        self.assertEqual(payload[:12], struct.pack("<I", 8) + "cl\u00e9.mov".encode()[:8])
        self.assertEqual(len(payload), 4 + 8 + 61)
        lying = payload_of({"kind": "VDOCLIP", "id": 1, "name": "a", "name_len": 1000})
        self.assertEqual(struct.unpack_from("<I", lying)[0], 1000)
        self.assertEqual(len(lying), 4 + 1 + 61)
        raw = payload_of({"kind": "VDOCLIP", "id": 1, "name": {"hex": "2e2e2f78"}})
        self.assertEqual(raw[4:8], b"../x")

    def test_small_clip_records(self):
        self.assertEqual(payload_of({"kind": "AUDIOCLIP", "id": 1}), b"\x00")
        self.assertEqual(payload_of({"kind": "AUDIOCLIP", "id": 1, "byte": 7}), b"\x07")
        self.assertEqual(payload_of({"kind": "EXTERNALVDO", "id": 1, "video_source": 2,
                                     "need_new_address": True}), struct.pack("<i?", 2, True))
        self.assertEqual(payload_of({"kind": "EXTERNALVDO", "id": 1, "video_source": -1,
                                     "need_new_address": False}),
                         struct.pack("<i?", -1, False))

    def test_clipper(self):
        payload = payload_of({"kind": "CLIPPER_F", "id": 1, "position": [1, 2, 3],
                              "rotation": [45, -30], "active": True, "reverse": True,
                              "tracking": 0xABCDEF01})
        self.assertEqual(len(payload), 26)
        self.assertEqual(struct.unpack("<5f??I", payload),
                         (1, 2, 3, 45, -30, True, True, 0xABCDEF01))


class ParticleRecordTest(unittest.TestCase):
    def test_fields_around_the_tables(self):
        from kpack.records.particles import PARTICLE_FIELDS
        self.assertEqual(len(PARTICLE_FIELDS), 45)
        record = {"kind": "PARTICLE", "id": 1}
        for number, (key, field, _) in enumerate(PARTICLE_FIELDS, start=1):
            if field != "table":
                record[key] = number
        payload = payload_of(record)
        self.assertEqual(len(payload), 43 * 4 + 2 * 4)
        head = struct.unpack_from("<ifffffffffi", payload)
        self.assertEqual(head, tuple(range(1, 12)))
        self.assertEqual(struct.unpack_from("<ii", payload, 44), (0, 0))
        tail = struct.unpack_from("<ffifffffffffffiffffffffiiiiiffff", payload, 52)
        self.assertEqual(tail, tuple(range(14, 46)))

    def test_tables(self):
        payload = payload_of({"kind": "PARTICLE", "id": 1, "alpha_curve": [0.25, 1.0],
                              "color_band": [[255, 0, 0], [0, 128, 255]]})
        self.assertEqual(struct.unpack_from("<iffi6B", payload, 44),
                         (8, 0.25, 1.0, 6, 255, 0, 0, 0, 128, 255))
        self.assertEqual(len(payload), 180 + 8 + 6)

    def test_lying_table_lengths(self):
        payload = payload_of({"kind": "PARTICLE", "id": 1, "alpha_curve": [1.0],
                              "alpha_len": 4000, "color_len": -5})
        self.assertEqual(struct.unpack_from("<ifi", payload, 44), (4000, 1.0, -5))
        band = payload_of({"kind": "PARTICLE", "id": 1, "color_band": {"hex": "01" * 4000}})
        self.assertEqual(struct.unpack_from("<ii", band, 44), (0, 4000))
        self.assertEqual(len(band), 180 + 4000)


class EncoderTableTest(unittest.TestCase):
    def test_clip_clipper_archive_and_particle_kinds(self):
        self.assertLessEqual({25, 26, 27, 28, 30, 31}, set(krtpack.ENCODERS))

    def test_records_in_a_package(self):
        records = [{"kind": "CLIPPER_F", "id": 25}, {"kind": "VDOCLIP", "id": 26, "name": "a"},
                   {"kind": "AUDIOCLIP", "id": 27}, {"kind": "EXTERNALVDO", "id": 28},
                   {"kind": "ARCHIVE", "id": 30, "name": "a", "data": {"utf8": "xyz"}},
                   {"kind": "PARTICLE", "id": 31}]
        package = krtpack.Package({"records": records})
        sizes = {25: 26, 26: 4 + 1 + 61, 27: 1, 28: 5, 30: 4 + 1 + 4 + 3, 31: 180}
        for number, size in sizes.items():
            record = package.record(number)
            self.assertEqual((record.kind, record.kind_word), (number, number))
            self.assertEqual(len(record.payload), size)
            head = record.to_bytes()[:14]
            self.assertEqual(struct.unpack("<HIII", head)[0::3], (number, size))


if __name__ == "__main__":
    unittest.main()
