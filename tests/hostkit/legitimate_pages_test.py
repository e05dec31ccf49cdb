"""Ordinary pages of demo views, played by the headless host on the real clock on a busy
machine (a process spinning on every core beside the host, or on every other core): the time
shares of the page frame take no frames from a legitimate page. After its first picture no
view goes a whole second without a frame, and every view writes nearly as many frames as the
view that wrote most; the same with the host stopped for two seconds and continued (Ctrl-Z and
fg), after which every view writes again within a second. A page of many views writes nearly as
many frames in its first second as in each later one.

Frames are counted from the files the host writes (viewV_frame_NNNNN.png, NNNNN the page
frame's number at the run's frame rate).

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from busy_cores import busy_cores  # noqa: E402
from frame_time_test import SCRIPT_TAG  # noqa: E402
from hostile_script_test import square_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
FPS = 30
SECONDS = 10
# Every view writes at least this share of the frames of the view that wrote most.
EVEN = 0.8
# Each page plays this many times: one lucky run shows nothing.
RUNS = 2
# A run of SECONDS takes its start-up besides.
RUN_BOUND = 40

# A script that runs 100 ms of the frame thread's time once, at its director's three seconds: a
# one-off step a legitimate scene may take at a cue.
ONE_OFF_STEP = "local began = os.clock() while os.clock() - began < 0.1 do end"


def play(views, seconds=SECONDS, stop_at=None, stopped_for=2.0, packages=(), size=(320, 180)):
    """Plays views demo views (320 x 180, or the size given) on the real clock, the first ones
    the packages given instead (their bytes); optionally stops the host at stop_at seconds after
    its start for stopped_for seconds. The frame numbers each view wrote, and the run's
    standard error."""
    with tempfile.TemporaryDirectory() as folder:
        arguments = [HOST, "--real-time", "--fps", str(FPS), "--seconds", str(seconds),
                     "--out", os.path.join(folder, "frames")]
        for view in range(views):
            package = DEMO
            if view < len(packages):
                package = os.path.join(folder, "view%d.krt" % view)
                with open(package, "wb") as f:
                    f.write(packages[view])
            arguments += ["--view", "--attr", "file=" + package, "--attr", "width=%d" % size[0],
                          "--attr", "height=%d" % size[1]]
        cache = os.path.join(folder, "cache")
        os.mkdir(cache, 0o700)
        host = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True, errors="replace",
                                env=dict(os.environ, QUELM_CACHE_DIR=cache))
        if stop_at is not None:
            time.sleep(stop_at)
            host.send_signal(signal.SIGSTOP)
            time.sleep(stopped_for)
            host.send_signal(signal.SIGCONT)
        try:
            _, log = host.communicate(timeout=RUN_BOUND * 3)
        except subprocess.TimeoutExpired:
            host.kill()
            _, log = host.communicate()
            raise AssertionError("a run of %d s went on past %d s" % (seconds, RUN_BOUND * 3))
        assert host.returncode == 0, log[-3000:]
        frames = [[] for _ in range(views)]
        for name in os.listdir(os.path.join(folder, "frames")):
            match = re.fullmatch(r"view(\d+)_frame_(\d+)\.png", name)
            if match:
                frames[int(match.group(1))].append(int(match.group(2)))
        return [sorted(numbers) for numbers in frames], log


def longest_gap(numbers):
    """The longest stretch between two frames written, in page frames."""
    return max((b - a for a, b in zip(numbers, numbers[1:])), default=0)


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO),
                     "QUELM_HOST or QUELM_DEMO_PACKAGE names no file")
class LegitimatePages(unittest.TestCase):
    def assertEven(self, frames, log, even=EVEN, gaps=True):
        most = max(len(numbers) for numbers in frames)
        self.assertGreater(most, 0, log[-3000:])
        for view, numbers in enumerate(frames):
            self.assertGreaterEqual(len(numbers), even * most,
                                    "view %d wrote %d frames, another %d" % (view, len(numbers),
                                                                            most))
            if gaps:
                self.assertLess(longest_gap(numbers), FPS,
                                "view %d went %d page frames without a frame" %
                                (view, longest_gap(numbers)))

    def test_pages_of_demo_views_keep_every_views_frames_on_a_busy_machine(self):
        for views in (2, 5):
            for run in range(RUNS):
                with self.subTest(views=views, run=run), busy_cores():
                    frames, log = play(views)
                    self.assertEven(frames, log)
                    self.assertNotIn("FrameTime", log)

    def test_a_views_one_off_step_costs_it_no_second_of_frames_on_a_busy_machine(self):
        # Paid back nine times over by sitting out, the step held its view about a second quiet,
        # two on a machine that lets the frame thread run half the time; paid back while the view
        # plays on, none.
        step = square_package(director={"tags": [
            {"name": "Cue", "time": 3.0, "type": SCRIPT_TAG, "data": ONE_OFF_STEP}]})
        with busy_cores():
            frames, log = play(2, packages=[step])
        self.assertEven(frames, log)
        self.assertNotIn("FrameTime", log)

    def test_eight_demo_views_write_frames_evenly_on_a_busy_machine(self):
        # With the other cores busy, or every one, the views take their turns evenly, none a
        # second without a frame. When spans were charged the wall time, one view wrote a third
        # of another's.
        cores = len(os.sched_getaffinity(0))
        for spinners in (cores - 1, cores):
            for run in range(RUNS):
                with self.subTest(spinners=spinners, run=run), busy_cores(spinners):
                    frames, log = play(8)
                    self.assertEven(frames, log)
                    self.assertNotIn("FrameTime", log)

    def test_a_page_of_many_views_keeps_its_first_second_of_frames_on_a_busy_machine(self):
        # The first read of a view's picture costs tens of milliseconds (the device makes what
        # the picture is resolved with): made in the run's first frame, twelve views' cost the
        # page its first half second of frames, a cost that grows with every view.
        seconds = 3
        with busy_cores():
            frames, log = play(12, seconds=seconds, size=(64, 64))
        for view, numbers in enumerate(frames):
            first = sum(1 for n in numbers if n <= FPS)
            later = sum(1 for n in numbers if n > FPS) / (seconds - 1)
            self.assertGreaterEqual(first, EVEN * later,
                                    "view %d wrote %d frames in the first second, %.0f in each "
                                    "later one: %s" % (view, first, later, numbers[:12]))
        self.assertNotIn("FrameTime", log)

    def test_a_stopped_host_writes_every_view_again_within_a_second_of_its_continue(self):
        with busy_cores():
            began = time.monotonic()
            frames, log = play(2, seconds=20, stop_at=6.0)
            self.assertLess(time.monotonic() - began, RUN_BOUND + 10)
        # One gap of each view holds the stop: it ends within a second of the continue. No
        # other lasts a second.
        most = max(len(numbers) for numbers in frames)
        for view, numbers in enumerate(frames):
            gaps = [b - a for a, b in zip(numbers, numbers[1:]) if b - a >= FPS]
            self.assertLessEqual(len(gaps), 1, (view, gaps))
            self.assertLessEqual(max(gaps, default=0), 3 * FPS, (view, gaps))
            self.assertGreaterEqual(len(numbers), EVEN * most, (view, len(numbers), most))
        self.assertNotIn("FrameTime", log)


if __name__ == "__main__":
    from strict_skips import main
    main()
