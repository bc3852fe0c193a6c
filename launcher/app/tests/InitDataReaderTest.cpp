// init.dat as the launcher and the tool read it: the object, or the cause when there is none.
#include <gtest/gtest.h>

#include <string>

#include "InitDataCipher.h"
#include "InitDataReader.h"
#include "foundation/aes_helper.h"

using initdata::Fault;

namespace {

Fault Read(const std::string& fileBytes, Json::Value* root = nullptr) {
    Json::Value value;
    const Fault fault = initdata::ReadObject(fileBytes, value);
    if (root) *root = value;
    return fault;
}

std::string Padded(std::string text, char pad) {
    while (text.size() % 16 != 0) text += pad;
    return text;
}

}  // namespace

TEST(InitDataReader, EachFileGivesItsObjectOrItsCause) {
    const std::string object = "{\"op_id\":\"3833\"}";
    // Another build's key: every block, the padding's too, deciphers to other bytes.
    const std::string longer = "{\"op_id\":\"3833\",\"game_id\":\"9001\",\"exe_name\":\"game.exe\"}";
    AesHelper otherBuild(reinterpret_cast<const unsigned char*>("anotherBuildsKey"));
    std::string otherKey(longer.size() + 16 - longer.size() % 16, '\0');
    otherBuild.Encrypt(reinterpret_cast<const unsigned char*>(longer.c_str()), 0,
                       reinterpret_cast<unsigned char*>(&otherKey[0]), true);
    std::string damagedEnd = initdata::Encipher(object);
    damagedEnd[damagedEnd.size() - 20] ^= 0x01;  // flips a byte of the last block's padding
    const std::string twoBlocks = "{\"op_id\":\"3833\",\"game_id\":\"9001\"}";  // 33 bytes
    const std::string big = "{\"a\":\"" + std::string(5000, 'x') + "\"}";
    struct Case {
        const char* what;
        std::string file;
        Fault fault;
    } cases[] = {
        {"an object", initdata::Encipher(object), Fault::None},
        {"an empty object", initdata::Encipher("{}"), Fault::None},
        {"4,080 bytes of JSON", initdata::Encipher("{\"a\":\"" + std::string(4072, 'x') + "\"}"), Fault::None},
        {"nested members", initdata::Encipher("{\"op_id\":\"1\",\"x\":{\"y\":[1,{\"z\":null}]}}"), Fault::None},
        // The launcher never looked at the padding: a file with zero padding still reads.
        {"zero padding", initdata::Encipher(Padded(object, '\0')).substr(0, Padded(object, '\0').size()), Fault::None},
        {"no file or an empty one", "", Fault::MissingOrEmpty},
        {"another key", otherKey, Fault::CannotDecipher},
        {"a damaged file", damagedEnd, Fault::CannotDecipher},
        {"a byte short", initdata::Encipher(twoBlocks).substr(0, 47), Fault::CannotDecipher},
        {"over the bytes read", initdata::Encipher(big), Fault::OverReadSize},
        {"a byte-order mark", initdata::Encipher("\xEF\xBB\xBF" + object), Fault::ByteOrderMark},
        {"an array", initdata::Encipher("[\"op_id\",\"3833\"]"), Fault::NotJsonObject},
        {"a text", initdata::Encipher("\"op_id\""), Fault::NotJsonObject},
        {"no JSON", initdata::Encipher("op_id=3833"), Fault::NotJsonObject},
        {"a cut object", initdata::Encipher("{\"op_id\":\"38"), Fault::NotJsonObject},
        {"a NUL before the object", initdata::Encipher(std::string("\0{}", 3)), Fault::NotJsonObject},
        {"deep nesting that fits", initdata::Encipher(std::string(2000, '[') + std::string(2000, ']')), Fault::NotJsonObject},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value root;
        std::string reason = "before";
        EXPECT_EQ(initdata::ReadObject(c.file, root, &reason), c.fault);
        EXPECT_EQ(root.isObject(), c.fault == Fault::None);
        // The reader's reason belongs to a text deciphered whole, and says nothing of its values.
        EXPECT_EQ(reason.empty(), c.fault != Fault::NotJsonObject) << reason;
        EXPECT_EQ(reason.find("3833"), std::string::npos) << reason;
    }
    Json::Value root;
    ASSERT_EQ(Read(initdata::Encipher(object), &root), Fault::None);
    EXPECT_EQ(root["op_id"].asString(), "3833");
}

// Another key's file ends in what looks like padding about once in 256: its bytes are then called
// what they may be, not a JSON syntax error.
TEST(InitDataReader, NoiseThatEndsLikePaddingIsCalledAnotherKey) {
    std::string noise;
    for (int seed = 0; seed < 100000 && noise.empty(); ++seed) {
        std::string file(48, '\0');
        for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>((seed * 131 + i * 17 + (seed >> 3) * i) & 0xFF);
        std::string plain;
        initdata::Decipher(file, plain);
        if (initdata::HasValidPadding(plain)) noise = file;
    }
    ASSERT_FALSE(noise.empty());
    const struct {
        const char* what;
        std::string file;
        bool anotherKey;
    } cases[] = {
        {"noise with a valid-looking pad", noise, true},
        {"a NUL before the object", initdata::Encipher(std::string("\0{}", 3)), true},
        {"a cut object", initdata::Encipher("{\"op_id\":\"38"), false},
        {"an object with a syntax error", initdata::Encipher("{\"op_id\" \"3833\"}"), false},
        {"an array", initdata::Encipher("[\"op_id\",\"3833\"]"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value root;
        std::string reason;
        EXPECT_EQ(initdata::ReadObject(c.file, root, &reason), Fault::NotJsonObject);
        EXPECT_EQ(c.anotherKey, reason.find("another key") != std::string::npos) << reason;
    }
}

// Only the first 4,096 bytes are read: an object that ends within them still reads when more
// follows; one that does not is cut, which the cause says when the file is seen to be longer.
TEST(InitDataReader, OnlyTheBytesReadCount) {
    const std::string object = "{\"op_id\":\"3833\"}";
    EXPECT_EQ(Read(initdata::Encipher(object) + std::string(8000, 'z')), Fault::None);
    const std::string cut = initdata::Encipher("{\"a\":\"" + std::string(4092, 'x') + "\"}");  // 4,100 bytes
    ASSERT_EQ(cut.size(), 4096u + 16u);
    EXPECT_EQ(Read(cut), Fault::OverReadSize);
    EXPECT_EQ(Read(cut.substr(0, 4096)), Fault::CannotDecipher) << "4,096 bytes alone cannot tell";
}

TEST(InitDataReader, TextsAreReadAsTheLauncherReadsThem) {
    Json::Value root;
    // Padding, blanks or anything else after the object are not looked at.
    EXPECT_EQ(initdata::ParseObject("{\"a\":\"b\"}\x05\x05\x05\x05\x05", root), Fault::None);
    EXPECT_EQ(initdata::ParseObject(" \r\n{\"a\":\"b\"}\n", root), Fault::None);
    EXPECT_EQ(initdata::ParseObject("{\"a\":\"caf\xc3\xa9\"}", root), Fault::None);
    EXPECT_EQ(root["a"].asString(), "caf\xc3\xa9");
    EXPECT_EQ(initdata::ParseObject("\xEF\xBB\xBF{}", root), Fault::ByteOrderMark);
    EXPECT_EQ(initdata::ParseObject("\xEF\xBB", root), Fault::NotJsonObject);
    EXPECT_EQ(initdata::ParseObject("", root), Fault::NotJsonObject);
    EXPECT_EQ(initdata::ParseObject(std::string(100000, '{'), root), Fault::NotJsonObject);
    std::string reason;
    EXPECT_EQ(initdata::ParseObject("{\"op_id\": \"s3cr3t\" \"game_id\"}", root, &reason), Fault::NotJsonObject);
    EXPECT_NE(reason.find("Line 1, Column"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("s3cr3t"), std::string::npos) << reason;
    EXPECT_EQ(initdata::ParseObject("[1,2]", root, &reason), Fault::NotJsonObject);
    EXPECT_EQ(reason, "a JSON value that is no object");
}

TEST(InitDataReader, PaddingIsPkcs7Only) {
    EXPECT_TRUE(initdata::HasValidPadding(std::string(15, 'a') + "\x01"));
    EXPECT_TRUE(initdata::HasValidPadding(std::string(16, '\x10')));
    EXPECT_TRUE(initdata::HasValidPadding(std::string(16, 'a') + std::string(16, '\x10')));
    EXPECT_TRUE(initdata::HasValidPadding(std::string(13, 'a') + "\x03\x03\x03"));
    EXPECT_FALSE(initdata::HasValidPadding(std::string(13, 'a') + "\x02\x03\x03"));
    EXPECT_FALSE(initdata::HasValidPadding(std::string(15, 'a') + std::string(1, '\0')));
    EXPECT_FALSE(initdata::HasValidPadding(std::string(15, 'a') + "\x11"));
    EXPECT_FALSE(initdata::HasValidPadding(std::string(14, 'a') + "\x01"));  // not whole blocks
    EXPECT_FALSE(initdata::HasValidPadding(""));
}
