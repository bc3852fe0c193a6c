#pragma once
// The signature of the account service's requests.
#include <cstdint>
#include <map>
#include <string>

namespace GAMELAUNCHER {

using AccountParams = std::map<std::string, std::string>;

// Sets params["sign"] to the MD5 text of every other entry joined in key order as key=value with
// "&" (nothing URL-encoded), followed directly by the signing key.
void SignParams(AccountParams& params, const std::string& key);

// "ts" of the account requests: the time's low 32 bits read as a signed integer, in decimal.
std::string AccountTimestamp(int64_t unixSeconds);

// The request sequence after the given one, in decimal. A text that is no number counts as 0, so a
// launch never fails on a damaged record; the largest 32-bit value is followed by the next number.
std::string NextAccountSequence(const std::string& sequence);

// The text that SignParams hashes.
std::string SignatureText(const AccountParams& params, const std::string& key);

}  // namespace GAMELAUNCHER
