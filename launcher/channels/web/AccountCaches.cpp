/*
 * Remembers logins on disk as a plain JSON list of accounts with login times and one enciphered
 * session record per account. Writing a record builds its JSON text, enciphers it, stores the
 * protected file and then stamps the account in the list; reading goes the other way and checks
 * that the result is a JSON object. Nothing is kept in memory between calls, so the files are the
 * only shared state. Reading with an empty uuid also moves the old top-level record into its
 * account's folder.
 */
#include "AccountCaches.h"

#include <windows.h>

#include <json/json.h>

#include <cstdio>
#include <sstream>
#include <vector>

#include "ChannelClock.h"
#include "InitDataCipher.h"
#include "JsonText.h"
#include "ProtectedCacheFile.h"
#include "foundation/aes_helper.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

namespace GAMELAUNCHER {
namespace {

// Files of earlier versions at the top of the cache folder; only ever deleted.
const wchar_t* const kLegacyFiles[] = {L"BATCH_ROLES", L"SERVERLIST", L"REC_SERVERLIST", L"ROLELIST",
                                       L"LAST_ROLE"};

// Widens byte by byte, which is right for ASCII only; the ids passed in here have gone through
// IsPlainAccountId first.
std::wstring AsciiToWide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A cache that does not parse counts as absent.
bool ParseJson(const std::string& text, Json::Value& root) {
    // The record keeps its zero fill; the parse must stop at the first NUL.
    std::string clean = text.substr(0, text.find('\0'));
    // A missing or empty file ends here without a log line, since that is the normal state before
    // the first login.
    if (clean.empty()) return false;
    std::string reason;
    if (ParseJsonValue(clean, &root, &reason)) return true;
    WriteLog(L"[account caches] a cache file does not parse, taken as absent: %ls",
             Utf8ToWide(reason).c_str());
    return false;
}

// The isObject test comes first because a lookup by name is not allowed on a JSON number, string
// or array.
bool UuidIs(const Json::Value& entry, const std::string& uuid) {
    return entry.isObject() && entry["uuid"].isString() && entry["uuid"].asString() == uuid;
}

// An empty username leaves the stored one alone; the migration relies on this, as it knows only
// the uuid.
void RefreshEntry(Json::Value& entry, const std::string& username, int32_t logints) {
    entry["logints"] = logints;
    if (!username.empty()) entry["username"] = username;
}

Json::Value NewEntry(const std::string& uuid, const std::string& username, int32_t logints) {
    Json::Value entry(Json::objectValue);
    entry["uuid"] = uuid;
    entry["username"] = username;
    entry["logints"] = logints;
    return entry;
}

}  // namespace

// The temporary file lies in the same folder, so the final step is a rename within one volume and
// not a copy.
bool ReplaceFileContents(const std::wstring& path, const std::string& bytes) {
    std::wstring temp = path + L".tmp";
    FILE* f = _wfopen(temp.c_str(), L"wb");
    if (!f) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose flushes the last buffered bytes, so its failure counts as a failed write. It stands
    // before "&& ok" so that the file is closed even after a short write; an open file could not
    // be renamed or deleted.
    ok = fclose(f) == 0 && ok;
    if (ok) ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

AccountCaches::AccountCaches(std::wstring cacheFolder, bool withQrMobile, ChannelClock& clock)
    : m_folder(std::move(cacheFolder)), m_withQrMobile(withQrMobile), m_clock(clock) {
}

// Dots, colons and slashes fail, so an accepted id is one folder name below the cache folder and
// cannot climb out with "..". The ranges are spelled out, which keeps the locale out of the
// decision.
bool AccountCaches::IsPlainAccountId(const std::string& uuid) {
    if (uuid.empty() || uuid.size() > 64) return false;
    for (char c : uuid) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '-';
        if (!plain) return false;
    }
    return true;
}

std::wstring AccountCaches::RecordPath(const std::string& uuid) const {
    if (uuid.empty()) return m_folder + L"USER_INFO";
    return m_folder + AsciiToWide(uuid) + L"\\USER_INFO";
}

std::string AccountCaches::ReadFile(const std::wstring& path, bool* exists) const {
    return ReadCacheFile(path, exists);
}

// An empty result has several causes: no file, an empty file or one over the limit. The exists
// flag separates the first from the others, because it is set as soon as the file opens.
std::string ReadCacheFile(const std::wstring& path, bool* exists) {
    if (exists) *exists = false;
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return std::string();
    if (exists) *exists = true;
    std::string text;
    std::vector<char> chunk(64 * 1024);
    size_t n = 0;
    while ((n = fread(chunk.data(), 1, chunk.size(), f)) > 0) {
        text.append(chunk.data(), n);
        // The test runs after the append, so a file of exactly 1048576 bytes (16 chunks) is
        // accepted and one byte more discards everything.
        if (text.size() > AccountCaches::kReadLimit) {
            // Larger than any list or record we write: treat it as damaged.
            text.clear();
            break;
        }
    }
    fclose(f);
    return text;
}

bool AccountCaches::WriteListText(const std::string& text) const {
    CreateDirectoryTree(m_folder);
    return ReplaceFileContents(ListPath(), text);
}

std::string AccountCaches::ReadAccountList() const {
    Json::Value root;
    if (!ParseJson(ReadFile(ListPath()), root)) return std::string();
    // A lone object is the answer whatever its login time, since there is nothing to compare it
    // with.
    if (root.isObject()) return root["uuid"].isString() ? root["uuid"].asString() : std::string();
    if (!root.isArray()) return std::string();
    std::string best;
    int bestTime = 0;
    for (const Json::Value& entry : root) {
        int t = 0;
        if (!entry.isObject() || !entry["uuid"].isString() || !JsonInt(entry, "logints", &t)) continue;
        // Strictly greater keeps the first of equals: times 50, 90, 90 give the second entry.
        // Starting from 0 means entries with a zero or negative time are never chosen.
        if (t > bestTime) {
            bestTime = t;
            best = entry["uuid"].asString();
        }
    }
    return best;
}

// Reads the whole list, changes it in memory and writes it back, so entries of other accounts are
// carried over unchanged.
bool AccountCaches::UpdateAccountList(const std::string& uuid, const std::string& username, int32_t logints) const {
    if (!IsPlainAccountId(uuid)) return false;
    Json::Value root;
    bool parsed = ParseJson(ReadFile(ListPath()), root);
    Json::Value list;
    if (parsed && root.isArray()) {
        list = root;
        bool matched = false;
        // The loop goes on after a match, so duplicate entries of one account all get the same new
        // time.
        for (Json::Value& entry : list) {
            if (!UuidIs(entry, uuid)) continue;
            RefreshEntry(entry, username, logints);
            matched = true;
        }
        if (!matched) list.append(NewEntry(uuid, username, logints));
    } else if (parsed && root.isObject()) {
        // A lone object for the same account is refreshed in place and stays an object; it becomes
        // a list only when a second account joins, with the old entry first.
        if (UuidIs(root, uuid)) {
            list = root;
            RefreshEntry(list, username, logints);
        } else {
            list = Json::Value(Json::arrayValue);
            list.append(root);
            list.append(NewEntry(uuid, username, logints));
        }
    } else {
        // An absent or damaged list, or JSON of another type, is replaced by a new list holding
        // just this account.
        list = Json::Value(Json::arrayValue);
        list.append(NewEntry(uuid, username, logints));
    }
    return WriteListText(StyledJsonText(list));
}

void AccountCaches::RemoveAccountListEntry(const std::string& uuid) const {
    if (!IsPlainAccountId(uuid)) return;
    std::string text = ReadFile(ListPath());
    if (text.empty()) return;
    Json::Value root;
    if (!ParseJson(text, root)) {
        // Text that does not parse cannot be searched for the account, so the whole file goes;
        // that way the account is forgotten in this case too.
        DeleteFileW(ListPath().c_str());
        return;
    }
    if (root.isObject()) {
        if (UuidIs(root, uuid)) DeleteFileW(ListPath().c_str());
        return;
    }
    if (!root.isArray()) return;
    // The remaining entries are copied to a new array. Removing the last account leaves a file
    // with an empty list, and without a match the file is not rewritten.
    Json::Value rest(Json::arrayValue);
    bool removed = false;
    for (const Json::Value& entry : root) {
        if (UuidIs(entry, uuid)) {
            removed = true;
            continue;
        }
        rest.append(entry);
    }
    if (removed) WriteListText(StyledJsonText(rest));
}

std::string AccountCaches::DecipherRecord(const std::string& bytes) {
    return DecipherZeroFilled(bytes, initdata::DataKey());
}

std::string AccountCaches::EncipherRecord(const std::string& text) {
    return EncipherZeroFilled(text, initdata::DataKey());
}

// AesHelper gets only a pointer to the key, so its length of 16 must be checked here before the
// cipher reads it. A failed decryption gives the same empty text as empty input.
std::string DecipherZeroFilled(const std::string& bytes, const std::string& key) {
    if (bytes.empty() || key.size() != 16) return std::string();
    AesHelper aes(reinterpret_cast<const unsigned char*>(key.data()));
    std::vector<unsigned char> out(bytes.size() + 16, 0);
    int n = aes.Decrypt(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                        out.data(), false);
    if (n <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

// The output length is the text length rounded up to whole blocks: 20 bytes give (20 + 15) / 16 *
// 16 = 32, and 32 bytes stay 32.
std::string EncipherZeroFilled(const std::string& text, const std::string& key) {
    if (text.empty() || key.size() != 16) return std::string();
    AesHelper aes(reinterpret_cast<const unsigned char*>(key.data()));
    // The buffer is the padded length, whatever the record's size.
    std::vector<unsigned char> out((text.size() + 15) / 16 * 16, 0);
    int n = aes.Encrypt(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                        out.data(), false);
    if (n <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

// Takes the deciphered text only to learn the uuid; the file itself is moved as it is, without
// being enciphered again. A record that names no account stays where it is, and the legacy files
// stay with it.
void AccountCaches::MigrateLegacyRecord(const std::string& text) const {
    Json::Value root;
    if (!ParseJson(text, root) || !root.isObject() || !root["uuid"].isString()) return;
    std::string uuid = root["uuid"].asString();
    if (uuid.empty()) return;
    if (IsPlainAccountId(uuid)) {
        CreateDirectoryTree(m_folder + AsciiToWide(uuid));
        // The account enters the list only once its record has arrived in its folder, where it
        // replaces a record already there.
        if (MoveFileExW(RecordPath(std::string()).c_str(), RecordPath(uuid).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            UpdateAccountList(uuid, std::string(), static_cast<int32_t>(m_clock.unixSeconds()));
    }
    for (const wchar_t* name : kLegacyFiles) DeleteFileW((m_folder + name).c_str());
}

std::string AccountCaches::ReadUserInfo(const std::string& uuid) const {
    if (!uuid.empty() && !IsPlainAccountId(uuid)) return std::string();
    // Bytes count as a record only if they decipher to a JSON object; a wrong key or damage gives
    // text that does not parse.
    const auto isRecord = [](const std::string& bytes) {
        Json::Value root;
        return ParseJson(DecipherRecord(bytes), root) && root.isObject();
    };
    // The text is in memory before the migration moves the file, so the caller still gets the
    // record from this call.
    std::string text = DecipherRecord(ReadProtectedCacheFile(RecordPath(uuid), isRecord));
    if (uuid.empty() && !text.empty()) MigrateLegacyRecord(text);
    return text;
}

std::string AccountCaches::RecordText(const UserInfoRecord& r) const {
    Json::Value v(Json::objectValue);
    v["device_id"] = r.device_id;
    // Without this flag the two ids are dropped from the text even when the record holds them, and
    // they read back empty.
    if (m_withQrMobile) {
        v["qrmobile_opgameid"] = r.qrmobile_opgameid;
        v["qrmobile_opid"] = r.qrmobile_opid;
    }
    v["sequence"] = r.sequence;
    v["sessionId"] = r.sessionId;
    v["sessionKey"] = r.sessionKey;
    v["token"] = r.token;
    v["uuid"] = r.uuid;
    return CompactJsonText(v, true);
}

bool AccountCaches::WriteUserInfo(const UserInfoRecord& record, const std::string& username) const {
    if (!IsPlainAccountId(record.uuid)) return false;
    CreateDirectoryTree(m_folder + AsciiToWide(record.uuid));
    std::string cipher = EncipherRecord(RecordText(record));
    bool written = !cipher.empty() && WriteProtectedCacheFile(RecordPath(record.uuid), cipher);
    // The list is updated whether or not the record was stored; the return value speaks for the
    // record alone.
    UpdateAccountList(record.uuid, username, static_cast<int32_t>(m_clock.unixSeconds()));
    return written;
}

// ParseJson cuts the zero fill that ReadUserInfo leaves on the text. An empty uuid sets off the
// migration here as well.
bool AccountCaches::ReadRecordObject(const std::string& uuid, Json::Value& record) const {
    return ParseJson(ReadUserInfo(uuid), record) && record.isObject();
}

UserInfoRecord AccountCaches::ReadUserInfoRecord(const std::string& uuid) const {
    UserInfoRecord out;
    Json::Value root;
    if (!ReadRecordObject(uuid, root)) return out;
    out.device_id = JsonString(root, "device_id");
    out.qrmobile_opgameid = JsonString(root, "qrmobile_opgameid");
    out.qrmobile_opid = JsonString(root, "qrmobile_opid");
    out.sequence = JsonString(root, "sequence");
    out.sessionId = JsonString(root, "sessionId");
    out.sessionKey = JsonString(root, "sessionKey");
    out.token = JsonString(root, "token");
    out.uuid = JsonString(root, "uuid");
    return out;
}

CachedSession AccountCaches::ReadCachedSession(const std::string& uuid, const std::string& deviceId,
                                               const std::string& gameId) const {
    CachedSession out;
    Json::Value root;
    if (!ReadRecordObject(uuid, root)) return out;
    // Only a differing text turns the record away; one without a text device_id passes.
    if (root["device_id"].isString() && root["device_id"].asString() != deviceId) return out;
    if (m_withQrMobile && gameId == "2013101") {
        // Looking up a missing member adds a null to this local copy, and isString then refuses
        // it.
        const Json::Value& opid = root["qrmobile_opid"];
        const Json::Value& opgameid = root["qrmobile_opgameid"];
        if (!opid.isString() || opid.asString().empty() || !opgameid.isString() || opgameid.asString().empty())
            return out;
    }
    if (root["sessionId"].isString()) out.sessionId = root["sessionId"].asString();
    if (root["sessionKey"].isString()) out.sessionKey = root["sessionKey"].asString();
    if (root["sequence"].isString()) out.sequence = root["sequence"].asString();
    return out;
}

void AccountCaches::DeleteUserCache(const std::string& uuid) const {
    // An empty or unusual id would name the cache folder itself or a folder outside it.
    if (!IsPlainAccountId(uuid)) return;
    RemoveAccountListEntry(uuid);
    // The old top-level record goes whichever account it names; left in place, a later read with
    // an empty uuid would bring it back.
    DeleteFileW(RecordPath(std::string()).c_str());
    DeleteDirectoryTree(m_folder + AsciiToWide(uuid));
}

}  // namespace GAMELAUNCHER
