"""Turns on the page bridge program's one main thread, on 127.0.0.1 only: a page's answers do
not wait for every view of another page to draw, and each view of a page whose connection has
room for few of its frames gets its share of them. What is measured comes from Python's own
sockets and clock.

Environment: QUELM_BRIDGE (the bridge program).
"""

import json
import os
import statistics
import time
import unittest

from bridge_client import wait_for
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
            waited = []
            for number in range(1, 21):
                start = time.monotonic()
                other.send(call(number, "GetVersion"))
                self.assertEqual(answer(other, number)["op"], "result")
                waited.append(time.monotonic() - start)
            self.assertLess(max(waited), one_pass / 3,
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


if __name__ == "__main__":
    from strict_skips import main
    main()
