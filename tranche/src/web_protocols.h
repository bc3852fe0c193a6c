#pragma once
// The protocols a transfer may use: http and https, for the address and every redirect it follows.
// Package and increment addresses come from service answers; libcurl would otherwise also read
// file:// addresses (on Windows a network share, which is offered the player's credentials) and
// speak its other protocols.
typedef void CURL;

namespace tranche {

// Applies the limit to a transfer; false when an option was refused.
bool ApplyWebProtocols(CURL* curl);

}  // namespace tranche
