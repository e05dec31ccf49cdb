"""A command server on 127.0.0.1 that pushes commands down the command channel.

Usage: command_pusher.py SCENARIO.json
Prints "PORT <n>" once it listens; ends when its standard input closes. Each connection
(several at once are fine) is served by the scenario:
  "prefix", "suffix"  the hash affixes
  "path", "sid"       the channel path and session id the opening request must carry
The opening request must be "GET /<path>/sid=<sid>&hash=<hash> HTTP/1.1" with <hash> the
SHA-1 of prefix + sid + suffix in upper-case hex (hashlib); the reply's body is "[1]" when
it is, "[0]" otherwise, and after "[0]" the connection is closed.
  "chunks": [hex, ...]  bytes pushed after an accepted handshake, one write each, with
                        "gap" seconds (default 0.05) before each
  "flood": [{"frame": hex, "count": N}, ...]
                        after the chunks, each frame N times, back to back without pause
  "garbage": N          N pseudo-random bytes pushed after the flood, 65536 at a time
                        without pause (random.Random(N), the same bytes every time)
  "generated": {"texts": [T, ...], "fill": N, "letter": L, "count": K, "gap": G}
                        after the chunks, K frames of the texts T in turn, each with "{i}"
                        replaced by its number (from 0) and "{fill}" by N characters L
                        (default "x"), G seconds (default 0) before each
  "refuse": true        every handshake is answered "[0]", and the chunks and garbage are
                        pushed all the same (a hostile command server)
  "close": true         close the connection after the chunks; otherwise it stays open
                        until the client closes it (at most 30 s)
  "answer": N           only the first N opening requests are answered (all when absent);
                        the later ones are read and never answered (a command server that
                        hangs in the handshake), their connections held as above
While the file SCENARIO.json.drop exists, the next connection held open is closed by the
server (the channel is lost), and the file is deleted.
Each handshake is appended to the file SCENARIO.json.log as one JSON line: whether the
request was the expected one and the monotonic time. So is each connection's end:
{"ended": how}, how being "refused" (closed here after "[0]"), "closed" (closed here after
the chunks), "dropped" (closed here at the test's word), "peer closed" (the client closed it,
or a write found it closed), "timed out" (30 s without a word from the client) or "failed".
A connection the client closed also gets a line {"closed": true} with the monotonic time.
"""
import hashlib
import json
import os
import random
import socket
import socketserver
import sys
import threading
import time

from loopback_peer import json_log, serve_tcp

LIFETIME_SECONDS = 300
HOLD_SECONDS = 30


def expected_request_line(scenario):
    sid = scenario["sid"]
    digest = hashlib.sha1((scenario["prefix"] + sid + scenario["suffix"]).encode("utf-8"))
    path = scenario["path"] + "/" if scenario["path"] else ""
    return "GET /%ssid=%s&hash=%s HTTP/1.1" % (path, sid, digest.hexdigest().upper())


def push_copies(conn, frame, count):
    """count copies of frame, in writes of about a mebibyte."""
    batch = max(1, (1 << 20) // max(1, len(frame)))
    while count > 0:
        copies = min(batch, count)
        conn.sendall(frame * copies)
        count -= copies


class Pusher(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            piece = self.request.recv(4096)
            if not piece:
                break
            data += piece
        return data

    def handle(self):
        how = "failed"
        try:
            how = self.serve()
        finally:
            if how == "peer closed":
                self.server.log({"closed": True})
            self.server.log({"ended": how})

    def serve(self):
        """Serves the connection; how it ended."""
        scenario = self.server.scenario
        conn = self.request
        conn.settimeout(30)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request = self.read_request()
        line = request.split(b"\r\n", 1)[0].decode("utf-8", "replace")
        expected = line == expected_request_line(scenario)
        refuse = scenario.get("refuse", False)
        self.server.log({"expected": expected})
        if not self.server.take_answer():
            return self.hold()
        accepted = expected and not refuse
        body = b"[1]" if accepted else b"[0]"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        if not accepted and not refuse:
            return "refused"
        try:
            for chunk in scenario.get("chunks", []):
                time.sleep(scenario.get("gap", 0.05))
                conn.sendall(bytes.fromhex(chunk))
            for flood in scenario.get("flood", []):
                push_copies(conn, bytes.fromhex(flood["frame"]), flood["count"])
            generated = scenario.get("generated")
            if generated:
                fill = generated.get("letter", "x") * generated["fill"]
                texts = [text.replace("{fill}", fill) for text in generated["texts"]]
                for i in range(generated["count"]):
                    time.sleep(generated.get("gap", 0))
                    payload = texts[i % len(texts)].replace("{i}", str(i)).encode("utf-8")
                    conn.sendall(b"[%d]%s" % (len(payload), payload))
            left = scenario.get("garbage", 0)
            noise = random.Random(left)
            while left > 0:
                piece = min(left, 65536)
                conn.sendall(noise.randbytes(piece))
                left -= piece
        except TimeoutError:
            return "timed out"
        except OSError:
            return "peer closed"
        if scenario.get("close"):
            return "closed"
        return self.hold()

    def hold(self):
        """Holds the connection until the client closes it, the test drops it or
        HOLD_SECONDS pass; how it ended."""
        self.request.settimeout(0.05)
        deadline = time.monotonic() + HOLD_SECONDS
        while time.monotonic() < deadline:
            if self.server.take_drop():
                return "dropped"
            try:
                if not self.request.recv(4096):
                    return "peer closed"
            except socket.timeout:
                continue
            except OSError:
                return "peer closed"  # reset: closed with bytes it had not read
        return "timed out"


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def setup_scenario(self, path):
        with open(path) as f:
            self.scenario = json.load(f)
        self.log = json_log(path + ".log")
        self.drop_file = path + ".drop"
        self.answers_left = self.scenario.get("answer")
        self.lock = threading.Lock()

    def take_answer(self):
        """Whether this opening request is answered."""
        with self.lock:
            if self.answers_left is None:
                return True
            if self.answers_left <= 0:
                return False
            self.answers_left -= 1
            return True

    def take_drop(self):
        """Whether the test asks for a connection to be dropped; one connection takes it."""
        try:
            os.remove(self.drop_file)
            return True
        except FileNotFoundError:
            return False


def main():
    server = Server(("127.0.0.1", 0), Pusher)
    server.setup_scenario(sys.argv[1])
    serve_tcp(server, LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
