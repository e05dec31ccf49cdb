"""The page bridge program against peers that do not play by the rules, on 127.0.0.1 only:
connections that never finish their request, pages that never read what they are sent, and
page calls with counts no view can hold. What is measured comes from the kernel (the
program's /proc status, descriptors and CPU time) and from Python's own sockets and clients.

Environment: QUELM_BRIDGE (the bridge program).
"""

import http.client
import json
import os
import resource
import selectors
import socket
import struct
import time
import unittest

from bridge_client import Bridge, embed, wait_for

BRIDGE = os.environ.get("QUELM_BRIDGE", "")
MIB = 1 << 20


def bridge_env():
    """The program's environment with AddressSanitizer (when it is built with it) giving freed
    memory back soon, so that the resident size shows what the program holds, and with one
    drawing thread: the large views here must not take every core from other tests."""
    env = dict(os.environ)
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (options + ":" if options else "") + "quarantine_size_mb=8"
    env["LP_NUM_THREADS"] = "1"
    return env


def start_bridge(**options):
    return Bridge(BRIDGE, env=bridge_env(), **options)


def call(number, method, *arguments, view=1):
    return json.dumps({"op": "call", "view": view, "id": number, "method": method,
                       "arguments": list(arguments)})


def answer(client, number):
    """The answer to call `number` (other messages are skipped)."""
    while True:
        reply = client.receive_json()
        if reply.get("id") == number:
            return reply


def first_frame_waits(client):
    """Reads the page's texts up to the start of its view's first frame, and no further: the
    frame waits in the socket for a page that takes nothing."""
    client.sock.settimeout(60)
    while True:
        opcode = client.peek_opcode()
        if opcode == 2:
            return
        if opcode >= 8:  # a ping, answered
            client.control_frame()
        else:
            client.receive()


def take_frames(witness, count):
    """Reads and acknowledges the next `count` frames of a page's view (its texts skipped).

    The views of all pages are drawn on one loop, each by a timer of the same rate, and
    between any three fires of one view's timer every other view's timer fires. Of the frames
    read here, three may have been sent before the call: so `count` of them show that any
    other view had at least (count - 4) // 2 frame times since the call, 2 for 8."""
    taken = 0
    while taken < count:
        opcode, _ = witness.receive()
        if opcode == 2:
            taken += 1
            witness.send(json.dumps({"op": "frame", "view": 1}))


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class HalfSentRequests(unittest.TestCase):
    FLOOD = 1100

    def test_a_flood_of_half_sent_requests_leaves_the_page_served(self):
        # The program starts with the customary soft limit and raises it itself.
        _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < self.FLOOD + 200:
            self.skipTest(f"a hard descriptor limit of {hard} leaves no room for the flood")
        bridge = start_bridge(preexec_fn=lambda: resource.setrlimit(
            resource.RLIMIT_NOFILE, (min(1024, hard), hard)))
        mine = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        flood = []
        try:
            with open(f"/proc/{bridge.process.pid}/limits") as f:
                line = next(line for line in f if line.startswith("Max open files"))
            self.assertEqual(line.split()[3], str(hard), "the soft limit is raised to the hard one")

            # Connections without the token, each with a request that never ends.
            for _ in range(self.FLOOD):
                sock = socket.create_connection(("127.0.0.1", bridge.port), timeout=5)
                try:
                    sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Wait: "
                                 % bridge.port)
                except OSError:  # the bridge already ended it to make room
                    pass
                flood.append(sock)

            # No core spent on them while they wait.
            cpu, start = bridge.cpu_seconds(), time.monotonic()
            time.sleep(2)
            share = (bridge.cpu_seconds() - cpu) / (time.monotonic() - start)
            self.assertLess(share, 0.5, "the waiting connections keep a core busy")

            # The page's own request is answered at once.
            start = time.monotonic()
            page = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=3)
            page.request("GET", f"/?token={bridge.token}")
            self.assertEqual(page.getresponse().status, 200)
            page.close()
            self.assertLess(time.monotonic() - start, 3)
            descriptors = len(os.listdir(f"/proc/{bridge.process.pid}/fd"))
            self.assertLess(descriptors, 400, "the flood holds few descriptors")

            # Every half-sent request ends within a few seconds: the bridge closes them all.
            waiting = selectors.DefaultSelector()
            for sock in flood:
                sock.setblocking(False)
                waiting.register(sock, selectors.EVENT_READ)
            deadline = time.monotonic() + 15
            while waiting.get_map() and time.monotonic() < deadline:
                for key, _ in waiting.select(timeout=1):
                    try:
                        ended = key.fileobj.recv(4096) == b""
                    except ConnectionError:
                        ended = True
                    if ended:
                        waiting.unregister(key.fileobj)
            self.assertEqual(len(waiting.get_map()), 0, "half-sent requests still open")
            waiting.close()
        finally:
            for sock in flood:
                sock.close()
            resource.setrlimit(resource.RLIMIT_NOFILE, mine)
            bridge.stop()

    def test_the_browsers_icon_request_gets_an_empty_answer_and_nothing_else_opens(self):
        bridge = start_bridge()
        try:
            def get(target, host=None, method="GET"):
                connection = http.client.HTTPConnection("127.0.0.1", bridge.port, timeout=10)
                connection.putrequest(method, target, skip_host=True)
                connection.putheader("Host", host or f"127.0.0.1:{bridge.port}")
                connection.endheaders()
                response = connection.getresponse()
                body = response.read()
                connection.close()
                return response.status, body

            table = [
                (("/favicon.ico",), (204, b"")),
                (("/favicon.ico", None, "HEAD"), (204, b"")),
                (("/favicon.ico", "attacker.example"), (403, b"wrong or missing token\n")),
                (("/favicon.ico/..",), (403, b"wrong or missing token\n")),
                (("/favicon.ico", None, "POST"), (403, b"wrong or missing token\n")),
                (("/",), (403, b"wrong or missing token\n")),
            ]
            for request, expected in table:
                with self.subTest(request=request):
                    self.assertEqual(get(*request), expected)
        finally:
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class PagesThatDoNotRead(unittest.TestCase):
    def setUp(self):
        self.bridge = start_bridge()
        self.client = self.bridge.websocket()
        self.assertEqual(self.client.status, 101)

    def tearDown(self):
        self.client.close()
        self.bridge.stop()

    def grows(self, seconds, action):
        """What the program's resident size grew by (MiB) while `action` ran for the seconds."""
        before = self.bridge.status("VmRSS")
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            action()
        return (self.bridge.status("VmRSS") - before) / 1024

    def test_error_answers_do_not_echo_a_pages_long_names(self):
        embed(self.client)
        name = "N" * (MIB - 200)
        messages = [call(1, name), json.dumps({"op": name, "view": 1}),
                    call(2, "Log", [name])]
        for message in messages * 4:
            self.client.send(message)
        # Read only now: each answer names the start of the name, not the megabyte.
        self.client.sock.settimeout(60)
        for _ in range(len(messages) * 4):
            answer = self.client.receive_json()
            self.assertEqual(answer["op"], "error")
            self.assertLess(len(json.dumps(answer)), 300)
            self.assertIn("NNN...", answer["message"])

    def test_frames_a_page_acknowledges_without_reading_do_not_pile_up(self):
        embed(self.client, width="1024", height="1024")
        acknowledge = json.dumps({"op": "frame", "view": 1})

        def send():
            self.client.send(acknowledge)
            time.sleep(0.005)
        self.grows(3, send)  # the first frames and the view's own buffers
        grown = self.grows(10, send)
        self.assertLess(grown, 64, f"frames of 4 MiB, never read, grew it by {grown:.0f} MiB")
        # The page still gets the newest frame when it reads: whole, of its size.
        self.client.sock.settimeout(10)
        while True:
            opcode, data = self.client.receive()
            if opcode == 2:
                break
        self.assertEqual(len(data), 1024 * 1024 * 4 + 16)

    def test_frames_dropped_for_a_slow_page_do_not_count_as_sent(self):
        # A page that takes nothing for a while (and has a small receive buffer): the view's
        # first frame waits in the socket, and its newer frames replace each other behind it.
        witness = self.bridge.websocket()
        self.addCleanup(witness.close)
        embed(witness)
        self.client.close()
        self.client = self.bridge.websocket(receive_buffer=64 * 1024)
        embed(self.client, width="1536", height="1536")
        first_frame_waits(self.client)
        take_frames(witness, 8)  # the view sent two frames or more behind the first
        # Read without acknowledging: the page gets as many frames as the view lets wait for
        # an acknowledgement (three); the dropped ones are not counted among them.
        self.client.sock.settimeout(15)
        sequences = []
        quiet_until = time.monotonic() + 15  # pings, answered, keep coming meanwhile
        try:
            while len(sequences) < 4 and time.monotonic() < quiet_until:
                if self.client.peek_opcode() >= 8:
                    self.client.control_frame()
                    continue
                opcode, data = self.client.receive()
                if opcode == 2:
                    sequences.append(struct.unpack("<I", data[-4:])[0])
                    quiet_until = time.monotonic() + 15
        except TimeoutError:
            pass
        self.assertEqual(len(sequences), 3, sequences)
        self.assertGreater(sequences[1], 2, "frames were dropped behind the first")

    def test_a_page_that_keeps_asking_and_never_reads_is_closed(self):
        embed(self.client)
        for number, message in enumerate([
                call(1, "CreateViewport", ["number", 1]),
                call(2, "SetViewportStationAndChannelID", ["number", 0], ["number", 5],
                     ["number", 2]),
                call(3, "CommitAllViewportStationAndChannelChanges"),
                call(4, "SetVariable", ["number", 5], ["number", 2], ["string", "Big"],
                     ["string", "b" * (900 * 1024)])], start=1):
            self.client.send(message)
            self.assertEqual(answer(self.client, number)["op"], "result")
        wait_for("the variable", lambda: self.client.send(call(5, "GetVariable", ["number", 5],
                 ["number", 2], ["string", "Big"])) or len(answer(self.client, 5)["value"][1]) > 9e5,
                 timeout=60)
        # Answers of 900 KiB, asked for and never read: more than the bound, less than twice.
        before = self.bridge.status("VmRSS")
        for number in range(6, 56):
            self.client.send(call(number, "GetVariable", ["number", 5], ["number", 2],
                                  ["string", "Big"]))
        wait_for("the page to be closed", lambda: self.bridge.log_has(
            r"page \d+ closed, 1 view\(s\) destroyed"), timeout=90)
        self.assertTrue(self.bridge.log_has(r"does not take what it is sent; closed"))
        grown = (self.bridge.status("VmRSS") - before) / 1024
        self.assertLess(grown, 200, f"grew by {grown:.0f} MiB")


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class ClosedPages(unittest.TestCase):
    def test_a_closed_pages_views_give_their_memory_back_at_once(self):
        bridge = start_bridge()
        keeper = bridge.websocket()  # another page's view keeps the engine up
        try:
            embed(keeper)
            take_frames(keeper, 3)  # the keeper's view is drawn and sent
            before = bridge.status("VmRSS")
            page = bridge.websocket()
            embed(page, width="2048", height="2048")
            # Its surfaces (16 MiB of colour alone) and frames, sent and not read.
            wait_for("the view's surfaces", lambda: bridge.status("VmRSS") - before > 96 * 1024,
                     timeout=60)
            first_frame_waits(page)
            take_frames(keeper, 8)  # two frames or more drawn behind the first
            held = (bridge.status("VmRSS") - before) / 1024
            page.close()
            wait_for("the page's view to go", lambda: bridge.log_has(
                r"page \d+ closed, 1 view\(s\) destroyed"), timeout=60)
            deadline = time.monotonic() + 15
            while time.monotonic() < deadline:
                kept = (bridge.status("VmRSS") - before) / 1024
                if kept < held / 2:
                    break
                time.sleep(0.2)
            self.assertLess(kept, held / 2, f"of {held:.0f} MiB the view held")
        finally:
            keeper.close()
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class ManyPages(unittest.TestCase):
    # The pages the bridge keeps open at once (docs/bridge.md).
    PAGES = 256

    def test_pages_past_the_limit_are_refused_until_one_goes(self):
        bridge = start_bridge()
        pages = []
        try:
            for _ in range(self.PAGES):
                pages.append(bridge.websocket())
                self.assertEqual(pages[-1].status, 101)
            refused = bridge.websocket()
            self.assertEqual(refused.status, 503)
            refused.close()
            pages.pop(0).close()

            def comes():
                page = bridge.websocket()
                pages.append(page)
                return page.status == 101
            wait_for("a page that comes", comes)
            embed(pages[-1])
        finally:
            for page in pages:
                page.close()
            bridge.stop()


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class HugeCounts(unittest.TestCase):
    def test_a_huge_viewport_count_is_answered_and_a_stop_signal_ends_the_bridge(self):
        bridge = start_bridge()
        client = bridge.websocket()
        try:
            embed(client)
            client.sock.settimeout(20)
            counts = [["number", 1e10], ["number", 1e308], ["number", "NaN"], ["undefined"],
                      ["string", "many"], ["number", "Infinity"]]
            before = bridge.status("VmRSS")
            for number, count in enumerate(counts, start=1):
                client.send(call(number, "CreateViewport", count))
                self.assertEqual(answer(client, number)["op"], "result", count)
            client.send(call(99, "GetViewportWidth", ["number", 255]))
            self.assertEqual(answer(client, 99)["value"], ["number", 64])
            grown = (bridge.status("VmRSS") - before) / 1024
            self.assertLess(grown, 64, f"grew by {grown:.0f} MiB")
        finally:
            client.close()
            self.assertLess(bridge.stop(timeout=20), 10, "SIGTERM ends the bridge promptly")


if __name__ == "__main__":
    from strict_skips import main
    main()
