#pragma once
// Addresses as log lines show them.
#include <string>

// The address up to its query ("?") or fragment ("#"), followed by " (query of N bytes)" when it
// has one: pages and services put tokens, session ids and passwords into queries.
std::string UrlWithoutQuery(const std::string& url);
