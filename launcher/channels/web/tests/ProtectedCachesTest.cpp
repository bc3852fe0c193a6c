// The caches that hold a password, session keys or tokens (Brumby's cache\USER_INFO_DATA, the
// mobile hall's and Orvell's cache\<uuid>\USER_INFO) are wrapped for the current Windows user: the
// key built into every copy of the launcher no longer opens them.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincrypt.h>

#include <functional>
#include <string>
#include <vector>

#include "AccountCaches.h"
#include "BrumbyLoginCache.h"
#include "InitDataCipher.h"
#include "ManualChannelClock.h"
#include "WebTestSupport.h"
#include "foundation/file_system.h"
#include "foundation/user_data_protection.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

const char kSecret[] = "S3cret-Pa55";
const char kHeader[] = "QVUP1\n";

std::wstring CacheFolder() {
    std::string d = qvtest::MakeScratchDir();
    return std::wstring(d.begin(), d.end()) + L"cache\\";
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
    CreateDirectoryTree(path.substr(0, path.rfind(L'\\') + 1));
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
}

bool Holds(const std::string& bytes, const std::string& part) { return bytes.find(part) != std::string::npos; }

// One cache as the tests see it: where it lies, how the channel writes and reads it (the secret
// back, or "" when no quick login is offered), the form earlier versions wrote, and the key built
// into the launcher.
struct Cache {
    const char* name;
    std::function<std::wstring(const std::wstring& folder)> path;
    std::function<void(const std::wstring& folder)> save;
    std::function<std::string(const std::wstring& folder)> secretBack;
    std::function<std::string()> earlierForm;
    std::string key;
};

UserInfoRecord Record() {
    UserInfoRecord r;
    r.device_id = "dev1";
    r.qrmobile_opgameid = "og";
    r.qrmobile_opid = "op";
    r.sequence = "3";
    r.sessionId = "sid";
    r.sessionKey = kSecret;
    r.token = "tok";
    r.uuid = "u1";
    return r;
}

std::vector<Cache> Caches(ChannelClock& clock) {
    Cache brumby{"Brumby",
                 [](const std::wstring& folder) { return BrumbyLoginCache(folder).Path(); },
                 [](const std::wstring& folder) { BrumbyLoginCache(folder).SaveLoginCache("alice", kSecret, "dev1", 1); },
                 [](const std::wstring& folder) {
                     std::string text = BrumbyLoginCache(folder).LoadLoginCache("dev1");
                     return Holds(text, kSecret) ? std::string(kSecret) : std::string();
                 },
                 [] {
                     return EncipherZeroFilled(BrumbyLoginCache::RecordText("alice", kSecret, "dev1", 1),
                                               BrumbyLoginCache::CacheKey());
                 },
                 BrumbyLoginCache::CacheKey()};
    std::vector<Cache> all{brumby};
    for (bool mobile : {true, false}) {
        all.push_back(Cache{mobile ? "mobile hall" : "Orvell",
                            [mobile, &clock](const std::wstring& folder) {
                                return AccountCaches(folder, mobile, clock).RecordPath("u1");
                            },
                            [mobile, &clock](const std::wstring& folder) {
                                AccountCaches(folder, mobile, clock).WriteUserInfo(Record(), "al");
                            },
                            [mobile, &clock](const std::wstring& folder) {
                                return AccountCaches(folder, mobile, clock).ReadCachedSession("u1", "dev1", "1").sessionKey;
                            },
                            [mobile, &clock] {
                                return AccountCaches::EncipherRecord(AccountCaches(L"x\\", mobile, clock).RecordText(Record()));
                            },
                            initdata::DataKey()});
    }
    return all;
}

// What anyone with a copy of the launcher gets from the file: its bytes, and their decipherment
// with the built-in key, whole and past the header.
void ExpectSecretUnreadable(const Cache& c, const std::string& bytes) {
    EXPECT_FALSE(Holds(bytes, kSecret));
    EXPECT_FALSE(Holds(DecipherZeroFilled(bytes, c.key), kSecret));
    EXPECT_FALSE(Holds(DecipherZeroFilled(bytes.substr(sizeof(kHeader) - 1), c.key), kSecret));
}

}  // namespace

TEST(ProtectedCaches, TheSecretIsWrappedAndReadsBackForThisUser) {
    ManualChannelClock clock;
    for (const Cache& c : Caches(clock.Clock())) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = CacheFolder();
        c.save(folder);
        const std::string bytes = webtest::FileBytes(c.path(folder));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.compare(0, sizeof(kHeader) - 1, kHeader), 0);
        ExpectSecretUnreadable(c, bytes);
        // Inside the wrapping lies the record as it always was.
        std::string inner;
        ASSERT_TRUE(UnprotectForCurrentUser(bytes.substr(sizeof(kHeader) - 1), &inner));
        EXPECT_EQ(inner, c.earlierForm());
        EXPECT_EQ(c.secretBack(folder), kSecret);
    }
}

TEST(ProtectedCaches, AnEarlierCacheIsReadOnceAndRewrittenWrapped) {
    ManualChannelClock clock;
    for (const Cache& c : Caches(clock.Clock())) {
        SCOPED_TRACE(c.name);
        const std::wstring folder = CacheFolder();
        WriteBytes(c.path(folder), c.earlierForm());
        EXPECT_EQ(c.secretBack(folder), kSecret);
        const std::string bytes = webtest::FileBytes(c.path(folder));
        EXPECT_EQ(bytes.compare(0, sizeof(kHeader) - 1, kHeader), 0);
        ExpectSecretUnreadable(c, bytes);
        EXPECT_EQ(c.secretBack(folder), kSecret);  // and it reads again from the new form
    }
}

// A cache wrapped for someone else (here: for another purpose, which the system refuses the same
// way), damaged, or holding a bare record behind the header offers no quick login; the same record
// wrapped for this user does.
TEST(ProtectedCaches, ACacheThatCannotBeUnwrappedOffersNoQuickLogin) {
    ManualChannelClock clock;
    for (const Cache& c : Caches(clock.Clock())) {
        SCOPED_TRACE(c.name);
        const std::string earlier = c.earlierForm();
        std::string ownBlob;
        ASSERT_TRUE(ProtectForCurrentUser(earlier, &ownBlob));
        DATA_BLOB in{static_cast<DWORD>(earlier.size()), reinterpret_cast<BYTE*>(const_cast<char*>(earlier.data()))};
        char otherUser[] = "another user";
        DATA_BLOB entropy{sizeof(otherUser), reinterpret_cast<BYTE*>(otherUser)};
        DATA_BLOB out{};
        ASSERT_TRUE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
        const std::string foreign(reinterpret_cast<const char*>(out.pbData), out.cbData);
        LocalFree(out.pbData);
        std::string flipped = ownBlob;
        flipped[flipped.size() / 2] ^= 0x5a;
        const struct {
            const char* what;
            std::string contents;
            std::string secret;
        } cases[] = {
            {"wrapped for this user", kHeader + ownBlob, kSecret},
            {"wrapped for another", kHeader + foreign, ""},
            {"cut short", kHeader + ownBlob.substr(0, ownBlob.size() / 2), ""},
            {"one byte changed", kHeader + flipped, ""},
            {"the header alone", kHeader, ""},
            {"a bare record behind the header", kHeader + earlier, ""},
            {"garbage", "garbage", ""},
        };
        for (const auto& k : cases) {
            const std::wstring folder = CacheFolder();
            WriteBytes(c.path(folder), k.contents);
            EXPECT_EQ(c.secretBack(folder), k.secret) << k.what;
        }
    }
}
