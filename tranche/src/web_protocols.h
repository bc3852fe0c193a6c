#pragma once
// The protocols a transfer may use: http and https, for the address and every redirect it follows.
// Package and increment addresses come from service answers; libcurl would otherwise also read
// file:// addresses (on Windows a network share, which is offered the player's credentials) and
// speak its other protocols. A download begun over https follows https redirects only: a CDN's
// rule that sends it on to http:// would let anyone on the path replace the package.
#include <string>

typedef void CURL;

namespace tranche {

// True for an "https://" address (any letter case).
bool IsHttpsUrl(const std::string& url);

// Applies the limit to a transfer (https_only: its redirects too); false when an option was refused.
bool ApplyWebProtocols(CURL* curl, bool https_only);

// The host of the plain http address that libcurl refused to be redirected to, when that ended
// the transfer (libcurl's code curl_code); empty for every other outcome.
std::string RefusedPlainHttpHost(CURL* curl, int curl_code);

}  // namespace tranche
