"""The account of pictures per scene, played by the headless host: the decoding work a
picture asks for keeps to its scene's share (a picture past it is refused, 606, before the
decoder starts, and no other is), is held only while the picture decodes, and a heavy
legitimate show (forty 1920 x 1080 pictures and three fonts of 3,000 glyphs in each of four
views) plays whole, in every frame of every view.

Packages are written with the package writer (tools/krtpack), whose JPEG encoder and font
writer are written from the formats apart from the player. The memory is the host's resident
peak (tests/support/measured_run.py), which kills a run past the ceiling.

Environment: QUELM_HOST (the program).
"""

import os
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from kpack import outlines  # noqa: E402
from kpack.jpeg import jpeg_from_description  # noqa: E402
from kpack.package import build_package  # noqa: E402
from kpack.samples import ROOT, minimal_scene  # noqa: E402
from measured_run import run_measured  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import check_frames  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 540


def sanitized(program):
    """Whether the program links a sanitizer's runtime: its work runs several times slower,
    so a heavy scene's frame there passes the time cap sized for the shipped build."""
    with open(program, "rb") as f:
        linked = f.read()
    return b"libasan.so" in linked or b"libtsan.so" in linked


def show(pictures, fonts=(), first=0x100):
    """The minimal scene whose root container has a child container for each picture (an
    IMAGE record's description) showing the triangle with it, and one for each font (a
    number of texture glyphs, line height 64, codes from first on) with a text of all its
    glyphs."""
    scene = minimal_scene()
    records = scene["records"]
    tree = records[-1]["containers"]
    root = tree.pop()
    children = []
    for n, picture in enumerate(pictures):
        records[1:1] = [dict(kind="IMAGE", id=2000 + n, **picture),
                         {"kind": "TEXTURE_F", "id": 1000 + n, "image": 2000 + n}]
        children.append((5000 + n, [["GEOMETRY_FGL", 120], ["TEXTURE_F", 1000 + n]]))
    for n, glyphs in enumerate(fonts):
        codes = [c for c in range(first, 0x10000) if not 0xD800 <= c < 0xE000][:glyphs]
        first = codes[-1] + 1
        font = outlines.base_font({chr(c): outlines.square(0, 0, 40 * 64) for c in codes})
        records[1:1] = [dict(font, id=40 + n),
                        {"kind": "KRTTOKEN_TEXT2", "id": 900 + n,
                         "text": "".join(chr(c) for c in codes), "line_height": 64,
                         "styles": [[40 + n, 1]]}]
        children.append((4000 + n, [["DRAWABLE", 900 + n]]))
    for at, (container, entries) in enumerate(children):
        if at:
            entries.append(["NEXT_CONTAINER", children[at - 1][0]])
        tree.append({"id": container, "entries": entries})
    if children:
        root["entries"].append(["CHILD_CONTAINER", children[-1][0]])
    tree.append(root)
    return scene


def black_frames(folder):
    """The frames written into the folder whose every pixel is black."""
    black = []
    for name in sorted(os.listdir(folder)):
        _, _, rows = check_frames.read_png(os.path.join(folder, name))
        if not any(any(row[i:i + 3]) for row in rows for i in range(0, len(row), 4)):
            black.append(name)
    return black


def play(views, ceiling, frames=3, look=None):
    """Plays one view of 64 x 36 for each scene description, measured; the run. With look,
    every frame is written and look(folder) is called with their folder before it goes."""
    with tempfile.TemporaryDirectory() as folder:
        arguments = [HOST]
        if look:
            arguments += ["--out", os.path.join(folder, "frames")]
        built = {}
        for n, scene in enumerate(views):
            package = os.path.join(folder, "show%d.krt" % n)
            if id(scene) not in built:
                built[id(scene)] = build_package(scene, True)
            with open(package, "wb") as f:
                f.write(built[id(scene)])
            if n:
                arguments.append("--view")
            arguments += ["--attr", "file=" + package, "--attr", "width=64",
                          "--attr", "height=36"]
        cache = os.path.join(folder, "cache")
        os.mkdir(cache, 0o700)
        run = run_measured(arguments + ["--frames", str(frames)],
                           dict(os.environ, QUELM_CACHE_DIR=cache), ceiling, TIMEOUT)
        if look:
            look(os.path.join(folder, "frames"))
        return run


def heavy_picture_views():
    """Four scenes, each of forty 1920 x 1080 pictures, half of them progressive in ten scans,
    and three fonts of 3,000 glyphs."""
    # The writer encodes each kind of picture once (its encoder takes seconds for one).
    encoded = [jpeg_from_description({"width": 1920, "height": 1080, "mode": "ycbcr",
                                      "levels": [[40, 128, 128], [200, 100, 160]],
                                      "progressive": progressive, "empty_scans": 6})
               for progressive in (False, True)]

    # Pictures of the same bytes are one picture, and fonts of the same glyphs one font:
    # every view has pictures of its own (a comment segment, which the decoder is never
    # given, tells them apart) and fonts of its own.
    def pictures(view):
        return [{"width": 1920, "height": 1080, "encoded": 1, "format": 3,
                 "data": commented(encoded[n % 2], b"view %d picture %d" % (view, n))}
                for n in range(40)]
    return [show(pictures(view), [3000] * 3, 0x100 + 9000 * view) for view in range(4)]


def commented(jpeg, text):
    """The JPEG with a comment segment after its start marker."""
    return jpeg[:2] + b"\xff\xfe" + struct.pack(">H", len(text) + 2) + text + jpeg[2:]


def without_huffman_tables(jpeg):
    """The JPEG without the Huffman tables before its first scan."""
    out, at = bytearray(jpeg[:2]), 2
    while jpeg[at + 1] != 0xDA:
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] != 0xC4:
            out += jpeg[at:at + 2 + length]
        at += 2 + length
    return bytes(out + jpeg[at:])


def refusals(run, sign):
    return [line for line in run.stderr.splitlines()
            if line.startswith("[Image") and "Out of video memory" in line and sign in line]


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class PictureAccount(unittest.TestCase):
    def assertPlayed(self, run):
        self.assertFalse(run.killed_at_ceiling, "peak %d MiB" % (run.peak_bytes >> 20))
        self.assertEqual(run.returncode, 0, run.stderr[-3000:])

    def test_a_picture_asking_more_than_a_scenes_share_of_decoding_is_refused_before_it(self):
        # 1 KB declaring 8192 x 8192 in 4 components and 70 scans: 1.9 x 10^10 units of
        # work, more than a scene may have decoding at once. The pictures beside it, and
        # the other view's, are decoded.
        heavy = {"jpeg": {"width": 8, "height": 8, "declared": [8192, 8192], "components": 4,
                          "progressive": True, "empty_scans": 66}}
        small = {"jpeg": {"width": 16, "height": 16, "mode": "ycbcr"}}
        run = play([show([heavy, small]), show([small])], 3 << 30)
        self.assertPlayed(run)
        self.assertEqual(len(refusals(run, "units of decoding work")), 1, run.stderr[-3000:])
        self.assertEqual(len(refusals(run, "")), 1, run.stderr[-3000:])

    def test_decoding_work_is_given_back_when_the_decoding_ends(self):
        # Four packages of about a kilobyte, each one picture declaring 8192 x 8192 in 3
        # components and 85 scans (1.7 x 10^10 units, nearly a scene's share) whose first
        # scan has no Huffman table, so that the decoder stops at once; then a view of forty
        # ordinary pictures (640 x 480, progressive in ten scans). Before, each picture held
        # its decoding work for as long as it lived: the four filled the engine's total for
        # good and 11 of the fifth view's pictures were refused.
        # Each its own colour: the same bytes would be one picture, decoded once.
        def tiny(n):
            jpeg = jpeg_from_description({"width": 8, "height": 8, "declared": [8192, 8192],
                                          "mode": "ycbcr", "levels": [[60 * n, 128, 128]],
                                          "progressive": True, "empty_scans": 81})
            return show([{"width": 8192, "height": 8192, "encoded": 1, "format": 3,
                          "data": without_huffman_tables(jpeg)}])
        ordinary = show([{"jpeg": {"width": 8, "height": 8, "declared": [640, 480],
                                   "mode": "ycbcr", "levels": [[6 * n, 128, 128]],
                                   "progressive": True, "empty_scans": 6}} for n in range(40)])
        run = play([tiny(n) for n in range(4)] + [ordinary], 3 << 30, frames=1)
        self.assertPlayed(run)
        self.assertEqual(refusals(run, ""), [], run.stderr[-3000:])

    def test_a_heavy_show_plays_whole(self):
        # Forty 1920 x 1080 pictures, half of them progressive in ten scans, and three
        # fonts of 3,000 glyphs in each of four views: nothing is refused or left unbuilt.
        views = heavy_picture_views()
        # Every picture is charged and decoded when its scene loads, before the run's first
        # frame; the uploads to the driver are spread over frames, a few milliseconds of
        # them each, and a frame whose pictures are not all in is not shown: every frame
        # written, in every view, is a whole picture, none black.
        frames = 10
        written = {}

        def look(folder):
            names = sorted(os.listdir(folder))
            written.update((view, [n for n in names if n.startswith("view%d_" % view)])
                           for view in range(len(views)))
            written["black"] = black_frames(folder)

        run = play(views, 8 << 30, frames=frames, look=look)
        self.assertPlayed(run)
        for view in range(len(views)):
            self.assertEqual(len(written[view]), frames, written)
        # A sanitizer build takes several times the shipped build's time for the show's first
        # frames, past a scene's cap, and the release pass of the test command looks at its
        # frames instead.
        if not sanitized(HOST):
            self.assertEqual(written["black"], [], run.stderr[-3000:])
        self.assertEqual(refusals(run, ""), [], run.stderr[-3000:])
        self.assertNotIn("SceneBudget", run.stderr, run.stderr[-3000:])
        self.assertNotIn("Loading Error", run.stderr, run.stderr[-3000:])


if __name__ == "__main__":
    from strict_skips import main
    main()
