// Whole downloads against the loopback server: what the engine returns, what the server saw and
// what is left on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>
#include <thread>

#include "curl_memory.h"
#include "hash.h"
#include "loopback_client.h"
#include "test_env.h"
#include "test_files.h"
#include "tranche/tls.h"
#include "tranche/tranche.h"

using namespace std::chrono;
using nlohmann::json;
using qvtest::Loopback;
using tranche::Result;

namespace {

// libcurl's memory as the launcher installs it, before any other use of libcurl in this program.
const bool kCurlMemoryInstalled = (tranche::Tranche::GlobalInit(), true);

std::string Md5(const std::string& bytes) {
    auto h = tranche::Hasher::Create(tranche::HashType::MD5);
    h->Update(bytes.data(), bytes.size());
    return h->FinalHex();
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        root = qvtest::MakeScratchDir();
        target = root + "pkg.bin";
        tranche::SetTlsCaFile(lb.CaFile());
    }

    void Capture(tranche::Tranche& t) {
        t.setVerboseOutput([this](const std::string& line) {
            std::lock_guard<std::mutex> lock(mutex);
            log += line;
        });
    }

    // Runs a download to its end (at most the time-out) and returns its result.
    Result Run(tranche::Tranche& t, const std::string& url, int timeout_s = 60) {
        Capture(t);
        auto f = t.start(url, target, nullptr, nullptr, nullptr);
        if (f.wait_for(seconds(timeout_s)) != std::future_status::ready) {
            t.stop();
            f.wait();
            ADD_FAILURE() << "download did not end in time";
        }
        return f.get();
    }

    std::string Log() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    int CountLog(const std::string& needle) {
        std::string l = Log();
        int n = 0;
        for (size_t pos = l.find(needle); pos != std::string::npos; pos = l.find(needle, pos + 1)) ++n;
        return n;
    }

    // Requests of a method to a path below the test's prefix.
    std::vector<json> Requests(const std::string& rel, const std::string& method) {
        std::vector<json> out;
        for (const auto& r : lb.RequestsOf(rel)) {
            if (r["method"] == method) out.push_back(r);
        }
        return out;
    }

    int CountRange(const std::string& rel, const std::string& range) {
        int n = 0;
        for (const auto& r : Requests(rel, "GET")) n += r["range"].is_string() && r["range"] == range;
        return n;
    }

    Loopback lb;
    std::string root;
    std::string target;
    std::mutex mutex;
    std::string log;
};

struct Scenario {
    const char* name;
    json routes;                                   // below the test's prefix
    std::function<void(tranche::Tranche&, const Loopback&)> setup;
    std::string url;                               // "https:", "self:" or "refused:" + path, or a path
    Result expected;
    int heads, gets;                               // requests to "f" (-1: not checked)
    long long content_seed;                        // expected target bytes: gen seed, -1 none, -2 empty
    long long content_size;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

std::string UrlOf(const Loopback& lb, const std::string& spec) {
    if (spec.rfind("https:", 0) == 0) return lb.HttpsUrl(spec.substr(6));
    if (spec.rfind("self:", 0) == 0) return lb.SelfSignedUrl(spec.substr(5));
    if (spec.rfind("refused:", 0) == 0) return lb.RefusedUrl(spec.substr(8));
    return lb.Url(spec);
}

json Gen(long long size, int seed) { return {{"size", size}, {"seed", seed}}; }

void Slices(tranche::Tranche& t, int n) {
    t.setThreadNum(n);
    t.setSlicePolicy(tranche::SlicePolicy::FixedNum, n);
}

const std::string kGen300k1 = Loopback::GenBytes(1, 0, 300000);

std::vector<Scenario> Scenarios() {
    auto none = [](tranche::Tranche&, const Loopback&) {};
    auto three = [](tranche::Tranche& t, const Loopback&) { Slices(t, 3); };
    return {
        {"ThreeSlices", {{{"path", "f"}, {"gen", Gen(300000, 1)}}}, three, "f", tranche::SUCCESSED, 1, 3, 1, 300000},
        {"AutoCutsAbove15MiB", {{{"path", "f"}, {"gen", Gen(15728641, 2)}}},
         [](tranche::Tranche& t, const Loopback&) { t.setThreadNum(2); }, "f", tranche::SUCCESSED, 1, 2, 2, 15728641},
        {"RefusedProbe", json::array(), none, "refused:f", tranche::FETCH_FILE_INFO_FAILED, -1, -1, -1, 0},
        {"NotFoundIsRetried", {{{"path", "f"}, {"status", 404}}},
         [](tranche::Tranche& t, const Loopback&) { t.setFetchFileInfoRetryTimes(3); }, "f",
         tranche::FETCH_FILE_INFO_FAILED, 4, 0, -1, 0},
        {"HeadDisallowedHeadProbe", {{{"path", "f"}, {"gen", Gen(1000, 3)}, {"head_status", 405}}}, none, "f",
         tranche::FETCH_FILE_INFO_FAILED, 2, 0, -1, 0},
        {"HeadDisallowedGetProbe", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"head_status", 405}}},
         [](tranche::Tranche& t, const Loopback&) {
             Slices(t, 3);
             t.setFetchFileInfoHeadMethod(false);
         },
         "f", tranche::SUCCESSED, 0, 4, 1, 300000},
        {"AcceptRangesNone", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"accept_ranges", "NoNe"}}}, three, "f",
         tranche::SUCCESSED, 1, 1, 1, 300000},
        // Size unknown and nothing to check against: the result cannot be told, the file stays.
        {"ChunkedWithoutHash", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"no_length", true}}}, three, "f",
         tranche::NOT_CLEARLY_RESULT, 1, 1, -1, 0},
        {"ChunkedWithHash", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"no_length", true}}},
         [](tranche::Tranche& t, const Loopback&) {
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5(kGen300k1));
         },
         "f", tranche::SUCCESSED, 1, 1, 1, 300000},
        {"ZeroLength", {{{"path", "f"}, {"body", ""}}}, none, "f", tranche::SUCCESSED, 1, 0, -2, 0},
        // An empty file is checked against an expected hash like any other.
        {"ZeroLengthWrongHash", {{{"path", "f"}, {"body", ""}}},
         [](tranche::Tranche& t, const Loopback&) {
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5("x"));
         },
         "f", tranche::HASH_VERIFY_NOT_PASS, 1, 0, -1, 0},
        // The redirects' "Content-Length: 0" and "Accept-Ranges: none" must not stick to the final
        // chunked answer, or the download "succeeds" with an empty file.
        {"RedirectHeadersDoNotLeak",
         {{{"path", "r1"}, {"redirect", {{"status", 301}, {"location", "./r2"}}}, {"headers", {{"Content-Length", "0"}}}},
          {{"path", "r2"}, {"redirect", {{"status", 302}, {"location", "./f"}}}, {"headers", {{"Accept-Ranges", "none"}}}},
          {{"path", "f"}, {"gen", Gen(300000, 1)}, {"no_length", true}}},
         [](tranche::Tranche& t, const Loopback&) {
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5(kGen300k1));
         },
         "r1", tranche::SUCCESSED, 1, 1, 1, 300000},
        {"RedirectedSlicesFetchTheFinalUrl",
         {{{"path", "r1"}, {"redirect", {{"status", 307}, {"location", "./f"}}}}, {{"path", "f"}, {"gen", Gen(300000, 1)}}},
         three, "r1", tranche::SUCCESSED, 1, 3, 1, 300000},
        {"SliceFailingThreeTimes",
         {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"fail_times", 3}, {"fail_range", "bytes=100000-199999"}}}, three,
         "f", tranche::SLICE_DOWNLOAD_FAILED, 1, 5, -1, 0},
        {"SliceFailingTwice",
         {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"fail_times", 2}, {"fail_range", "bytes=100000-199999"}}}, three,
         "f", tranche::SUCCESSED, 1, 5, 1, 300000},
        {"SliceReset", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"fail_times", 1}, {"fail_status", "reset"},
                         {"fail_range", "bytes=0-99999"}}},
         three, "f", tranche::SUCCESSED, 1, 4, 1, 300000},
        // A server that ignores or bends Range must not overwrite other slices' bytes.
        {"IgnoredRangeIsRefused", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"ignore_range", true}}}, three, "f",
         tranche::SLICE_DOWNLOAD_FAILED, 1, -1, -1, 0},
        {"RangeFromZeroIsRefused", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"range_from_zero", true}}}, three, "f",
         tranche::SLICE_DOWNLOAD_FAILED, 1, -1, -1, 0},
        {"RangeOverrunIsRefused", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"range_overrun", true}}}, three, "f",
         tranche::SLICE_DOWNLOAD_FAILED, 1, -1, -1, 0},
        {"WholeFileAnswerToWholeFileRange", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"ignore_range", true}}}, none,
         "f", tranche::SUCCESSED, 1, 1, 1, 300000},
        {"HttpsWithTrustedCa", {{{"path", "f"}, {"gen", Gen(300000, 1)}}}, three, "https:f", tranche::SUCCESSED, 1, 3, 1,
         300000},
        {"HttpsSelfSignedIsRefused", {{{"path", "f"}, {"gen", Gen(300000, 1)}}}, none, "self:f",
         tranche::FETCH_FILE_INFO_FAILED, 0, 0, -1, 0},
        {"ExpectedHash", {{{"path", "f"}, {"gen", Gen(300000, 1)}}},
         [](tranche::Tranche& t, const Loopback&) {
             Slices(t, 3);
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5(kGen300k1));
         },
         "f", tranche::SUCCESSED, 1, 3, 1, 300000},
        {"WrongExpectedHash", {{{"path", "f"}, {"gen", Gen(300000, 1)}}},
         [](tranche::Tranche& t, const Loopback&) {
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5("other"));
         },
         "f", tranche::HASH_VERIFY_NOT_PASS, 1, 1, -1, 0},
        {"ContentMd5Checked", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"content_md5", true}}},
         [](tranche::Tranche& t, const Loopback&) { t.setContentMd5Enabled(true); }, "f", tranche::SUCCESSED, 1, 1, 1,
         300000},
        {"ContentMd5Mismatch", {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"content_md5", Md5("other")}}},
         [](tranche::Tranche& t, const Loopback&) { t.setContentMd5Enabled(true); }, "f",
         tranche::HASH_VERIFY_NOT_PASS, 1, 1, -1, 0},
        // One thread asks once for the run of slices; the slices stay the units of the retries.
        {"OneThreadOneRequestForTheRun", {{{"path", "f"}, {"gen", Gen(300000, 1)}}},
         [](tranche::Tranche& t, const Loopback&) {
             t.setSlicePolicy(tranche::SlicePolicy::FixedSize, 100000);
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5(kGen300k1));
         },
         "f", tranche::SUCCESSED, 1, 1, 1, 300000},
        {"OneThreadRunBrokenMidway",
         {{{"path", "f"}, {"gen", Gen(300000, 1)}, {"sequence", {json::object(), {{"reset_after", 180000}, {"rate", 600000}}, json::object()}}}},
         [](tranche::Tranche& t, const Loopback&) {
             t.setSlicePolicy(tranche::SlicePolicy::FixedSize, 100000);
             t.setDiskCacheSize(0);
             t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5(kGen300k1));
         },
         "f", tranche::SUCCESSED, 1, 3, 1, 300000},
        {"HeadersAndProxy", {{{"path", "f"}, {"gen", Gen(300000, 1)}}},
         [](tranche::Tranche& t, const Loopback& lb) {
             Slices(t, 3);
             t.setHttpHeaders({{"X-Qv-Test", "yes"}});
             t.setProxy("http://127.0.0.1:" + std::to_string(lb.Port()));
         },
         "f", tranche::SUCCESSED, 1, 3, 1, 300000},
    };
}

class DownloadScenario : public DownloadTest, public ::testing::WithParamInterface<Scenario> {};

}  // namespace

TEST_P(DownloadScenario, ResultRequestsAndFiles) {
    const Scenario& s = GetParam();
    if (!s.routes.empty()) {
        ASSERT_TRUE(lb.Route(s.routes));
    }
    tranche::Tranche t;
    s.setup(t, lb);
    Result r = Run(t, UrlOf(lb, s.url));
    EXPECT_EQ(r, s.expected) << tranche::GetResultString(r) << "\n" << Log();
    if (s.heads >= 0) {
        EXPECT_EQ(Requests("f", "HEAD").size(), static_cast<size_t>(s.heads)) << Log();
    }
    if (s.gets >= 0) {
        EXPECT_EQ(Requests("f", "GET").size(), static_cast<size_t>(s.gets)) << Log();
    }
    if (s.content_seed >= 0) {
        EXPECT_TRUE(trtest::ReadAll(target) == Loopback::GenBytes(static_cast<int>(s.content_seed), 0, s.content_size))
            << "target bytes differ";
    } else if (s.content_seed == -2) {
        EXPECT_TRUE(trtest::Exists(target));
        EXPECT_EQ(trtest::ReadAll(target), "");
    } else {
        EXPECT_FALSE(trtest::Exists(target));
    }
    if (r == tranche::SUCCESSED) {
        // Success leaves the target only.
        EXPECT_FALSE(trtest::Exists(target + ".tranche"));
        EXPECT_FALSE(trtest::Exists(target + ".trindex"));
        // Nor does it keep its transfers' receive buffers.
        EXPECT_EQ(tranche::CurlPooledBytes(), 0u);
    }
    if (r == tranche::HASH_VERIFY_NOT_PASS) {
        // Bytes that failed their check are not kept for a later start to hand over.
        EXPECT_FALSE(trtest::Exists(target + ".tranche"));
        EXPECT_FALSE(trtest::Exists(target + ".trindex"));
    }
    if (std::string(s.name) == "RefusedProbe") {
        EXPECT_EQ(CountLog("Fetching file size failed, retry...\n"), 2);
        EXPECT_EQ(CountLog("Fetch file size failed.\n"), 1);
    }
    if (std::string(s.name) == "NotFoundIsRetried") {
        EXPECT_EQ(CountLog("HTTP response code error, code: 404.\n"), 4);
    }
    if (std::string(s.name) == "SliceFailingThreeTimes" || std::string(s.name) == "SliceFailingTwice") {
        EXPECT_EQ(CountRange("f", "bytes=100000-199999"), 3);
    }
    if (std::string(s.name) == "AutoCutsAbove15MiB") {
        EXPECT_EQ(CountRange("f", "bytes=0-10485759"), 1);
        EXPECT_EQ(CountRange("f", "bytes=10485760-15728640"), 1);
    }
    if (std::string(s.name) == "OneThreadOneRequestForTheRun") {
        EXPECT_EQ(CountRange("f", "bytes=0-299999"), 1);
    }
    if (std::string(s.name) == "OneThreadRunBrokenMidway") {
        // The first slice was complete when the connection broke and is not asked again; the
        // waiting slice goes first, then the broken one is retried.
        EXPECT_EQ(CountRange("f", "bytes=0-299999"), 1);
        EXPECT_EQ(CountRange("f", "bytes=200000-299999"), 1) << Log();
        EXPECT_EQ(CountRange("f", "bytes=100000-199999"), 1) << Log();
    }
    if (std::string(s.name) == "RedirectedSlicesFetchTheFinalUrl") {
        EXPECT_EQ(Requests("r1", "GET").size(), 0u);
        EXPECT_NE(Log().find("Redirect URL: " + lb.Url("f") + ".\n"), std::string::npos);
    }
    if (std::string(s.name) == "HeadersAndProxy") {
        for (const auto& req : lb.RequestsOf("f")) {
            EXPECT_TRUE(req["proxy"].get<bool>());
            bool header = false;
            for (const auto& h : req["headers"]) header |= (h[0] == "X-Qv-Test" && h[1] == "yes");
            EXPECT_TRUE(header);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Server, DownloadScenario, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

namespace {

// A download that takes a few seconds: 2 slices of a throttled file.
json SlowFile(int seed, int rate = 200000) {
    return {{"path", "f"}, {"gen", Gen(1000000, seed)}, {"rate", rate}, {"content_md5", true}};
}

template <typename Pred>
bool WaitFor(Pred pred, milliseconds limit) {
    auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return pred();
}

// Runs a download until bytes have arrived and stops it; returns the resume index it left (null
// when there is none) and, in marker, the text in front of the index's JSON.
json StopWithIndex(tranche::Tranche& t, const std::string& url, const std::string& target,
                   std::string& marker) {
    std::atomic<long long> downloaded{0};
    auto f = t.start(
        url, target, nullptr, [&](long long, long long d) { downloaded = d; }, nullptr);
    EXPECT_TRUE(WaitFor([&] { return downloaded.load() > 0; }, seconds(20)));
    t.stop();
    EXPECT_EQ(f.get(), tranche::CANCELED);
    const std::string text = trtest::ReadAll(target + ".trindex");
    if (text.size() <= 29) return json();
    marker = text.substr(0, 29);
    return json::parse(text.substr(29));
}

}  // namespace

// At once: the probe does not wait for the server, which answers nothing for a minute.
TEST_F(DownloadTest, StopDuringTheProbeEndsAtOnceWithoutRetrying) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", Gen(1000, 1)}, {"stall_before_headers", true}, {"stall_ms", 60000}}));
    tranche::Tranche t;
    Capture(t);
    auto f = t.start(lb.Url("f"), target, nullptr, nullptr, nullptr);
    ASSERT_TRUE(lb.WaitForRequests("f", 1, 30000));
    t.stop();
    EXPECT_EQ(t.state(), tranche::DownloadState::Stopped);
    ASSERT_EQ(f.wait_for(seconds(30)), std::future_status::ready) << "the stop waited for the server";
    EXPECT_EQ(f.get(), tranche::CANCELED);
    EXPECT_EQ(lb.RequestsOf("f").size(), 1u);
    EXPECT_FALSE(trtest::Exists(target + ".tranche"));
}

// The progress reports (one each 500 ms) are the clock: once two in a row show the same count the
// pause has taken hold, and the three after them, 1.5 s of a held transfer, show no byte more. The
// file takes 3 s at its rate, so a pause that held nothing would show its bytes growing to the end.
TEST_F(DownloadTest, PauseHoldsTheTransferAndResumeFinishesIt) {
    ASSERT_TRUE(lb.Route(SlowFile(3, 150000)));
    tranche::Tranche t;
    Slices(t, 2);
    Capture(t);
    std::mutex reportLock;
    std::condition_variable reported;
    std::vector<long long> reports;  // the downloaded count of each report
    std::atomic<long long> total{0};
    // Waits until the reports so far satisfy done, at most 20 s.
    auto waitReports = [&](std::function<bool(const std::vector<long long>&)> done) {
        std::unique_lock<std::mutex> hold(reportLock);
        return reported.wait_for(hold, seconds(20), [&] { return done(reports); });
    };
    EXPECT_EQ(t.originFileSize(), -1);
    auto f = t.start(
        lb.Url("f"), target, nullptr,
        [&](long long tot, long long d) {
            total = tot;
            std::lock_guard<std::mutex> hold(reportLock);
            reports.push_back(d);
            reported.notify_all();
        },
        nullptr);
    ASSERT_TRUE(waitReports([](const std::vector<long long>& r) { return !r.empty() && r.back() > 0; })) << Log();
    EXPECT_EQ(t.originFileSize(), 1000000);
    t.pause();
    EXPECT_EQ(t.state(), tranche::DownloadState::Paused);
    size_t from = 0;
    {
        std::lock_guard<std::mutex> hold(reportLock);
        from = reports.size();
    }
    ASSERT_TRUE(waitReports([from](const std::vector<long long>& r) {
        return r.size() >= from + 2 && r[r.size() - 1] == r[r.size() - 2];
    })) << "the reports never showed the transfer held";
    long long held = 0;
    {
        std::lock_guard<std::mutex> hold(reportLock);
        held = reports.back();
        from = reports.size();
    }
    ASSERT_TRUE(waitReports([from](const std::vector<long long>& r) { return r.size() >= from + 3; }));
    {
        std::lock_guard<std::mutex> hold(reportLock);
        for (size_t i = from; i < reports.size(); ++i) EXPECT_EQ(reports[i], held) << "bytes arrived while paused";
    }
    EXPECT_LT(held, 1000000) << "the pause held nothing: the file came whole";
    EXPECT_EQ(total.load(), 1000000);
    t.resume();
    EXPECT_EQ(t.state(), tranche::DownloadState::Downloading);
    ASSERT_EQ(f.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(f.get(), tranche::SUCCESSED) << Log();
    EXPECT_TRUE(trtest::ReadAll(target) == Loopback::GenBytes(3, 0, 1000000));
}

// The file takes 10 s at its rate: a stop that was not taken would let it come whole.
TEST_F(DownloadTest, StopWhilePausedAndTheCallersStopEventBothCancel) {
    for (bool useEvent : {false, true}) {
        ASSERT_TRUE(lb.Route(SlowFile(4, 50000)));
        tranche::Tranche t;
        Slices(t, 2);
        tranche::Event userStop(false);
        t.setStopEvent(&userStop);
        std::atomic<long long> downloaded{0};
        auto f = t.start(lb.Url("f"), target, nullptr, [&](long long, long long d) { downloaded = d; }, nullptr);
        ASSERT_TRUE(WaitFor([&] { return downloaded.load() > 0; }, seconds(20)));
        if (useEvent) {
            userStop.set();
        } else {
            t.pause();
            t.stop();
        }
        ASSERT_EQ(f.wait_for(seconds(30)), std::future_status::ready) << "a paused download kept waiting";
        EXPECT_EQ(f.get(), tranche::CANCELED);
        // Ready to resume: the temporary file and a fresh index stay, the target is not there.
        EXPECT_TRUE(trtest::Exists(target + ".tranche"));
        EXPECT_TRUE(trtest::Exists(target + ".trindex"));
        EXPECT_FALSE(trtest::Exists(target));
    }
}

TEST_F(DownloadTest, StoppedObjectIsBusyUntilItsTaskHasEndedThenResumes) {
    ASSERT_TRUE(lb.Route(SlowFile(5)));
    tranche::Tranche t;
    Slices(t, 2);
    t.setUncompletedSliceSavePolicy(tranche::UncompletedSliceSavePolicy::SaveExceptFailed);
    Capture(t);
    tranche::Event release(false);
    std::atomic<long long> downloaded{0};
    auto f = t.start(
        lb.Url("f"), target, [&](Result) { release.wait(20000); }, [&](long long, long long d) { downloaded = d; },
        nullptr);
    ASSERT_TRUE(WaitFor([&] { return downloaded.load() > 100000; }, seconds(20)));
    // While it runs, guarded settings are refused and others are taken.
    EXPECT_EQ(t.setThreadNum(4), tranche::ALREADY_DOWNLOADING);
    EXPECT_EQ(t.threadNum(), 2);
    EXPECT_EQ(t.setProxy(""), tranche::SUCCESSED);
    EXPECT_EQ(t.start(lb.Url("f"), target, nullptr, nullptr, nullptr).get(), tranche::ALREADY_DOWNLOADING);
    t.stop();
    // The task has not delivered its result yet: the object must not be reused.
    EXPECT_EQ(t.start(lb.Url("f"), target, nullptr, nullptr, nullptr).get(), tranche::ALREADY_DOWNLOADING);
    EXPECT_EQ(t.setThreadNum(4), tranche::ALREADY_DOWNLOADING);
    release.set();
    EXPECT_EQ(f.get(), tranche::CANCELED);

    // The second start continues from what the slices kept.
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", Gen(1000000, 5)}, {"content_md5", true}}));
    auto g = t.start(lb.Url("f"), target, nullptr, nullptr, nullptr);
    ASSERT_EQ(g.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(g.get(), tranche::SUCCESSED) << Log();
    EXPECT_TRUE(trtest::ReadAll(target) == Loopback::GenBytes(5, 0, 1000000));
    EXPECT_NE(Log().find("Load exist slice success.\n"), std::string::npos);
    int resumed = 0;
    for (const auto& r : Requests("f", "GET")) {
        std::string range = r["range"].is_string() ? r["range"].get<std::string>() : "";
        resumed += range != "bytes=0-499999" && range != "bytes=500000-999999";
    }
    EXPECT_GE(resumed, 1) << "no range continued where the first run stopped";
}

// A completed slice is in the index at once, not only at the next ten-second write: a process
// killed now fetches it no more.
TEST_F(DownloadTest, IndexRecordsASliceAsSoonAsItCompletes) {
    ASSERT_TRUE(lb.Route(SlowFile(10, 400000)));
    for (int threads : {1, 2}) {
        tranche::Tranche t;
        t.setThreadNum(threads);
        t.setSlicePolicy(tranche::SlicePolicy::FixedSize, 100000);
        std::atomic<long long> downloaded{0};
        auto f = t.start(lb.Url("f"), target, nullptr, [&](long long, long long d) { downloaded = d; }, nullptr);
        auto completeInIndex = [&] {
            std::string text = trtest::ReadAll(target + ".trindex");
            if (text.size() <= 29) return 0;
            json index = json::parse(text.substr(29), nullptr, false);
            if (!index.is_object() || !index["slices"].is_array()) return 0;
            int n = 0;
            for (const auto& slice : index["slices"]) {
                n += slice["capacity"] == slice["end"].get<long long>() - slice["begin"].get<long long>() + 1;
            }
            return n;
        };
        EXPECT_TRUE(WaitFor([&] { return completeInIndex() >= 2; }, seconds(5))) << threads << " thread(s)";
        t.stop();
        EXPECT_EQ(f.get(), tranche::CANCELED);
    }
}

// A file that changes on the server between a stopped download and its next start is fetched
// again from its first byte, never joined to the bytes of the old one. The ETag and Last-Modified
// cases carry no hash at all, as the patch download does: only the identity can tell.
TEST_F(DownloadTest, ChangedServerFileStartsOver) {
    auto named = [](int seed, long long size, const json& headers, bool md5, int rate) {
        json route = {{"path", "f"}, {"gen", Gen(size, seed)}, {"headers", headers}};
        if (md5) route["content_md5"] = true;
        if (rate) route["rate"] = rate;
        return route;
    };
    const json none = json::object();
    const json etag1 = {{"ETag", "\"v1\""}}, etag2 = {{"ETag", "\"v2\""}};
    const json date1 = {{"Last-Modified", "Mon, 07 Dec 2026 10:00:00 GMT"}};
    const json date2 = {{"Last-Modified", "Tue, 08 Dec 2026 10:00:00 GMT"}};
    struct Case {
        const char* name;
        json before, after;
        bool md5;
        const char* line;
        int seed;
        long long size;
    } cases[] = {
        {"content md5", named(6, 1000000, none, true, 200000), named(8, 1000000, none, true, 0), true,
         "Content md5 has changed", 8, 1000000},
        {"size", named(6, 1000000, none, true, 200000), named(6, 999999, none, true, 0), true, "File size has changed", 6,
         999999},
        {"etag", named(6, 1000000, etag1, false, 200000), named(8, 1000000, etag2, false, 0), false,
         "File identity has changed, tmp file expired: ETag: \"v1\" -> ETag: \"v2\".\n", 8, 1000000},
        {"last modified", named(6, 1000000, date1, false, 200000), named(8, 1000000, date2, false, 0), false,
         "File identity has changed", 8, 1000000},
        {"etag now given", named(6, 1000000, none, false, 200000), named(8, 1000000, etag2, false, 0), false,
         "File identity has changed", 8, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(lb.Route(c.before));
        tranche::Tranche t;
        Slices(t, 2);
        // Keep what the stopped slices received, as the periodic index of a killed run does.
        t.setUncompletedSliceSavePolicy(tranche::UncompletedSliceSavePolicy::SaveExceptFailed);
        t.setContentMd5Enabled(c.md5);
        std::atomic<long long> downloaded{0};
        auto f = t.start(lb.Url("f"), target, nullptr, [&](long long, long long d) { downloaded = d; }, nullptr);
        ASSERT_TRUE(WaitFor([&] { return downloaded.load() > 0; }, seconds(20)));
        t.stop();
        EXPECT_EQ(f.get(), tranche::CANCELED);
        ASSERT_TRUE(trtest::Exists(target + ".trindex"));
        ASSERT_TRUE(lb.Route(c.after));
        {
            std::lock_guard<std::mutex> lock(mutex);
            log.clear();
        }
        EXPECT_EQ(Run(t, lb.Url("f")), tranche::SUCCESSED) << Log();
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
        EXPECT_TRUE(trtest::ReadAll(target) == Loopback::GenBytes(c.seed, 0, c.size)) << "a mix of both files";
    }
}

// The same file, still named the same, resumes.
TEST_F(DownloadTest, UnchangedIdentityResumes) {
    const json route = {{"path", "f"}, {"gen", Gen(1000000, 10)}, {"headers", {{"ETag", "\"same\""}}}};
    json slow = route;
    slow["rate"] = 200000;
    ASSERT_TRUE(lb.Route(slow));
    tranche::Tranche t;
    Slices(t, 2);
    t.setUncompletedSliceSavePolicy(tranche::UncompletedSliceSavePolicy::SaveExceptFailed);
    std::atomic<long long> downloaded{0};
    auto f = t.start(lb.Url("f"), target, nullptr, [&](long long, long long d) { downloaded = d; }, nullptr);
    ASSERT_TRUE(WaitFor([&] { return downloaded.load() > 0; }, seconds(20)));
    t.stop();
    EXPECT_EQ(f.get(), tranche::CANCELED);
    ASSERT_TRUE(lb.Route(route));
    EXPECT_EQ(Run(t, lb.Url("f")), tranche::SUCCESSED) << Log();
    EXPECT_NE(Log().find("Load exist slice success.\n"), std::string::npos) << Log();
    EXPECT_TRUE(trtest::ReadAll(target) == Loopback::GenBytes(10, 0, 1000000));
}

// Bytes that fail their hash go where the caller keeps them (the update compares them with a
// corrected answer before it downloads again), replacing what is there; the index goes, so no later
// start hands them over as the download. Without that place they are deleted (the scenarios above).
TEST_F(DownloadTest, BytesFailingTheirHashAreKeptWhereAsked) {
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", Gen(300000, 12)}}));
    const std::string kept = root + "kept.bin";
    trtest::WriteAll(kept, "an earlier attempt");
    tranche::Tranche t;
    t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, std::string(32, 'f'));
    ASSERT_EQ(tranche::KeepBytesFailingTheirHash(t, kept), tranche::SUCCESSED);
    EXPECT_EQ(Run(t, lb.Url("f")), tranche::HASH_VERIFY_NOT_PASS) << Log();
    EXPECT_TRUE(trtest::ReadAll(kept) == Loopback::GenBytes(12, 0, 300000));
    EXPECT_FALSE(trtest::Exists(target));
    EXPECT_FALSE(trtest::Exists(target + ".tranche"));
    EXPECT_FALSE(trtest::Exists(target + ".trindex"));
}

// A resume index whose slices overlap so that the byte count still matches, hiding a gap at the
// end: the gap would stay zero and the download "succeed". It is discarded and the file fetched
// whole.
TEST_F(DownloadTest, IndexWithAGapIsDiscardedAndTheFileFetchedAgain) {
    const long long size = 1000000;
    json route = {{"path", "f"}, {"gen", Gen(size, 11)}, {"rate", 200000}};
    ASSERT_TRUE(lb.Route(route));
    tranche::Tranche t;
    Slices(t, 2);
    std::string marker;
    json index = StopWithIndex(t, lb.Url("f"), target, marker);
    ASSERT_FALSE(index.is_null());
    index["slices"] = json::parse(R"([{"begin":0,"capacity":600000,"end":599999,"index":1},
                                      {"begin":500000,"capacity":400000,"end":899999,"index":2}])");
    trtest::WriteAll(target + ".trindex", marker + index.dump());
    // The bytes the forged slices claim are all in place; the last 100,000 are zero.
    std::string bytes = Loopback::GenBytes(11, 0, size);
    std::fill(bytes.begin() + 900000, bytes.end(), '\0');
    trtest::WriteAll(target + ".tranche", bytes);

    route.erase("rate");
    ASSERT_TRUE(lb.Route(route));
    const int firstHalf = CountRange("f", "bytes=0-499999"), secondHalf = CountRange("f", "bytes=500000-999999");
    EXPECT_EQ(Run(t, lb.Url("f")), tranche::SUCCESSED) << Log();
    EXPECT_NE(Log().find("Index slices do not cover the file, index discarded.\n"), std::string::npos) << Log();
    EXPECT_TRUE(trtest::ReadAll(target) == Loopback::GenBytes(11, 0, size)) << "the gap stayed zero";
    // Both slices anew, from their first bytes.
    EXPECT_EQ(CountRange("f", "bytes=0-499999"), firstHalf + 1);
    EXPECT_EQ(CountRange("f", "bytes=500000-999999"), secondHalf + 1);
}

// A resumed download whose bytes are all on disk already goes straight to its hash check, which
// takes as long as the file is big: it says that every byte is there before the check, or a caller
// watching for progress takes the silent check for a stall and stops it, at every attempt.
TEST_F(DownloadTest, ResumedCompleteFileReportsItsTotalBeforeItsCheck) {
    const long long size = 1000000;
    const std::string bytes = Loopback::GenBytes(12, 0, size);
    ASSERT_TRUE(lb.Route({{"path", "f"}, {"gen", Gen(size, 12)}, {"rate", 200000}}));
    tranche::Tranche t;
    Slices(t, 2);
    t.setHashVerifyPolicy(tranche::HashVerifyPolicy::AlwaysVerify, tranche::HashType::MD5, Md5(bytes));
    std::string marker;
    json index = StopWithIndex(t, lb.Url("f"), target, marker);
    ASSERT_FALSE(index.is_null());
    // Every byte in place and the index saying so, as a run stopped during its check leaves them.
    for (auto& slice : index["slices"])
        slice["capacity"] = slice["end"].get<long long>() - slice["begin"].get<long long>() + 1;
    trtest::WriteAll(target + ".trindex", marker + index.dump());
    trtest::WriteAll(target + ".tranche", bytes);

    const size_t gets = Requests("f", "GET").size();
    std::mutex seen;
    std::vector<std::pair<long long, long long>> reports;
    size_t beforeResult = 0;
    auto again = t.start(
        lb.Url("f"), target,
        [&](Result) {
            std::lock_guard<std::mutex> hold(seen);
            beforeResult = reports.size();
        },
        [&](long long total, long long done) {
            std::lock_guard<std::mutex> hold(seen);
            reports.emplace_back(total, done);
        },
        nullptr);
    ASSERT_EQ(again.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(again.get(), tranche::SUCCESSED);
    EXPECT_TRUE(trtest::ReadAll(target) == bytes);
    EXPECT_EQ(Requests("f", "GET").size(), gets) << "bytes fetched again";
    std::lock_guard<std::mutex> hold(seen);
    ASSERT_GE(beforeResult, 1u) << "no report before the result";
    EXPECT_EQ(reports.front(), std::make_pair(size, size));
}

TEST_F(DownloadTest, ReportsProgressAndSpeedOnlyBeforeTheResult) {
    ASSERT_TRUE(lb.Route(SlowFile(7, 300000)));
    tranche::Tranche t;
    Slices(t, 2);
    std::atomic<bool> ended{false};
    std::atomic<int> late{0}, progress{0}, speeds{0};
    std::atomic<long long> lastTotal{0}, maxSpeed{0};
    auto f = t.start(
        lb.Url("f"), target, [&](Result) { ended = true; },
        [&](long long total, long long) {
            late += ended.load();
            ++progress;
            lastTotal = total;
        },
        [&](long long bps) {
            late += ended.load();
            ++speeds;
            if (bps > maxSpeed) maxSpeed = bps;
        });
    ASSERT_EQ(f.wait_for(seconds(60)), std::future_status::ready);
    EXPECT_EQ(f.get(), tranche::SUCCESSED);
    std::this_thread::sleep_for(milliseconds(600));
    EXPECT_EQ(late.load(), 0);
    EXPECT_GE(progress.load(), 2);
    EXPECT_GE(speeds.load(), 1);
    EXPECT_EQ(lastTotal.load(), 1000000);
    EXPECT_GT(maxSpeed.load(), 0);
}

TEST_F(DownloadTest, DestructorStopsAndWaits) {
    ASSERT_TRUE(lb.Route(SlowFile(9, 100000)));
    std::atomic<int> results{0};
    auto t0 = steady_clock::now();
    {
        tranche::Tranche t;
        std::atomic<long long> downloaded{0};
        t.start(lb.Url("f"), target, [&](Result r) { results += (r == tranche::CANCELED); },
                [&](long long, long long d) { downloaded = d; }, nullptr);
        ASSERT_TRUE(WaitFor([&] { return downloaded.load() > 0; }, seconds(20)));
    }
    // The download had ended, result delivered, when the object was gone.
    EXPECT_EQ(results.load(), 1);
    EXPECT_LT(steady_clock::now() - t0, seconds(25));
}

// A failed download hands out what its last request met, so that the caller's line can tell a
// missing file from a closed port or an untrusted certificate (the result alone is the same).
TEST_F(DownloadTest, AFailedRequestHandsOutWhatItMet) {
    ASSERT_TRUE(lb.Route(json::array({{{"path", "gone"}, {"status", 404}},
                                      {{"path", "f"}, {"gen", Gen(300000, 1)}},
                                      {{"path", "broken"}, {"gen", Gen(300000, 1)}, {"fail_times", 3},
                                       {"fail_range", "bytes=100000-199999"}}})));
    const struct {
        const char* what;
        std::string url;
        Result result;
        int curl_code;  // -1: any (a slice's error answer is refused by its write, as curl 23)
        long http_status;
        bool untrusted;  // the TLS library refused the chain
    } cases[] = {
        {"missing file", lb.Url("gone"), tranche::FETCH_FILE_INFO_FAILED, 0, 404, false},
        {"closed port", lb.RefusedUrl("gone"), tranche::FETCH_FILE_INFO_FAILED, 7, 0, false},
        {"self-signed certificate", lb.SelfSignedUrl("f"), tranche::FETCH_FILE_INFO_FAILED, 60, 0, true},
        {"a slice answered with 500", lb.Url("broken"), tranche::SLICE_DOWNLOAD_FAILED, -1, 500, false},
        {"completed", lb.Url("f"), tranche::SUCCESSED, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tranche::Tranche t;
        Slices(t, 3);
        EXPECT_EQ(Run(t, c.url), c.result);
        const tranche::TransferFailure met = tranche::LastFailure(t);
        if (c.curl_code >= 0) {
            EXPECT_EQ(c.curl_code, met.curl_code);
        }
        EXPECT_EQ(c.http_status, met.http_status);
        EXPECT_EQ(c.untrusted, met.tls_verify_result > 1) << met.tls_verify_result;
    }
}

TEST_F(DownloadTest, UnreachableHostTimesOutTwice) {
    tranche::Tranche t;
    t.setNetworkConnectionTimeout(1000);
    auto t0 = steady_clock::now();
    EXPECT_EQ(Run(t, lb.BlackholeUrl("f")), tranche::FETCH_FILE_INFO_FAILED);
    EXPECT_GE(steady_clock::now() - t0, milliseconds(1900));
    EXPECT_EQ(CountLog("Fetching file size failed, retry...\n"), 2);
}

// Package addresses come from service answers: a file:// address, a redirect to one, or a redirect
// to another protocol that only the transfers of the slices meet, never reads a local file nor
// speaks that protocol.
TEST_F(DownloadTest, OnlyWebProtocolsNoLocalFilesNorRedirectsToThem) {
    const std::string local = root + "local.bin";
    trtest::WriteAll(local, "local secret");
    std::string fileUrl = (local[0] == '/' ? "file://" : "file:///") + local;
    for (char& c : fileUrl) {
        if (c == '\\') c = '/';
    }
    // libcurl itself refuses redirects to file:// but follows those to ftp://.
    const std::string refused = lb.RefusedUrl("pkg");
    const std::string ftpUrl = "ftp" + refused.substr(refused.find(':'));
    json later = json::array({json::object()});
    for (int i = 0; i < 12; ++i) later.push_back({{"redirect", {{"status", 302}, {"location", ftpUrl}}}});
    ASSERT_TRUE(lb.Route(json::array({
        {{"path", "to-file"}, {"redirect", {{"status", 302}, {"location", fileUrl}}}},
        // The probe is answered; the slices' requests (and their retries) are sent elsewhere.
        {{"path", "later"}, {"gen", Gen(1000, 1)}, {"sequence", later}},
    })));
    for (const std::string& url : {fileUrl, lb.Url("to-file"), lb.Url("later")}) {
        SCOPED_TRACE(url);
        tranche::Tranche t;
        EXPECT_NE(Run(t, url), tranche::SUCCESSED) << Log();
        EXPECT_EQ(trtest::ReadAll(target).find("local secret"), std::string::npos);
    }
    // The slices' transfers refuse the redirect itself, before any connection.
    EXPECT_NE(Log().find("download failed 1(Unsupported protocol)"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("download failed 7("), std::string::npos) << Log();
}
