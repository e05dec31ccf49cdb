#!/usr/bin/env python3
"""Writes seed replies for fuzz/director_reply_fuzz.cpp: the director service's answers to
every operation in each of its modes, as the tests' SOAP 1.2 service on spyne
(tests/support/director_soap_service.py, run on 127.0.0.1) writes them, and a few envelopes
of the other SOAP editions, a SOAP 1.1 fault and unusual member orders written here.

Usage: director_reply_seeds.py OUTPUT_FOLDER
"""
import hashlib
import os
import sys

from soap_services import post, services, write_seeds

NAMESPACE = "http://director.quelm.example/krtdirector/"
PREFIX, SUFFIX = "Q1m", "kRt5"
CHALLENGE = "48213"
PATH = "/krtdirector/services/krtclientservice.asmx"
ENVELOPE_12 = "http://www.w3.org/2003/05/soap-envelope"

# Every mode the service plays with spyne, so that each reply reader meets present, missing,
# refused and faulted members.
MODES = ["ok", "challenge-code-3", "login-code-2", "login-fault", "login-no-sid",
         "login-no-channels", "login-no-status", "login-no-server", "login-no-ip",
         "register-code-1", "unregister-code-4", "profile-code-6", "profile-hash-5F3A"]


def request(operation, children):
    members = "".join("<t:%s>%s</t:%s>" % (name, value, name) for name, value in children)
    return ('<?xml version="1.0" encoding="UTF-8"?><e:Envelope xmlns:e="%s" xmlns:t="%s">'
            "<e:Body><t:%s>%s</t:%s></e:Body></e:Envelope>"
            % (ENVELOPE_12, NAMESPACE, operation, members, operation))


def requests():
    digest = hashlib.sha1((PREFIX + CHALLENGE + SUFFIX).encode()).hexdigest().upper()
    yield "GetChallengeCode", []
    # Login first: its cookie lets Register through.
    yield "Login", [("clientVersion", "1.5.8.0"), ("profile", "&lt;Profile/&gt;"),
                    ("deviceCap", "caps"), ("hashString", digest)]
    yield "Register", [("channelIDs", "5;9;12")]
    yield "Unregister", [("channelIDs", "5;9"), ("sessionID", "S1")]
    yield "UpdateProfile", [("sessionID", "S1"), ("profile", "p"),
                            ("cmdServer", "<t:ExternalIP>127.0.0.1</t:ExternalIP><t:Port>5400"
                                          "</t:Port><t:SendingPort>5401</t:SendingPort>"
                                          "<t:Active>true</t:Active>"),
                            ("checkSum", "0")]


def service_replies():
    arguments = ["ok", NAMESPACE, PREFIX, SUFFIX, "sid=S1"]
    with services("director_soap_service.py", arguments) as [(port, log)]:
        for mode in MODES:
            with open(log + ".mode", "w") as f:
                f.write(mode + "\tsid=S1")
            cookie = ""
            for operation, children in requests():
                headers = {"Content-Type": 'application/soap+xml; charset=utf-8; action="%s%s"'
                                           % (NAMESPACE, operation)}
                if cookie:
                    headers["Cookie"] = cookie
                body, reply_headers = post(port, PATH, request(operation, children), headers)
                cookie = (reply_headers.get("Set-Cookie") or cookie).split(";")[0]
                yield body


def envelope(body, edition=ENVELOPE_12):
    return ('<?xml version="1.0" encoding="utf-8"?><e:Envelope xmlns:e="%s" xmlns:t="%s">'
            "<e:Body>%s</e:Body></e:Envelope>" % (edition, NAMESPACE, body))


def written_replies():
    challenge = ("<t:GetChallengeCodeResponse><t:GetChallengeCodeResult><t:Data>-17</t:Data>"
                 "<t:Status><t:ErrorCode>3</t:ErrorCode></t:Status></t:GetChallengeCodeResult>"
                 "</t:GetChallengeCodeResponse>")
    for edition in ("http://www.w3.org/2001/12/soap-envelope",
                    "http://schemas.xmlsoap.org/soap/envelope/"):
        yield envelope(challenge, edition)
    yield envelope("<t:LoginResponse><t:LoginResult><t:KeepAlive>1500.5</t:KeepAlive>"
                   "<t:Unknown><t:SID>not this</t:SID></t:Unknown><t:Status><t:Description>"
                   "fine</t:Description><t:ErrorCode>0</t:ErrorCode></t:Status><t:SID>S42</t:SID>"
                   "<t:CommandServer><t:Active>1</t:Active><t:Port>5400</t:Port><t:ExternalIP>"
                   "10.1.2.3</t:ExternalIP><t:Path>cmd</t:Path></t:CommandServer><t:Channels>"
                   "<t:int> 5 </t:int><t:int>-9</t:int></t:Channels><t:KeepAlive>-INF"
                   "</t:KeepAlive><t:Warning>w</t:Warning></t:LoginResult></t:LoginResponse>")
    yield envelope("<t:RegisterResponse><t:RegisterResult><t:List><t:RegisterSet><t:ChannelID>5"
                   "</t:ChannelID></t:RegisterSet><t:Other/><t:RegisterSet><t:Variable>v"
                   "</t:Variable></t:RegisterSet></t:List></t:RegisterResult></t:RegisterResponse>")
    yield envelope("<t:UnregisterResponse/>")
    yield envelope("<e:Fault><faultcode>e:Server</faultcode><faultstring>no</faultstring>"
                   "</e:Fault>", "http://schemas.xmlsoap.org/soap/envelope/")


def main(folder):
    write_seeds(folder, list(service_replies()) + list(written_replies()))


if __name__ == "__main__":
    main(sys.argv[1])
