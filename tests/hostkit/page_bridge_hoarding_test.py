"""Pages of the page bridge program that send and never read, or never finish what they send,
on 127.0.0.1 only: what all of them make the program hold stays within one bound over all
pages, and each is closed once it has taken in nothing for the time-out, whether or not it
sends, or has held its message unfinished for it; the views and pixels it held go to a page
that comes. What is measured comes from the kernel (the program's /proc status) and from
Python's own sockets and clock.

Environment: QUELM_BRIDGE (the bridge program).
"""

import json
import os
import threading
import time
import unittest

from bridge_client import embed, masked_frames, wait_for
from page_bridge_limits_test import BRIDGE, answer, call, start_bridge
from page_bridge_memory_test import FramePump, embed_message, view_replies

# The bounds the bridge states (docs/bridge.md): a page that takes in nothing for 30 s is
# closed; all pages together hold at most 128 MiB of messages and texts.
SILENCE = 30
ALL_PAGES_MIB = 128
# Pages that each ask for answers of 31.5 MiB (under a page's own bound of 32 MiB) and read
# none: ten of them held 315 MiB before there was a bound over all pages. The bound lies
# halfway (in ratio) between that and what the bound over all pages lets them hold.
HOARDERS = 10
ANSWERS = 35
GROWTH_MIB = 200
# One page's small answers never read, counted as held: 31 MiB grown; counted by their texts
# alone: 78 MiB in the same 25 s on a busy machine (about 140 MiB once at the bound). The
# bound lies halfway, in ratio, between the first two. (Measured from after the view's first
# frame, as now, the sound figure is 9-10 MiB under the sanitizers with every core busy.)
SMALL_CALLS_GROWTH_MIB = 48
# Pages that each send a message in parts of 64 KiB up to 1,008 KiB and never its last part,
# reading what they are sent and answering pings: with the parts counted as held from their
# first byte, 200 of them grew the program by 80 MiB (105 MiB on the sanitizer build; 1,000
# of them as much) and all were closed within 34 s; counted only once whole, 200 grew it by
# 220 MiB (260 MiB). The bound lies halfway (in ratio) between 105 and 220 MiB. A page that
# comes meanwhile embeds its view at once: within a second.
UNFINISHED_PAGES = 200
UNFINISHED_PART = 64 << 10
UNFINISHED_PARTS = 15
UNFINISHED_LAST_PART = 48 << 10
UNFINISHED_GROWTH_MIB = 150
UNFINISHED_CLOSED_WITHIN = 60
EMBED_WITHIN = 1.0


def keep_sending(client, stop):
    """A call every 2 s, as a page that sends and never reads does, until the page is closed."""
    number = 1_000_000
    try:
        while not stop.wait(2):
            client.send(call(number, "GetVersion"))
            number += 1
    except OSError:
        pass


def send_unfinished_message(client):
    """A call whose text comes in parts and never ends, as far as the socket takes it."""
    start = json.dumps({"op": "call", "view": 1, "id": 1, "method": "Log",
                        "arguments": [["string", ""]]})[:-4]
    first = (start + "a" * UNFINISHED_PART)[:UNFINISHED_PART]
    parts = [first] + ["a" * UNFINISHED_PART] * (UNFINISHED_PARTS - 1) + \
        ["a" * UNFINISHED_LAST_PART]
    try:
        for number, part in enumerate(parts):
            client.send(part, opcode=1 if number == 0 else 0, final=False)
    except OSError:  # closed
        pass


def reading_page(bridge):
    """A page that reads (and answers pings) with a small view."""
    page = bridge.websocket()
    page.send(embed_message(1, 64, 32))
    assert view_replies(page, 1)[1]["op"] == "embedded"
    FramePump(page).start()
    return page


def set_up_big_variable(client):
    """A small view with a variable of 900 KiB, asked for and read once; the call that asks
    for it."""
    embed(client, width="16", height="8")
    steps = [
        call(1, "CreateViewport", ["number", 1]),
        call(2, "SetViewportStationAndChannelID", ["number", 0], ["number", 5], ["number", 2]),
        call(3, "CommitAllViewportStationAndChannelChanges"),
        call(4, "SetVariable", ["number", 5], ["number", 2], ["string", "Big"],
             ["string", "b" * (900 * 1024)])]
    for number, message in enumerate(steps, start=1):
        client.send(message)
        assert answer(client, number)["op"] == "result"
    big = call(5, "GetVariable", ["number", 5], ["number", 2], ["string", "Big"])
    wait_for("the variable", lambda: client.send(big) or len(answer(client, 5)["value"][1]) > 9e5)
    return big


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesThatSendAndNeverRead(unittest.TestCase):
    def test_pages_that_send_and_never_read_hold_within_one_bound_and_are_closed(self):
        bridge = start_bridge()
        pages = []
        stop = threading.Event()
        try:
            pages.append(reading_page(bridge))

            # Two pages take all pages' pixels but for the small views of the pages below,
            # then read nothing and call every 2 s: a third page's view is refused meanwhile.
            holders = []
            for last_height in (2048, 2048 - 2):
                holder = bridge.websocket()
                pages.append(holder)
                holders.append(holder)
                for view in range(1, 5):
                    holder.send(embed_message(view, 2048, 2048 if view < 4 else last_height))
                self.assertEqual({r["op"] for r in view_replies(holder, 4).values()},
                                 {"embedded"})
            silent_since = time.monotonic()
            for holder in holders:
                threading.Thread(target=keep_sending, args=(holder, stop), daemon=True).start()
            third = bridge.websocket()
            third.send(embed_message(1, 1024, 1024))
            refused = view_replies(third, 1)[1]
            self.assertEqual(refused["op"], "error")
            self.assertIn("all pages", refused["message"])
            third.close()

            # Pages that ask for more than all pages may hold, read none of it and go on
            # calling: what the program holds grows by the bound over all pages, not by theirs.
            hoarders = []
            for _ in range(HOARDERS):
                hoarder = bridge.websocket()
                pages.append(hoarder)
                hoarders.append((hoarder, set_up_big_variable(hoarder)))
            before = bridge.status("VmRSS")
            for hoarder, big in hoarders:
                try:
                    for _ in range(ANSWERS):
                        hoarder.send(big)
                except OSError:  # closed already: its answers took all pages past the bound
                    pass
                threading.Thread(target=keep_sending, args=(hoarder, stop), daemon=True).start()
            # Every page that never reads is closed, the two holding views once they have
            # taken in nothing for the time-out; what the program held meanwhile is measured
            # all along, and the pixels the pages held go to a page that comes.
            closed = lambda: sum(" closed, " in line for line in list(bridge.log))
            most = before
            end = time.monotonic() + SILENCE + 90
            while closed() < 3 + HOARDERS and time.monotonic() < end:
                most = max(most, bridge.status("VmRSS"))
                time.sleep(0.1)
            grown = (most - before) / 1024
            self.assertLess(grown, GROWTH_MIB, f"{HOARDERS} pages that never read grew the "
                            f"program by {grown:.0f} MiB")
            self.assertEqual(closed(), 3 + HOARDERS, "the pages that never read are closed")
            self.assertGreater(time.monotonic() - silent_since, SILENCE - 5)
            self.assertEqual(sum("closed, 4 view(s) destroyed" in line
                                 for line in list(bridge.log)), 2)
            later = bridge.websocket()
            pages.append(later)
            later.send(embed_message(1, 2048, 2048))
            self.assertEqual(view_replies(later, 1)[1]["op"], "embedded")
            self.assertFalse(bridge.log_has(r"page 1 closed"), "the page that reads stays")
        finally:
            stop.set()
            for page in pages:
                page.close()
            bridge.stop()

    def test_a_page_that_floods_small_calls_and_never_reads_holds_what_is_counted(self):
        # A page sends calls as fast as its socket takes them and reads no answer: the bridge
        # counts each answer waiting for it as the memory it holds (its text and its
        # bookkeeping), so the page stops being read at its bound of 32 MiB of them. Counted
        # by their texts alone, the bound let it hold about 140 MiB (half a million answers).
        bridge = start_bridge()
        page = bridge.websocket()
        try:
            embed(page, width="16", height="8")
            # What the view's first frame makes once (its picture read back for the first
            # time) is no answer held: measured from after it.
            wait_for("the view's first frame", lambda: page.receive()[0] == 2, timeout=60)
            batch = masked_frames(call(1, "GetVersion"), 100)

            def send():
                try:
                    while True:
                        with page.sending:
                            page.sock.sendall(batch)
                except OSError:  # not read any more, or closed
                    pass
            before = bridge.status("VmRSS")
            threading.Thread(target=send, daemon=True).start()
            most = before
            end = time.monotonic() + 25
            while time.monotonic() < end:
                most = max(most, bridge.status("VmRSS"))
                time.sleep(0.1)
            grown = (most - before) / 1024
            self.assertLess(grown, SMALL_CALLS_GROWTH_MIB,
                            f"small answers never read grew the program by {grown:.0f} MiB")
        finally:
            page.close()
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesThatNeverFinishTheirMessage(unittest.TestCase):
    def test_pages_that_never_finish_their_message_hold_within_the_bound_and_are_closed(self):
        bridge = start_bridge()
        pages = []
        try:
            pages.append(reading_page(bridge))
            before = bridge.status("VmRSS")
            started = time.monotonic()
            refused = 0
            senders = []
            for _ in range(UNFINISHED_PAGES):
                page = bridge.websocket()
                pages.append(page)
                if page.status != 101:  # past the number of pages at once
                    refused += 1
                    continue
                page.read_in_background()
                sender = threading.Thread(target=send_unfinished_message, args=(page,),
                                          daemon=True)
                sender.start()
                senders.append(sender)
            most = before
            gone = lambda: refused + sum("does not finish its message; closed" in line
                                         for line in list(bridge.log))
            embedded = None
            while gone() < UNFINISHED_PAGES and \
                    time.monotonic() - started < UNFINISHED_CLOSED_WITHIN + 30:
                most = max(most, bridge.status("VmRSS"))
                if embedded is None and not any(sender.is_alive() for sender in senders):
                    # Every page has sent what it will: one that comes now is served at once.
                    later = bridge.websocket()
                    pages.append(later)
                    asked = time.monotonic()
                    later.send(embed_message(1, 64, 32))
                    self.assertEqual(view_replies(later, 1)[1]["op"], "embedded")
                    embedded = time.monotonic() - asked
                time.sleep(0.1)
            took = time.monotonic() - started
            grown = (most - before) / 1024
            self.assertEqual(gone(), UNFINISHED_PAGES, f"{refused} refused; after {took:.0f} s")
            self.assertLess(took, UNFINISHED_CLOSED_WITHIN)
            self.assertLess(grown, UNFINISHED_GROWTH_MIB,
                            f"{UNFINISHED_PAGES} pages that never finish their message grew "
                            f"the program by {grown:.0f} MiB")
            self.assertIsNotNone(embedded)
            self.assertLess(embedded, EMBED_WITHIN)
            self.assertFalse(bridge.log_has(r"page 1 closed"), "the page that reads stays")
        finally:
            for page in pages:
                page.close()
            bridge.stop()


if __name__ == "__main__":
    from strict_skips import main
    main()
