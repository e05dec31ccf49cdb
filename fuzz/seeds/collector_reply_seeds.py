#!/usr/bin/env python3
"""Writes seed replies for fuzz/collector_reply_fuzz.cpp: the collector service's answers to
Register and SendMessage in each of its modes, as the tests' SOAP 1.1 service on spyne
(tests/support/collector_soap_service.py, run on 127.0.0.1) writes them, and a few envelopes
of the SOAP 1.2 edition and without prefixes written here.

Usage: collector_reply_seeds.py OUTPUT_FOLDER
"""
import sys

from soap_services import post, services, write_seeds

NAMESPACE = "http://collector.quelm.example/collector/wsdl"
PATH = "/collector/services/clientservice.php"
ENVELOPE_11 = "http://schemas.xmlsoap.org/soap/envelope/"
MODES = ["ok", "register-code-3", "send-code-2", "fault", "no-return"]


def request(operation, member):
    return ('<?xml version="1.0" encoding="UTF-8"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="%s" '
            'xmlns:KRTCollector="%s"><SOAP-ENV:Body><%s>%s</%s></SOAP-ENV:Body>'
            "</SOAP-ENV:Envelope>" % (ENVELOPE_11, NAMESPACE, operation, member, operation))


def service_replies():
    # A service plays one mode.
    with services("collector_soap_service.py", *([mode, "17"] for mode in MODES)) as started:
        for port, _ in started:
            for operation, member in (("Register", ""),
                                      ("SendMessage", "<message>AAECAw==</message>")):
                headers = {"Content-Type": "text/xml; charset=utf-8", "SOAPAction": operation}
                yield post(port, PATH, request(operation, member), headers)[0]


def envelope(body, edition=ENVELOPE_11):
    return ("<?xml version='1.0'?><e:Envelope xmlns:e='%s' xmlns:t='%s'><e:Body>%s</e:Body>"
            "</e:Envelope>" % (edition, NAMESPACE, body))


def written_replies():
    yield envelope("<RegisterResponse><return><seq_no> -5 </seq_no><error_code>3</error_code>"
                   "<description>x &amp; y</description></return></RegisterResponse>",
                   "http://www.w3.org/2003/05/soap-envelope")
    yield envelope("<t:SendMessageResponse><t:return><t:error_code>1</t:error_code>"
                   "<t:description>later</t:description></t:return></t:SendMessageResponse>",
                   "http://www.w3.org/2003/05/soap-envelope")


def main(folder):
    write_seeds(folder, list(service_replies()) + list(written_replies()))


if __name__ == "__main__":
    main(sys.argv[1])
