#pragma once
#include <string>

// The first address of the machine's own host name in dotted form, or "Get IP failed.".
std::string GetLocalIpAddress();
