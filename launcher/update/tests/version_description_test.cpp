/*
 * Feeds JSON answers of the update service to ParseVersionAnswer and compares the returned status
 * and the filled GameVersionInfo with what is expected. Checks that depend on what a run fetches
 * come after parsing and work on the same record: FindMalformedMd5 and AskPackageSizes take two
 * flags, full package and increments. FindVersionNotANumber and FindIncrementGivenTwice name the
 * value behind a refused answer, so the record has to stay filled when parsing fails. The request
 * address and the check of version texts are tested on their own, without an answer.
 */
#include "version_description.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace GAMELAUNCHER;

namespace {

// Clears nothing in info before parsing, so a test that passes the same record twice sees what the
// first answer left there. A null code means the caller does not ask for the service's code.
VersionAnswerStatus Parse(const std::string& body, GameVersionInfo& info, int* code = nullptr) {
    return ParseVersionAnswer(body, info, code);
}

// Has 32 digits with letters in both cases, so the cases that accept it also show that upper and
// lower case are both allowed.
const std::string kMd5 = "0123456789abcdef0123456789ABCDEF";

}  // namespace

TEST(VersionRequestUrl, GameAndOpIdOrBranchId) {
    // The version number 4294967295 is the largest unsigned 32-bit value; formatted as a signed
    // int it would come out as -1. In the second address an interior version of 0 is still written
    // out, not left off.
    EXPECT_EQ("http://u/client/update?game_id=7&op_id=3833&interior_version=100&v=4294967295",
              BuildVersionRequestUrl("http://u/client/update", "", "7", "3833", 100, 4294967295u));
    // With a branch id neither game id nor op_id is sent.
    EXPECT_EQ("http://u/client/update?branch_id=b2&interior_version=0&v=12",
              BuildVersionRequestUrl("http://u/client/update", "b2", "7", "3833", 0, 12u));
}

TEST(VersionText, OnlyPlainNameCharacters) {
    // The length limit sits between the 64 and the 65 nines. Dots are fine inside a text, as in
    // "1.2.3", but "." and ".." alone are refused because they are steps in a path; separators,
    // the colon, the space and bytes outside ASCII are refused wherever they stand.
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
    // An integer code is handed back as it is, such as 7. Where there is none, because the member
    // is missing, is text or a real number, or the body is no object, the caller gets -1.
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
        // Starts at 99, which no case expects, so a parse that returned without writing the code
        // would fail the comparison.
        int code = 99;
        EXPECT_EQ(c.status, Parse(c.body, info, &code)) << c.body;
        EXPECT_EQ(c.code, code) << c.body;
        // Holds for the accepted bodies too: an answer with code 0 but no data is Ok and simply
        // offers nothing.
        EXPECT_FALSE(info.fullPackageOffered) << c.body;
    }
}

TEST(VersionAnswer, FullPackageMembers) {
    GameVersionInfo info;
    // Set before parsing to show that a member the answer does not carry survives it.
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
    EXPECT_EQ(0, info.packageSize) << "no size is asked while the answer is read";
    EXPECT_TRUE(info.fullPackageOffered);
    // The answer holds the digits inside a pair of escaped quotes, and for the full package that
    // pair is taken off. Sub-packages and increments keep theirs.
    EXPECT_EQ("0123456789abcdef0123456789abcdef", info.packageMd5);

    // "105" as text fills the same field; 105.0 is not an integer and leaves it; a 33-character
    // quoted MD5 is kept as it stands.
    GameVersionInfo text;
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"data":{"interior_version":"105","md5":"\"0123456789abcdef0123456789abcde"}})", text));
    EXPECT_EQ("105", text.interiorVersion);
    // Only an opening quote and no closing one: the quotes come off as a pair or not at all.
    EXPECT_EQ("\"0123456789abcdef0123456789abcde", text.packageMd5);
    // Without a url or a list of sub-packages there is nothing to install, whatever version and
    // MD5 the answer gives.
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
    // The index is the place in the answer's array, not in the kept list: the number 5 at place 1
    // is skipped but still counted, so the second kept entry has index 2.
    EXPECT_EQ(2, info.subPackages[1].index);
    // Stays 0 until AskPackageSizes has run, as parsing asks for no sizes.
    EXPECT_EQ(0, info.subPackageTotal);
    EXPECT_TRUE(info.fullPackageOffered);

    // Only non-objects: the flag is set with an empty list.
    GameVersionInfo none;
    ASSERT_EQ(VersionAnswerStatus::Ok, Parse(R"({"code":0,"data":{"subpackage_files":[1,"x"]}})", none));
    EXPECT_TRUE(none.fullPackageOffered);
    EXPECT_TRUE(none.subPackages.empty());

    // An entry that is an object but lacks its MD5 refuses the whole answer, whereas entries that
    // are no objects are passed over.
    GameVersionInfo bad;
    EXPECT_EQ(VersionAnswerStatus::SubPackageInvalid,
              Parse(R"({"code":0,"data":{"subpackage_files":[{"subpackage_url":"u"}]}})", bad));
}

// Increments run by the versions they name, whatever the answer's order: a service that listed the
// oldest first once had 106 applied, then 105 over it. Each keeps its answer index; whole numbers
// are kept in plain digits, as ver.ini records them.
TEST(VersionAnswer, IncrementsRunInAscendingOrderOfTheirVersions) {
    // The versions are pasted into the body as raw JSON, so the inner quotes decide between text
    // and number. The mixed case needs a comparison by value: as numbers the order is 9, 102, 110,
    // but as text "9" would come last. A real number with no fraction, such as 101.0, counts as
    // 101.
    const struct {
        const char* name;
        std::vector<std::string> versions;  // as the answer lists them (JSON values)
        std::vector<std::string> applied;
        std::vector<int> indexes;
    } cases[] = {
        {"newest first", {"103", "\"102\"", "101.0"}, {"101", "102", "103"}, {2, 1, 0}},
        {"oldest first", {"101", "102", "103"}, {"101", "102", "103"}, {0, 1, 2}},
        {"mixed, leading zeros", {"\"0102\"", "110", "\"9\""}, {"9", "102", "110"}, {2, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string list;
        // Each url carries its place in the answer, u0, u1 and so on, which lets the loop below
        // prove that url, version and index move together when the list is sorted.
        for (size_t i = 0; i < c.versions.size(); ++i)
            list += std::string(i ? "," : "") + R"({"increment_url":"u)" + std::to_string(i) +
                    R"(","increment_md5":"m","increment_version":)" + c.versions[i] + "}";
        GameVersionInfo info;
        ASSERT_EQ(VersionAnswerStatus::Ok,
                  Parse(R"({"code":0,"data":{"interior_version":"0100","increment_files":[)" + list + "]}}", info));
        // The interior version loses its leading zero as well, even though this answer has no full
        // package.
        EXPECT_EQ("100", info.interiorVersion);
        std::vector<std::string> applied;
        std::vector<int> indexes;
        for (const PackageEntry& e : info.increments) {
            applied.push_back(e.version);
            indexes.push_back(e.index);
            EXPECT_EQ("u" + std::to_string(e.index), e.url);
        }
        EXPECT_EQ(c.applied, applied);
        EXPECT_EQ(c.indexes, indexes);
    }
    // Two increments of one version (in any spelling): which to apply is not knowable.
    GameVersionInfo twice;
    // The two equal versions are apart in the answer and spelled differently, 105 and "0105", so
    // they only meet once the versions are in plain digits and compared across the whole list.
    EXPECT_EQ(VersionAnswerStatus::IncrementGivenTwice,
              Parse(R"({"code":0,"data":{"increment_files":[
                  {"increment_url":"a","increment_md5":"m","increment_version":105},
                  {"increment_url":"b","increment_md5":"m","increment_version":106},
                  {"increment_url":"c","increment_md5":"m","increment_version":"0105"}]}})",
                    twice));
    std::string version;
    // Works on the record of the refused answer, so the increments must already be stored when the
    // status is returned.
    EXPECT_TRUE(FindIncrementGivenTwice(twice, version));
    EXPECT_EQ("105", version);

    GameVersionInfo info;
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"data":{"increment_files":[{"increment_url":"u","increment_md5":"m",
                        "increment_version":1},{"increment_url":"v","increment_md5":"m","increment_version":2},
                        {"increment_url":"w","increment_md5":"m","increment_version":3}]}})",
                    info));
    // An empty array leaves the list as it was.
    ASSERT_EQ(VersionAnswerStatus::Ok, Parse(R"({"code":0,"data":{"increment_files":[]}})", info));
    EXPECT_EQ(3u, info.increments.size());

    // A version that is a fraction, a boolean or null counts as no version, while a missing MD5
    // makes the entry itself invalid. The last text is neither a plain name nor a number, and
    // UnsafeVersion is the status that must win over VersionNotANumber.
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

// Only its MD5 vouches for a package: each one the run fetches needs 32 hexadecimal digits, and only
// those it fetches are looked at (an answer that finds the game current is not refused for the
// full package it does not use).
TEST(VersionAnswer, EveryPackageFetchedNeedsAWellFormedMd5) {
    // The flags full and increments say what the run would fetch. The same 32 digits in quotes
    // pass for the full package, whose quotes parsing removes, but fail for a sub-package, where
    // the text is 34 characters long; spaces around an increment's digits fail likewise.
    const struct {
        const char* name;
        std::string data;
        bool full, increments;
        std::string field, value;  // the first one refused; none when empty
    } cases[] = {
        {"full package, well formed", R"("url":"u","md5":")" + kMd5 + "\"", true, false, "", ""},
        {"full package, quoted", R"("url":"u","md5":"\")" + kMd5 + R"(\"")", true, false, "", ""},
        {"full package without md5", R"("url":"u")", true, false, "md5", ""},
        {"full package, empty md5", R"("url":"u","md5":"")", true, false, "md5", ""},
        {"full package, 31 digits", R"("url":"u","md5":")" + kMd5.substr(1) + "\"", true, false, "md5",
         kMd5.substr(1)},
        {"full package, not hexadecimal", R"("url":"u","md5":")" + std::string(31, 'a') + "g\"", true, false, "md5",
         std::string(31, 'a') + "g"},
        {"full package not fetched", R"("url":"u","md5":"x")", false, true, "", ""},
        {"sub-package with its quotes", R"("subpackage_files":[{"subpackage_url":"s","subpackage_md5":")" + kMd5 +
             R"("},{"subpackage_url":"t","subpackage_md5":"\")" + kMd5 + R"(\""}])",
         true, false, "subpackage_md5", "\"" + kMd5 + "\""},
        {"increment with spaces", R"("increment_files":[{"increment_url":"i","increment_md5":" )" + kMd5 +
             R"( ","increment_version":1}])",
         false, true, "increment_md5", " " + kMd5 + " "},
        {"increments not fetched", R"("increment_files":[{"increment_url":"i","increment_md5":"","increment_version":1}])",
         true, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameVersionInfo info;
        // Must be Ok in each case, bad MD5 or not: parsing leaves the form of an MD5 to
        // FindMalformedMd5. The interior version 1 is there because a full package without a whole
        // number would be refused first.
        ASSERT_EQ(VersionAnswerStatus::Ok, Parse(R"({"code":0,"data":{"interior_version":1,)" + c.data + "}}", info));
        // Both start empty and must stay so when nothing is refused, so the same comparisons serve
        // either outcome.
        std::string field, value;
        EXPECT_EQ(!c.field.empty(), FindMalformedMd5(info, c.full, c.increments, field, value));
        EXPECT_EQ(c.field, field);
        EXPECT_EQ(c.value, value);
    }
}

// The sizes are asked only of what the run fetches, once it knows: a package host that never
// answered held "Checking..." for an answer that was then refused.
TEST(VersionAnswer, SizesAreAskedOfWhatIsFetchedOnly) {
    GameVersionInfo info;
    ASSERT_EQ(VersionAnswerStatus::Ok,
              Parse(R"({"code":0,"data":{"interior_version":2,"subpackage_files":[
                  {"subpackage_url":"http://h/p0","subpackage_md5":"a"},{"subpackage_url":"http://h/part1","subpackage_md5":"b"}],
                  "increment_files":[{"increment_url":"http://h/inc","increment_md5":"c","increment_version":3}]}})",
                    info));
    std::vector<std::string> asked;
    const PackageSizeProbe probe = [&asked](const std::string& url) {
        asked.push_back(url);
        return static_cast<int64_t>(url.size());
    };
    AskPackageSizes(info, true, false, probe);
    EXPECT_EQ((std::vector<std::string>{"http://h/p0", "http://h/part1"}), asked);
    EXPECT_EQ(11 + 14, info.subPackageTotal);
    // Not asked in this call, so it keeps its 0.
    EXPECT_EQ(0, info.increments[0].size);
    // Emptied so that the next comparison would show a sub-package being asked again.
    asked.clear();
    AskPackageSizes(info, false, true, probe);
    EXPECT_EQ((std::vector<std::string>{"http://h/inc"}), asked);
    EXPECT_EQ(12, info.increments[0].size);
}

TEST(VersionAnswer, VersionsThatWouldLeaveTheUpdateFolderFail) {
    // None of these answers offers a package, so the path check applies to both versions
    // regardless of what is installed, unlike the whole-number check. In the third one a good
    // interior version does not make up for the external one.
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
    // The upper limit is that of a signed 32-bit number: 2147483647 passes and 2147483648 does
    // not. A missing interior version is reported under its field name with an empty value. In the
    // dotted increment case 104 and 106 are fine, and the one bad entry must be named although it
    // comes second.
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
        // Has to find the same fault the status stands for, from the record alone, and nothing
        // when the answer was accepted.
        EXPECT_EQ(!c.field.empty(), FindVersionNotANumber(info, field, value));
        EXPECT_EQ(c.field, field);
        EXPECT_EQ(c.value, value);
    }
}
