#pragma once
// What an address says of the way its requests travel.
#include <string>

// True for an "http://" address (any letter case) whose host is not the local machine's loopback
// ("localhost", 127.0.0.0/8, [::1]): its answers can be changed on the way by anyone on the network.
// "https://" addresses, loopback ones and texts without the http scheme give false.
bool IsPlainHttpOffLoopback(const std::string& url);

// True for an "https://" address (any letter case).
bool IsHttpsUrl(const std::string& url);
// True for an "http://" address (any letter case).
bool IsPlainHttpUrl(const std::string& url);

// The host of an "http://" or "https://" address, in lower case, without a user, a port or a
// trailing dot ("[::1]" keeps its brackets); empty for other texts.
std::string HostOfWebUrl(const std::string& url);
