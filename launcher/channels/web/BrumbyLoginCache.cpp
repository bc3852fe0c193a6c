/*
 * Keeps one login record in a file. Saving turns the fields into styled JSON, enciphers it and
 * hands the bytes to the protected-file writer; loading runs those steps backwards and then checks
 * the device. Both directions take the key from CacheKey, so they must agree on it. The folder is
 * the only state, and each call goes to the file afresh.
 */
#include "BrumbyLoginCache.h"

#include <windows.h>

#include <json/json.h>

#include <algorithm>

#include "AccountCaches.h"
#include "BrumbySettings.h"
#include "JsonText.h"
#include "ProtectedCacheFile.h"
#include "foundation/file_system.h"

namespace GAMELAUNCHER {

BrumbyLoginCache::BrumbyLoginCache(std::wstring cacheFolder) : m_folder(std::move(cacheFolder)) {}

// Gives 16 bytes whatever the length of the build's text: a longer one is cut, a shorter one is
// filled up with zero bytes.
std::string BrumbyLoginCache::CacheKey() {
    std::string key(QV_BRUMBY_CACHE_KEY);
    key.resize(16, '\0');
    return key;
}

std::string BrumbyLoginCache::RecordText(const std::string& userName, const std::string& password,
                                         const std::string& deviceId, int64_t saveTime) {
    Json::Value v(Json::objectValue);
    v["username"] = userName;
    v["password"] = password;
    v["savetime"] = Json::Int64(saveTime);
    v["device_id"] = deviceId;
    return StyledJsonText(v);
}

bool BrumbyLoginCache::SaveLoginCache(const std::string& userName, const std::string& password,
                                      const std::string& deviceId, int64_t saveTime) const {
    if (!DirectoryExists(m_folder)) CreateDirectoryTree(m_folder);
    std::string cipher = EncipherZeroFilled(RecordText(userName, password, deviceId, saveTime), CacheKey());
    // An empty cipher ends the save before the write, so a failed encipherment does not touch the
    // earlier record.
    return !cipher.empty() && WriteProtectedCacheFile(Path(), cipher);
}

std::string BrumbyLoginCache::TextOf(const std::string& cipher) {
    std::string text = DecipherZeroFilled(cipher, CacheKey());
    // Without a zero byte find gives npos, the largest size_t, and min then keeps the whole text.
    text.resize(std::min(text.size(), text.find('\0')));  // the zero fill is no part of the text
    return text;
}

std::string BrumbyLoginCache::LoadLoginCache(const std::string& deviceId) const {
    const auto isRecord = [](const std::string& bytes) {
        Json::Value root;
        return ParseJsonObject(TextOf(bytes), root);
    };
    std::string text = TextOf(ReadProtectedCacheFile(Path(), isRecord));
    Json::Value root;
    if (!ParseJsonObject(text, root)) return std::string();
    // The isString check matters for an empty deviceId: a record without the member reads as ""
    // and would otherwise match it.
    if (JsonString(root, "device_id") != deviceId || !root["device_id"].isString()) return std::string();
    return text;
}

void BrumbyLoginCache::DeleteLoginCache() const { DeleteFileW(Path().c_str()); }

}  // namespace GAMELAUNCHER
