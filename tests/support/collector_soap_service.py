"""The usage collector's SOAP service on 127.0.0.1 for the collector tests, built on spyne.

Usage: collector_soap_service.py LOG MODE [SEQ] [KEY IV]
Prints "PORT <n>" once it listens; ends when its standard input closes.

Every request is appended to LOG as one JSON line: the operation, the SOAPAction header,
the monotonic time, and for SendMessage the message as received and, when KEY and IV are
given, its plain text deciphered with `openssl enc -d -bf-cbc`.

MODE:
  ok              Register answers seq_no SEQ, error_code 0; SendMessage answers error_code 0
  register-code-N Register answers error_code N
  send-code-N     SendMessage answers error_code N (Register as ok)
  send-once-1     the first SendMessage answers error_code 1, the others 0
  fault           both operations answer a SOAP fault
  no-return       both operations answer their response element without "return"
  stall           reads the request and never answers (not spyne)
  drop            reads the request and closes the connection (not spyne)
  garbage         answers 200 with a body that is not XML (not spyne)
"""
import base64
import json
import logging
import socket
import subprocess
import sys
import threading
import time

LOG, MODE = sys.argv[1], sys.argv[2]
SEQ = int(sys.argv[3]) if len(sys.argv) > 3 else 0
KEY = sys.argv[4] if len(sys.argv) > 5 else None
IV = sys.argv[5] if len(sys.argv) > 5 else None
TNS = "http://collector.test/collector/wsdl"
LIFETIME_SECONDS = 300
_log_lock = threading.Lock()


def log(record):
    record["time"] = time.monotonic_ns()
    with _log_lock, open(LOG, "a") as f:
        f.write(json.dumps(record) + "\n")


def decipher(text):
    raw = base64.b64decode(text)
    done = subprocess.run(["openssl", "enc", "-d", "-bf-cbc", "-K", KEY, "-iv", IV,
                           "-provider", "legacy", "-provider", "default"],
                          input=raw, capture_output=True, timeout=20)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None


def stop_when_stdin_closes():
    sys.stdin.buffer.read()
    import os
    os._exit(0)


def raw_server():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("PORT", listener.getsockname()[1], flush=True)
    held = []
    while True:
        conn, _ = listener.accept()
        conn.settimeout(5)
        data = b""
        try:
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
        except OSError:
            pass
        log({"op": "raw", "mode": MODE})
        if MODE == "stall":
            held.append(conn)
        elif MODE == "drop":
            conn.close()
        else:
            body = b"<<<this is not a SOAP envelope"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                         + str(len(body)).encode() + b"\r\nConnection: close\r\n\r\n" + body)
            conn.close()


def spyne_server():
    # Faults are part of the tests: spyne need not print their tracebacks.
    logging.getLogger("spyne").setLevel(logging.CRITICAL + 1)
    from wsgiref.simple_server import WSGIRequestHandler, make_server

    from spyne import Application, ComplexModel, Fault, Integer, ServiceBase, Unicode, rpc
    from spyne.protocol.soap import Soap11
    from spyne.server.wsgi import WsgiApplication

    class RegisterResult(ComplexModel):
        __namespace__ = TNS
        seq_no = Integer
        error_code = Integer
        description = Unicode

    class Result(ComplexModel):
        __namespace__ = TNS
        error_code = Integer
        description = Unicode

    sends = [0]

    def action(ctx):
        return ctx.transport.req_env.get("HTTP_SOAPACTION", "")

    class Collector(ServiceBase):
        @rpc(_returns=RegisterResult, _out_variable_name="return")
        def Register(ctx):
            log({"op": "Register", "action": action(ctx)})
            if MODE == "fault":
                raise Fault(faultcode="Server", faultstring="register refused")
            if MODE == "no-return":
                return None
            code = int(MODE.rsplit("-", 1)[1]) if MODE.startswith("register-code-") else 0
            return RegisterResult(seq_no=SEQ, error_code=code)

        @rpc(Unicode, _returns=Result, _out_variable_name="return")
        def SendMessage(ctx, message):
            record = {"op": "SendMessage", "action": action(ctx), "message": message}
            if KEY and message is not None:
                record["plain"] = decipher(message)
            log(record)
            if MODE == "fault":
                raise Fault(faultcode="Server", faultstring="message refused")
            if MODE == "no-return":
                return None
            sends[0] += 1
            code = 0
            if MODE.startswith("send-code-"):
                code = int(MODE.rsplit("-", 1)[1])
            elif MODE == "send-once-1" and sends[0] == 1:
                code = 1
            return Result(error_code=code)

    class QuietHandler(WSGIRequestHandler):
        def log_message(self, *args):
            pass

    app = Application([Collector], tns=TNS, in_protocol=Soap11(), out_protocol=Soap11())
    server = make_server("127.0.0.1", 0, WsgiApplication(app), handler_class=QuietHandler)
    print("PORT", server.server_port, flush=True)
    server.serve_forever()


def main():
    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(LIFETIME_SECONDS, lambda: __import__("os")._exit(0)).start()
    if MODE in ("stall", "drop", "garbage"):
        raw_server()
    else:
        spyne_server()


if __name__ == "__main__":
    main()
