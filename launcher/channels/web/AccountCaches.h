#pragma once
// The web-account channels' remembered logins under the folder cache\ beside the launcher:
//  - cache\USER_INFO_ACCOUNTDATA, a plain JSON list of the accounts that logged in ({"uuid",
//    "username", "logints"}; files of earlier versions hold one such object instead of a list);
//  - cache\<uuid>\USER_INFO, the account's session record, compact JSON enciphered with AES-128-CBC
//    under the build's data key (the init.dat key) and the fixed vector, zero-filled to whole blocks,
//    and wrapped for the current Windows user (ProtectedCacheFile.h): it holds session keys and
//    tokens, and the data key is the same in every copy of the launcher;
//  - cache\USER_INFO, the record of earlier versions, moved into its account's folder when read.
// An account id becomes part of a path only when it is a plain name (letters, digits, "_", "-");
// any other id is refused: nothing is read, written or deleted for it.
#include <cstdint>
#include <functional>
#include <string>

namespace Json {
class Value;
}

namespace GAMELAUNCHER {

struct ChannelClock;

// The session record of one account; the mobile game hall's copy also keeps the two qrmobile ids.
struct UserInfoRecord {
    std::string device_id;
    std::string qrmobile_opgameid;
    std::string qrmobile_opid;
    std::string sequence;
    std::string sessionId;
    std::string sessionKey;
    std::string token;
    std::string uuid;
};

struct CachedSession {
    std::string sessionId;
    std::string sessionKey;
    std::string sequence;
};

class AccountCaches {
  public:
    // Files are read whole up to this size; a larger file counts as absent.
    static constexpr size_t kReadLimit = 1024 * 1024;

    // cacheFolder ends in a backslash. withQrMobile: the mobile game hall's record (eight members,
    // quick login of game 2013101 needs both qrmobile ids). Login times come from the clock (the
    // channel's), which outlives the caches.
    AccountCaches(std::wstring cacheFolder, bool withQrMobile, ChannelClock& clock);

    // A non-empty id of at most 64 letters, digits, "_" or "-".
    static bool IsPlainAccountId(const std::string& uuid);

    // The uuid of the entry with the largest "logints" above 0 (the earlier one on a tie), or "".
    std::string ReadAccountList() const;
    // Adds the account or updates its time (and its user name when one is given). False when
    // nothing was written.
    bool UpdateAccountList(const std::string& uuid, const std::string& username, int32_t logints) const;
    void RemoveAccountListEntry(const std::string& uuid) const;

    // The deciphered record (its zero fill included), or "". An empty uuid reads the record of
    // earlier versions and moves it into its account's folder.
    std::string ReadUserInfo(const std::string& uuid) const;
    // The record's members as a login reads them: each one empty where the record has no text for
    // it, all empty without a record. The uuid is taken as ReadUserInfo takes it.
    UserInfoRecord ReadUserInfoRecord(const std::string& uuid) const;
    // Writes the record of record.uuid, then records the account in the list with the user name.
    bool WriteUserInfo(const UserInfoRecord& record, const std::string& username) const;
    // The cached session of the account when its record was written on this device (and, for the
    // mobile hall's game 2013101, holds both qrmobile ids); empty members otherwise.
    CachedSession ReadCachedSession(const std::string& uuid, const std::string& deviceId,
                                    const std::string& gameId) const;
    // Forgets the account: its list entry, the record of earlier versions and its folder.
    void DeleteUserCache(const std::string& uuid) const;

    // The record's compact text (no line feed) and its cipher form.
    std::string RecordText(const UserInfoRecord& record) const;
    static std::string EncipherRecord(const std::string& text);
    static std::string DecipherRecord(const std::string& bytes);

    const std::wstring& Folder() const { return m_folder; }
    std::wstring ListPath() const { return m_folder + L"USER_INFO_ACCOUNTDATA"; }
    std::wstring RecordPath(const std::string& uuid) const;

  private:
    std::string ReadFile(const std::wstring& path, bool* exists = nullptr) const;
    // The account's record as a JSON object; false when there is none.
    bool ReadRecordObject(const std::string& uuid, Json::Value& record) const;
    bool WriteListText(const std::string& text) const;
    void MigrateLegacyRecord(const std::string& text) const;

    std::wstring m_folder;
    bool m_withQrMobile;
    ChannelClock& m_clock;
};

// Replaces a file by writing a temporary file beside it and renaming it over the old one, so a
// killed process leaves the old or the new file, never half of one.
bool ReplaceFileContents(const std::wstring& path, const std::string& bytes);

// A cache file read whole, up to AccountCaches::kReadLimit; a larger file reads as empty (damaged).
std::string ReadCacheFile(const std::wstring& path, bool* exists = nullptr);

// AES-128-CBC under a 16-byte key and the fixed vector, the last block filled with zero bytes (no
// block added); the deciphered text keeps that fill. Empty for an empty input.
std::string EncipherZeroFilled(const std::string& text, const std::string& key);
std::string DecipherZeroFilled(const std::string& bytes, const std::string& key);

}  // namespace GAMELAUNCHER
