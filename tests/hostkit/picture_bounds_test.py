"""Encoded pictures in packages that would crash the picture library or hand it gigabytes and
minutes of work, played by the headless host: each is decoded without its metadata or
refused (606, the black picture) before the decoder starts, and play goes on within a
memory ceiling. Raw picture records keep to the same bounds, checked before their bytes are
copied, are fitted to the kept side as decoded ones are, and the driver is not asked to
build what would cost it gigabytes.

Packages are written with the package writer (tools/krtpack), whose JPEG and PNG encoders
are written from the formats apart from the player. The memory is the host's resident peak
(tests/support/measured_run.py), which kills a run past the ceiling.

Environment: QUELM_HOST (the program).
"""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from kpack.package import build_package  # noqa: E402
from kpack.samples import ROOT, minimal_scene  # noqa: E402
from measured_run import run_measured  # noqa: E402
from kpack.jpeg import jpeg_from_description  # noqa: E402
from outside_data_limits_test import run_until  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 240
# Far above what the host holds for a view of 64 x 36 and a small picture, far below what
# the refused pictures took before they were refused.
CEILING = 1 << 30
# Ids of the first image, its texture and its container; each more picture takes the next
# three.
IMAGE, TEXTURE, CONTAINER = 300, 301, 302


def textured_scene(images):
    """The minimal scene whose root container has a child container for each image record,
    siblings in a row, each showing the triangle with a texture of its image."""
    scene = minimal_scene()
    records = scene["records"]
    tree = records[-1]["containers"]
    root = tree.pop()
    for n, image in enumerate(images):
        image_id, texture, container = (base + 3 * n for base in (IMAGE, TEXTURE, CONTAINER))
        records[1:1] = [dict(kind="IMAGE", id=image_id, **image),
                        {"kind": "TEXTURE_F", "id": texture, "image": image_id}]
        entries = [["GEOMETRY_FGL", 120], ["TEXTURE_F", texture]]
        if n:
            entries.append(["NEXT_CONTAINER", container - 3])
        tree.append({"id": container, "entries": entries})
    if images:
        root["entries"].append(["CHILD_CONTAINER", CONTAINER + 3 * (len(images) - 1)])
    tree.append(root)
    return scene


def raw_dxt1(width, height):
    """A raw DXT1 image record of width x height, every 4 x 4 block red."""
    block = "00f81f0000000000"  # colours F800 (red) and 001F, every index 0
    return {"width": width, "height": height, "encoded": 0, "format": 20,
            "data": {"repeat": block, "times": (width // 4) * (height // 4)}}


def play(*images, compress=False, out=None):
    """Plays a package of the textured scene for 10 frames, measured; the run. Compressed,
    the package's blocks are zlib streams, as a package of large raw pictures is sent. With
    out, the frames are written there (out/frame_NNNNN.png)."""
    with tempfile.TemporaryDirectory() as folder:
        package = os.path.join(folder, "show.krt")
        with open(package, "wb") as f:
            f.write(build_package(textured_scene(images), compress=compress))
        cache = os.path.join(folder, "cache")
        os.mkdir(cache, 0o700)
        frames = ["--out", out] if out else []
        return run_measured([HOST, "--attr", "file=" + package, "--attr", "width=64",
                             "--attr", "height=36", "--frames", "10"] + frames,
                            dict(os.environ, QUELM_CACHE_DIR=cache), CEILING, TIMEOUT)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class PictureBounds(unittest.TestCase):
    def assertPlayedOn(self, run, refused):
        self.assertFalse(run.killed_at_ceiling, "peak %d MiB" % (run.peak_bytes >> 20))
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
        # 606 is logged with its text.
        lines = [line for line in run.stderr.splitlines()
                 if line.startswith("[Image") and "Out of video memory" in line]
        if refused:
            self.assertTrue(lines, run.stderr[-3000:])
        else:
            self.assertFalse(lines, run.stderr[-3000:])

    def test_pictures_whose_exif_segment_lies_are_decoded_without_it(self):
        # One package: before, the first of them stopped the player.
        table = [{"entries": 65535}] + [{"cut": cut} for cut in range(0, 15, 2)]
        run = play(*({"jpeg": {"width": 16, "height": 16, "exif": exif,
                               "progressive": progressive}}
                     for exif in table for progressive in (False, True)))
        self.assertPlayedOn(run, refused=False)

    def test_a_picture_declaring_65500_by_65500_is_refused_before_it_is_decoded(self):
        run = play(*({"jpeg": {"width": 8, "height": 8, "declared": [65500, 65500],
                               "progressive": progressive}} for progressive in (True, False)))
        self.assertPlayedOn(run, refused=True)

    def test_a_picture_of_ten_thousand_scans_is_refused(self):
        run = play({"jpeg": {"width": 1024, "height": 1024, "progressive": True,
                             "empty_scans": 10000}})
        self.assertPlayedOn(run, refused=True)

    def test_jpegs_of_components_the_player_has_no_colours_for_are_refused(self):
        # Before, the picture library gave such a frame rows of one byte a pixel and the JPEG
        # library wrote one byte a component into them: the host died (SIGSEGV or "double
        # free or corruption") with the first of them.
        pictures = [{"width": 512, "height": 512, "components": n} for n in (2, 5, 6, 7, 8, 9, 10)]
        pictures.append({"width": 2048, "height": 2048, "components": 5})
        run = play(*({"jpeg": picture} for picture in pictures))
        self.assertPlayedOn(run, refused=True)

    def test_a_page_loading_such_jpegs_as_external_images_gets_the_black_picture(self):
        with tempfile.TemporaryDirectory() as folder:
            calls = []
            for n in (5, 7, 10):
                path = os.path.join(folder, "components%d.jpg" % n)
                with open(path, "wb") as f:
                    f.write(jpeg_from_description({"width": 512, "height": 512, "components": n}))
                calls.append(("LoadExternalImage", [7, "components%d" % n, path]))
            # Once the load of a file that is not there is logged, the loads before it have run.
            missing = os.path.join(folder, "missing.jpg")
            calls.append(("LoadExternalImage", [7, "last", missing]))
            log = run_until(folder, calls, missing)
        refused = [line for line in log.splitlines()
                   if line.startswith("[Image") and "Out of video memory" in line]
        self.assertEqual(len(refused), 3, log[-3000:])

    def test_a_raw_dxt1_record_past_the_pixel_bound_is_refused_before_it_is_copied(self):
        # 16384 x 4100, one block row past 8192 x 8192 pixels (33 MiB of blocks, under 200 KB
        # in the package). Before, such a record was copied and handed to the driver's mipmap
        # generation: at 16384 x 16384 the render thread sat in it while memory grew past
        # 6 GB.
        run = play(raw_dxt1(16384, 4100), compress=True)
        self.assertPlayedOn(run, refused=True)

    def test_a_raw_dxt1_record_within_the_bound_is_drawn_fitted_to_the_kept_side(self):
        # 8192 x 8192 (32 MiB of blocks): once 1.8 GB and about 19 s in the driver, which
        # built its mipmaps; fitted to the kept side, a quarter of its pixels are kept.
        run = play(raw_dxt1(8192, 8192), compress=True)
        self.assertPlayedOn(run, refused=False)

    def test_a_raw_picture_wider_than_the_kept_side_is_fitted_to_it(self):
        # 65532 x 1024 red DXT1 blocks (32 MiB, within the pixel bound), against 64 x 64 of
        # the same blocks, which the driver decodes itself: fitted to the kept side, the
        # wide one draws the same frame. Before, it was kept as stored, no texture so wide
        # was made and the triangle was drawn untextured, white.
        def last_frame(width, height):
            with tempfile.TemporaryDirectory() as out:
                run = play(raw_dxt1(width, height), compress=True, out=out)
                self.assertPlayedOn(run, refused=False)
                last = sorted(name for name in os.listdir(out) if name.endswith(".png"))[-1]
                return check_frames.read_png(os.path.join(out, last))
        small = last_frame(64, 64)
        width, _, rows = small
        colours = {bytes(row[4 * x:4 * x + 3]) for row in rows for x in range(width)}
        self.assertGreater(len(colours), 1)
        self.assertNotIn(b"\xff\xff\xff", colours)
        self.assertEqual(last_frame(65532, 1024), small)

    def test_compressed_texts_and_profiles_of_a_png_are_not_inflated(self):
        # Just under 8 MB of text in each chunk (the inflating library's own bound on a
        # chunk), 8 KB compressed: 1.2 GB of text in all, were it inflated and kept.
        text = {"repeat": "41", "times": 7900000}
        chunks = [{"type": "zTXt", "data": b"Comment\0\0", "deflate": text}] * 150
        chunks += [{"type": "iCCP", "data": b"icc\0\0", "deflate": text}]
        run = play({"png": {"width": 16, "height": 16, "mode": "rgb",
                            "fill": [200, 40, 40], "chunks": chunks}})
        self.assertPlayedOn(run, refused=False)


if __name__ == "__main__":
    from strict_skips import main
    main()
