/*
 * Builds and signs the account service's request parameters; the map's key order fixes the order
 * of the hashed text.
 */
#include "AccountSigning.h"

#include "ChannelParams.h"
#include "foundation/md5.h"

namespace GAMELAUNCHER {

std::string SignatureText(const AccountParams& params, const std::string& key) {
    std::string text;
    for (const auto& entry : params) {
        // Skipping an old signature lets the same parameters be signed again with the same result.
        if (entry.first == "sign") continue;
        if (!text.empty()) text += '&';
        text += entry.first + "=" + entry.second;
    }
    return text + key;
}

std::string AccountTimestamp(int64_t unixSeconds) {
    // For example, 4294967295 gives "-1".
    return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(unixSeconds)));
}

std::string NextAccountSequence(const std::string& sequence) {
    // Widened before adding, so 2147483647 gives "2147483648" without overflow.
    return std::to_string(static_cast<int64_t>(ParseLeadingInt(sequence)) + 1);
}

void SignParams(AccountParams& params, const std::string& key) {
    params["sign"] = GetStringMd5(SignatureText(params, key));
}

}  // namespace GAMELAUNCHER
