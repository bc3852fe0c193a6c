// CurlDownloadTask against the loopback server.
#include "foundation/curl_download_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "foundation/http_defaults.h"
#include "foundation/string_util.h"
#include "loopback_client.h"
#include "swallowing_port.h"
#include "test_env.h"

using qvtest::Loopback;

namespace {

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::wstring& path, const std::string& data) {
    std::ofstream(path.c_str(), std::ios::binary | std::ios::trunc) << data;
}

std::string HeaderOf(const nlohmann::json& rec, const std::string& name) {
    for (const auto& h : rec["headers"]) {
        if (h[0] == name) return h[1];
    }
    return "<none>";
}

std::string RangeOf(const nlohmann::json& rec) { return rec["range"].is_string() ? rec["range"].get<std::string>() : ""; }

}  // namespace

class CurlDownloadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        HttpDefaults::SetCaBundlePath(lb.CaFile());
        HttpDefaults::SetRequestHeaders({{"User-Agent: ", "launcher-test/1.0"}, {"Expect:", ""}});
        dir = Utf8ToWide(qvtest::MakeScratchDir());
        target = dir + L"sub\\file.bin";
    }
    bool Run(const std::string& url) {
        double weight = 1.0;
        int base = 0;
        if (!task.Init(nullptr, &weight, &base)) return false;
        return task.Run(Utf8ToWide(url).c_str(), target.c_str());
    }
    Loopback lb;
    CurlDownloadTask task;
    std::wstring dir, target;
};

TEST_F(CurlDownloadTaskTest, FreshRunReplacesAnOldFileWithoutRangeAndSendsTheDefaultHeaders) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", {{"size", 300000}, {"seed", 5}}}}));
    CreateDirectoryW(dir.append(L"sub").c_str(), nullptr);
    WriteFile(target, std::string(500000, 'o'));
    ASSERT_TRUE(Run(lb.Url("f")));
    EXPECT_EQ(Loopback::GenBytes(5, 0, 300000), ReadFile(target));
    EXPECT_EQ(300000, task.GetDone());
    EXPECT_EQ(300000, task.GetTotal());
    auto recs = lb.RequestsOf("f");
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ("", RangeOf(recs[0]));
    EXPECT_EQ("launcher-test/1.0", HeaderOf(recs[0], "User-Agent"));
    EXPECT_EQ("<none>", HeaderOf(recs[0], "Expect"));
}

TEST_F(CurlDownloadTaskTest, ADroppedDownloadResumesWithRangeOnTheSameTask) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", {{"size", 200000}, {"seed", 6}}},
                          {"sequence", {{{"reset_after", 1000}}, nlohmann::json::object()}}}));
    EXPECT_FALSE(Run(lb.Url("f")));
    EXPECT_NE(0, task.GetErrorCode());
    EXPECT_FALSE(task.GetErrorText().empty());
    std::string partial = ReadFile(target);
    ASSERT_GT(partial.size(), 0u);
    EXPECT_EQ(Loopback::GenBytes(6, 0, static_cast<long long>(partial.size())), partial);

    ASSERT_TRUE(Run(lb.Url("f")));
    EXPECT_EQ(Loopback::GenBytes(6, 0, 200000), ReadFile(target));
    auto recs = lb.RequestsOf("f");
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ("bytes=" + std::to_string(partial.size()) + "-", RangeOf(recs[1]));
}

TEST_F(CurlDownloadTaskTest, AFileChangedOnDiskOrAnotherPathStartsAgain) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", {{"size", 100000}, {"seed", 7}}},
                          {"sequence", {{{"reset_after", 5000}}, nlohmann::json::object()}}}));
    EXPECT_FALSE(Run(lb.Url("f")));
    WriteFile(target, "shorter");  // no longer the bytes the task received
    ASSERT_TRUE(Run(lb.Url("f")));
    EXPECT_EQ(Loopback::GenBytes(7, 0, 100000), ReadFile(target));
    target = dir + L"other.bin";
    ASSERT_TRUE(Run(lb.Url("f")));
    EXPECT_EQ(Loopback::GenBytes(7, 0, 100000), ReadFile(target));
    auto recs = lb.RequestsOf("f");
    ASSERT_EQ(3u, recs.size());
    EXPECT_EQ("", RangeOf(recs[1]));
    EXPECT_EQ("", RangeOf(recs[2]));
}

TEST_F(CurlDownloadTaskTest, AnErrorStatusFailsWithoutWritingTheErrorBody) {
    ASSERT_TRUE(lb.Route({{"path", "missing"}, {"status", 404}, {"body", "<html>not found</html>"}}));
    EXPECT_FALSE(Run(lb.Url("missing")));
    EXPECT_EQ(1, task.GetHttpErrorFlag());
    EXPECT_EQ(404, task.GetErrorCode());
    EXPECT_EQ("", ReadFile(target));
    // "下载服务器出错.(404) Range: 0- " in code page 936.
    EXPECT_EQ("\xCF\xC2\xD4\xD8\xB7\xFE\xCE\xF1\xC6\xF7\xB3\xF6\xB4\xED.(404) Range: 0- ", task.GetErrorText());
}

// Running again after a complete download asks for the range from the file's end: the 416 answer
// must leave the finished file as it is.
TEST_F(CurlDownloadTaskTest, ARerunAfterCompletionKeepsTheFinishedFile) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", {{"size", 50000}, {"seed", 8}}}}));
    ASSERT_TRUE(Run(lb.Url("f")));
    EXPECT_FALSE(Run(lb.Url("f")));
    EXPECT_EQ(416, task.GetErrorCode());
    EXPECT_EQ(Loopback::GenBytes(8, 0, 50000), ReadFile(target));
    auto recs = lb.RequestsOf("f");
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ("bytes=50000-", RangeOf(recs[1]));
}

TEST_F(CurlDownloadTaskTest, AServerThatIgnoresRangeRestartsTheFileFromZero) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", {{"size", 80000}, {"seed", 9}}},
                          {"sequence", {{{"reset_after", 3000}}, {{"ignore_range", true}}}}}));
    EXPECT_FALSE(Run(lb.Url("f")));
    ASSERT_TRUE(Run(lb.Url("f")));
    EXPECT_EQ(Loopback::GenBytes(9, 0, 80000), ReadFile(target));
    auto recs = lb.RequestsOf("f");
    ASSERT_EQ(2u, recs.size());
    EXPECT_NE("", RangeOf(recs[1]));
}

TEST_F(CurlDownloadTaskTest, ARangeAnswerFromTheWrongOffsetFails) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", {{"size", 80000}, {"seed", 10}}},
                          {"sequence", {{{"reset_after", 3000}}, {{"range_from_zero", true}}}}}));
    EXPECT_FALSE(Run(lb.Url("f")));
    std::string partial = ReadFile(target);
    EXPECT_FALSE(Run(lb.Url("f")));
    EXPECT_EQ(partial, ReadFile(target));
}

TEST_F(CurlDownloadTaskTest, TlsIsVerifiedAndRemoteSizeComesFromHead) {
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "f"}, {"gen", {{"size", 12345}, {"seed", 11}}}},
        {{"path", "nolen"}, {"body", "abc"}, {"no_length", true}},
    })));
    EXPECT_TRUE(Run(lb.HttpsUrl("f")));
    EXPECT_EQ(Loopback::GenBytes(11, 0, 12345), ReadFile(target));
    target = dir + L"self.bin";
    EXPECT_FALSE(Run(lb.SelfSignedUrl("f")));
    EXPECT_EQ("", ReadFile(target));

    EXPECT_EQ(12345.0, GetRemoteFileSize(lb.Url("f").c_str()));
    EXPECT_EQ(12345.0, GetRemoteFileSize(lb.HttpsUrl("f").c_str()));
    EXPECT_EQ(-1.0, GetRemoteFileSize(lb.Url("nolen").c_str()));
}

// The update asks the size before its stall watchdog runs: a failed answer is no size, a server
// that never answers is given up after the time limit, and a server TLS does not trust is not asked.
TEST_F(CurlDownloadTaskTest, RemoteSizeOfAFailedStalledOrUntrustedAnswerIsZero) {
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "pkg.zip"}, {"gen", {{"size", 123457}, {"seed", 3}}}},
        {{"path", "stall"}, {"stall_before_headers", true}, {"stall_ms", 20000}},
    })));
    EXPECT_EQ(123457.0, GetRemoteFileSize(lb.Url("pkg.zip").c_str()));
    EXPECT_EQ(0.0, GetRemoteFileSize(lb.Url("missing").c_str()));
    EXPECT_EQ(0.0, GetRemoteFileSize(""));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0.0, GetRemoteFileSize(lb.Url("stall").c_str(), 2));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(0.0, GetRemoteFileSize(lb.SelfSignedUrl("pkg.zip").c_str()));
}

// Download addresses come from service answers and the game: a file:// address (on Windows also a
// network share) or a redirect to one is never fetched, nor its size asked.
TEST_F(CurlDownloadTaskTest, OnlyWebProtocolsNoLocalFilesNorRedirectsToThem) {
    const std::wstring source = dir + L"local.bin";
    WriteFile(source, "local secret");
    std::string fileUrl = "file:///" + WideToUtf8(source);
    for (char& c : fileUrl) {
        if (c == '\\') c = '/';
    }
    ASSERT_TRUE(lb.Route({{"path", "to-file"}, {"redirect", {{"status", 302}, {"location", fileUrl}}}}));
    for (const std::string& url : {fileUrl, lb.Url("to-file")}) {
        target = dir + L"copy.bin";
        EXPECT_FALSE(Run(url)) << url;
        EXPECT_EQ(ReadFile(target).find("local secret"), std::string::npos) << url;
        EXPECT_EQ(0.0, GetRemoteFileSize(url.c_str())) << url;
    }
}

// A transfer with limits: a server that takes the request and never answers is given up after the
// total limit, an address that swallows connects after the connect limit (no limit of the library
// would end either before minutes).
TEST_F(CurlDownloadTaskTest, TheConnectAndTotalLimitsEndATransferThatNeverAnswers) {
    ASSERT_TRUE(lb.Route({{"path", "stall"}, {"stall_before_headers", true}, {"stall_ms", 30000}}));
    qvtest::SwallowingPort swallowing;
    ASSERT_TRUE(swallowing.Ready());
    const struct {
        std::string url;
        long connectLimit, totalLimit;
    } cases[] = {{lb.Url("stall"), 0, 2}, {swallowing.Url(), 2, 0}};
    for (const auto& c : cases) {
        task.SetTimeLimits(c.connectLimit, c.totalLimit);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(Run(c.url)) << c.url;
        EXPECT_EQ(task.GetErrorCode(), 28) << c.url << " (a time-out)";
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << c.url;
    }
}

// A cancel ends a transfer whose connect still waits (the socket is not connected, so shutting it
// down does nothing), and a transfer cancelled before it runs ends at once.
TEST_F(CurlDownloadTaskTest, ACancelEndsAConnectThatWaitsAndOneBeforeTheRun) {
    qvtest::SwallowingPort swallowing;
    ASSERT_TRUE(swallowing.Ready());
    task.SetTimeLimits(30, 0);
    bool ok = true;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        ok = Run(swallowing.Url());
        ended = true;
    });
    // Cancelled again and again: the run prepares itself (clearing an earlier cancel) on its thread.
    const auto cancelled = std::chrono::steady_clock::now();
    while (!ended && std::chrono::steady_clock::now() - cancelled < std::chrono::seconds(40)) {
        task.Cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    run.join();
    EXPECT_FALSE(ok);
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(10)) << "well before the limit";

    double weight = 1.0;
    int base = 0;
    ASSERT_TRUE(task.Init(nullptr, &weight, &base));
    task.Cancel();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(task.Run(Utf8ToWide(swallowing.Url()).c_str(), target.c_str()));
    // Stopped by the flag (at the first look of the progress or the socket callback), not by a limit.
    EXPECT_TRUE(task.GetErrorCode() == 42 || task.GetErrorCode() == 7) << task.GetErrorCode();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A new run after Init is not cancelled.
    ASSERT_TRUE(lb.SetBody("after", "fine"));
    EXPECT_TRUE(Run(lb.Url("after")));
}

// A cancel while the body arrives ends the run through the transfer's own callbacks: its next bytes
// never reach the file, and the run fails as cancelled (a write refused, or aborted by a callback).
// A run that failed as a broken connection (18, 56) had its socket shut from the cancelling thread,
// which races the transfer's own close of that socket.
TEST_F(CurlDownloadTaskTest, ACancelWhileTheBodyArrivesEndsTheRunThroughItsOwnCallbacks) {
    ASSERT_TRUE(lb.Route({{"path", "slow.bin"}, {"gen", {{"size", 16ll << 20}, {"seed", 7}}}, {"rate", 256 * 1024}}));
    bool ok = true;
    std::atomic<bool> ended{false};
    std::thread run([&] {
        ok = Run(lb.Url("slow.bin"));
        ended = true;
    });
    // Some of the body reached the file: the transfer is connected and reading.
    auto arrived = [&] {
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        return ::GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeLow > 0;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!ended && !arrived() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(arrived()) << "no body arrived";
    task.Cancel();
    const auto cancelled = std::chrono::steady_clock::now();
    run.join();  // a run the cancel missed ends with its body, after about a minute
    EXPECT_FALSE(ok) << "the cancelled run went on to its end";
    EXPECT_TRUE(task.GetErrorCode() == 23 || task.GetErrorCode() == 42) << task.GetErrorCode();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(30));
}
