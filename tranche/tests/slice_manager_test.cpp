#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <memory>
#include <vector>

#include "entry_handler.h"
#include "file_util.h"
#include "slice.h"
#include "slice_manager.h"
#include "target_file.h"
#include "test_env.h"
#include "test_files.h"

using namespace tranche;

namespace {

// Replaces the first occurrence; the tests edit index texts with it.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t pos = text.find(from);
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

// The index text with its time stamp replaced by a fixed word.
std::string WithTime(std::string text, const std::string& value) {
    const std::string key = "\"update_time\":";
    size_t pos = text.find(key);
    if (pos == std::string::npos) return text;
    size_t b = pos + key.size(), e = b;
    while (e < text.size() && (isdigit(static_cast<unsigned char>(text[e])) || text[e] == '-')) ++e;
    return text.replace(b, e - b, value);
}

struct Fixture {
    Options options;
    std::string root = qvtest::MakeScratchDir();
    std::vector<std::string> log;
    Fixture() {
        options.target_file_path = root + "pkg.bin";
        options.url = "http://127.0.0.1/pkg.bin";
        options.internal_stop_event->unset();
        options.verbose_functor = [this](const std::string& s) { log.push_back(s); };
    }
    std::shared_ptr<SliceManager> Manager(const std::string& redirect = "http://127.0.0.1/final.bin") {
        return std::make_shared<SliceManager>(&options, redirect);
    }
    bool Logged(const std::string& text) const {
        for (const auto& l : log) {
            if (l.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

std::string Ranges(const SliceManager& m) {
    std::string out;
    for (const auto& s : m.slices()) {
        out += std::to_string(s->index()) + ":" + std::to_string(s->begin()) + "-" + std::to_string(s->end()) + " ";
    }
    return out;
}

}  // namespace

TEST(SliceManager, CuttingTable) {
    struct Case {
        long long size;
        SlicePolicy policy;
        long long value;
        bool ranges;
        const char* expected;
    } cases[] = {
        {15728640, SlicePolicy::Auto, 0, true, "1:0-15728639 "},
        {15728641, SlicePolicy::Auto, 0, true, "1:0-10485759 2:10485760-15728640 "},
        {10, SlicePolicy::FixedSize, 4, true, "1:0-3 2:4-7 3:8-9 "},
        {10, SlicePolicy::FixedNum, 4, true, "1:0-1 2:2-3 3:4-5 4:6-9 "},
        {2, SlicePolicy::FixedNum, 3, true, ""},
        {-1, SlicePolicy::Auto, 0, true, "0:0--1 "},
        {10, SlicePolicy::FixedNum, 4, false, "0:0--1 "},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.options.slice_policy = c.policy;
        f.options.slice_policy_value = c.value;
        auto m = f.Manager();
        EXPECT_EQ(m->FileSize(), 0);  // until it is set
        m->SetFileSize(c.size);
        ASSERT_EQ(m->MakeSlices(c.ranges), SUCCESSED);
        EXPECT_EQ(Ranges(*m), c.expected) << c.size;
        EXPECT_EQ(GetFileSize(f.options.target_file_path + ".tranche"), c.size < 0 ? 0 : c.size);
        m->Reset();
    }
}

TEST(SliceManager, SliceTableText) {
    Fixture f;
    auto m = f.Manager();
    m->SetFileSize(-1);
    ASSERT_EQ(m->MakeSlices(true), SUCCESSED);
    EXPECT_TRUE(f.Logged("<0> [0~-1] (*), Disk: 0, Buffer: 0\r\n"));
    m->Reset();
}

TEST(SliceManager, IndexBytesAreExact) {
    Fixture f;
    f.options.slice_policy = SlicePolicy::FixedSize;
    f.options.slice_policy_value = 4;
    f.options.url = "http://127.0.0.1/\xC3\xA9.bin";  // raw UTF-8, not \u escapes
    auto m = f.Manager();
    m->SetFileSize(10);
    m->SetContentMd5("ABC");
    m->SetFileIdentity("ETag: \"v1\"");
    ASSERT_EQ(m->MakeSlices(true), SUCCESSED);
    ASSERT_TRUE(m->WriteIndex());
    std::string bytes = trtest::ReadAll(f.options.target_file_path + ".trindex");
    EXPECT_FALSE(trtest::Exists(f.options.target_file_path + ".trindex.tmp"));
    std::string tmp = nlohmann::json(f.options.target_file_path + ".tranche").dump();
    std::string expected = std::string("TRANCHE:SLICE-FILE-INDEX(2.0)") +
                           "{\"content_md5\":\"ABC\",\"file_identity\":\"ETag: \\\"v1\\\"\",\"file_size\":10,"
                           "\"redirect_url\":\"http://127.0.0.1/final.bin\","
                           "\"slices\":[{\"begin\":0,\"capacity\":0,\"end\":3,\"index\":1},"
                           "{\"begin\":4,\"capacity\":0,\"end\":7,\"index\":2},"
                           "{\"begin\":8,\"capacity\":0,\"end\":9,\"index\":3}],"
                           "\"target_tmp_file_path\":" + tmp + ",\"update_time\":UPDATE,"
                           "\"url\":\"http://127.0.0.1/\xC3\xA9.bin\"}";
    std::string normalised = WithTime(bytes, "UPDATE");
    EXPECT_EQ(normalised, expected);
#ifdef _WIN32
    EXPECT_NE(bytes.find("\\\\pkg.bin.tranche"), std::string::npos);  // each backslash doubled
#endif
    m->Reset();
}

namespace {

// Writes an index for a 10-byte download with two slices, the first complete.
std::string WriteGoodIndex(Fixture& f) {
    auto m = f.Manager();
    f.options.slice_policy = SlicePolicy::FixedNum;
    f.options.slice_policy_value = 2;
    m->SetFileSize(10);
    m->SetContentMd5("abcdef");
    m->SetFileIdentity("ETag: \"v1\"");
    EXPECT_EQ(m->MakeSlices(true), SUCCESSED);
    EXPECT_EQ(m->TempFile()->Write(0, "01234", 5), 5);
    EXPECT_TRUE(m->WriteIndex());
    std::string bytes = trtest::ReadAll(f.options.target_file_path + ".trindex");
    // Mark the first slice as complete, as a running download would have.
    bytes = Replace(bytes, "\"begin\":0,\"capacity\":0", "\"begin\":0,\"capacity\":5");
    trtest::WriteAll(f.options.target_file_path + ".trindex", bytes);
    m->Reset();
    return bytes;
}

}  // namespace

TEST(SliceManager, LoadIndexResumes) {
    Fixture f;
    WriteGoodIndex(f);
    auto m = f.Manager();
    m->SetFileIdentity("ETag: \"v1\"");
    ASSERT_EQ(m->LoadIndex(10, "ABCDEF"), SUCCESSED);  // MD5 compared without case (when enabled)
    ASSERT_EQ(m->slices().size(), 2u);
    EXPECT_EQ(m->slices()[0]->status(), kSliceDone);
    EXPECT_EQ(m->slices()[1]->status(), kSliceWaiting);
    EXPECT_EQ(m->TotalDownloaded(), 5);
    EXPECT_EQ(m->FileSize(), 10);
    EXPECT_EQ(m->CountWaitingSlices(), 1);
    m->Reset();
}

// The identity the index records: the ETag wins over the date; any byte the index's JSON text
// could not hold is written out, so the index can always be written.
TEST(SliceManager, FileIdentityText) {
    struct Case {
        const char* etag;
        const char* date;
        const char* expected;
    } cases[] = {
        {"\"v1\"", "Mon, 07 Dec 2026 10:00:00 GMT", "ETag: \"v1\""},
        {"", "Mon, 07 Dec 2026 10:00:00 GMT", "Last-Modified: Mon, 07 Dec 2026 10:00:00 GMT"},
        {"", "", ""},
        {"W/\"\xE9\\\"", "", "ETag: W/\"\\xe9\\x5c\""},
    };
    for (const auto& c : cases) {
        FileInfo info;
        info.etag = c.etag;
        info.last_modified = c.date;
        EXPECT_EQ(FileIdentity(info), c.expected);
    }
}

// An index written before the file's identity was kept has no such member; it resumes whatever
// the server now names its file.
TEST(SliceManager, IndexWithoutIdentityStillResumes) {
    Fixture f;
    std::string index = WriteGoodIndex(f);
    index = Replace(index, "\"file_identity\":\"ETag: \\\"v1\\\"\",", "");
    ASSERT_EQ(index.find("file_identity"), std::string::npos);
    trtest::WriteAll(f.options.target_file_path + ".trindex", index);
    auto m = f.Manager();
    m->SetFileIdentity("ETag: \"v2\"");
    EXPECT_EQ(m->LoadIndex(10, "abcdef"), SUCCESSED);
    EXPECT_EQ(m->TotalDownloaded(), 5);
    // Its next write records the identity.
    EXPECT_TRUE(m->WriteIndex());
    const std::string written = trtest::ReadAll(f.options.target_file_path + ".trindex");
    EXPECT_NE(written.find("\"file_identity\":\"ETag: \\\"v2\\\"\""), std::string::npos);
    m->Reset();
}

TEST(SliceManager, LoadIndexRefusals) {
    struct Case {
        const char* name;
        std::function<void(Fixture&, std::string& index)> change;
        long long size;
        const char* md5;
        Result expected;
    } cases[] = {
        {"missing", [](Fixture& f, std::string&) { RemoveFile(f.options.target_file_path + ".trindex"); }, 10, "abcdef",
         OPEN_INDEX_FILE_FAILED},
        {"marker", [](Fixture&, std::string& i) { i[0] = 'X'; }, 10, "abcdef", INVALID_INDEX_FORMAT},
        {"short", [](Fixture&, std::string& i) { i = "TRANCHE"; }, 10, "abcdef", INVALID_INDEX_FORMAT},
        {"cut json", [](Fixture&, std::string& i) { i.resize(i.size() - 10); }, 10, "abcdef", INVALID_INDEX_FORMAT},
        {"wrong type",
         [](Fixture&, std::string& i) { i = Replace(i, "\"file_size\":10", "\"file_size\":\"10\""); },
         10, "abcdef", INVALID_INDEX_FORMAT},
        {"expired",
         [](Fixture& f, std::string& i) {
             f.options.tmp_file_expired_time = 0;
             i = WithTime(i, "1000");
         },
         10, "abcdef", TMP_FILE_EXPIRED},
        {"size changed", [](Fixture&, std::string&) {}, 11, "abcdef", TMP_FILE_EXPIRED},
        {"md5 changed", [](Fixture& f, std::string&) { f.options.content_md5_enabled = true; }, 10, "abcdeg",
         TMP_FILE_EXPIRED},
        {"tmp missing", [](Fixture& f, std::string&) { RemoveFile(f.options.target_file_path + ".tranche"); }, 10,
         "abcdef", TMP_FILE_CANNOT_RW},
        {"tmp size", [](Fixture& f, std::string&) { CreateFixedSizeFile(f.options.target_file_path + ".tranche", 9); },
         10, "abcdef", TMP_FILE_SIZE_ERROR},
        {"url", [](Fixture& f, std::string&) { f.options.url += "?v=2"; }, 10, "abcdef", URL_DIFFERENT},
        {"redirect",
         [](Fixture&, std::string& i) { i = Replace(i, "final.bin", "other.bin"); }, 10,
         "abcdef", REDIRECT_URL_DIFFERENT},
        {"identity changed",
         [](Fixture&, std::string& i) { i = Replace(i, "ETag: \\\"v1\\\"", "ETag: \\\"v2\\\""); }, 10,
         "abcdef", TMP_FILE_EXPIRED},
        {"identity not recorded", [](Fixture&, std::string& i) { i = Replace(i, "ETag: \\\"v1\\\"", ""); }, 10, "abcdef",
         TMP_FILE_EXPIRED},
        {"identity not a text",
         [](Fixture&, std::string& i) { i = Replace(i, "\"ETag: \\\"v1\\\"\"", "7"); }, 10, "abcdef",
         INVALID_INDEX_FORMAT},
    };
    for (const auto& c : cases) {
        Fixture f;
        std::string index = WriteGoodIndex(f);
        c.change(f, index);
        if (trtest::Exists(f.options.target_file_path + ".trindex")) trtest::WriteAll(f.options.target_file_path + ".trindex", index);
        auto m = f.Manager();
        m->SetFileIdentity("ETag: \"v1\"");  // what the server says now
        EXPECT_EQ(m->LoadIndex(c.size, c.md5), c.expected) << c.name;
        EXPECT_TRUE(m->slices().empty()) << c.name;
    }
    // Without the checks switched on, a changed MD5 or redirect target does not matter.
    Fixture f;
    std::string index = WriteGoodIndex(f);
    trtest::WriteAll(f.options.target_file_path + ".trindex",
                     Replace(index, "final.bin", "other.bin"));
    f.options.redirected_url_check_enabled = false;
    auto m = f.Manager();
    m->SetFileIdentity("ETag: \"v1\"");
    EXPECT_EQ(m->LoadIndex(10, "changed"), SUCCESSED);
    m->Reset();
}

// An index whose slices do not cover the file exactly once is refused before a byte is written,
// and it goes with the temporary file: a gap would stay zero, an overlap would count bytes twice.
TEST(SliceManager, IndexSlicesMustCoverTheFileExactly) {
    struct Case {
        const char* name;
        const char* slices;  // the "slices" member, or null to leave it out
        Result expected;
    } cases[] = {
        {"as written", R"([{"begin":0,"capacity":5,"end":4,"index":1},{"begin":5,"capacity":0,"end":9,"index":2}])",
         SUCCESSED},
        {"listed out of order",
         R"([{"begin":5,"capacity":0,"end":9,"index":2},{"begin":0,"capacity":5,"end":4,"index":1}])", SUCCESSED},
        {"one open-ended slice", R"([{"begin":0,"capacity":3,"end":-1,"index":0}])", SUCCESSED},
        {"gap", R"([{"begin":0,"capacity":5,"end":4,"index":1},{"begin":6,"capacity":0,"end":9,"index":2}])",
         INVALID_INDEX_FORMAT},
        // Overlap and gap together: the byte count equals the size, so nothing else notices.
        {"overlap hiding a gap",
         R"([{"begin":0,"capacity":6,"end":5,"index":1},{"begin":4,"capacity":4,"end":7,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"overlap", R"([{"begin":0,"capacity":5,"end":5,"index":1},{"begin":5,"capacity":0,"end":9,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"short of the end", R"([{"begin":0,"capacity":5,"end":4,"index":1},{"begin":5,"capacity":0,"end":8,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"past the end", R"([{"begin":0,"capacity":5,"end":4,"index":1},{"begin":5,"capacity":0,"end":99,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"not from 0", R"([{"begin":1,"capacity":0,"end":9,"index":1}])", INVALID_INDEX_FORMAT},
        {"capacity beyond its range",
         R"([{"begin":0,"capacity":6,"end":4,"index":1},{"begin":5,"capacity":0,"end":9,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"negative capacity",
         R"([{"begin":0,"capacity":-1,"end":4,"index":1},{"begin":5,"capacity":0,"end":9,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"open end beside another slice",
         R"([{"begin":0,"capacity":0,"end":-1,"index":0},{"begin":5,"capacity":0,"end":9,"index":2}])",
         INVALID_INDEX_FORMAT},
        {"open end beyond the size", R"([{"begin":0,"capacity":11,"end":-1,"index":0}])", INVALID_INDEX_FORMAT},
        {"no slices", "[]", INVALID_INDEX_FORMAT},
        {"slices missing", nullptr, INVALID_INDEX_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::string index = WriteGoodIndex(f);
        nlohmann::json j = nlohmann::json::parse(index.substr(kIndexMarkerLength));
        if (c.slices) {
            j["slices"] = nlohmann::json::parse(c.slices);
        } else {
            j.erase("slices");
        }
        const std::string path = f.options.target_file_path + ".trindex";
        trtest::WriteAll(path, std::string(kIndexMarker) + j.dump());
        auto m = f.Manager();
        m->SetFileIdentity("ETag: \"v1\"");
        EXPECT_EQ(m->LoadIndex(10, "abcdef"), c.expected);
        if (c.expected == SUCCESSED) {
            EXPECT_FALSE(m->slices().empty());
            EXPECT_TRUE(trtest::Exists(path));
        } else {
            EXPECT_TRUE(m->slices().empty());
            EXPECT_FALSE(m->TempFile());
            EXPECT_TRUE(f.Logged("Index slices do not cover the file, index discarded.\n"));
            EXPECT_FALSE(trtest::Exists(path));
            EXPECT_FALSE(trtest::Exists(f.options.target_file_path + ".tranche"));
        }
        m->Reset();
    }
}

// A refused index that names another file as its temporary file never gets that file removed.
TEST(SliceManager, RefusedIndexLeavesFilesItNamesAlone) {
    Fixture f;
    std::string index = WriteGoodIndex(f);
    const std::string other = f.root + "precious.dat";
    trtest::WriteAll(other, "0123456789");
    nlohmann::json j = nlohmann::json::parse(index.substr(kIndexMarkerLength));
    j["target_tmp_file_path"] = other;
    j["slices"] = nlohmann::json::array();
    trtest::WriteAll(f.options.target_file_path + ".trindex", std::string(kIndexMarker) + j.dump());
    auto m = f.Manager();
    m->SetFileIdentity("ETag: \"v1\"");
    EXPECT_EQ(m->LoadIndex(10, "abcdef"), INVALID_INDEX_FORMAT);
    EXPECT_EQ(trtest::ReadAll(other), "0123456789");
    EXPECT_FALSE(trtest::Exists(f.options.target_file_path + ".trindex"));
}

TEST(SliceManager, CheckResultTable) {
    struct Case {
        long long size;
        const char* content;
        const char* hash;
        const char* content_md5;
        bool md5_enabled;
        HashVerifyPolicy policy;
        Result expected;
    } cases[] = {
        {3, "abc", "", "", false, HashVerifyPolicy::AlwaysVerify, SUCCESSED},
        {3, "abc", "900150983CD24FB0D6963F7D28E17F72", "", false, HashVerifyPolicy::AlwaysVerify, SUCCESSED},
        {3, "abc", "00000000000000000000000000000000", "", false, HashVerifyPolicy::AlwaysVerify, HASH_VERIFY_NOT_PASS},
        // The expected hash wins over a matching Content-MD5.
        {3, "abc", "00000000000000000000000000000000", "900150983cd24fb0d6963f7d28e17f72", true,
         HashVerifyPolicy::AlwaysVerify, HASH_VERIFY_NOT_PASS},
        {3, "abc", "", "900150983cd24fb0d6963f7d28e17f72", true, HashVerifyPolicy::AlwaysVerify, SUCCESSED},
        {3, "abc", "", "00000000000000000000000000000000", false, HashVerifyPolicy::AlwaysVerify, SUCCESSED},
        {3, "abc", "00000000000000000000000000000000", "", false, HashVerifyPolicy::OnlyNoFileSize, SUCCESSED},
        {-1, "abc", "", "", false, HashVerifyPolicy::AlwaysVerify, NOT_CLEARLY_RESULT},
        {-1, "abc", "900150983cd24fb0d6963f7d28e17f72", "", false, HashVerifyPolicy::OnlyNoFileSize, SUCCESSED},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.options.hash_value = c.hash;
        f.options.content_md5_enabled = c.md5_enabled;
        f.options.hash_verify_policy = c.policy;
        std::string content = c.content;
        std::shared_ptr<SliceManager> m;
        if (c.size > 0) {
            // Bytes count through the slices' capacities: load them as a resumed download would.
            std::string tmp = f.options.target_file_path + ".tranche";
            trtest::WriteAll(tmp, content);
            nlohmann::json index = {{"content_md5", c.content_md5}, {"file_size", c.size},
                                    {"redirect_url", "r"}, {"target_tmp_file_path", tmp},
                                    {"update_time", 0}, {"url", f.options.url},
                                    {"slices", {{{"begin", 0}, {"capacity", c.size}, {"end", c.size - 1}, {"index", 1}}}}};
            trtest::WriteAll(f.options.target_file_path + ".trindex", std::string(kIndexMarker) + index.dump());
            m = f.Manager("r");
            ASSERT_EQ(m->LoadIndex(c.size, c.content_md5), SUCCESSED);
        } else {
            m = f.Manager("r");
            m->SetFileSize(-1);
            m->SetContentMd5(c.content_md5);
            ASSERT_EQ(m->MakeSlices(false), SUCCESSED);
            ASSERT_EQ(m->TempFile()->Write(0, content.data(), 3), 3);
        }
        EXPECT_EQ(m->CheckResult(true), c.expected) << c.hash << " " << c.content_md5 << " " << c.size;
        EXPECT_EQ(m->CheckResult(false), c.size > 0 ? SUCCESSED : NOT_CLEARLY_RESULT);
        m->Reset();
    }
    // The byte total must match the file size, whatever the hash says.
    Fixture f;
    auto m = f.Manager();
    m->SetFileSize(10);
    ASSERT_EQ(m->MakeSlices(true), SUCCESSED);
    EXPECT_EQ(m->CheckResult(true), SLICE_DOWNLOAD_FAILED);
    EXPECT_TRUE(f.Logged("Slices total size(0) not qualified(10).\n"));
    m->Reset();
}

TEST(SliceManager, FailedHashDiscardsTheBytes) {
    // After a hash mismatch the index would say every byte is present; the next start must not
    // hand over those bytes, so they go.
    Fixture f;
    f.options.hash_value = "00000000000000000000000000000000";
    std::string tmp = f.options.target_file_path + ".tranche";
    trtest::WriteAll(tmp, "abc");
    nlohmann::json index = {{"content_md5", ""}, {"file_size", 3}, {"redirect_url", "r"},
                            {"target_tmp_file_path", tmp}, {"update_time", 0}, {"url", f.options.url},
                            {"slices", {{{"begin", 0}, {"capacity", 3}, {"end", 2}, {"index", 1}}}}};
    trtest::WriteAll(f.options.target_file_path + ".trindex", std::string(kIndexMarker) + index.dump());
    auto m = f.Manager("r");
    ASSERT_EQ(m->LoadIndex(3, ""), SUCCESSED);
    EXPECT_EQ(m->Finish(true, nullptr), HASH_VERIFY_NOT_PASS);
    m->Reset();
    EXPECT_FALSE(trtest::Exists(tmp));
    EXPECT_FALSE(trtest::Exists(f.options.target_file_path + ".trindex"));
    EXPECT_FALSE(trtest::Exists(f.options.target_file_path));
}

// Ended slices give their caches back for the next slice of the same size; the kept ones never
// exceed the disk cache, or every slice that ever ran would keep its cache to the end.
TEST(SliceManager, SpareCachesAreReusedWithinTheDiskCache) {
    Fixture f;
    f.options.disk_cache_size = 8 << 20;
    auto m = f.Manager();
    std::unique_ptr<char[]> a = m->TakeCache(4 << 20);
    std::unique_ptr<char[]> b = m->TakeCache(4 << 20);
    std::unique_ptr<char[]> c = m->TakeCache(4 << 20);
    ASSERT_TRUE(a && b && c);
    char* const pb = b.get();
    char* const pc = c.get();
    m->ReturnCache(std::move(a), 4 << 20);  // with b and c still held, over the disk cache: freed
    m->ReturnCache(std::move(b), 4 << 20);
    m->ReturnCache(std::move(c), 4 << 20);
    EXPECT_EQ(m->SpareCacheBytes(), 8 << 20);
    std::unique_ptr<char[]> x = m->TakeCache(4 << 20);
    std::unique_ptr<char[]> y = m->TakeCache(4 << 20);
    EXPECT_TRUE((x.get() == pb && y.get() == pc) || (x.get() == pc && y.get() == pb));
    EXPECT_EQ(m->SpareCacheBytes(), 0);
}

// The caches the slices hold and the spares kept add up to the disk cache at most. A download
// whose shares change (10 MiB slices, transfers starting and ending) kept spares of the old size
// beside new caches of the new one, and went past the disk cache by as much again.
TEST(SliceManager, CachesInUseAndSparesStayWithinTheDiskCache) {
    constexpr long long kMiB = 1 << 20;
    struct Case {
        const char* name;
        std::vector<long long> taken_sizes;  // taken in turn, then all given back but the last
        long long next_size;                 // taken after the returns
        long long spare_after;               // spare bytes once next_size is taken
    } cases[] = {
        // 2 + 2 + 2 back as spares while 2 is held: 8 in all; a 3 drops spares until 2 + 3 + spares <= 8
        {"another size drops old spares", {2 * kMiB, 2 * kMiB, 2 * kMiB, 2 * kMiB}, 3 * kMiB, 2 * kMiB},
        // the same size is taken from the spares, nothing dropped
        {"same size reuses a spare", {2 * kMiB, 2 * kMiB, 2 * kMiB, 2 * kMiB}, 2 * kMiB, 4 * kMiB},
        // a held cache and a spare fill the disk cache: a new size leaves no room for the spare
        {"no room keeps none", {4 * kMiB, 4 * kMiB}, 3 * kMiB, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.options.disk_cache_size = 8 * kMiB;
        auto m = f.Manager();
        std::vector<std::unique_ptr<char[]>> held;
        for (long long size : c.taken_sizes) {
            held.push_back(m->TakeCache(size));
            ASSERT_TRUE(held.back());
        }
        for (size_t i = 0; i + 1 < held.size(); ++i) m->ReturnCache(std::move(held[i]), c.taken_sizes[i]);
        const long long still_held = c.taken_sizes.back();
        EXPECT_LE(still_held + m->SpareCacheBytes(), 8 * kMiB);
        std::unique_ptr<char[]> next = m->TakeCache(c.next_size);
        ASSERT_TRUE(next);
        EXPECT_EQ(m->SpareCacheBytes(), c.spare_after);
        EXPECT_LE(still_held + c.next_size + m->SpareCacheBytes(), 8 * kMiB);
        // Given back, both fit again as spares only as far as the disk cache allows.
        m->ReturnCache(std::move(next), c.next_size);
        m->ReturnCache(std::move(held.back()), still_held);
        EXPECT_LE(m->SpareCacheBytes(), 8 * kMiB);
    }
}
