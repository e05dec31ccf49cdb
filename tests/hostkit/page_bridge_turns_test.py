"""Turns on the page bridge program's one main thread, on 127.0.0.1 only: a page's answers do
not wait for every view of another page to draw nor for another page's flood of calls, and each
view of a page whose connection has room for few of its frames gets its share of them. What is
measured comes from Python's own sockets and clock.

Environment: QUELM_BRIDGE (the bridge program).
"""

import http.client
import json
import multiprocessing
import os
import re
import statistics
import threading
import time
import unittest

from bridge_client import WebSocketClient, masked_frames, wait_for
from page_bridge_limits_test import BRIDGE, answer, call, start_bridge
from page_bridge_memory_test import FramePump, embed_message, view_replies


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class AnswersBetweenViews(unittest.TestCase):
    def test_a_page_is_answered_between_the_views_of_another_page(self):
        bridge = start_bridge()
        pages = []
        try:
            # Sixteen views of 1024 x 1024 whose frames are read and acknowledged: every pass
            # over them draws each one, reads it back and sends it (the page's connection has
            # room for all sixteen frames), so one view's frames come a pass apart. A pass
            # takes about twice as long as making a view does, on a busy machine too.
            busy = bridge.websocket()
            pages.append(busy)
            for view in range(1, 17):
                busy.send(embed_message(view, 1024, 1024))
            self.assertEqual({r["op"] for r in view_replies(busy, 16).values()}, {"embedded"})
            pump = FramePump(busy)
            pump.start()
            wait_for("a few passes", lambda: len(pump.frames(1)) >= 5, timeout=180)
            frames = pump.frames(1)
            one_pass = statistics.median(b - a for a, b in zip(frames, frames[1:]))

            # Another page's first answer (its view made, which takes time of its own) comes
            # within a pass, and its calls one after the other each wait about one view's
            # frame: a sixteenth of a pass, far less than a third of one.
            other = bridge.websocket()
            pages.append(other)
            start = time.monotonic()
            other.send(embed_message(1, 64, 32))
            self.assertEqual(view_replies(other, 1)[1]["op"], "embedded")
            embedded = time.monotonic() - start
            self.assertLess(embedded, one_pass,
                            f"the view was made after {embedded:.2f} s, a pass over the other "
                            f"page's views takes {one_pass:.2f} s")
            # Waiting for a pass, calls would wait from nothing to a whole pass, most of them
            # more than a third; a view's frame that now and then takes long on a machine with
            # every core busy (its rasteriser's threads wait for a core) holds a call or two
            # as long. Nine calls in ten are answered within the third.
            waited = []
            for number in range(1, 21):
                start = time.monotonic()
                other.send(call(number, "GetVersion"))
                self.assertEqual(answer(other, number)["op"], "result")
                waited.append(time.monotonic() - start)
            self.assertLess(sorted(waited)[len(waited) * 9 // 10 - 1], one_pass / 3,
                            f"answers waited {[round(w, 2) for w in waited]} s, a pass over "
                            f"the other page's views takes {one_pass:.2f} s")
        finally:
            for page in pages:
                page.close()
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class FramesInTurn(unittest.TestCase):
    def test_each_view_gets_its_share_of_a_connection_with_room_for_one_frame(self):
        bridge = start_bridge()
        page = bridge.websocket()
        try:
            # Four views of 2048 x 2048: the page's connection has room for one of their
            # frames at a time, and the views are drawn in the same order at every pass.
            for view in range(1, 5):
                page.send(embed_message(view, 2048, 2048))
            self.assertEqual({r["op"] for r in view_replies(page, 4).values()}, {"embedded"})
            pump = FramePump(page)
            pump.start()
            counts = lambda: [len(pump.frames(view)) for view in range(1, 5)]
            wait_for("48 frames", lambda: sum(counts()) >= 48, timeout=480)
            shares = counts()
            self.assertLessEqual(max(shares) - min(shares), 3, f"frames of each view: {shares}")
        finally:
            page.close()
            bridge.stop()


def flood(port, token, origin, answered, stop):
    """A page that sends calls as fast as its socket takes them and reads the answers: in a
    process of its own, so that the playing page's client never waits for it. On a machine
    with every core busy the flood's own processor time would come out of the bridge's and the
    playing page's: it runs at a lower priority (it still floods, at thousands of calls a
    second, and the bridge's main thread alone decides whom it serves)."""
    os.nice(10)
    client = WebSocketClient(port, f"/bridge?token={token}", origin)
    # Calls of a view the page does not have: each is read, parsed and answered (an error) as
    # any call is, and answered fast on every build, so that the flood is one of thousands of
    # calls a second under the sanitizers too (GetVersion reads the bundle's information list).
    batch = masked_frames(call(1, "GetVersion"), 100)

    def read():
        try:
            while True:
                opcode, _ = client.receive()
                if opcode == 1:
                    answered.value += 1
        except (OSError, ValueError):
            pass
    threading.Thread(target=read, daemon=True).start()
    try:
        while not stop.is_set():
            with client.sending:
                client.sock.sendall(batch)
    except OSError:
        pass
    client.close()


class PlayingPage(threading.Thread):
    """A page that plays the demo: it reads its view's frames and acknowledges each, and
    calls GetVersion every 0.2 s; it keeps when frames arrived and how long each call waited."""

    def __init__(self, client):
        super().__init__(daemon=True)
        self.client = client
        self.lock = threading.Lock()
        self.frames = []   # arrival times
        self.sent = {}     # call number -> time sent
        self.waits = []    # (time sent, seconds waited)
        self.running = True

    def run(self):
        try:
            while True:
                opcode, data = self.client.receive()
                now = time.monotonic()
                if opcode == 2:
                    with self.lock:
                        self.frames.append(now)
                    self.client.send(json.dumps({"op": "frame", "view": 1}))
                elif opcode == 1:
                    number = json.loads(data).get("id")
                    with self.lock:
                        if number in self.sent:
                            sent = self.sent.pop(number)
                            self.waits.append((sent, now - sent))
        except OSError:  # the test closed the page
            pass

    def call_for(self, seconds, first_number):
        """Calls GetVersion every 0.2 s for the seconds; the frames that arrived meanwhile and
        the waits of the calls, each answered."""
        start = time.monotonic()
        number = first_number
        while time.monotonic() - start < seconds:
            with self.lock:
                self.sent[number] = time.monotonic()
            self.client.send(call(number, "GetVersion"))
            number += 1
            time.sleep(0.2)
        end = time.monotonic()
        wait_for("the last answers", lambda: not self.sent, timeout=60)
        with self.lock:
            frames = sum(start <= t < end for t in self.frames)
            waits = [w for t, w in self.waits if t >= start]
        return frames, waits


def demo_package(bridge):
    """The demo package's path, as the demo page names it."""
    page = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=10)
    page.request("GET", f"/?token={bridge.token}")
    return re.search(r'file="([^"]+)"', page.getresponse().read().decode()).group(1)


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class CallsOfOtherPages(unittest.TestCase):
    SECONDS = 8
    # A page's call waits about one view's frame and a turn of the pages' slices: tens of
    # milliseconds, on a machine with every core busy up to a few tenths of a second now and
    # then, as it does alone. Without turns it waited behind the flood's backlog: 10 s (the
    # median) to 20 s. The median is within 0.1 s, and every wait within a bound halfway (in
    # ratio) between the two.
    USUAL_WAIT = 0.1
    MOST_WAIT = 1.0
    SHARE_OF_FRAMES = 0.8
    # A flood: hundreds of times the playing page's five calls a second.
    FLOOD_RATE = 500

    def test_a_playing_page_keeps_its_frames_and_answers_beside_pages_that_flood_calls(self):
        bridge = start_bridge()
        player = bridge.websocket()
        context = multiprocessing.get_context("spawn")
        floods = []
        try:
            player.send(json.dumps({"op": "embed", "view": 1, "attributes": {
                "file": demo_package(bridge), "width": "320", "height": "180"}}))
            self.assertEqual(view_replies(player, 1)[1]["op"], "embedded")
            page = PlayingPage(player)
            page.start()
            wait_for("the demo's first frames", lambda: len(page.frames) >= 10)

            for count in (1, 2):
                with self.subTest(f"{count} flooding page(s)"):
                    # Each flood against the page alone just before it: the machine's other
                    # work changes the frames it gets over a minute.
                    quiet_frames, quiet_waits = page.call_for(self.SECONDS, 100000 * count)
                    self.assertGreater(quiet_frames, self.SECONDS * 5, "the demo plays")
                    answered = context.Value("q", 0)
                    stop = context.Event()
                    floods = [context.Process(target=flood, args=(
                        bridge.port, bridge.token, bridge.origin, answered, stop))
                        for _ in range(count)]
                    for process in floods:
                        process.start()
                    wait_for("the flood", lambda: answered.value > 2000)
                    before = answered.value
                    frames, waits = page.call_for(self.SECONDS, 10000 * count)
                    rate = (answered.value - before) / self.SECONDS
                    stop.set()
                    for process in floods:
                        process.join(timeout=30)
                        if process.is_alive():
                            process.kill()
                    floods = []
                    median = statistics.median(waits)
                    summary = (f"{frames} frames against {quiet_frames} alone; calls waited "
                               f"{median:.3f} s (the median), at most {max(waits):.3f} s "
                               f"(alone {statistics.median(quiet_waits):.3f} s and "
                               f"{max(quiet_waits):.3f} s); the flood was answered {rate:.0f} "
                               f"calls a second")
                    self.assertGreater(rate, self.FLOOD_RATE, summary)
                    self.assertGreaterEqual(frames, self.SHARE_OF_FRAMES * quiet_frames, summary)
                    self.assertLess(median, self.USUAL_WAIT, summary)
                    self.assertLess(max(waits), self.MOST_WAIT, summary)
        finally:
            for process in floods:
                process.kill()
            player.close()
            bridge.stop()

if __name__ == "__main__":
    from strict_skips import main
    main()
