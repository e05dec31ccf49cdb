"""An HTTP peer on 127.0.0.1 whose replies are far larger than any client should take.

Usage: oversized_reply_proxy.py LOG UPSTREAM_PORT
Prints "PORT <n>" once it listens; ends when its standard input closes.

A request to /SHAPE/SIZE/PATH is passed on (method, headers, body) to http://127.0.0.1:
UPSTREAM_PORT/PATH with http.client; the upstream service's reply body, padded with blanks
after its end to SIZE bytes (still the same XML document), goes back to the client in the
arrival SHAPE:
  one-write       status line, header with Content-Length and the whole body in one write
  pieces          the same bytes cut into 4096-byte writes (the header's end shares a write
                  with the body's start)
  chunked         the body in chunks of 65536 bytes
  no-length       no length: the body ends when the connection does
  endless-header  the status line, then header lines of SIZE bytes in all, never ending
Each reply is logged to LOG as one JSON line: shape, size, upstream status, the bytes written
and whether they were all written ("complete" false: the client closed the connection first).
"""
import http.client
import socketserver
import sys

from loopback_peer import json_log, serve_tcp

LOG, UPSTREAM_PORT = sys.argv[1], int(sys.argv[2])
LIFETIME_SECONDS = 300
PIECE = 4096
CHUNK = 65536
log = json_log(LOG)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    method, target, _ = lines[0].split(" ", 2)
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip()] = value.strip()
    length = int(headers.get("Content-Length", "0"))
    while len(body) < length:
        piece = conn.recv(65536)
        if not piece:
            return None
        body += piece
    return method, target, headers, body


def upstream_reply(method, path, headers, body):
    connection = http.client.HTTPConnection("127.0.0.1", UPSTREAM_PORT, timeout=20)
    passed = {k: v for k, v in headers.items() if k.lower() not in ("host", "connection")}
    connection.request(method, path, body=body, headers=passed)
    response = connection.getresponse()
    data = response.read()
    kept = [(k, v) for k, v in response.getheaders() if k.lower() in ("content-type", "set-cookie")]
    connection.close()
    return response.status, kept, data


def head(status, fields):
    lines = ["HTTP/1.1 %d Reply" % status] + ["%s: %s" % field for field in fields]
    return ("\r\n".join(lines) + "\r\n").encode("latin-1")


class Writer:
    """Counts what the client took; a closed connection ends the reply early."""

    def __init__(self, conn):
        self.conn = conn
        self.written = 0

    def write(self, data):
        self.conn.sendall(data)
        self.written += len(data)


def padded(body, size, piece):
    """The body, then blanks up to size bytes, in pieces of at most piece bytes."""
    for at in range(0, len(body), piece):
        yield body[at:at + piece]
    blanks = b" " * piece
    left = size - len(body)
    while left > 0:
        yield blanks[:min(piece, left)]
        left -= piece


def reply(writer, shape, size, status, fields, body):
    length = max(size, len(body))
    if shape == "one-write":
        whole = head(status, fields + [("Content-Length", length)]) + b"\r\n"
        writer.write(whole + b"".join(padded(body, size, CHUNK)))
    elif shape == "pieces":
        # The header's last piece carries the body's first bytes.
        first = head(status, fields + [("Content-Length", length)]) + b"\r\n"
        pending = first
        for data in padded(body, size, PIECE):
            pending += data
            if len(pending) >= PIECE:
                writer.write(pending[:PIECE])
                pending = pending[PIECE:]
        writer.write(pending)
    elif shape == "chunked":
        writer.write(head(status, fields + [("Transfer-Encoding", "chunked")]) + b"\r\n")
        for data in padded(body, size, CHUNK):
            writer.write(b"%x\r\n%s\r\n" % (len(data), data))
        writer.write(b"0\r\n\r\n")
    elif shape == "no-length":
        writer.write(head(status, fields + [("Connection", "close")]) + b"\r\n")
        for data in padded(body, size, CHUNK):
            writer.write(data)
    elif shape == "endless-header":
        writer.write(head(status, fields))
        line = b"X-Fill: " + b"x" * 1000 + b"\r\n"
        while writer.written < size:
            writer.write(line)
    else:
        writer.write(head(404, [("Content-Length", 0)]) + b"\r\n")


class Proxy(socketserver.BaseRequestHandler):
    def handle(self):
        conn = self.request
        conn.settimeout(30)
        request = read_request(conn)
        if request is None:
            return
        method, target, headers, body = request
        _, shape, size, path = target.split("/", 3)
        status, fields, data = upstream_reply(method, "/" + path, headers, body)
        writer = Writer(conn)
        complete = False
        try:
            reply(writer, shape, int(size), status, fields, data)
            complete = True
        except OSError:
            pass
        log({"shape": shape, "size": int(size), "status": status, "written": writer.written,
             "complete": complete})


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    serve_tcp(Server(("127.0.0.1", 0), Proxy), LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
