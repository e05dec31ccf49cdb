"""Pages that come and go through the page bridge program, on 127.0.0.1 only: each embeds a
view, calls a method and closes, and what the program holds does not grow with their number.
What is measured comes from the kernel (the program's /proc status).

The measure needs glibc's own allocator: a sanitizer's keeps a share of every freed block for
a while and grows by about as much a page as the leaks this looks for, so the test command
runs this file on a build of the program without them, and the test refuses a program that
maps a sanitizer's runtime.

Environment: QUELM_BRIDGE (the bridge program, built without sanitizers).
"""

import itertools
import os
import re
import statistics
import unittest

from bridge_client import embed, wait_for
from page_bridge_limits_test import BRIDGE, answer, call, start_bridge

# The driver once kept one to two megabytes of each page's view; a leak of a tenth of a
# megabyte a page must fail as clearly. Without a leak the estimate below stays within
# 0.002 MiB a page of none, on a loaded machine too: the bound lies halfway to such a leak.
MIB_PER_PAGE = 0.05
# Pages in a block: the lowest resident size of a block leaves out what the driver or the
# allocator held for a moment when a sample was read.
BLOCK = 10
SANITIZER_RUNTIME = re.compile(r"/lib(asan|tsan|lsan|ubsan|msan)\.so")


def closes(bridge):
    return sum("closed," in line for line in list(bridge.log))


def runtime_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        return sorted({match.group(0) for match in SANITIZER_RUNTIME.finditer(f.read())})


def growth_per_page(samples, warm_up):
    """MiB a page by which the floor of the resident size rises: the median slope between the
    lowest samples of the blocks of pages after the first `warm_up` (the driver's and the
    engine's first use). A leak lifts every later sample; a block whose floor stands out for
    another reason moves the median little."""
    floors = [(start + BLOCK / 2, min(samples[start:start + BLOCK]))
              for start in range(warm_up, len(samples) - BLOCK + 1, BLOCK)]
    return statistics.median((mib_b - mib_a) / (page_b - page_a)
                             for (page_a, mib_a), (page_b, mib_b)
                             in itertools.combinations(floors, 2))


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesThatComeAndGo(unittest.TestCase):
    def test_pages_that_embed_a_view_and_close_leave_nothing_behind(self):
        # A page takes about half a second while another keeps the engine up and a second when
        # it starts and stops the engine: these counts take a minute or so each.
        cases = [("another page keeps the engine up", True, 90),
                 ("every page starts and stops the engine", False, 80)]
        for name, keep, count in cases:
            with self.subTest(name):
                bridge = start_bridge()
                keeper = bridge.websocket() if keep else None
                try:
                    self.assertEqual(runtime_libraries(bridge.process.pid), [],
                                     "the measure needs a build without sanitizers")
                    if keeper:
                        embed(keeper)
                        keeper.read_in_background()  # an open page that reads what it is sent
                    # Anonymous resident MiB with each page open: what the pages before it
                    # left behind and one page's own. Read while a page is open, it holds
                    # steady; read as a page closes, it would catch the close half done.
                    samples = []
                    for number in range(1, count + 1):
                        page = bridge.websocket()
                        embed(page)
                        page.send(call(1, "GetVersion"))
                        self.assertEqual(answer(page, 1)["op"], "result")
                        samples.append(bridge.status("RssAnon") / 1024)
                        page.close()
                        wait_for("the page to close", lambda: closes(bridge) == number)
                    growth = growth_per_page(samples, warm_up=10)
                    self.assertLess(growth, MIB_PER_PAGE,
                                    f"{growth:.3f} MiB a page: "
                                    f"{[round(mib, 1) for mib in samples]}")
                finally:
                    if keeper:
                        keeper.close()
                    bridge.stop()


if __name__ == "__main__":
    from strict_skips import main
    main()
