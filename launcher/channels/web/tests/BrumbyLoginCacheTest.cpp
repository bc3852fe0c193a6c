// The Brumby login cache on disk: its cipher form, the device rule and records of any length.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "BrumbyLoginCache.h"
#include "WebTestSupport.h"
#include "foundation/user_data_protection.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

std::wstring CacheFolder() {
    std::string d = qvtest::MakeScratchDir();
    return std::wstring(d.begin(), d.end()) + L"cache\\";
}

// The record inside the file's wrapping for this user ("" when it cannot be unwrapped).
std::string Record(const std::wstring& path) {
    const std::string bytes = webtest::FileBytes(path);
    std::string record;
    if (bytes.compare(0, 6, "QVUP1\n") != 0 || !UnprotectForCurrentUser(bytes.substr(6), &record)) return "";
    return record;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

// The record is the styled text, zero-filled to whole blocks and enciphered under the build's cache
// key (the bytes below were made with OpenSSL from that text, so caches of earlier versions read),
// wrapped in the file for this user.
TEST(BrumbyLoginCacheTest, FileBytesAndRoundTrip) {
    BrumbyLoginCache cache(CacheFolder());
    ASSERT_TRUE(cache.SaveLoginCache("Alice", "pw", "dev1", 1700001500));
    std::string text = "{\n\t\"device_id\" : \"dev1\",\n\t\"password\" : \"pw\",\n\t\"savetime\" : 1700001500,\n"
                       "\t\"username\" : \"Alice\"\n}\n";
    EXPECT_EQ(BrumbyLoginCache::RecordText("Alice", "pw", "dev1", 1700001500), text);
    std::string bytes = Record(cache.Path());
    EXPECT_EQ(bytes.size(), 96u);
    EXPECT_EQ(Hex(bytes),
              "be51d8a717eb7cf9af4b5b65f0bd26458ad9d67528561ee400a5ed4f70f7144e252216350d5fb824b5c8d546548539a3"
              "47ed56225f536883dc361de337e9a6395d57b2db7db63eba9cb6e6025b6c6800007042f6821d6d68ecfc58d68b8b838c");
    EXPECT_EQ(cache.LoadLoginCache("dev1"), text);
    // Another device's cache is not used, and stays.
    EXPECT_EQ(cache.LoadLoginCache("dev2"), "");
    EXPECT_FALSE(webtest::FileBytes(cache.Path()).empty());
    cache.DeleteLoginCache();
    EXPECT_EQ(cache.LoadLoginCache("dev1"), "");
    cache.DeleteLoginCache();  // a missing file is no error
}

// A long user name and password: the record passes 512 and 1024 bytes; it is written whole and
// read back whole.
TEST(BrumbyLoginCacheTest, LongRecordsRoundTrip) {
    BrumbyLoginCache cache(CacheFolder());
    for (size_t length : {300u, 700u}) {
        std::string name(length, 'n');
        std::string password(length, 'p');
        ASSERT_TRUE(cache.SaveLoginCache(name, password, "dev1", 1));
        std::string bytes = Record(cache.Path());
        EXPECT_GT(bytes.size(), length * 2);
        EXPECT_EQ(bytes.size() % 16, 0u);
        EXPECT_EQ(cache.LoadLoginCache("dev1"), BrumbyLoginCache::RecordText(name, password, "dev1", 1));
    }
}

TEST(BrumbyLoginCacheTest, DamagedFilesAreNoCache) {
    BrumbyLoginCache cache(CacheFolder());
    ASSERT_TRUE(cache.SaveLoginCache("Alice", "pw", "dev1", 1));
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"plain JSON", "{\"device_id\":\"dev1\",\"username\":\"a\",\"password\":\"b\"}"},
        {"cut short", webtest::FileBytes(cache.Path()).substr(0, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* f = _wfopen(cache.Path().c_str(), L"wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.bytes.data(), 1, c.bytes.size(), f);
        fclose(f);
        EXPECT_EQ(cache.LoadLoginCache("dev1"), "");
    }
}
