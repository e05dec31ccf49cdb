"""The page bridge program's stop: SIGTERM (or SIGHUP) ends it in order, with no page, with
pages whose views run, and with a page that came and went. The main thread ends and destroys
what it owns and the program exits with status 0, and whatever sanitizer it was built with (the
test command runs this file on the AddressSanitizer build with its leak check, and on a
ThreadSanitizer build) reports nothing.

Environment: QUELM_BRIDGE (the bridge program).
"""

import os
import re
import signal
import unittest

from bridge_client import WAIT, embed, wait_for
from page_bridge_limits_test import BRIDGE, start_bridge

# The first line of any report of AddressSanitizer, LeakSanitizer, ThreadSanitizer or the
# undefined-behaviour checks.
SANITIZER_REPORT = re.compile(r"(ERROR|WARNING): \w+Sanitizer|runtime error:")


def open_pages(bridge, pages):
    """`pages` pages with one view each (their frames flowing), and one page that came and
    went before them; the open ones are returned."""
    if pages:
        gone = bridge.websocket()
        embed(gone)
        gone.close()
        wait_for("the page that went", lambda: bridge.log_has(r"page \d+ closed"))
    clients = []
    for _ in range(pages):
        client = bridge.websocket()
        embed(client)
        clients.append(client)
    return clients


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class StopSignal(unittest.TestCase):
    def test_a_stop_signal_ends_the_bridge_in_order_with_and_without_pages(self):
        # SIGTERM, and SIGHUP (the terminal it ran in closed), as SIGINT.
        cases = [(signal.SIGTERM, 0), (signal.SIGTERM, 1), (signal.SIGTERM, 2), (signal.SIGHUP, 1)]
        for stop, pages in cases:
            with self.subTest(signal=stop.name, pages=pages):
                bridge = start_bridge()
                clients = []
                try:
                    clients = open_pages(bridge, pages)
                finally:
                    bridge.stop(timeout=WAIT, stop_signal=stop)
                    for client in clients:
                        client.close()
                log = "".join(bridge.log)
                self.assertIsNone(SANITIZER_REPORT.search(log), log[-4000:])
                self.assertEqual(bridge.process.returncode, 0, log[-4000:])
                self.assertIn("quelm_bridge: stopped", log)


if __name__ == "__main__":
    from strict_skips import main
    main()
