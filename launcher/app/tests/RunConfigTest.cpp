// The run configuration: init.dat as the launcher reads it.
#include <gtest/gtest.h>

#include "ChannelParams.h"
#include "InitDataCipher.h"

using GAMELAUNCHER::ApplyInitData;
using GAMELAUNCHER::ChannelParams;

TEST(RunConfig, PaddedCipherTextDeciphersAndParsesWithThePaddingBehind) {
    std::string json = "{\"op_id\":\"3127\",\"game_id\":\"g77\"}";  // 32 bytes, padded to 48
    ASSERT_EQ(32u, json.size());
    // A text that already fills whole blocks gains a full block of padding: 32 + 16 = 48.
    std::string cipher = initdata::Encipher(json);
    ASSERT_EQ(48u, cipher.size());
    std::string plain;
    EXPECT_EQ(48, initdata::Decipher(cipher, plain));
    // Decipher leaves the padding in place, 16 bytes of value 16, so ApplyInitData has to accept
    // bytes after the closing brace.
    EXPECT_EQ(std::string(16, '\x10'), plain.substr(32));
    ChannelParams p;
    ASSERT_TRUE(ApplyInitData(plain, p));
    EXPECT_EQ("3127", p.op_id);
    EXPECT_EQ("g77", p.game_id);
}

TEST(RunConfig, OnlyStringMembersAreTakenAndTheOthersAreNamed) {
    ChannelParams p;
    std::vector<GAMELAUNCHER::InitDataTypeError> errors;
    // Members of the wrong type do not fail the call: it returns true, keeps their defaults and
    // still takes the two strings, ads_url and exe_name.
    ASSERT_TRUE(
        ApplyInitData("{\"op_id\":3127,\"game_id\":null,\"exe_name\":\"a.exe\",\"dump_url\":[1],"
                      "\"ads_url\":\"http://ads/upload.php\",\"collect_url\":{\"a\":1},\"bind_flag\":true,"
                      "\"merro_sdk_flodername\":1.5,\"unknown_key\":7}",
                      p, nullptr, &errors));
    EXPECT_EQ("", p.op_id);
    EXPECT_EQ("http://ads/upload.php", p.ads_url);
    EXPECT_EQ("", p.game_id);
    EXPECT_EQ("a.exe", p.exe_name);
    EXPECT_EQ("", p.dump_url);
    EXPECT_EQ("", p.collect_url);
    EXPECT_EQ(0, p.bind_flag);
    // In the order the keys are read; a key the record does not read is no error of its type.
    std::vector<std::string> named;
    // Joining key and type lets one comparison check the order, the wording and that unknown_key
    // is absent.
    for (const auto& e : errors) named.push_back(e.key + " is " + e.type);
    EXPECT_EQ((std::vector<std::string>{"game_id is null", "op_id is a number", "collect_url is an object",
                                        "bind_flag is true or false", "dump_url is an array",
                                        "merro_sdk_flodername is a number"}),
              named);
}

TEST(RunConfig, BindFlagTakesTheLeadingDigitsOfAText) {
    // Leading blanks and a minus sign are accepted, and reading stops at the first character that
    // is no digit. The bare number 7 gives 0 because only string members are taken.
    struct {
        const char* json;
        int expected;
    } cases[] = {{"{\"bind_flag\":\"7x\"}", 7},
                 {"{\"bind_flag\":\"x\"}", 0},
                 {"{\"bind_flag\":7}", 0},
                 {"{\"bind_flag\":\"  -3\"}", -3}};
    for (const auto& c : cases) {
        // A new record for each case, so that a flag left by the previous text cannot pass for
        // this one's result.
        ChannelParams p;
        ASSERT_TRUE(ApplyInitData(c.json, p));
        EXPECT_EQ(c.expected, p.bind_flag) << c.json;
    }
}

TEST(RunConfig, TextsThatAreNoObjectFail) {
    // The array and the bare string are valid JSON, so parsing alone is not enough: the top level
    // must be an object.
    for (const char* text : {"[1,2]", "not json", "", "\"op_id\""}) {
        ChannelParams p;
        EXPECT_FALSE(ApplyInitData(text, p)) << text;
    }
}

TEST(RunConfig, WrongKeyGivesNoObject) {
    std::string cipher = initdata::Encipher("{\"op_id\":\"1\"}");
    // The key stays the same; the changed cipher byte garbles the start of the text, so no JSON
    // object can be read from it.
    cipher[3] ^= 0x55;  // damaged first block
    std::string plain;
    // The returned length is not checked, since the damage has to be noticed by the parse.
    initdata::Decipher(cipher, plain);
    ChannelParams p;
    EXPECT_FALSE(ApplyInitData(plain, p));
}

TEST(RunConfig, FlodernameIsWidenedFromUtf8) {
    ChannelParams p;
    ASSERT_TRUE(ApplyInitData("{\"merro_sdk_flodername\":\"caf\xc3\xa9\"}", p));
    // The two UTF-8 bytes C3 A9 become the single wide character U+00E9.
    EXPECT_EQ(L"caf\u00e9", p.merro_sdk_flodername);
}

TEST(RunConfig, ShortLastBlockIsDecipheredAsZeroFilled) {
    std::string cipher = initdata::Encipher("{\"op_id\":\"abc\"}");
    std::string plain;
    // The result is the length of the input given, three bytes short of a whole block, and not a
    // length rounded up to the block size.
    EXPECT_EQ(static_cast<int>(cipher.size() - 3),
              initdata::Decipher(cipher.substr(0, cipher.size() - 3), plain));
}
