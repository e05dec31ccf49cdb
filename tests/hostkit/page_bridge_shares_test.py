"""Pages share the page bridge program's one main thread as pages, on 127.0.0.1 only: a page
of one small view keeps its frames and answers beside pages of many large views, and beside
many pages that each have a view and flood calls. What is measured comes from Python's own
sockets and clock; the other pages run in processes of their own, so that the measured page's
client never waits for them.

Environment: QUELM_BRIDGE (the bridge program).
"""

import contextlib
import json
import multiprocessing
import os
import statistics
import threading
import time
import unittest

from bridge_client import WebSocketClient, masked_frames, wait_for
from page_bridge_limits_test import BRIDGE, call, start_bridge
from page_bridge_memory_test import acknowledge, embed_message, frame_view, view_replies
from page_bridge_turns_test import PlayingPage, demo_package

SECONDS = 10
CONTEXT = multiprocessing.get_context("spawn")


def open_pages(bridge, count, messages, flooding, answered, ready, stop):
    """`count` pages that each send the messages (their views' embeds), wait for the views and
    then read and acknowledge their frames; while `flooding` is set each page sends calls as
    fast as its socket takes them and reads the answers (counted in `answered`). Puts the
    answers to the embeds on `ready` once every view has drawn a few frames, and closes the
    pages when `stop` is set.

    In a process of its own, at a lower priority: on a machine with every core busy the other
    pages' own processor time would come out of the bridge's and the measured page's (they
    still read thousands of frames, or send thousands of calls a second, and the bridge's main
    thread alone decides whom it serves)."""
    os.nice(10)
    port, token, origin = bridge
    clients = [WebSocketClient(port, f"/bridge?token={token}", origin) for _ in range(count)]
    replies = set()
    for client in clients:
        for message in messages:
            client.send(message)
        replies |= {r["op"] for r in view_replies(client, len(messages)).values()}
    frames = [dict() for _ in clients]  # view -> frames read, of each page

    def read(client, drawn):
        try:
            while True:
                opcode, data = client.receive()
                if opcode == 2:
                    view = frame_view(data)
                    drawn[view] = drawn.get(view, 0) + 1
                    acknowledge(client, data)
                elif opcode == 1:
                    with answered.get_lock():
                        answered.value += 1
        except (OSError, ValueError):  # closed
            pass

    def send(client):
        # Calls of a view the page does not have: each is read, parsed and answered (an
        # error) as any call is, and answered fast on every build, so that the flood is one of
        # thousands of calls a second under the sanitizers too (GetVersion reads the bundle's
        # information list).
        batch = masked_frames(call(1, "GetVersion", view=2), 100)
        try:
            while not stop.is_set():
                if not flooding.is_set():
                    time.sleep(0.05)
                    continue
                with client.sending:
                    client.sock.sendall(batch)
        except OSError:
            pass
    for client, drawn in zip(clients, frames):
        threading.Thread(target=read, args=(client, drawn), daemon=True).start()
        threading.Thread(target=send, args=(client,), daemon=True).start()
    views = range(1, len(messages) + 1)
    wait_for("every view's first frames",
             lambda: all(drawn.get(v, 0) >= 3 for drawn in frames for v in views), timeout=600)
    ready.put(sorted(replies))
    stop.wait()
    for client in clients:
        client.close()


class OtherPages:
    """Pages opened by `processes` processes of `per_process` pages each (open_pages), closed
    when the `with` block ends."""

    def __init__(self, bridge, processes, per_process, messages):
        self.flooding = CONTEXT.Event()
        self.answered = CONTEXT.Value("q", 0)
        self.stop = CONTEXT.Event()
        ready = CONTEXT.Queue()
        address = (bridge.port, bridge.token, bridge.origin)
        self.processes = [CONTEXT.Process(target=open_pages, args=(
            address, per_process, messages, self.flooding, self.answered, ready, self.stop))
            for _ in range(processes)]
        for process in self.processes:
            process.start()
        try:
            self.replies = [ready.get(timeout=900) for _ in self.processes]
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        self.stop.set()
        for process in self.processes:
            process.join(timeout=30)
            if process.is_alive():
                process.kill()


@contextlib.contextmanager
def bridge_and_playing_page():
    """The bridge program and a page playing the demo in a 320 x 180 view, reading and
    acknowledging its frames."""
    bridge = start_bridge()
    client = None
    try:
        client = bridge.websocket()
        client.send(demo_view_message(bridge))
        assert view_replies(client, 1)[1]["op"] == "embedded"
        page = PlayingPage(client)
        page.start()
        wait_for("the demo's first frames", lambda: len(page.frames) >= 10)
        yield bridge, page
    finally:
        if client is not None:
            client.close()
        bridge.stop()


def demo_view_message(bridge):
    return json.dumps({"op": "embed", "view": 1, "attributes": {
        "file": demo_package(bridge), "width": "320", "height": "180"}})


def ninth_wait(waits):
    """The wait that nine calls in ten took at most."""
    return sorted(waits)[len(waits) * 9 // 10 - 1]


def summary(frames, waits, reference_frames, reference_waits):
    return (f"{frames} frames against {reference_frames}; calls waited "
            f"{statistics.median(waits):.3f} s (the median), {ninth_wait(waits):.3f} s (nine "
            f"in ten), against {statistics.median(reference_waits):.3f} s and "
            f"{ninth_wait(reference_waits):.3f} s")


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesOfManyViews(unittest.TestCase):
    # Beside two pages of sixteen views of 1024 x 1024 (the pixels a page may hold), which read
    # and acknowledge every frame, a page of one demo view wrote 45% to 87% of the frames it
    # writes beside two pages of one demo view each (17% to 26% with every core busy besides,
    # the large views' rasteriser work stretching every turn); served view by view instead of
    # page by page, it wrote 3% to 5% of them (3% with every core busy). The bound lies halfway
    # (in ratio) between the two. Its calls waited 0.02 to 0.05 s (the median) either way, the
    # pages' messages being served between the views' turns.
    SHARE_OF_FRAMES = 0.1
    USUAL_WAIT = 0.1
    MOST_WAIT = 0.5

    def test_a_page_of_one_view_keeps_its_frames_beside_pages_of_many_large_views(self):
        with bridge_and_playing_page() as (bridge, page):
            with OtherPages(bridge, 2, 1, [demo_view_message(bridge)]):
                light_frames, light_waits = page.call_for(SECONDS, 1000)
            # The page's own view takes some of the pixels all pages may hold: the last view
            # of each large page is a little smaller.
            large = [embed_message(view, 1024, 1024 if view < 16 else 960)
                     for view in range(1, 17)]
            with OtherPages(bridge, 2, 1, large) as heavy:
                self.assertEqual(heavy.replies, [["embedded"], ["embedded"]])
                frames, waits = page.call_for(SECONDS, 2000)
        told = summary(frames, waits, light_frames, light_waits)
        self.assertGreater(light_frames, SECONDS * 5, "the demo plays")
        self.assertGreaterEqual(frames, self.SHARE_OF_FRAMES * light_frames, told)
        self.assertLess(statistics.median(waits), self.USUAL_WAIT, told)
        self.assertLess(ninth_wait(waits), self.MOST_WAIT, told)


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesThatFloodCallsWithViews(unittest.TestCase):
    # Pages with a 16 x 16 view each that send calls as fast as their sockets take them: the
    # page playing the demo wrote 71% to 102% of the frames it writes beside the same pages
    # idle, and its calls waited 0.03 to 0.09 s (nine in ten). With the pages' messages served
    # without pacing, it wrote none; with one queue for all pages' messages, 3% to 20%, its
    # calls waiting 0.3 to 2 s. The bounds lie halfway (in ratio) between the two.
    SHARE_OF_FRAMES = 0.4
    MOST_WAIT = 0.3
    # A flood: hundreds of times the playing page's five calls a second.
    FLOOD_RATE = 500

    def test_a_playing_page_keeps_its_frames_and_answers_beside_pages_that_flood_calls(self):
        with bridge_and_playing_page() as (bridge, page):
            for count in (8, 32):
                with self.subTest(f"{count} flooding pages"), \
                        OtherPages(bridge, count // 8, 8, [embed_message(1, 16, 16)]) as others:
                    self.assertEqual(others.replies, [["embedded"]] * (count // 8))
                    idle_frames, idle_waits = page.call_for(SECONDS, 100000 * count)
                    others.flooding.set()
                    wait_for("the flood", lambda: others.answered.value > 2000)
                    before = others.answered.value
                    frames, waits = page.call_for(SECONDS, 200000 * count)
                    rate = (others.answered.value - before) / SECONDS
                    told = (summary(frames, waits, idle_frames, idle_waits) +
                            f"; the flood was answered {rate:.0f} calls a second")
                    self.assertGreater(rate, self.FLOOD_RATE, told)
                    self.assertGreaterEqual(frames, self.SHARE_OF_FRAMES * idle_frames, told)
                    self.assertLess(ninth_wait(waits), self.MOST_WAIT, told)


if __name__ == "__main__":
    from strict_skips import main
    main()
