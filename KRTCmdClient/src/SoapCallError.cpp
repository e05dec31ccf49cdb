/*
 * Turns the outcome of an HTTP exchange into a SOAP error code; failures, time-outs and values
 * outside the listed cases become SOAP_TCP_ERROR.
 */
#include "SoapCallError.h"

namespace soap_call {

SoapError ErrorOf(soap_http::Outcome outcome) {
    switch (outcome) {
    case soap_http::Outcome::Replied:
        return SOAP_OK;
    case soap_http::Outcome::BadReply:
        return SOAP_HTTP_ERROR;
    case soap_http::Outcome::Stopped:
        return SOAP_ABORTED;
    case soap_http::Outcome::Failed:
    case soap_http::Outcome::TimedOut:
        break;
    }
    return SOAP_TCP_ERROR;
}

} // namespace soap_call
