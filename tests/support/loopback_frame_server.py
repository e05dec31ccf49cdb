"""TCP server on 127.0.0.1 standing in for the command channel's far end.

Usage: loopback_frame_server.py SCENARIO.json
Prints "PORT <n>" once it listens; ends when its standard input closes. Connections are
served one after another, each by the scenario:
  "handshake": true   read the opening HTTP request (up to the empty line), append it to
                      "requests" (a file), and answer "[1]" in a 200 reply with
                      Content-Length when the request's hash is SHA-1 over prefix + sid +
                      suffix in upper-case hex (hashlib), "[0]" otherwise; "reply" (hex)
                      replaces that answer when given
  "chunks": [hex, ...]  bytes sent after the handshake, each in its own write, with
                      "gap" seconds before each
  "listen_backlog_only": true  never accept: connections beyond the backlog hang
  "close_after": true  close the connection after the chunks
Otherwise the connection stays open until the client closes it (at most 30 s).
"""
import hashlib
import json
import os
import socket
import sys
import threading
import time
from urllib.parse import parse_qs

LIFETIME_SECONDS = 300


def read_request(conn):
    data = b""
    conn.settimeout(10)
    while b"\r\n\r\n" not in data and len(data) < 65536:
        piece = conn.recv(4096)
        if not piece:
            break
        data += piece
    return data


def handshake_reply(scenario, request):
    if scenario.get("reply"):
        return bytes.fromhex(scenario["reply"])
    line = request.split(b"\r\n", 1)[0].decode("latin-1")
    target = line.split(" ")[1] if line.count(" ") >= 2 else ""
    query = target.rsplit("/", 1)[-1]
    fields = parse_qs(query)
    sid = fields.get("sid", [""])[0]
    got = fields.get("hash", [""])[0]
    want = hashlib.sha1((scenario["prefix"] + sid + scenario["suffix"]).encode("latin-1")).hexdigest().upper()
    body = b"[1]" if got == want else b"[0]"
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body)


def serve(conn, scenario):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if scenario.get("handshake"):
        request = read_request(conn)
        with open(scenario["requests"], "ab") as f:
            f.write(request)
        conn.sendall(handshake_reply(scenario, request))
    for chunk in scenario.get("chunks", []):
        time.sleep(scenario.get("gap", 0.05))
        conn.sendall(bytes.fromhex(chunk))
    if scenario.get("close_after"):
        conn.close()
        return
    conn.settimeout(30)
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass
    conn.close()


def main():
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(0 if scenario.get("listen_backlog_only") else 8)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    def stop_when_stdin_closes():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(LIFETIME_SECONDS, lambda: os._exit(1)).start()
    if scenario.get("listen_backlog_only"):
        while True:
            time.sleep(1)
    while True:
        conn, _ = listener.accept()
        try:
            serve(conn, scenario)
        except OSError:
            conn.close()


if __name__ == "__main__":
    main()
