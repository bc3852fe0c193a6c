#include "version_description.h"

#include <gtest/gtest.h>

#include <map>


using namespace GAMELAUNCHER;

namespace {

// Sizes "announced" by the fake HEAD: the URL's length, so each entry has a distinct size.
int64_t FakeSize(const std::string& url) { return static_cast<int64_t>(url.size()); }

VersionAnswerStatus Parse(const std::string& body, GameVersionInfo& info, int* code = nullptr) {
    return ParseVersionAnswer(body, info, FakeSize, code);
}

}  // namespace

TEST(VersionRequestUrl, GameAndOpIdOrBranchId) {
    EXPECT_EQ("http://u/client/update?game_id=7&op_id=3833&interior_version=100&v=4294967295",
              BuildVersionRequestUrl("http://u/client/update", "", "7", "3833", 100, 4294967295u));
    // With a branch id neither game id nor op_id is sent.
    EXPECT_EQ("http://u/client/update?branch_id=b2&interior_version=0&v=12",
              BuildVersionRequestUrl("http://u/client/update", "b2", "7", "3833", 0, 12u));
}

TEST(VersionText, OnlyPlainNameCharacters) {
    const std::map<std::string, bool> cases = {
        {"1.2.3", true},     {"v_10-beta", true}, {std::string(64, '9'), true}, {"", false},
        {".", false},        {"..", false},       {std::string(65, '9'), false}, {"..\\..\\x", false},
        {"a/b", false},      {"1 2", false},      {"c:", false},                 {"\xe7\x89\x88", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, IsSafeVersionText(c.first)) << c.first;
}

TEST(VersionAnswer, CodeMustBeTheIntegerZero) {
    struct Case {
        const char* body;
        VersionAnswerStatus status;
        int code;
    };
    const Case cases[] = {
        {R"({"code":0})", VersionAnswerStatus::Ok, 0},
        {R"({"code":7,"data":{"url":"x"}})", VersionAnswerStatus::AnswerFailed, 7},
        {R"({"code":"0"})", VersionAnswerStatus::AnswerFailed, -1},
        {R"({"code":0.0})", VersionAnswerStatus::AnswerFailed, -1},
        {R"({"data":{}})", VersionAnswerStatus::AnswerFailed, -1},
        {R"([0])", VersionAnswerStatus::AnswerFailed, -1},
        {"not json", VersionAnswerStatus::AnswerFailed, -1},
        // The body counts up to its first NUL byte.
        {"{\"code\":0}\0garbage", VersionAnswerStatus::Ok, 0},
        // Comments are accepted.
        {"{/* c */\"code\":0}", VersionAnswerStatus::Ok, 0},
    };
    for (const Case& c : cases) {
        GameVersionInfo info;
        int code = 99;
        EXPECT_EQ(c.status, Parse(c.body, info, &code)) << c.body;
        EXPECT_EQ(c.code, code) << c.body;
        EXPECT_FALSE(info.fullPackageOffered) << c.body;
    }
}

TEST(VersionAnswer, FullPackageMembers) {
    GameVersionInfo info;
    info.gameId = "kept";
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"message":"ok","data":{"op_id":"3833","external_version":"1.0.5",
                      "interior_version":105,"url":"http://h/full.zip",
                      "md5":"\"0123456789abcdef0123456789abcdef\""}})",
                    info));
    EXPECT_EQ("kept", info.gameId);
    EXPECT_EQ("3833", info.opId);
    EXPECT_EQ("1.0.5", info.externalVersion);
    EXPECT_EQ("105", info.interiorVersion);
    EXPECT_EQ("http://h/full.zip", info.packageUrl);
    EXPECT_EQ(17, info.packageSize);
    EXPECT_TRUE(info.fullPackageOffered);
    EXPECT_EQ("0123456789abcdef0123456789abcdef", info.packageMd5);

    // "105" as text fills the same field; 105.0 is not an integer and leaves it; a 33-character
    // quoted MD5 is kept as it stands.
    GameVersionInfo text;
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"data":{"interior_version":"105","md5":"\"0123456789abcdef0123456789abcde"}})", text));
    EXPECT_EQ("105", text.interiorVersion);
    EXPECT_EQ("\"0123456789abcdef0123456789abcde", text.packageMd5);
    EXPECT_FALSE(text.fullPackageOffered);
    ASSERT_EQ(VersionAnswerStatus::Ok, Parse(R"({"code":0,"data":{"interior_version":105.0}})", text));
    EXPECT_EQ("105", text.interiorVersion);
}

TEST(VersionAnswer, SubPackagesInAnswerOrderWithTheirTotal) {
    GameVersionInfo info;
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"data":{"interior_version":"104","subpackage_files":[
                  {"subpackage_url":"http://h/p0","subpackage_md5":"\"q\""}, 5,
                  {"subpackage_url":"http://h/part1","subpackage_md5":"b"}]}})",
                    info));
    ASSERT_EQ(2u, info.subPackages.size());
    EXPECT_EQ(0, info.subPackages[0].index);
    EXPECT_EQ("\"q\"", info.subPackages[0].md5);  // quotes kept for sub-packages
    EXPECT_EQ(2, info.subPackages[1].index);
    EXPECT_EQ(11 + 14, info.subPackageTotal);
    EXPECT_TRUE(info.fullPackageOffered);

    // Only non-objects: the flag is set with an empty list.
    GameVersionInfo none;
    ASSERT_EQ(VersionAnswerStatus::Ok, Parse(R"({"code":0,"data":{"subpackage_files":[1,"x"]}})", none));
    EXPECT_TRUE(none.fullPackageOffered);
    EXPECT_TRUE(none.subPackages.empty());

    GameVersionInfo bad;
    EXPECT_EQ(VersionAnswerStatus::SubPackageInvalid,
              Parse(R"({"code":0,"data":{"subpackage_files":[{"subpackage_url":"u"}]}})", bad));
}

TEST(VersionAnswer, IncrementsRunInReverseOfTheAnswer) {
    GameVersionInfo info;
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"data":{"interior_version":"100","increment_files":[
                  {"increment_url":"u1","increment_md5":"m1","increment_version":101},
                  {"increment_url":"u2","increment_md5":"m2","increment_version":"102"},
                  {"increment_url":"u3","increment_md5":"m3","increment_version":103.0}]}})",
                    info));
    ASSERT_EQ(3u, info.increments.size());
    EXPECT_EQ("103", info.increments[0].version);
    EXPECT_EQ(2, info.increments[0].index);
    EXPECT_EQ("102", info.increments[1].version);
    EXPECT_EQ("101", info.increments[2].version);
    EXPECT_EQ("u1", info.increments[2].url);

    // An empty array leaves the list as it was.
    ASSERT_EQ(VersionAnswerStatus::Ok, Parse(R"({"code":0,"data":{"increment_files":[]}})", info));
    EXPECT_EQ(3u, info.increments.size());

    const std::map<std::string, VersionAnswerStatus> failures = {
        {R"({"increment_url":"u","increment_md5":"m","increment_version":7.5})", VersionAnswerStatus::IncrementNoVersion},
        {R"({"increment_url":"u","increment_md5":"m","increment_version":true})", VersionAnswerStatus::IncrementNoVersion},
        {R"({"increment_url":"u","increment_md5":"m","increment_version":null})", VersionAnswerStatus::IncrementNoVersion},
        {R"({"increment_url":"u","increment_version":1})", VersionAnswerStatus::IncrementInvalid},
        {R"({"increment_url":"u","increment_md5":"m","increment_version":"..\\..\\evil"})", VersionAnswerStatus::UnsafeVersion},
    };
    for (const auto& f : failures) {
        GameVersionInfo one;
        EXPECT_EQ(f.second, Parse(R"({"code":0,"data":{"increment_files":[)" + f.first + "]}}", one)) << f.first;
    }
}

TEST(VersionAnswer, VersionsThatWouldLeaveTheUpdateFolderFail) {
    for (const char* body : {R"({"code":0,"data":{"external_version":"..\\x"}})",
                             R"({"code":0,"data":{"interior_version":".."}})",
                             R"({"code":0,"data":{"external_version":"a/b","interior_version":"1"}})"}) {
        GameVersionInfo info;
        EXPECT_EQ(VersionAnswerStatus::UnsafeVersion, Parse(body, info)) << body;
    }
}

// The versions ver.ini records as ver_code (a full package's interior version, each increment's)
// must be whole numbers the next request can send: a dotted "1.0.5" once locked every later
// update out. An interior version without a full package to install is never recorded.
TEST(VersionAnswer, VersionsVerIniWouldRecordAreWholeNumbers) {
    const struct {
        const char* name;
        std::string data;
        VersionAnswerStatus status;
        std::string field, value;
    } cases[] = {
        {"dotted interior of a full package", R"("interior_version":"1.0.5","url":"u","md5":"m")",
         VersionAnswerStatus::VersionNotANumber, "interior_version", "1.0.5"},
        {"dotted interior of sub-packages",
         R"("interior_version":"1.0.5","subpackage_files":[{"subpackage_url":"s","subpackage_md5":"m"}])",
         VersionAnswerStatus::VersionNotANumber, "interior_version", "1.0.5"},
        {"full package without interior version", R"("url":"u","md5":"m")", VersionAnswerStatus::VersionNotANumber,
         "interior_version", ""},
        {"interior above the request's range", R"("interior_version":"2147483648","url":"u","md5":"m")",
         VersionAnswerStatus::VersionNotANumber, "interior_version", "2147483648"},
        {"dotted increment", R"("interior_version":"104","increment_files":[
             {"increment_url":"u6","increment_md5":"m","increment_version":"106"},
             {"increment_url":"u5","increment_md5":"m","increment_version":"1.0.5"}])",
         VersionAnswerStatus::VersionNotANumber, "increment_version", "1.0.5"},
        {"negative increment",
         R"("increment_files":[{"increment_url":"u","increment_md5":"m","increment_version":-3}])",
         VersionAnswerStatus::VersionNotANumber, "increment_version", "-3"},
        {"dotted interior, nothing to install", R"("interior_version":"1.0.5")", VersionAnswerStatus::Ok, "", ""},
        {"whole numbers as text and as integers", R"("interior_version":2147483647,"url":"u","md5":"m",
             "increment_files":[{"increment_url":"u","increment_md5":"m","increment_version":"0105"}])",
         VersionAnswerStatus::Ok, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameVersionInfo info;
        EXPECT_EQ(c.status, Parse(R"({"code":0,"data":{)" + c.data + "}}", info));
        std::string field, value;
        EXPECT_EQ(!c.field.empty(), FindVersionNotANumber(info, field, value));
        EXPECT_EQ(c.field, field);
        EXPECT_EQ(c.value, value);
    }
}
