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
  "garbage": N          N pseudo-random bytes pushed after the chunks, 65536 at a time
                        without pause (random.Random(N), the same bytes every time)
  "flood": {"texts": [T, ...], "fill": N, "letter": L, "count": K, "gap": G}
                        after the chunks, K frames of the texts T in turn, each with "{i}"
                        replaced by its number (from 0) and "{fill}" by N characters L
                        (default "x"), G seconds (default 0) before each
  "refuse": true        every handshake is answered "[0]", and the chunks and garbage are
                        pushed all the same (a hostile command server)
  "close": true         close the connection after the chunks; otherwise it stays open
                        until the client closes it (at most 30 s)
Each handshake is appended to the file SCENARIO.json.log as one JSON line: whether the
request was the expected one and the monotonic time.
"""
import hashlib
import json
import random
import socket
import socketserver
import sys
import time

from loopback_peer import json_log, serve_tcp

LIFETIME_SECONDS = 300


def expected_request_line(scenario):
    sid = scenario["sid"]
    digest = hashlib.sha1((scenario["prefix"] + sid + scenario["suffix"]).encode("utf-8"))
    path = scenario["path"] + "/" if scenario["path"] else ""
    return "GET /%ssid=%s&hash=%s HTTP/1.1" % (path, sid, digest.hexdigest().upper())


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
        scenario = self.server.scenario
        conn = self.request
        conn.settimeout(30)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        request = self.read_request()
        line = request.split(b"\r\n", 1)[0].decode("utf-8", "replace")
        expected = line == expected_request_line(scenario)
        refuse = scenario.get("refuse", False)
        self.server.log({"expected": expected})
        accepted = expected and not refuse
        body = b"[1]" if accepted else b"[0]"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
        if not accepted and not refuse:
            return
        try:
            for chunk in scenario.get("chunks", []):
                time.sleep(scenario.get("gap", 0.05))
                conn.sendall(bytes.fromhex(chunk))
            flood = scenario.get("flood")
            if flood:
                fill = flood.get("letter", "x") * flood["fill"]
                texts = [text.replace("{fill}", fill) for text in flood["texts"]]
                for i in range(flood["count"]):
                    time.sleep(flood.get("gap", 0))
                    payload = texts[i % len(texts)].replace("{i}", str(i)).encode("utf-8")
                    conn.sendall(b"[%d]%s" % (len(payload), payload))
            left = scenario.get("garbage", 0)
            noise = random.Random(left)
            while left > 0:
                piece = min(left, 65536)
                conn.sendall(noise.randbytes(piece))
                left -= piece
        except OSError:
            return
        if scenario.get("close"):
            return
        try:
            while conn.recv(4096):
                pass
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    server = Server(("127.0.0.1", 0), Pusher)
    server.scenario = scenario
    server.log = json_log(sys.argv[1] + ".log")
    serve_tcp(server, LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
