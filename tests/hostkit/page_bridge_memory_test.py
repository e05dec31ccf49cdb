"""The page bridge program's memory with large views, on 127.0.0.1 only: the pixels its views
may hold (per page and over all pages), and how soon a closed page's views stop and give their
memory back (what many pages that come and go leave behind: page_bridge_pages_test.py). What
is measured comes from the kernel (the program's /proc status) and from Python's own sockets.

Environment: QUELM_BRIDGE (the bridge program).
"""

import json
import os
import statistics
import threading
import time
import unittest

from bridge_client import wait_for
from page_bridge_limits_test import BRIDGE, embed, start_bridge

MIB = 1 << 20
# The bounds the bridge states (docs/bridge.md): one 4096 x 4096 view a page, two in all.
PAGE_PIXELS = 4096 * 4096
ALL_PIXELS = 2 * PAGE_PIXELS
# What a pixel of a view may cost at most, all told: its 4-sample buffers (two colour buffers
# and a depth-stencil one, 48 bytes), its picture resolved, the frame read back and the one
# waiting for the page, with room for the allocator's own and the sanitizer's.
BYTES_PER_PIXEL = 64
# What the program holds besides its views' pixels (the engine, the driver, the sanitizer's own
# bookkeeping), with room to spare.
BASE_MIB = 400


def embed_message(view, width, height):
    return json.dumps({"op": "embed", "view": view,
                       "attributes": {"width": str(width), "height": str(height)}})


def frame_view(frame):
    """The view a frame is of, from its trailer."""
    return int.from_bytes(frame[-16:-12], "little")


def acknowledge(client, frame):
    """Tells the bridge the frame is drawn, as a page does: a view has at most three frames
    sent and not acknowledged, and sends no more until one is."""
    client.send(json.dumps({"op": "frame", "view": frame_view(frame)}))


def view_replies(client, count):
    """The next `count` answers to embeds ("embedded" or "error", by view). The frames of the
    views made first, which may come before the later answers, are acknowledged."""
    replies = {}
    while len(replies) < count:
        opcode, data = client.receive()
        if opcode == 2:
            acknowledge(client, data)
            continue
        reply = json.loads(data)
        if reply.get("op") in ("embedded", "error") and "view" in reply:
            replies[reply["view"]] = reply
    return replies


def closes(bridge):
    return sum("closed," in line for line in list(bridge.log))


class FramePump(threading.Thread):
    """Reads a page's frames and acknowledges each, as a page that draws them does, and keeps
    when each view's frames arrived."""

    def __init__(self, client):
        super().__init__(daemon=True)
        self.client = client
        self.arrivals = {}  # view -> arrival times
        self.lock = threading.Lock()

    def run(self):
        try:
            while True:
                opcode, data = self.client.receive()
                if opcode != 2:
                    continue
                with self.lock:
                    self.arrivals.setdefault(frame_view(data), []).append(time.monotonic())
                acknowledge(self.client, data)
        except OSError:  # the test closed the page
            pass

    def frames(self, view):
        with self.lock:
            return list(self.arrivals.get(view, []))


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PixelBounds(unittest.TestCase):
    def test_views_past_a_pages_or_all_pages_pixels_are_refused_and_memory_stays_bounded(self):
        bridge = start_bridge()
        pages = []
        try:
            # Sixteen views of 2048 x 2048 asked for at once: four fill the page's share.
            first = bridge.websocket()
            pages.append(first)
            for view in range(1, 17):
                first.send(embed_message(view, 2048, 2048))
            replies = view_replies(first, 16)
            held = sorted(view for view, reply in replies.items() if reply["op"] == "embedded")
            self.assertEqual(held, [1, 2, 3, 4], replies)
            for view in range(5, 17):
                self.assertIn(f"the views of a page hold at most {PAGE_PIXELS} pixels",
                              replies[view]["message"])

            # Each view it holds draws and sends frames, which the page reads and acknowledges:
            # the program stays within what those pixels take.
            pump = FramePump(first)
            pump.start()
            peak = 0
            deadline = time.monotonic() + 120
            while (min(len(pump.frames(view)) for view in held) < 3
                   and time.monotonic() < deadline):
                peak = max(peak, bridge.status("VmRSS"))
                time.sleep(0.2)
            self.assertGreaterEqual(min(len(pump.frames(view)) for view in held), 3,
                                    "every view sent frames")
            bound = BASE_MIB + PAGE_PIXELS * BYTES_PER_PIXEL / MIB
            self.assertLess(peak / 1024, bound, f"{peak / 1024:.0f} MiB for {PAGE_PIXELS} pixels")

            # A second page fills what all pages may hold; a third gets nothing, not even a
            # small view, until the second gives a view back.
            second = bridge.websocket()
            pages.append(second)
            for view in range(1, 5):
                second.send(embed_message(view, 2048, 2048))
            self.assertEqual({reply["op"] for reply in view_replies(second, 4).values()},
                             {"embedded"})
            second.read_in_background()  # an open page that reads what it is sent
            third = bridge.websocket()
            pages.append(third)
            third.send(embed_message(1, 64, 32))
            refused = view_replies(third, 1)[1]
            self.assertEqual(refused["op"], "error")
            self.assertIn(f"the views of all pages hold at most {ALL_PIXELS} pixels",
                          refused["message"])
            second.send(json.dumps({"op": "remove", "view": 4}))
            wait_for("the view to go", lambda: bridge.log_has(r"view 4 removed"))
            third.send(embed_message(1, 64, 32))
            self.assertEqual(view_replies(third, 1)[1]["op"], "embedded")
            # A 2048 x 2048 view would take all pages past their bound by 2,048 pixels (the
            # third page's small view) until the second page closes and gives its three back.
            third.send(embed_message(2, 2048, 2048))
            self.assertEqual(view_replies(third, 1)[2]["op"], "error")
            second.close()
            wait_for("the second page to close",
                     lambda: bridge.log_has(r"closed, 3 view\(s\) destroyed"))
            third.send(embed_message(2, 2048, 2048))
            self.assertEqual(view_replies(third, 1)[2]["op"], "embedded")
        finally:
            for page in pages:
                page.close()
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class ClosedPagesOfLargeViews(unittest.TestCase):
    def test_a_close_waits_for_one_view_not_for_a_pass_over_all_and_gives_the_memory_back(self):
        bridge = start_bridge()
        pages = []
        try:
            # One page of twelve views keeps every pass over the views long; four pages of one
            # view each are closed while the passes go on.
            large = bridge.websocket()
            pages.append(large)
            for view in range(1, 13):
                large.send(embed_message(view, 1024, 1024))
            self.assertEqual({r["op"] for r in view_replies(large, 12).values()}, {"embedded"})
            small = []
            for _ in range(4):
                page = bridge.websocket()
                pages.append(page)
                small.append(page)
                embed(page, width="1024", height="1024")
                page.read_in_background()  # open pages that read what they are sent
            pump = FramePump(large)
            pump.start()
            # A pass fires every view's timers once: one frame of each view of the large page.
            wait_for("a few passes", lambda: len(pump.frames(1)) >= 5, timeout=120)
            frames = pump.frames(1)
            one_pass = statistics.median(b - a for a, b in zip(frames, frames[1:]))

            # Each close is handled after the view being drawn, not after all the others: a
            # close sent as the previous one is handled would otherwise wait a whole pass.
            waited = []
            for page in small:
                before = closes(bridge)
                page.close()
                start = time.monotonic()
                while closes(bridge) == before and time.monotonic() - start < 60:
                    time.sleep(0.005)
                waited.append(time.monotonic() - start)
            self.assertLess(max(waited), one_pass / 3,
                            f"closes waited {[round(w, 2) for w in waited]} s, a pass takes "
                            f"{one_pass:.2f} s")

            # The large page's memory is back within a couple of seconds of its close.
            held = bridge.status("VmRSS")
            large.close()
            wait_for("the large page to close",
                     lambda: bridge.log_has(r"closed, 12 view\(s\) destroyed"), timeout=60)
            closed = time.monotonic()
            while time.monotonic() - closed < 2 and bridge.status("VmRSS") > held / 2:
                time.sleep(0.05)
            kept = bridge.status("VmRSS")
            self.assertLess(kept, held / 2,
                            f"{kept / 1024:.0f} of {held / 1024:.0f} MiB kept 2 s after the close")
        finally:
            for page in pages:
                page.close()
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesThatStopReading(unittest.TestCase):
    # The bound the bridge states (docs/bridge.md): a page that answers no ping and takes in
    # nothing for 30 s is closed.
    SILENCE = 30

    def test_pages_that_stop_reading_give_their_pixels_back_and_a_reading_page_stays(self):
        bridge = start_bridge()
        pages = []
        try:
            # A page that reads (and answers pings) with a small view.
            reading = bridge.websocket()
            pages.append(reading)
            reading.send(embed_message(1, 64, 32))
            self.assertEqual(view_replies(reading, 1)[1]["op"], "embedded")
            pump = FramePump(reading)
            pump.start()
            # Two pages hold the rest of all pages' pixels, and then read nothing (a stopped
            # tab, a socket whose other end is gone).
            for last_height in (2048, 2048 - 1):
                silent = bridge.websocket()
                pages.append(silent)
                for view in range(1, 5):
                    silent.send(embed_message(view, 2048, 2048 if view < 4 else last_height))
                self.assertEqual({r["op"] for r in view_replies(silent, 4).values()},
                                 {"embedded"})
            silent_since = time.monotonic()

            # Both are closed after the time-out, and their pixels go to a page that comes.
            wait_for("the silent pages to close", lambda: sum(
                "closed, 4 view(s) destroyed" in line for line in list(bridge.log)) == 2,
                timeout=self.SILENCE + 90)
            self.assertGreater(time.monotonic() - silent_since, self.SILENCE - 5)
            self.assertEqual(sum("answered no ping" in line for line in list(bridge.log)), 2)
            later = bridge.websocket()
            pages.append(later)
            later.send(embed_message(1, 2048, 2048))
            self.assertEqual(view_replies(later, 1)[1]["op"], "embedded")

            # The page that reads was never closed, and its view still sends frames.
            self.assertFalse(bridge.log_has(r"page 1 closed"))
            sent = len(pump.frames(1))
            wait_for("more frames of the reading page", lambda: len(pump.frames(1)) > sent + 2)
        finally:
            for page in pages:
                page.close()
            bridge.stop()


if __name__ == "__main__":
    from strict_skips import main
    main()
