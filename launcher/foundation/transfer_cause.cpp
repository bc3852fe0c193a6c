#include "foundation/transfer_cause.h"

#include <curl/curl.h>
#include <openssl/x509.h>

namespace {

// The meaning of the codes an operator meets when a service or a package cannot be reached;
// the rest keep libcurl's own description.
const char* MeaningOfCurlCode(int code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "host not resolved";
        case CURLE_COULDNT_RESOLVE_PROXY: return "proxy not resolved";
        case CURLE_COULDNT_CONNECT: return "could not connect";
        case CURLE_OPERATION_TIMEDOUT: return "timed out";
        case CURLE_SSL_CONNECT_ERROR: return "TLS handshake failed";
        case CURLE_SSL_CACERT_BADFILE: return "the trusted certificates could not be read";
        case CURLE_SSL_CERTPROBLEM: return "the client certificate was refused";
        case CURLE_SSL_CIPHER: return "no TLS cipher in common with the server";
        case CURLE_GOT_NOTHING: return "the server closed the connection without an answer";
        case CURLE_SEND_ERROR: return "the connection broke while sending";
        case CURLE_RECV_ERROR: return "the connection broke while receiving";
        case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
        case CURLE_UNSUPPORTED_PROTOCOL: return "an address that is not http or https";
        case CURLE_URL_MALFORMAT: return "a malformed address";
        case CURLE_WRITE_ERROR: return "the answer could not be kept";
        case CURLE_PARTIAL_FILE: return "the answer ended early";
        default: return nullptr;
    }
}

}  // namespace

std::string TransferCause(const TransferOutcome& outcome) {
    const std::string code = ", curl " + std::to_string(outcome.curlCode);
    // Refused on purpose: libcurl's code for it (unsupported protocol, a write error) would
    // mislead.
    if (!outcome.plainHttpRedirectHost.empty())
        return "redirected to a plain http address: " + outcome.plainHttpRedirectHost;
    if (!outcome.bodyRedirectHost.empty())
        return "redirected to send the body on to another address: " + outcome.bodyRedirectHost;
    // An error status is the cause, whatever libcurl made of the transfer after it (a download's
    // slice refuses the body of an error answer: curl 23).
    if (outcome.httpStatus >= 400) return "HTTP " + std::to_string(outcome.httpStatus);
    if (outcome.curlCode == CURLE_OK) return std::string();
    if (outcome.curlCode == CURLE_PEER_FAILED_VERIFICATION) {
        // libcurl gives one code for both; the chain's verdict tells them apart. A chain the TLS
        // library refused has its own reason (2 and up); one it accepted and libcurl refused for
        // its name reads X509_V_OK, or X509_V_ERR_UNSPECIFIED as libcurl 7.88 leaves it.
        if (outcome.tlsVerifyResult > X509_V_ERR_UNSPECIFIED) {
            const char* why = X509_verify_cert_error_string(outcome.tlsVerifyResult);
            return std::string("certificate not trusted (") + (why ? why : "unknown reason") + ")" + code;
        }
        return "certificate name does not match the host" + code;
    }
    if (const char* meaning = MeaningOfCurlCode(outcome.curlCode)) return meaning + code;
    return curl_easy_strerror(static_cast<CURLcode>(outcome.curlCode)) + code;
}
