"""Layouts of the base-font, text, text-container and text-effect records, read back with
Python's struct."""

import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import krtpack  # noqa: E402
from kpack import outlines, variants  # noqa: E402


def payload_of(record, description=None):
    return krtpack.record_payload(record, description)


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


class BaseFontRecordTest(unittest.TestCase):
    def test_metrics_map_and_an_empty_glyph_of_sixteen_bytes(self):
        payload = payload_of({"kind": "BASEFONT", "id": 1, "ascender": 0.75,
                              "descender": -0.25, "unit_divisor": 2048,
                              "char_map": [[65, 1], [65, 2]],
                              "glyphs": [outlines.empty(300)]})
        self.assertEqual(struct.unpack_from("<fffI", payload), (0.75, -0.25, 2048.0, 2))
        self.assertEqual(struct.unpack_from("<HIHI", payload, 16), (65, 1, 65, 2))
        glyph = payload[16 + 12:]
        self.assertEqual(struct.unpack_from("<I", glyph), (1,))
        self.assertEqual(len(glyph[4:]), 16, "advance, flags and the two counts only")
        self.assertEqual(struct.unpack("<ffihh", glyph[4:]), (300.0, 0.0, 0, 0, 0))

    def test_points_tags_and_contour_ends_of_a_ring(self):
        ring = outlines.ring(0, 0, 600, 200)
        payload = payload_of({"kind": "BASEFONT", "id": 1, "glyphs": [ring]})
        at = 12 + 4 + 4
        self.assertEqual(struct.unpack_from("<ffihh", payload, at), (600.0, 0.0, 0, 8, 2),
                         "the point count comes before the contour count")
        at += 16
        (length,) = struct.unpack_from("<i", payload, at)
        self.assertEqual(length, 64)
        points = struct.unpack_from("<16i", payload, at + 4)
        self.assertEqual([list(points[i:i + 2]) for i in range(0, 16, 2)], ring["points"])
        at += 4 + length
        self.assertEqual(struct.unpack_from("<i8B", payload, at), (8,) + (1,) * 8)
        at += 12
        self.assertEqual(struct.unpack_from("<ihh", payload, at), (4, 3, 7))
        self.assertEqual(len(payload), at + 8)

    def test_ring_hole_runs_against_its_outside(self):
        def area(points):
            return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1)
                       in zip(points, points[1:] + points[:1])) / 2
        ring = outlines.ring(0, 0, 600, 200)
        self.assertLess(area(ring["points"][:4]) * area(ring["points"][4:]), 0)

    def test_conic_shape_has_one_control_point(self):
        dome = outlines.conic(0, 0, 600, 300)
        self.assertEqual(dome["tags"], [1, 0, 1])
        self.assertEqual(dome["contours"], [2])


class TextContainerRecordTest(unittest.TestCase):
    DESCRIPTION = {"records": [
        {"kind": "CHARACTER_CONTAINER", "id": c} for c in range(20, 26)]}

    def test_shadow_references_come_before_the_text_references(self):
        record = {"kind": "TEXTCONTAINER2", "id": 1, "shadow": True, "text": "ABC",
                  "shadow_characters": [20, 21, 22], "characters": [23, 24, 25],
                  "effects": [40, 41]}
        payload = payload_of(record, self.DESCRIPTION)
        self.assertEqual(struct.unpack_from("<?i", payload), (True, 3))
        self.assertEqual(payload[5:8], b"ABC")
        (count,) = struct.unpack_from("<i", payload, 8)
        self.assertEqual(count, 6)
        ids = struct.unpack_from("<12I", payload, 12)[0::2]
        self.assertEqual(ids, (20, 21, 22, 23, 24, 25))
        self.assertEqual(struct.unpack_from("<iII", payload, 12 + 48), (2, 40, 41))
        self.assertEqual(len(payload), 12 + 48 + 12, "effect ids carry no hash")

    def test_first_layout_has_nine_references_in_slot_order(self):
        payload = payload_of({"kind": "TEXTCONTAINER", "id": 1, "text": "",
                              "effects": {"color": [7, 70], "explode": [9, 90]}})
        references = struct.unpack_from("<18I", payload, 1 + 4 + 4)
        self.assertEqual(references[12:14], (7, 70))
        self.assertEqual(references[16:18], (9, 90))
        self.assertEqual(sum(references) - 7 - 70 - 9 - 90, 0)
        self.assertEqual(len(payload), 9 + 72)


class TextRecordTest(unittest.TestCase):
    def test_text_with_shadow_has_three_shadow_floats_and_two_styles(self):
        payload = payload_of({"kind": "TEXT", "id": 1, "text": "Hi", "char_spacing": 1.5,
                              "line_height": 40, "word_spacing": 2, "h_align": 3,
                              "v_align": 4, "further": 9, "shadow": True,
                              "shadow_angle": 45, "shadow_distance": 3, "shadow_depth": -1,
                              "styles": [[5, 1], [6, 0]], "word_wrap": True,
                              "wrap_width": 100, "wrap_height": 50})
        self.assertEqual(struct.unpack_from("<I", payload), (4,))
        self.assertEqual(payload[4:8].decode("utf-16-le"), "Hi")
        fields = struct.unpack("<fffIII?fffIIII?ff", payload[8:])
        self.assertEqual(fields, (1.5, 40.0, 2.0, 3, 4, 9, True, 45.0, 3.0, -1.0, 5, 1, 6, 0,
                                  True, 100.0, 50.0))

    def test_text2_with_shadow_adds_colour_alpha_flag_and_an_effect_list(self):
        payload = payload_of({"kind": "KRTTOKEN_TEXT2", "id": 1, "text": "", "shadow": True,
                              "shadow_color": [0.5, 0.25, 1], "shadow_alpha": 0.5,
                              "shadow_material": True, "styles": [[5, 0], [5, 0]],
                              "effects": [30]})
        fields = struct.unpack("<IfffIII?fffffff?IIII?ffiI", payload)
        self.assertEqual(fields[11:16], (0.5, 0.25, 1.0, 0.5, True))
        self.assertEqual(fields[-2:], (1, 30))

    def test_text_without_shadow_reads_one_style(self):
        payload = payload_of({"kind": "TEXT", "id": 1, "text": "", "styles": [[5, 1]]})
        self.assertEqual(len(payload), 4 + 24 + 1 + 8 + 9)


class TextEffectRecordTest(unittest.TestCase):
    BASE = "<fiiiffi??"

    def test_base_block_is_thirty_bytes(self):
        self.assertEqual(struct.calcsize(self.BASE), 30)
        payload = payload_of({"kind": "TEXT_EFFECT_ALPHA", "id": 1, "progress": 50,
                              "timing": 1, "order": 2, "soft_ramp": 3, "band_width": 4,
                              "band_fill": 5, "seed": 6, "skip_spaces": True,
                              "from_alpha": 0, "to_alpha": 100})
        self.assertEqual(struct.unpack(self.BASE + "ff", payload),
                         (50.0, 1, 2, 3, 4.0, 5.0, 6, True, False, 0.0, 100.0))

    def test_every_timed_effect_has_its_length(self):
        lengths = {"TEXT_EFFECT_ALPHA": 8, "TEXT_EFFECT_SCALE": 16 + 32,
                   "TEXT_EFFECT_ROTATE": 12 + 8, "TEXT_EFFECT_JITTERALPHA": 4 + 12,
                   "TEXT_EFFECT_JITTERPOS": 8 + 32, "TEXT_EFFECT_JITTERSCALE": 16 + 48,
                   "TEXT_EFFECT_COLOR": 8, "TEXT_EFFECT_EXPLODE": 24 + 4 + 4 + 1 + 4,
                   "TEXT_EFFECT_SLIDE": 12, "TEXT_EFFECT_SIZE": 8}
        for kind, length in lengths.items():
            with self.subTest(kind=kind):
                self.assertEqual(len(payload_of({"kind": kind, "id": 1})), 30 + length)

    def test_jitter_position_starts_with_the_uniform_limit(self):
        payload = payload_of({"kind": "TEXT_EFFECT_JITTERPOS", "id": 1, "axis_mode": 2,
                              "uniform": 1, "uniform_limit": 7.5, "uniform_step": 0.5,
                              "limit_x": 1, "step_x": 2, "limit_z": 5})
        self.assertEqual(struct.unpack_from("<iiffff", payload, 30), (2, 1, 7.5, 0.5, 1.0, 2.0))
        self.assertEqual(struct.unpack_from("<f", payload, 30 + 8 + 24), (5.0,))

    def test_colour_words_put_red_in_the_low_byte(self):
        payload = payload_of({"kind": "TEXT_EFFECT_COLOR", "id": 1,
                              "from_color": [255, 0, 0, 128], "to_color": 0x01020304})
        self.assertEqual(struct.unpack_from("<II", payload, 30), (0x800000FF, 0x01020304))

    def test_arrange_without_arrays_has_the_shadow_offset_after_orient(self):
        payload = payload_of({"kind": "TEXT_EFFECT_ARRANGE", "id": 1, "mode": 1,
                              "orient": 1, "shadow_offset": [1, 2, 3]})
        layout = "<ffiffffffiifi"
        self.assertEqual(struct.unpack_from(layout, payload)[-1], 1)
        at = struct.calcsize(layout)
        self.assertEqual(struct.unpack_from("<iifff", payload, at), (0, 0, 1.0, 2.0, 3.0))
        self.assertEqual(len(payload), at + 20)

    def test_arrange_arrays_are_byte_lengths_of_floats(self):
        payload = payload_of({"kind": "TEXT_EFFECT_ARRANGE", "id": 1,
                              "positions_x": [1, 2], "advances": [0.5]})
        at = 52
        self.assertEqual(struct.unpack_from("<iffif", payload, at), (8, 1.0, 2.0, 4, 0.5))


class HostileTextRecordTest(unittest.TestCase):
    def test_lying_lengths_are_written_as_given(self):
        records = variants.hostile_text_records()
        container = payload_of(records["container_text_beyond"])
        self.assertEqual(struct.unpack_from("<?i", container), (False, 1 << 20))
        self.assertEqual(container[5:7], b"AB", "the bytes stay the honest ones")
        font = payload_of(records["font_points_block_beyond"])
        self.assertEqual(struct.unpack_from("<hhi", font, 12 + 4 + 6 + 4 + 4 + 16 + 8),
                         (4, 1, 1 << 20))

    def test_odd_shadow_count_is_written_as_given(self):
        record = variants.hostile_text_records()["container_odd_shadow_count"]
        payload = payload_of(record)
        self.assertEqual(struct.unpack_from("<i", payload, 1 + 4 + 2), (3,))


if __name__ == "__main__":
    unittest.main()
