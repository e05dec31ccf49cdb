#pragma once
// What a call of a web-service client (the director service, the collector) answers besides
// 0, done with its response filled.
#include "SoapHttpCall.h"

namespace soap_call {

enum SoapError : int {
    SOAP_OK = 0,
    SOAP_TCP_ERROR = 1,    // resolve, connect, write or read failed, or the time-out expired
    SOAP_HTTP_ERROR = 2,   // a status other than 200 without a SOAP fault
    SOAP_SYNTAX_ERROR = 3, // not an envelope, or a member that does not read as its type
    SOAP_FAULT = 4,        // the body carries a SOAP fault
    SOAP_NO_METHOD = 5,    // the body holds no response element of the operation
    SOAP_ABORTED = 6,      // the stop flag was raised
    SOAP_BAD_ENDPOINT = 7, // the endpoint is not an http address
};

// The answer for how the HTTP exchange of a call ended: SOAP_OK when a reply arrived.
SoapError ErrorOf(soap_http::Outcome outcome);

} // namespace soap_call
