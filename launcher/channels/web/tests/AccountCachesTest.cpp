/*
 * Checks the account caches against real files in a scratch folder: request signatures and
 * sequence numbers, the list of accounts, and the enciphered record kept per account. The fixture
 * makes one cache object on a clock held at a fixed time; a test writes through it or plants raw
 * file bytes, then reads back both through the cache's methods and from disk. The list and the
 * records are tied together: writing a record also enters the account in the list, and deleting
 * the account's cache removes both.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <cstdio>
#include <string>

#include "AccountCaches.h"
#include "AccountSigning.h"
#include "InitDataCipher.h"
#include "ManualChannelClock.h"
#include "foundation/json_parse.h"
#include "foundation/md5.h"
#include "foundation/user_data_protection.h"
#include "JsonText.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

std::wstring Scratch() {
    std::string dir = qvtest::MakeScratchDir();
    return std::wstring(dir.begin(), dir.end());
}

// A missing file and an empty one both give "", so tests that care which it is ask Exists. Binary
// mode keeps the line feeds and cipher bytes as written.
std::string ReadAll(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return std::string();
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// Replaces the file but makes no folder, so the folder has to exist. A failed ASSERT_TRUE leaves
// only this helper; the calling test records the failure and runs on.
void WriteAll(const std::wstring& path, const std::string& bytes) {
    FILE* f = _wfopen(path.c_str(), L"wb");
    ASSERT_TRUE(f != nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The record inside a file's wrapping for this user ("" when it cannot be unwrapped).
std::string Unwrapped(const std::string& bytes) {
    std::string record;
    // The wrapping is a six-byte tag followed by the protected bytes. The tag is compared first,
    // so substr(6) is reached only when there are at least six bytes; on a shorter string it would
    // throw.
    if (bytes.compare(0, 6, "QVUP1\n") != 0 || !UnprotectForCurrentUser(bytes.substr(6), &record)) return "";
    return record;
}

// Members are built in the order they are declared, so root, folder and clock have to stay before
// caches, which is made from them. The constructor then sets the time that new list entries get.
struct CacheFixture : ::testing::Test {
    std::wstring root = Scratch();
    std::wstring folder = root + L"cache\\";
    const int64_t now = 1700000000;
    ManualChannelClock clock;
    // true turns on the qrmobile members and the rule that goes with them;
    // RecordRoundTripAndQuickLoginRules makes a second object with false on the same folder to
    // compare.
    AccountCaches caches{folder, true, clock.Clock()};
    CacheFixture() { clock.SetUnixSeconds(now); }

    UserInfoRecord Record(const std::string& uuid, const std::string& device = "dev1") {
        UserInfoRecord r;
        r.device_id = device;
        r.qrmobile_opgameid = "og";
        r.qrmobile_opid = "op";
        r.sequence = "4";
        r.sessionId = "sid-" + uuid;
        r.sessionKey = "skey-" + uuid;
        r.token = "tok";
        r.uuid = uuid;
        return r;
    }
    Json::Value List() {
        Json::Value v;
        ParseJsonValue(ReadAll(caches.ListPath()), &v);
        return v;
    }
};

}  // namespace

TEST(SignParams, Vectors) {
    struct Case {
        AccountParams params;
        std::string key;
        std::string text;
    } cases[] = {
        {{{"app_id", "346"}, {"sign", ""}, {"ts", "100"}}, "K", "app_id=346&ts=100K"},
        {{{"sign", "old"}}, "only-key", "only-key"},
        // Byte order: capitals first, "captcha" before "captcha_key", "sequence" before "sessionId".
        {{{"sessionId", "s"}, {"sequence", "1"}, {"captcha_key", ""}, {"captcha", ""}, {"Zed", "z"}},
         "k",
         "Zed=z&captcha=&captcha_key=&sequence=1&sessionId=sk"},
        // Nothing is encoded.
        {{{"password", "a&b=c"}, {"sign", ""}}, "", "password=a&b=c"},
    };
    for (auto& c : cases) {
        // The text is name=value pairs joined by &, without sign, with the key put straight after
        // the last value. In the first case that is app_id=346&ts=100 and then K; with sign alone
        // nothing is left but the key.
        EXPECT_EQ(SignatureText(c.params, c.key), c.text);
        AccountParams signed_ = c.params;
        SignParams(signed_, c.key);
        // SignParams sets sign in place: three parameters with sign stay three, while five without
        // it become six.
        EXPECT_EQ(signed_.size(), c.params.size() + (c.params.count("sign") ? 0 : 1));
        EXPECT_EQ(signed_["sign"], GetStringMd5(c.text));
    }
    // The example of the service documentation, by value.
    AccountParams p{{"app_id", "346"}, {"sign", ""}, {"ts", "100"}};
    SignParams(p, "abc");
    EXPECT_EQ(p["sign"], "c2c631a60585b8fba6cded13a4bbe4b4");
}

// The sequence is parsed as signed, so -5 goes to -4; the sum needs more than 32 bits, or
// 2147483647 would wrap to a negative number.
TEST(NextAccountSequence, DecimalPlusOneWhereNoNumberCountsAsZero) {
    const struct {
        const char* given;
        const char* next;
    } cases[] = {{"", "1"}, {"0", "1"}, {"41", "42"}, {"no number", "1"}, {"-5", "-4"},
                 // The largest 32-bit sequence is followed by the next number, not a wrapped one.
                 {"2147483647", "2147483648"}};
    for (const auto& c : cases) EXPECT_EQ(NextAccountSequence(c.given), c.next) << c.given;
}

TEST_F(CacheFixture, AccountListForms) {
    CreateDirectoryW(folder.c_str(), nullptr);
    // A list of an earlier version: one object.
    WriteAll(caches.ListPath(), R"({"uuid":"7","username":"a","logints":5})");
    EXPECT_EQ(caches.ReadAccountList(), "7");
    ASSERT_TRUE(caches.UpdateAccountList("8", "b", 9));
    Json::Value list = List();
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["uuid"].asString(), "7");
    EXPECT_EQ(list[1]["uuid"].asString(), "8");
    EXPECT_EQ(caches.ReadAccountList(), "8");
    // Styled: tab indentation and a final line feed.
    std::string text = ReadAll(caches.ListPath());
    EXPECT_NE(text.find("\n\t"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    caches.RemoveAccountListEntry("7");
    list = List();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["uuid"].asString(), "8");
    // A login without a user name keeps the old one and moves the time.
    caches.UpdateAccountList("8", "", 20);
    EXPECT_EQ(List()[0]["username"].asString(), "b");
    EXPECT_EQ(List()[0]["logints"].asInt(), 20);
    // Removing the last single-object entry deletes the file.
    WriteAll(caches.ListPath(), R"({"uuid":"7","username":"a","logints":5})");
    caches.RemoveAccountListEntry("7");
    EXPECT_FALSE(Exists(caches.ListPath()));
    // Same single object, same uuid: updated in place, still one object.
    WriteAll(caches.ListPath(), R"({"uuid":"7","username":"a","logints":5})");
    caches.UpdateAccountList("7", "c", 6);
    EXPECT_TRUE(List().isObject());
    EXPECT_EQ(List()["username"].asString(), "c");
}

TEST_F(CacheFixture, NewestAccount) {
    CreateDirectoryW(folder.c_str(), nullptr);
    struct Case {
        const char* list;
        const char* newest;
    } cases[] = {
        {R"([{"uuid":"a","logints":5},{"uuid":"b","logints":5}])", "a"},   // tie: the earlier
        {R"([{"uuid":"a","logints":0},{"uuid":"b","logints":-3}])", ""},   // never 0 or less
        {R"([{"uuid":"a","logints":"9"},{"uuid":"b","logints":2}])", "b"}, // text time ignored
        {R"([{"uuid":1,"logints":9},{"uuid":"b","logints":2}])", "b"},
        {R"("just text")", ""},
        {"not json", ""},
    };
    // Only an entry with a text uuid and a number above 0 as logints can win, and only a strictly
    // later time displaces an earlier entry, as the tie in the first row shows.
    for (const Case& c : cases) {
        WriteAll(caches.ListPath(), c.list);
        EXPECT_EQ(caches.ReadAccountList(), c.newest) << c.list;
    }
    // Nested past the JSON library's limit: a list that does not parse, so none.
    WriteAll(caches.ListPath(), "[" + std::string(1001, '[') + std::string(1001, ']') + "]");
    EXPECT_EQ(caches.ReadAccountList(), "");
    DeleteFileW(caches.ListPath().c_str());
    EXPECT_EQ(caches.ReadAccountList(), "");
}

TEST_F(CacheFixture, LongListsKeepEveryAccount) {
    // Twenty accounts are far more than 512 bytes; a later login must not lose the others.
    for (int i = 0; i < 20; ++i) caches.UpdateAccountList("account-" + std::to_string(i), "user" + std::to_string(i), 100 + i);
    ASSERT_GT(ReadAll(caches.ListPath()).size(), 512u);
    // The times so far run from 100 to 119, so 500 makes account-3 the newest without adding a
    // twenty-first entry.
    caches.UpdateAccountList("account-3", "", 500);
    EXPECT_EQ(List().size(), 20u);
    EXPECT_EQ(caches.ReadAccountList(), "account-3");
    caches.RemoveAccountListEntry("account-4");
    EXPECT_EQ(List().size(), 19u);
}

TEST(AccountRecordCipher, LengthsAndGolden) {
    std::string text32 = R"({"uuid":"u1","token":"t-123456"})";
    ASSERT_EQ(text32.size(), 32u);
    // The cipher works in 16-byte blocks and rounds up only when needed: 32 bytes stay 32, 33
    // become 48 and 5000 become 5008. An exact multiple gets no extra block.
    EXPECT_EQ(AccountCaches::EncipherRecord(text32).size(), 32u);
    std::string text33 = R"({"uuid":"u1","token":"t-1234567"})";
    EXPECT_EQ(AccountCaches::EncipherRecord(text33).size(), 48u);
    std::string long_(5000, 'x');
    EXPECT_EQ(AccountCaches::EncipherRecord(long_).size(), 5008u);
    // The deciphered text can carry the padding of the last block, so it is cut to the original
    // length before comparing.
    EXPECT_EQ(AccountCaches::DecipherRecord(AccountCaches::EncipherRecord(long_)).substr(0, 5000), long_);
    if (initdata::DataKey() != "tzlwqbvkrudxsyce") GTEST_SKIP() << "built with another data key";
    // The cipher has no random part, so fixed bytes can be expected. Both texts start with the
    // same 16 bytes, and so do both results. These values hold only for the data key tested above.
    EXPECT_EQ(Hex(AccountCaches::EncipherRecord(text32)),
              "f7b0af4467a75fc69c8ff0f5b4224d154d70d3428141428be12135618752bdaf");
    EXPECT_EQ(Hex(AccountCaches::EncipherRecord(text33)),
              "f7b0af4467a75fc69c8ff0f5b4224d150dc796c3ca0cc86c6870b07112fae6ceaa9d2de3da8dd770086e8542cb84df7f");
}

TEST_F(CacheFixture, RecordRoundTripAndQuickLoginRules) {
    ASSERT_TRUE(caches.WriteUserInfo(Record("u1"), "alice"));
    std::string bytes = Unwrapped(ReadAll(caches.RecordPath("u1")));
    EXPECT_EQ(bytes.size() % 16, 0u);
    std::string plain = AccountCaches::DecipherRecord(bytes);
    // The 151 bytes of text were padded to 160 starting with a zero byte; the JSON itself holds
    // none, so it ends at the first one.
    plain = plain.substr(0, plain.find('\0'));
    EXPECT_EQ(plain,
              R"({"device_id":"dev1","qrmobile_opgameid":"og","qrmobile_opid":"op","sequence":"4",)"
              R"("sessionId":"sid-u1","sessionKey":"skey-u1","token":"tok","uuid":"u1"})");
    EXPECT_EQ(List()[0]["username"].asString(), "alice");
    EXPECT_EQ(List()[0]["logints"].asInt(), now);

    CachedSession s = caches.ReadCachedSession("u1", "dev1", "1");
    EXPECT_EQ(s.sessionId, "sid-u1");
    EXPECT_EQ(s.sessionKey, "skey-u1");
    EXPECT_EQ(s.sequence, "4");
    // Written on another device: nothing taken.
    EXPECT_EQ(caches.ReadCachedSession("u1", "dev2", "1").sessionId, "");
    // Game 2013101 needs both qrmobile ids.
    UserInfoRecord noQr = Record("u2");
    noQr.qrmobile_opid.clear();
    caches.WriteUserInfo(noQr, "bob");
    EXPECT_EQ(caches.ReadCachedSession("u2", "dev1", "2013101").sessionId, "");
    EXPECT_EQ(caches.ReadCachedSession("u2", "dev1", "1").sessionId, "sid-u2");
    // The other channel's record has no qrmobile members and no such rule.
    AccountCaches plainCaches(folder, false, clock.Clock());
    plainCaches.WriteUserInfo(Record("u3"), "");
    EXPECT_EQ(AccountCaches::DecipherRecord(Unwrapped(ReadAll(plainCaches.RecordPath("u3")))).find("qrmobile"),
              std::string::npos);
    EXPECT_EQ(plainCaches.ReadCachedSession("u3", "dev1", "2013101").sessionId, "sid-u3");

    // A record longer than any fixed buffer survives whole.
    UserInfoRecord big = Record("u4");
    big.token.assign(3000, 't');
    caches.WriteUserInfo(big, "");
    std::string back = caches.ReadUserInfo("u4");
    EXPECT_NE(back.find(big.token), std::string::npos);

    // Both the folder and the list entry of u1 have to go, while u2's record stays; an entry left
    // behind could still be picked as the newest account with no record to go with it.
    caches.DeleteUserCache("u1");
    EXPECT_FALSE(Exists(folder + L"u1"));
    EXPECT_TRUE(Exists(folder + L"u2\\USER_INFO"));
    for (const Json::Value& e : List()) EXPECT_NE(e["uuid"].asString(), "u1");
}

TEST_F(CacheFixture, RecordMembersAsALoginReadsThem) {
    const UserInfoRecord written = Record("u5");
    ASSERT_TRUE(caches.WriteUserInfo(written, "e"));
    const UserInfoRecord back = caches.ReadUserInfoRecord("u5");
    EXPECT_EQ(back.device_id, written.device_id);
    EXPECT_EQ(back.qrmobile_opgameid, written.qrmobile_opgameid);
    EXPECT_EQ(back.qrmobile_opid, written.qrmobile_opid);
    EXPECT_EQ(back.sequence, written.sequence);
    EXPECT_EQ(back.sessionId, written.sessionId);
    EXPECT_EQ(back.sessionKey, written.sessionKey);
    EXPECT_EQ(back.token, written.token);
    EXPECT_EQ(back.uuid, written.uuid);
    // A member that is no text reads as empty; the others are kept.
    CreateDirectoryW((folder + L"u6").c_str(), nullptr);
    // Planted without the QVUP1 tag and protection: a bare enciphered record is read too. WriteAll
    // makes no folder, hence the one for u6 above.
    WriteAll(caches.RecordPath("u6"),
             AccountCaches::EncipherRecord(R"({"uuid":"u6","sessionId":7,"sessionKey":"k6","sequence":null})"));
    const UserInfoRecord odd = caches.ReadUserInfoRecord("u6");
    EXPECT_EQ(odd.sessionId, "");
    EXPECT_EQ(odd.sequence, "");
    EXPECT_EQ(odd.sessionKey, "k6");
    EXPECT_EQ(odd.uuid, "u6");
    // No record at all: every member empty.
    const UserInfoRecord none = caches.ReadUserInfoRecord("nobody");
    EXPECT_EQ(none.sessionId + none.sessionKey + none.sequence + none.uuid, "");
}

TEST_F(CacheFixture, LegacyRecordMovesToItsAccount) {
    CreateDirectoryW(folder.c_str(), nullptr);
    // The older layout: one record straight in the cache folder, without wrapping, whose account
    // is known only from the uuid inside it.
    WriteAll(folder + L"USER_INFO", AccountCaches::EncipherRecord(R"({"uuid":"9","sessionId":"s9","device_id":"dev1"})"));
    for (const wchar_t* name : {L"BATCH_ROLES", L"SERVERLIST", L"REC_SERVERLIST", L"ROLELIST", L"LAST_ROLE"})
        WriteAll(folder + name, "x");
    WriteAll(folder + L"KEEP", "x");
    // The list knows no account until ReadUserInfo("") moves the record, so the order of these two
    // calls matters.
    EXPECT_EQ(caches.ReadAccountList(), "");
    std::string text = caches.ReadUserInfo("");
    EXPECT_NE(text.find("\"s9\""), std::string::npos);
    EXPECT_FALSE(Exists(folder + L"USER_INFO"));
    EXPECT_TRUE(Exists(folder + L"9\\USER_INFO"));
    // The move enters 9 in the list with a time above 0, or it could not come out as the newest.
    EXPECT_EQ(caches.ReadAccountList(), "9");
    EXPECT_EQ(List()[0]["username"].asString(), "");
    for (const wchar_t* name : {L"BATCH_ROLES", L"SERVERLIST", L"REC_SERVERLIST", L"ROLELIST", L"LAST_ROLE"})
        EXPECT_FALSE(Exists(folder + name));
    EXPECT_TRUE(Exists(folder + L"KEEP"));
    EXPECT_EQ(caches.ReadCachedSession("9", "dev1", "1").sessionId, "s9");
}

TEST_F(CacheFixture, HostileAccountIdsTouchNothingOutsideTheirFolder) {
    // A folder beside the cache and a file in the cache that a bad id could reach.
    CreateDirectoryW(folder.c_str(), nullptr);
    // From the cache folder ..\victim leads here, so an id used unchecked in a path would reach
    // this file.
    CreateDirectoryW((root + L"victim").c_str(), nullptr);
    WriteAll(root + L"victim\\USER_INFO", "precious");
    caches.WriteUserInfo(Record("good"), "g");
    WriteAll(folder + L"USER_INFO", "legacy");
    std::string listBefore = ReadAll(caches.ListPath());
    // The ids cover the empty text, parent and current folder, both separators, a drive, a dot, a
    // blank and bytes outside ASCII. The writing calls report false; the results of the deleting
    // calls are not looked at, so the files have to show that nothing happened.
    for (const char* id : {"", "..\\victim", "../victim", "..", ".", "a/b", "a\\b", "C:", "c:\\x", "a.b",
                           "name with blank", "\xe4\xb8\xad"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(AccountCaches::IsPlainAccountId(id));
        EXPECT_FALSE(caches.WriteUserInfo(Record(id), "x"));
        EXPECT_FALSE(caches.UpdateAccountList(id, "x", 5));
        caches.DeleteUserCache(id);
        caches.RemoveAccountListEntry(id);
        EXPECT_EQ(ReadAll(root + L"victim\\USER_INFO"), "precious");
        EXPECT_EQ(ReadAll(folder + L"USER_INFO"), "legacy");
        EXPECT_TRUE(Exists(folder + L"good\\USER_INFO"));
        EXPECT_EQ(ReadAll(caches.ListPath()), listBefore);
    }
    EXPECT_TRUE(AccountCaches::IsPlainAccountId("Ab9_-z"));
    EXPECT_FALSE(AccountCaches::IsPlainAccountId(std::string(65, 'a')));
}
