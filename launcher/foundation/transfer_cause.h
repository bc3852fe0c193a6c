#pragma once
// What a failed HTTP(S) transfer met, in words an operator can act on, with the number it came
// from: "HTTP 404", "could not connect, curl 7", "certificate not trusted (self-signed
// certificate), curl 60". The HTTP client and the download engine's callers both log it, so a
// 404, a closed port and a certificate the players' PCs do not trust read differently.
#include <string>

struct TransferOutcome {
    int curlCode = 0;           // libcurl's code of the transfer (0: it completed)
    long httpStatus = 0;        // the server's status (0: none came)
    long tlsVerifyResult = 0;   // the TLS library's verdict on the certificate chain (0: trusted)
    // A redirect that was refused, by the host it led to: from https to a plain http address, or
    // one that would have sent a post's body on to another address.
    std::string plainHttpRedirectHost;
    std::string bodyRedirectHost;
};

// Empty for a transfer that completed with a status below 400.
std::string TransferCause(const TransferOutcome& outcome);
