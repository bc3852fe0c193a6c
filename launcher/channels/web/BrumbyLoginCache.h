#pragma once
// The Brumby channel's remembered login: cache\USER_INFO_DATA beside the launcher holds the user
// name and password of the last login from the page, so the page's quick login can send them again.
// The record is the AES-128-CBC form (the build's Brumby cache key, the fixed vector, the last block
// zero-filled) of the styled JSON {"device_id","password","savetime","username"}, wrapped for the
// current Windows user (ProtectedCacheFile.h): the cache key is the same in every copy of the
// launcher, and no other program reads the file. A record written on another device is ignored.
#include <cstdint>
#include <string>

namespace GAMELAUNCHER {

class BrumbyLoginCache {
  public:
    // cacheFolder ends in a backslash.
    explicit BrumbyLoginCache(std::wstring cacheFolder);

    // The build's key of the cache (16 bytes).
    static std::string CacheKey();

    // Writes the record (creating the folder); false when nothing could be written.
    bool SaveLoginCache(const std::string& userName, const std::string& password, const std::string& deviceId,
                        int64_t saveTime) const;
    // The deciphered text (without its zero fill) when the record was written on this device; else "".
    std::string LoadLoginCache(const std::string& deviceId) const;
    // Deletes the file; the folder stays.
    void DeleteLoginCache() const;

    std::wstring Path() const { return m_folder + L"USER_INFO_DATA"; }

    // The record's plain text.
    static std::string RecordText(const std::string& userName, const std::string& password,
                                  const std::string& deviceId, int64_t saveTime);

  private:
    // The deciphered record without its zero fill.
    static std::string TextOf(const std::string& cipher);

    std::wstring m_folder;
};

}  // namespace GAMELAUNCHER
