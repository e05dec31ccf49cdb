"""The headless host program as a person meets it: a scene that starts blank, files that
cannot be played, local files named by a page file, sizes it cannot render and a machine
without sound (frames on the real clock: quelm_host_real_time_test.py).

Packages are written here with the package writer (tools/krtpack), frames are read with
tools/check_frames.py (zlib), and the addresses are served on 127.0.0.1 by
tests/support/loopback_http_server.py (http.server).

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import errno
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
import check_frames  # noqa: E402
from audio_noise import audio_library_lines, environment_without_audio_settings  # noqa: E402
from kpack.package import build_package  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from measured_run import run_measured  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
SERVER = os.path.join(HERE, "..", "support", "loopback_http_server.py")
TIMEOUT = 180


def run(*arguments, env=None):
    return subprocess.run([HOST, *arguments], capture_output=True, text=True, timeout=TIMEOUT,
                          env=env)


def host_lines(result):
    """The host's own lines on standard error (the player's log lines aside)."""
    return [line for line in result.stderr.splitlines() if line.startswith("quelm_host:")]


def square_scene(channel):
    """A yellow square on a blue background, its transformation driven by channel (a
    FLOATCHANNEL record without id and target property) from the start of the scene."""
    distance = 1.0 / math.tan(math.radians(22.5))
    return {"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 101], ["BGCOLOR", 104],
            ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, distance], "zoom": 45.0},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 101, "index": 0},
        {"kind": "COLOR_F", "id": 104, "diffuse": [0.2, 0.4, 0.6], "alpha": 1.0},
        {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 0], "alpha": 1.0},
        {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-0.3, -0.3, 0], [0.3, -0.3, 0], [0.3, 0.3, 0], [-0.3, 0.3, 0]]},
        {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [0, 0, 0],
         "rotation": [0, 0, 0], "scaling": [1, 1, 1], "center": [0, 0, 0]},
        dict({"kind": "FLOATCHANNEL", "id": 130}, **channel),
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": [130]},
        {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
            ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TRANSFORMATION_FGL", 106]]}]},
    ]}


# The square slides in from beyond the left edge over its first second: the scene's first
# pictures are its background alone.
SLIDE_IN = square_scene({"target": [106, 1], "values": [[-3, 0, 0], [0, 0, 0]], "step": 1.0})
# The square turns 40 degrees a second, for a thousand seconds: its pictures differ from the
# first one on.
SPINNING = square_scene({"target": [106, 2], "values": [[0, 0, 0], [0, 0, 40000]],
                         "step": 1000.0})


def write(folder, name, data):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def colours(path):
    _, _, rows = check_frames.read_png(path)
    return {row[i:i + 3] for row in rows for i in range(0, len(row), 4)}


class LoopbackServer:
    """tests/support/loopback_http_server.py over a folder, stopped on leaving."""

    def __init__(self, root):
        self.root = root

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, SERVER, self.root],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("PORT "):
            self.process.kill()
            raise RuntimeError("the loopback server did not start: %r" % line)
        self.address = "http://127.0.0.1:%d" % int(line.split()[1])
        return self

    def timeline(self):
        """[target, start, end] of every request, on the server's clock."""
        with urllib.request.urlopen(self.address + "/timeline", timeout=30) as reply:
            return json.load(reply)

    def __exit__(self, *exc):
        self.process.stdin.close()
        self.process.stdout.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class Loading(unittest.TestCase):
    def test_a_view_that_starts_blank_plays_at_once(self):
        # A blank picture is a picture: the run starts once the file is in, whatever the
        # view shows then.
        with tempfile.TemporaryDirectory() as folder:
            slide = write(folder, "slide.krt", build_package(SLIDE_IN))
            table = [(slide, "160", "90"), (DEMO, "1", "1")]
            for package, width, height in table:
                with self.subTest(package=os.path.basename(package), size=(width, height)):
                    out = os.path.join(folder, "frames%sx%s" % (width, height))
                    result = run("--attr", "file=" + package, "--attr", "width=" + width,
                                 "--attr", "height=" + height, "--frames", "30", "--out", out)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(host_lines(result), [])
                    self.assertEqual(len(os.listdir(out)), 30)
            first = os.path.join(folder, "frames160x90", "frame_00001.png")
            last = os.path.join(folder, "frames160x90", "frame_00030.png")
            self.assertEqual(len(colours(first)), 1, "the background alone")
            self.assertIn(b"\xff\xff\x00", colours(last), "the square has slid in")

    def test_files_that_do_not_load_end_the_run_with_status_1_and_one_line_each(self):
        with tempfile.TemporaryDirectory() as folder:
            with open(DEMO, "rb") as f:
                demo = f.read()
            damaged = bytearray(demo)
            for i in range(len(demo) // 3, len(demo) // 3 + 64):
                damaged[i] ^= 0x5A
            noise = random.Random(7).randbytes(3000)
            self.assertNotIn(noise[:4], (b"KRTV", b"KRTX", b"KRAX"))
            with LoopbackServer(folder) as server:
                # view index: (file, the player's error code and text)
                failing = [
                    (write(folder, "empty.krt", b""), "122 Bad file extension"),
                    (write(folder, "noise.krt", noise), "122 Bad file extension"),
                    (write(folder, "cut.krt", demo[:len(demo) // 2]), "104 CRC32 Error"),
                    (write(folder, "damaged.krt", bytes(damaged)), "104 CRC32 Error"),
                    (server.address + "/status/404", "217 HTTP Client Error"),
                    # Never answers: the loader's own time-out ends the download.
                    (server.address + "/silent", "211 HTTP Error"),
                ]
                arguments = []
                for file, _ in failing + [(DEMO, "")]:
                    arguments += ["--view", "--attr", "file=" + file, "--attr", "width=32",
                                  "--attr", "height=18"]
                out = os.path.join(folder, "frames")
                result = run(*arguments, "--frames", "3", "--out", out)
            self.assertEqual(result.returncode, 1, result.stderr)
            lines = host_lines(result)
            self.assertEqual(len(lines), len(failing), lines)
            for view, (file, error) in enumerate(failing):
                with self.subTest(view=view, file=file):
                    line = lines[view]
                    self.assertTrue(line.startswith("quelm_host: view %d: %s did not load: "
                                                    "error %s" % (view, file, error)), line)
            # What was asked is written all the same, and the good view shows its scene.
            self.assertEqual(len(os.listdir(out)), 3 * (len(failing) + 1))
            shown = os.path.join(out, "view%d_frame_00003.png" % len(failing))
            self.assertGreater(len(colours(shown)), 1)


def padded(scene, vertices):
    """scene with a geometry of that many vertices that nothing shows: a larger package."""
    filler = {"kind": "GEOMETRY_FGL", "id": 121,
              "indices": [i % vertices for i in range(3 * vertices)],
              "vertices": [[i * 0.001, 0, 0] for i in range(vertices)]}
    return {"records": scene["records"] + [filler]}


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class Downloads(unittest.TestCase):
    def test_a_trickling_download_holds_back_no_other_views_download(self):
        # View 0's package comes 64 bytes every 50 ms, just above the download rate floor
        # (1 KiB a second), for about 20 s; view 1's comes from the same server at once. View
        # 1's file is fetched while view 0's still trickles, and both views show their scene.
        with tempfile.TemporaryDirectory() as folder:
            slow = build_package(padded(SLIDE_IN, 1300))
            self.assertGreater(len(slow), 20000)
            write(folder, "slow.krt", slow)
            write(folder, "quick.krt", build_package(SPINNING))
            with LoopbackServer(folder) as server:
                trickle = "/slow/slow.krt?piece=64&delay=0.05"
                files = [server.address + trickle, server.address + "/files/quick.krt"]
                arguments = []
                for file in files:
                    arguments += ["--view", "--attr", "file=" + file, "--attr", "width=48",
                                  "--attr", "height=27"]
                out = os.path.join(folder, "frames")
                result = run(*arguments, "--frames", "30", "--out", out,
                             env=dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")))
                timeline = {target: (start, end) for target, start, end in server.timeline()}
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(host_lines(result), [])
            self.assertEqual(set(timeline), {trickle, "/files/quick.krt"})
            self.assertLess(timeline["/files/quick.krt"][1], timeline[trickle][1],
                            "view 1's package came while view 0's still trickled")
            self.assertIn(b"\xff\xff\x00", colours(os.path.join(out, "view0_frame_00030.png")),
                          "view 0's square has slid in")
            self.assertIn(b"\xff\xff\x00", colours(os.path.join(out, "view1_frame_00001.png")),
                          "view 1 shows its square")


    def test_on_the_real_clock_too_the_run_waits_for_a_views_slow_file(self):
        # The package comes 4 KiB every 0.4 s, for about two seconds; the run of a second on
        # the real clock starts once it has been taken in: every frame written shows its
        # square.
        with tempfile.TemporaryDirectory() as folder:
            slow = build_package(padded(SPINNING, 1300))
            self.assertGreater(len(slow), 20000)
            write(folder, "slow.krt", slow)
            with LoopbackServer(folder) as server:
                out = os.path.join(folder, "frames")
                slow_file = server.address + "/slow/slow.krt?piece=4096&delay=0.4"
                result = run("--attr", "file=" + slow_file, "--attr", "width=48",
                             "--attr", "height=27", "--real-time", "--seconds", "1", "--out", out,
                             env=dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")))
            self.assertEqual(result.returncode, 0, result.stderr)
            names = sorted(os.listdir(out)) if os.path.isdir(out) else []
            self.assertNotEqual(names, [], host_lines(result))
            for name in names:
                self.assertIn(b"\xff\xff\x00", colours(os.path.join(out, name)), name)


def without_root_powers():
    """The command that runs the host without root's power to write anywhere when the tests
    run as root: the user stays root, so the host is reached wherever the build lies (a
    private temporary folder too), but with every capability dropped a folder's own
    permissions hold."""
    if os.geteuid() != 0:
        return []
    return ["setpriv", "--bounding-set=-all", "--inh-caps=-all", "--"]


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class CacheFolder(unittest.TestCase):
    def test_a_cache_folder_that_cannot_be_written_is_named_in_the_views_error(self):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            show = write(folder, "show.krt", build_package(SLIDE_IN))
            os.chmod(show, 0o644)
            cache = os.path.join(folder, "cache")
            os.mkdir(cache)
            os.chmod(cache, 0o555)
            result = subprocess.run(
                without_root_powers() +
                [HOST, "--attr", "file=" + show, "--attr", "width=32", "--attr", "height=18",
                 "--frames", "1"],
                capture_output=True, text=True, timeout=TIMEOUT,
                env=dict(os.environ, QUELM_CACHE_DIR=cache))
            self.assertEqual(os.listdir(cache), [], "nothing could be written there")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(host_lines(result), [
            "quelm_host: view 0: %s did not load: error 103 Memory Map Error [%s: %s]"
            % (show, os.path.join(cache, "quelm_cache.qmc"), os.strerror(errno.EACCES))])


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class LocalFiles(unittest.TestCase):
    def test_a_page_file_plays_the_local_files_it_names(self):
        # As --attr file=... does: the folder of each view's file is allowed; a relative
        # file is taken from the page file's folder.
        with tempfile.TemporaryDirectory() as page_folder, \
                tempfile.TemporaryDirectory() as show_folder:
            shutil.copy(DEMO, os.path.join(page_folder, "near.krt"))
            far = shutil.copy(DEMO, os.path.join(show_folder, "far.krt"))
            page = write(page_folder, "page.json", (
                '{"views": [{"id": "far", "file": "%s", "width": 64, "height": 36},'
                ' {"id": "near", "file": "near.krt", "width": 64, "height": 36}]}' % far
            ).encode())
            out = os.path.join(page_folder, "frames")
            with tempfile.TemporaryDirectory() as elsewhere:
                result = subprocess.run([HOST, "--page", page, "--frames", "3", "--out", out],
                                        capture_output=True, text=True, timeout=TIMEOUT,
                                        cwd=elsewhere)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(host_lines(result), [])
            for view in (0, 1):
                frame = os.path.join(out, "view%d_frame_00003.png" % view)
                self.assertGreater(len(colours(frame)), 1, "view %d shows its scene" % view)

    def test_a_refused_local_file_names_the_option_that_allows_it(self):
        # Only a plain path's own folder is allowed by itself: not a file address's, and
        # not the folder a link leads to (the loader reads files by their real paths).
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as links:
            show = shutil.copy(DEMO, os.path.join(folder, "show.krt"))
            link = os.path.join(links, "show.krt")
            os.symlink(show, link)
            for file in ("file://" + show, link):
                with self.subTest(file=file):
                    view = ["--attr", "file=" + file, "--attr", "width=32", "--attr",
                            "height=18", "--frames", "2"]
                    refused = run(*view)
                    self.assertEqual(refused.returncode, 1, refused.stderr)
                    lines = host_lines(refused)
                    self.assertEqual(len(lines), 1, lines)
                    self.assertIn("error 201 Invalid URL format", lines[0])
                    self.assertIn("--allow-folder", lines[0])
                    allowed = run(*view, "--allow-folder", folder)
                    self.assertEqual(allowed.returncode, 0, allowed.stderr)
                    self.assertEqual(host_lines(allowed), [])


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class InputFiles(unittest.TestCase):
    def test_page_and_calls_files_past_the_bound_are_refused_before_they_fill_the_memory(self):
        # A file that never ends (a device) or is larger than any page: the page file and the
        # calls file are read to the same bound (64 MiB), then refused as bad arguments. The
        # ceiling is far above the bound: a file held whole passes it within seconds.
        ceiling = 1 << 30
        with tempfile.TemporaryDirectory() as folder:
            large = os.path.join(folder, "large.jsonl")
            with open(large, "wb") as f:
                f.truncate((64 << 20) + 1)
            view = ["--attr", "file=" + DEMO, "--attr", "width=32", "--attr", "height=18",
                    "--frames", "1"]
            for option in ("--page", "--calls"):
                for path in ("/dev/zero", large):
                    with self.subTest(option=option, path=path):
                        arguments = (view if option == "--calls" else []) + [option, path]
                        result = run_measured([HOST, *arguments], os.environ, ceiling, TIMEOUT)
                        self.assertFalse(result.killed_at_ceiling, "the file was held whole")
                        self.assertEqual(result.returncode, 2, result.stderr[-2000:])
                        self.assertIn("%s holds more than 64 MiB" % path, result.stderr)


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class Sizes(unittest.TestCase):
    def test_sizes_the_device_cannot_render_or_hold_are_bad_arguments(self):
        table = [
            (["width=20000"], "20000 x 360 is larger than this device renders"),
            (["height=1000000"], "640 x 1000000 is larger than this device renders"),
            (["width=16384", "height=16384"], "16384 x 16384"),
            (["width=8000", "height=8000"], "8000 x 8000"),
        ]
        for attributes, message in table:
            with self.subTest(attributes=attributes):
                arguments = ["--attr", "file=" + DEMO]
                for attribute in attributes:
                    arguments += ["--attr", attribute]
                result = run(*arguments, "--frames", "1")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("quelm_host: view 0: " + message, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_sizes_that_are_no_whole_number_from_1_warn_and_count_by_their_leading_number(self):
        written = ["abc", "0", "-20", "12%", "7"]
        used = [1, 1, 1, 12, 7]
        arguments = []
        for width in written:
            arguments += ["--view", "--attr", "file=" + DEMO, "--attr", "width=" + width,
                          "--attr", "height=9"]
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "frames")
            result = run(*arguments, "--frames", "1", "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(host_lines(result), [
                "quelm_host: view %d: width=%s is not a whole number of pixels from 1 up; "
                "using %d" % (view, width, size)
                for view, (width, size) in enumerate(zip(written, used)) if str(size) != width])
            for view, size in enumerate(used):
                frame = os.path.join(out, "view%d_frame_00001.png" % view)
                self.assertEqual(check_frames.read_png(frame)[:2], (size, 9))


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class Sound(unittest.TestCase):
    def test_the_audio_back_end_prints_nothing_of_its_own(self):
        # Run as a person runs it, with OpenAL Soft choosing its device: on a machine without
        # a sound card, at most one line of the host's says so.
        result = run("--attr", "file=" + DEMO, "--attr", "width=32", "--attr", "height=18",
                     "--frames", "1", env=environment_without_audio_settings())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(audio_library_lines(result.stderr), [])
        sound = [line for line in host_lines(result) if "sound" in line]
        self.assertLessEqual(len(sound), 1, sound)


if __name__ == "__main__":
    from strict_skips import main
    main()
