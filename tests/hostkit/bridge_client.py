"""The page bridge program as its tests drive it: the program on a port of its choice, and a
WebSocket client written on Python's socket module (masked frames out, frames in).
"""

import base64
import json
import os
import re
import signal
import socket
import struct
import subprocess
import threading
import time
from urllib.parse import urlsplit

# A bound to wait with, never a speed to expect: a page with two views under the sanitizers
# took over 30 s to set up on a machine running twice as many tests as it has cores.
WAIT = 60


def wait_for(what, probe, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def embed(client, view=1, **attributes):
    """Embeds a view in the client's page (64 x 32 unless the attributes say otherwise) and
    waits until the bridge says it is embedded."""
    attributes = {"width": "64", "height": "32", **attributes}
    client.send(json.dumps({"op": "embed", "view": view, "attributes": attributes}))
    wait_for("the view", lambda: client.receive_json().get("op") == "embedded", timeout=60)


def masked_frames(message, count):
    """`count` copies of a text message as a page sends them (masked frames of under 126
    bytes), made once: a page that floods the bridge writes them many at a time."""
    data = message.encode()
    assert len(data) < 126
    mask = os.urandom(4)
    frame = bytes([0x81, 0x80 | len(data)]) + mask + bytes(
        b ^ mask[i % 4] for i, b in enumerate(data))
    return frame * count


class Bridge:
    """The bridge program on a port of its choice; its standard error is kept."""

    def __init__(self, program, preexec_fn=None, env=None):
        self.process = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, preexec_fn=preexec_fn, env=env)
        self.address = self.process.stdout.readline().strip()
        parts = urlsplit(self.address)
        self.port = parts.port
        self.token = re.search(r"token=([0-9a-f]+)", parts.query).group(1)
        self.origin = f"http://127.0.0.1:{self.port}"
        self.log = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            self.log.append(line)

    def log_has(self, pattern):
        return any(re.search(pattern, line) for line in list(self.log))

    def status(self, key):
        """A number of /proc/PID/status in kB (VmRSS, for one)."""
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        raise KeyError(key)

    def cpu_seconds(self):
        """User and system time of all the program's threads so far."""
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def websocket(self, receive_buffer=None):
        return WebSocketClient(self.port, f"/bridge?token={self.token}", self.origin,
                               receive_buffer)

    def stop(self, timeout=WAIT, stop_signal=signal.SIGTERM):
        """stop_signal, then the seconds it took the program to end (killed after the
        time-out)."""
        start = time.monotonic()
        self.process.send_signal(stop_signal)
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.reader.join(timeout=5)
        self.process.stdout.close()
        self.process.stderr.close()
        return time.monotonic() - start


class WebSocketClient:
    """The client side of a WebSocket on a plain socket: masked frames out, text frames in."""

    def __init__(self, port, path, origin, receive_buffer=None):
        """receive_buffer: the socket's receive buffer in bytes (the system's when None); a
        small one makes the bridge's writes wait for the client."""
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.sock.settimeout(WAIT)
        # A reading thread answers pings while another sends: one whole frame at a time.
        self.sending = threading.Lock()
        self.sock.connect(("127.0.0.1", port))
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"Origin: {origin}\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ")[1]) if head else 0

    def send(self, payload, opcode=1, final=True):
        """One frame: a whole message, or with final False a part of one (the first part
        carries the message's opcode, the later ones opcode 0)."""
        data = payload.encode() if isinstance(payload, str) else payload
        mask = os.urandom(4)
        header = bytes([(0x80 if final else 0) | opcode])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        # XOR of the whole payload at once: the masking of a megabyte takes no time.
        key = int.from_bytes((mask * (len(data) // 4 + 1))[:len(data)], "big") if data else 0
        masked = (int.from_bytes(data, "big") ^ key).to_bytes(len(data), "big") if data else b""
        with self.sending:
            self.sock.sendall(header + mask + masked)

    def _exact(self, n):
        data = bytearray()
        while len(data) < n:
            chunk = self.sock.recv(min(n - len(data), 1 << 20))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return bytes(data)

    def _frame(self):
        first, second = self._exact(2)
        length = second & 0x7F
        if length == 126:
            length = struct.unpack(">H", self._exact(2))[0]
        elif length == 127:
            length = struct.unpack(">Q", self._exact(8))[0]
        return bool(first & 0x80), first & 0x0F, self._exact(length)

    def _answer(self, opcode, payload):
        """A ping is answered, as a browser does (the bridge closes a page that answers none)."""
        if opcode == 9:
            self.send(payload, opcode=10)

    def _data_frame(self):
        """The next frame that is not a control frame; control frames are dealt with on the
        way."""
        while True:
            final, opcode, payload = self._frame()
            if opcode < 8:
                return final, opcode, payload
            self._answer(opcode, payload)

    def peek_opcode(self):
        """The opcode of the frame that comes next, left unread."""
        return self.sock.recv(1, socket.MSG_PEEK)[0] & 0x0F

    def control_frame(self):
        """Reads the control frame that comes next (a ping is answered)."""
        _, opcode, payload = self._frame()
        self._answer(opcode, payload)

    def receive(self):
        """The next message, its fragments joined: (opcode, payload). Pings, which may come
        between the fragments of a message, are answered."""
        final, opcode, payload = self._data_frame()
        parts = [payload]
        while not final:
            final, _, payload = self._data_frame()  # continuation frames
            parts.append(payload)
        return opcode, b"".join(parts)

    def read_in_background(self):
        """Reads (and drops) everything the page is sent from now on, on a thread of its own,
        as a page that is open and draws nothing does; ends when the socket closes."""
        def drain():
            try:
                while True:
                    self.receive()
            except (OSError, ValueError):
                pass
        thread = threading.Thread(target=drain, daemon=True)
        thread.start()
        return thread

    def receive_json(self):
        """The next text message as JSON (binary frames of views are skipped)."""
        while True:
            opcode, data = self.receive()
            if opcode == 1:
                return json.loads(data)

    def close(self):
        # A thread blocked reading the socket would keep it open past close() alone.
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
