"""The director service's SOAP 1.2 service on 127.0.0.1 for the director-session tests, on spyne.

Usage: director_soap_service.py LOG MODE TNS PREFIX SUFFIX [KEY=VALUE ...]
Prints "PORT <n>" once it listens; ends when its standard input closes. A spyne service takes
a new MODE and settings from the file LOG.mode (MODE and KEY=VALUE texts separated by tabs) when that file exists, so
that one service can play a table of cases.

Requests are validated against the service's own schema by lxml (element order, namespaces)
before the operation runs; one that does not validate is refused (HTTP 500). Every request that
reaches an operation is appended to LOG as one JSON line: the operation, the SOAPAction header,
the content type, the Cookie header, the monotonic time, the request's children in order and
the arguments. Login checks hashString against hashlib.sha1 of PREFIX + challenge + SUFFIX and
sets a session cookie; Register requires that cookie (ErrorCode 5 without it).

KEY=VALUE settings of the login reply: port (command server port, default 5400), path
(default "cmd"), keepalive (default 15000), channels (comma-separated, default "5,9"),
group (default "old_7"), challenge (default 48213), sid (the session id; a fresh random one
by default).

MODE:
  ok                     every operation succeeds
  challenge-code-N       GetChallengeCode answers ErrorCode N
  login-code-N           Login answers ErrorCode N (with a Description)
  login-fault            Login answers a SOAP fault
  login-no-sid / login-no-channels / login-no-status / login-no-server / login-no-ip
                         the login reply lacks that part
  register-code-N        Register answers ErrorCode N (its List still filled)
  unregister-code-N      Unregister answers ErrorCode N
  profile-code-N         UpdateProfile answers ErrorCode N
  profile-hash-H         UpdateProfile answers HashProfile H
  hold-Login / hold-Register
                         that operation is logged and then waits for as long as the mode
                         stays the same, before it answers by the mode and settings in force
                         then (a service that does not answer until the test lets it; spyne
                         serves one request at a time meanwhile); when the client gives the
                         call up meanwhile (closes its connection), "<OP>-abandoned" is logged
  stall                  reads the request and never answers (not spyne)
  drop                   reads the request and closes the connection (not spyne)
  garbage                answers 200 with a body that is not XML (not spyne)
"""
import hashlib
import json
import logging
import os
import secrets
import socket
import sys
import threading
import time

LOG, START_MODE, TNS, PREFIX, SUFFIX = sys.argv[1:6]
START_SETTINGS = dict(arg.split("=", 1) for arg in sys.argv[6:])
LIFETIME_SECONDS = 300
_log_lock = threading.Lock()
COOKIE_NAME = "DirectorSession"


def log(record):
    record["time"] = time.monotonic_ns()
    with _log_lock, open(LOG, "a") as f:
        f.write(json.dumps(record) + "\n")


def stop_when_stdin_closes():
    sys.stdin.buffer.read()
    os._exit(0)


def current():
    """The mode and settings in force: the mode file's when there is one."""
    try:
        with open(LOG + ".mode") as f:
            words = f.read().split("\t")
    except OSError:
        return START_MODE, START_SETTINGS
    return words[0], dict(word.split("=", 1) for word in words[1:] if "=" in word)


def peer_closed(connection):
    """Whether the client closed the connection (the request was read whole before)."""
    try:
        return connection.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def hold(op, ctx):
    """Waits while the mode is hold-<op> (at most the service's lifetime), and logs when the
    client gives the call up meanwhile."""
    connection = ctx.transport.req_env.get("quelm.connection")
    deadline = time.monotonic() + LIFETIME_SECONDS
    abandoned = False
    while current()[0] == "hold-" + op and time.monotonic() < deadline:
        if not abandoned and connection is not None and peer_closed(connection):
            abandoned = True
            log({"op": op + "-abandoned"})
        time.sleep(0.02)


def mode_number(prefix):
    mode = current()[0]
    if mode.startswith(prefix):
        return int(mode[len(prefix):])
    return None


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
        log({"op": "raw", "mode": START_MODE})
        if START_MODE == "stall":
            held.append(conn)
        elif START_MODE == "drop":
            conn.close()
        else:
            body = b"<<<this is not a SOAP envelope"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                         b"Content-Length: " + str(len(body)).encode()
                         + b"\r\nConnection: close\r\n\r\n" + body)
            conn.close()


def spyne_server():
    logging.getLogger("spyne").setLevel(logging.CRITICAL + 1)
    from wsgiref.simple_server import WSGIRequestHandler, make_server

    from lxml import etree
    from spyne import (Application, Boolean, ComplexModel, Double, Fault, Integer, ServiceBase,
                       Unicode, rpc)
    from spyne.protocol.soap import Soap12
    from spyne.server.wsgi import WsgiApplication

    class Status(ComplexModel):
        __namespace__ = TNS
        _type_info = [("ErrorCode", Integer), ("Description", Unicode)]

    class SingleResultOfInt32(ComplexModel):
        __namespace__ = TNS
        _type_info = [("Status", Status), ("Data", Integer)]

    class CommandServer(ComplexModel):
        __namespace__ = TNS
        _type_info = [("ExternalIP", Unicode), ("Port", Integer), ("SendingPort", Integer),
                      ("Active", Boolean), ("Path", Unicode)]

    class ArrayOfInt(ComplexModel):
        __namespace__ = TNS
        _type_info = [("int", Integer(max_occurs="unbounded"))]

    class LoginResult(ComplexModel):
        __namespace__ = TNS
        _type_info = [("Status", Status), ("SID", Unicode), ("CommandServer", CommandServer),
                      ("StationID", Integer), ("Channels", ArrayOfInt), ("GroupID", Unicode),
                      ("KeepAlive", Double), ("Warning", Unicode)]

    class RegisterSet(ComplexModel):
        __namespace__ = TNS
        _type_info = [("ChannelID", Unicode), ("Variable", Unicode)]

    class ArrayOfRegisterSet(ComplexModel):
        __namespace__ = TNS
        _type_info = [("RegisterSet", RegisterSet.customize(max_occurs="unbounded"))]

    class RegisterResult(ComplexModel):
        __namespace__ = TNS
        _type_info = [("Status", Status), ("List", ArrayOfRegisterSet)]

    class UnregisterResult(ComplexModel):
        __namespace__ = TNS
        _type_info = [("Status", Status)]

    class UpdateProfileResult(ComplexModel):
        __namespace__ = TNS
        _type_info = [("Status", Status), ("HashProfile", Unicode)]

    state = {"challenge": int(START_SETTINGS.get("challenge", "48213")), "cookie": None, "sid": None}

    def request_record(ctx, op, **args):
        children = []
        body = ctx.in_document.find("{http://www.w3.org/2003/05/soap-envelope}Body")
        if body is not None and len(body):
            children = [etree.QName(c).localname for c in body[0]]
        env = ctx.transport.req_env
        record = {"op": op, "action": env.get("HTTP_SOAPACTION", ""),
                  "content_type": env.get("CONTENT_TYPE", ""),
                  "cookie": env.get("HTTP_COOKIE", ""), "children": children}
        record.update({k: v for k, v in args.items()})
        log(record)

    def status(code, description=None):
        return Status(ErrorCode=code, Description=description)

    def has_cookie(ctx):
        cookies = ctx.transport.req_env.get("HTTP_COOKIE", "")
        pairs = [c.strip() for c in cookies.split(";")]
        return state["cookie"] is not None and f"{COOKIE_NAME}={state['cookie']}" in pairs

    class Director(ServiceBase):
        @rpc(_returns=SingleResultOfInt32)
        def GetChallengeCode(ctx):
            request_record(ctx, "GetChallengeCode")
            code = mode_number("challenge-code-") or 0
            return SingleResultOfInt32(Status=status(code), Data=state["challenge"])

        @rpc(Unicode, Unicode, Unicode, Unicode, _returns=LoginResult)
        def Login(ctx, clientVersion, profile, deviceCap, hashString):
            expected = hashlib.sha1((PREFIX + str(state["challenge"]) + SUFFIX).encode()) \
                .hexdigest().upper()
            request_record(ctx, "Login", clientVersion=clientVersion, profile=profile,
                           deviceCap=deviceCap, hash_ok=hashString == expected)
            hold("Login", ctx)
            MODE, SETTINGS = current()
            if MODE == "login-fault":
                raise Fault(faultcode="Server", faultstring="login refused")
            if hashString != expected:
                return LoginResult(Status=status(1, "bad hash"))
            code = mode_number("login-code-")
            if code is not None:
                return LoginResult(Status=status(code, "refused %d" % code))
            state["cookie"] = secrets.token_hex(8)
            state["sid"] = SETTINGS.get("sid") or "S" + secrets.token_hex(8)
            ctx.transport.resp_headers["Set-Cookie"] = f"{COOKIE_NAME}={state['cookie']}; Path=/"
            server = CommandServer(ExternalIP="127.0.0.1", Port=int(SETTINGS.get("port", "5400")),
                                   SendingPort=5401, Active=True, Path=SETTINGS.get("path", "cmd"))
            if MODE == "login-no-ip":
                server.ExternalIP = None
            channels = [int(c) for c in SETTINGS.get("channels", "5,9").split(",") if c]
            result = LoginResult(Status=status(0), SID=state["sid"], CommandServer=server,
                                 StationID=7, Channels=ArrayOfInt(int=channels),
                                 GroupID=SETTINGS.get("group", "old_7"),
                                 KeepAlive=float(SETTINGS.get("keepalive", "15000")))
            if MODE == "login-no-sid":
                result.SID = None
            elif MODE == "login-no-channels":
                result.Channels = None
            elif MODE == "login-no-status":
                result.Status = None
            elif MODE == "login-no-server":
                result.CommandServer = None
            return result

        @rpc(Unicode, _returns=RegisterResult)
        def Register(ctx, channelIDs):
            request_record(ctx, "Register", channelIDs=channelIDs, cookie_ok=has_cookie(ctx))
            hold("Register", ctx)
            if not has_cookie(ctx):
                return RegisterResult(Status=status(5, "no session"))
            code = mode_number("register-code-") or 0
            sets = [RegisterSet(ChannelID=c, Variable="var" + c)
                    for c in (channelIDs or "").split(";") if c]
            if len(sets) > 1:
                sets[1].Variable = None  # repeats the entry before it
            return RegisterResult(Status=status(code), List=ArrayOfRegisterSet(RegisterSet=sets))

        @rpc(Unicode, Unicode, _returns=UnregisterResult)
        def Unregister(ctx, channelIDs, sessionID):
            request_record(ctx, "Unregister", channelIDs=channelIDs,
                           sid_ok=sessionID == state["sid"])
            return UnregisterResult(Status=status(mode_number("unregister-code-") or 0))

        @rpc(Unicode, Unicode, CommandServer, Unicode, _returns=UpdateProfileResult)
        def UpdateProfile(ctx, sessionID, profile, cmdServer, checkSum):
            MODE = current()[0]
            request_record(ctx, "UpdateProfile", profile=profile, sid_ok=sessionID == state["sid"],
                           cmd_port=cmdServer.Port if cmdServer else None,
                           cmd_active=cmdServer.Active if cmdServer else None,
                           checksum=checkSum)
            code = mode_number("profile-code-") or 0
            hash_profile = MODE[len("profile-hash-"):] if MODE.startswith("profile-hash-") else None
            return UpdateProfileResult(Status=status(code), HashProfile=hash_profile)

    class QuietHandler(WSGIRequestHandler):
        def log_message(self, *args):
            pass

        def get_environ(self):
            # The connection, so that a held operation sees the client give up.
            environ = super().get_environ()
            environ["quelm.connection"] = self.connection
            return environ

    app = Application([Director], tns=TNS, in_protocol=Soap12(validator="lxml"),
                      out_protocol=Soap12())
    server = make_server("127.0.0.1", 0, WsgiApplication(app), handler_class=QuietHandler)
    print("PORT", server.server_port, flush=True)
    server.serve_forever()


def main():
    threading.Thread(target=stop_when_stdin_closes, daemon=True).start()
    threading.Timer(LIFETIME_SECONDS, lambda: os._exit(0)).start()
    if START_MODE in ("stall", "drop", "garbage"):
        raw_server()
    else:
        spyne_server()


if __name__ == "__main__":
    main()
