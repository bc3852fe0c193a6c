// The reporters over the real HttpClient against the loopback server.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ads_reporter.h"
#include "foundation/file_logger.h"
#include "foundation/http_client.h"
#include "foundation/string_util.h"
#include "hardware_info_reporter.h"
#include "hardware_report.h"
#include "loopback_client.h"
#include "report_mgr.h"
#include "test_env.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qvtest::Loopback;

// Runs the reporters against a local server: a test sets the answer for a path with Route, lets a
// reporter send, then reads back what the server received. SetUp ends the test at once when the
// server is not there, since the later checks would fail for the wrong reason.
class TelemetryLoopback : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(lb.Ready()) << "loopback fixture not running"; }

    // No transport hook is set, so posts go out over the real client; the clock, date and address
    // stay fixed to make records repeatable.
    std::unique_ptr<ReportMgr> MakeReporter(const std::string& report_url) {
        ReportMgr::Hooks hooks;
        hooks.unix_time = [] { return int64_t{1700000000}; };
        hooks.local_date_time = [] { return std::string("2023-11-14 22:13:20"); };
        hooks.local_address = [] { return std::string("10.0.0.7"); };
        hooks.app_texts = [report_url] {
            AppReportTexts texts;
            texts.report_url = report_url;
            return texts;
        };
        return std::make_unique<ReportMgr>(hooks);
    }

    // The requests below this test's prefix, once there are at least n of them (30 s at most).
    json WaitForRequests(size_t n) {
        json recs = lb.Requests();
        // After 600 polls of 50 ms it returns what has come, perhaps too few, so callers check the
        // size before they index.
        for (int i = 0; i < 600 && recs.size() < n; ++i) {
            std::this_thread::sleep_for(50ms);
            recs = lb.Requests();
        }
        return recs;
    }

    // Header names are compared without regard to case, as HTTP treats them; the first match wins,
    // and a missing header gives an empty string.
    static std::string Header(const json& rec, const std::string& name) {
        for (const auto& h : rec["headers"]) {
            if (EqualsNoCase(h[0].get<std::string>(), name)) return h[1].get<std::string>();
        }
        return std::string();
    }

    Loopback lb;
};

TEST_F(TelemetryLoopback, ReportNowPostsOneRecordAtOnce) {
    ASSERT_TRUE(lb.Route({{"path", "collect"}, {"json", {{"code", 0}}}}));
    auto mgr = MakeReporter(lb.Url("collect"));
    EXPECT_TRUE(mgr->ReportNow("80003", "exit", 0, "", "pc_clientreport"));
    const json recs = lb.RequestsOf("collect");
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ("POST", recs[0]["method"]);
    // With the fixed hooks a second build yields the same bytes, so the sent body can be compared
    // whole.
    const std::string record =
        mgr->BuildEventRecord("80003", "exit", 0, "", "pc_clientreport", "", false, "");
    EXPECT_EQ("[" + record + "]", recs[0]["body"].get<std::string>());
    EXPECT_EQ(std::string::npos, Header(recs[0], "Content-Type").find("json"));
}

TEST_F(TelemetryLoopback, WorkerPostsABatchAgainAfterANonZeroCode) {
    // The first request gets code 7 and the second code 0, so exactly one repost is expected.
    ASSERT_TRUE(
        lb.Route({{"path", "collect"},
                  {"sequence", json::array({{{"json", {{"code", 7}}}}, {{"json", {{"code", 0}}}}})}}));
    auto mgr = MakeReporter(lb.Url("collect"));
    // Both records are queued before Start, so they travel in a single batch.
    mgr->Report("80010", "a", 0, "", "pc_clientreport", "");
    mgr->Report("80011", "b", 0, "", "pc_clientreport", "");
    mgr->Start(nullptr);
    json recs = WaitForRequests(2);
    // Gives an unwanted third post time to show up before the requests are read again.
    std::this_thread::sleep_for(300ms);
    recs = lb.RequestsOf("collect");
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ(recs[0]["body"], recs[1]["body"]);
    EXPECT_NE(std::string::npos, recs[0]["body"].get<std::string>().find("}\n,{"));
}

// ReportNow returns true even here, while true from PostFormWithRetry means failure and
// PostJsonWithRetry hands back the transport's result. The three return values must not be read
// alike.
TEST_F(TelemetryLoopback, DeadEndpointIsNotAnError) {
    auto mgr = MakeReporter(lb.RefusedUrl("collect"));
    EXPECT_TRUE(mgr->ReportNow("80003", "exit", 0, "", "pc_clientreport"));
    std::string answer;
    EXPECT_EQ(HttpResult::ConnectFailed, mgr->PostJsonWithRetry(lb.RefusedUrl("collect"), "[]", 2, answer));
    EXPECT_TRUE(mgr->PostFormWithRetry(lb.RefusedUrl("up"), {{"a", "b"}}, {}, 2, answer));
}

namespace {
std::mutex g_lineLock;
std::vector<std::string> g_lines;
void KeepLine(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(g_lineLock);
    g_lines.push_back(WideToUtf8(text));
}
}  // namespace

// An endpoint whose certificate the player's PC does not trust is named so, as every other request
// names it: its line once said only "failed without an answer".
TEST_F(TelemetryLoopback, AnEndpointRefusedForItsCertificateIsNamedSo) {
    auto mgr = MakeReporter(lb.SelfSignedUrl("collect"));
    {
        std::lock_guard<std::mutex> hold(g_lineLock);
        g_lines.clear();
    }
    SetLogDebugSink(&KeepLine);
    OpenLog(true, false, nullptr);
    mgr->ReportNow("80003", "exit", 0, "", "pc_clientreport");
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);
    // Can be held to the end of the test because the sink is already cleared.
    std::lock_guard<std::mutex> hold(g_lineLock);
    // Each line logged while the sink was set is counted, not just matching ones, so the failed
    // post may write this line and no other.
    ASSERT_EQ(1u, g_lines.size());
    EXPECT_NE(g_lines[0].find("[ReportMgr] the collection endpoint " + lb.SelfSignedUrl("collect") +
                              " did not answer (certificate not trusted (self-signed certificate), curl 60); its "
                              "events are lost"),
              std::string::npos)
        << g_lines[0];
}

TEST_F(TelemetryLoopback, FormPostCarriesTextAndFileParts) {
    ASSERT_TRUE(lb.Route({{"path", "upload"}, {"json", {{"code", 0}}}}));
    // The path must end in a separator, as the file name is joined to it directly.
    const std::string dir = qvtest::MakeScratchDir();
    { std::ofstream(dir + "game.log") << "log bytes"; }
    auto mgr = MakeReporter(lb.Url("collect"));
    std::string answer;
    // False means that the upload was accepted.
    EXPECT_FALSE(mgr->PostFormWithRetry(lb.Url("upload"), {{"game_id", "g1"}}, {{"file", dir + "game.log"}},
                                        2, answer));
    // Ten characters are the whole of {"code":0}; anything the server adds after it is left out of
    // the comparison.
    EXPECT_EQ("{\"code\":0}", answer.substr(0, 10));
    const json recs = lb.RequestsOf("upload");
    ASSERT_EQ(1u, recs.size());
    const std::string body = recs[0]["body"].get<std::string>();
    EXPECT_NE(std::string::npos, body.find("log bytes"));
    EXPECT_NE(std::string::npos, body.find("name=\"game_id\""));
}

TEST_F(TelemetryLoopback, HardwareReportIsPostedAsJsonAndRecorded) {
    ASSERT_TRUE(lb.Route({{"path", "hw"}, {"json", {{"code", 0}}}}));
    // The ini file lies in a scratch directory, so the tick read back at the end comes from this
    // run.
    const std::wstring ini = Utf8ToWide(qvtest::MakeScratchDir()) + L"hardConfig.ini";
    HardwareInfoReporter::Hooks hooks;
    hooks.unix_time = [] { return int64_t{1700000000}; };
    const std::string url = lb.Url("hw");
    hooks.app_texts = [url] {
        AppReportTexts app;
        app.report_url = url;
        app.game_id = "g1";
        return app;
    };
    HardwareInfoReporter(ini, hooks).Run();  // the machine's real inventory, as Wine reports it
    const json recs = lb.RequestsOf("hw");
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ("application/json;charset=utf-8", Header(recs[0], "Content-Type"));
    const json doc = json::parse(recs[0]["body"].get<std::string>());
    ASSERT_TRUE(doc.is_array());
    EXPECT_EQ("micro_client_hardware_info", doc[0]["tag"]);
    EXPECT_EQ("g1", doc[0]["game_id"]);
    wchar_t tick[32] = {};
    GetPrivateProfileStringW(L"General", L"last_hardware_tick", L"", tick, 32, ini.c_str());
    EXPECT_STREQ(L"1700000000", tick);
}

TEST_F(TelemetryLoopback, AdsRequestIsRepeatedOnceAfterAFailure) {
    // The first request's connection is reset; its repeat and the login request get answers.
    ASSERT_TRUE(
        lb.Route({{"path", "upload.php"}, {"body", "ok"}, {"fail_times", 1}, {"fail_status", "reset"}}));
    AdsReporter::Hooks hooks;
    hooks.endpoint = lb.Url("upload.php");
    AdsReporter reporter(hooks);
    reporter.SetParams(L"", "3833", "g1", "dev 1");
    // This one call makes two events, register and login. The reset costs register a second
    // request, so three arrive in all: register, register, login.
    reporter.ReportEvent("7_a&b", kAdsRegisterAndLogin);
    const json recs = WaitForRequests(3);
    ASSERT_EQ(3u, recs.size());
    // Here a space becomes + and & becomes %26, unlike event records, where a space is %20. The
    // device id fills both uuid and device_id.
    const std::string query = "&q=&account=7_a%26b&uuid=dev+1&opid=3833&ext=&device_id=dev+1&game_id=g1";
    EXPECT_EQ(lb.Prefix() + "upload.php?eid=register" + query, recs[0]["path"]);
    EXPECT_EQ(recs[0]["path"], recs[1]["path"]);
    EXPECT_EQ(lb.Prefix() + "upload.php?eid=login" + query, recs[2]["path"]);
    // An immediate repeat would fail here: at least 0.09 s must lie between the two tries.
    EXPECT_GE(recs[1]["time"].get<double>() - recs[0]["time"].get<double>(), 0.09);
}

// An endpoint that takes the request and never answers: each try ends at its time limit, the
// repeat follows, and the report's thread ends instead of waiting on the connection.
TEST_F(TelemetryLoopback, AdsRequestThatGetsNoAnswerEndsAtItsTimeLimit) {
    // The server stalls for 20 s against a client limit of 1 s, so a repeat after about one second
    // can only come from that limit.
    ASSERT_TRUE(lb.Route({{"path", "upload.php"}, {"stall_before_headers", true}, {"stall_ms", 20000}}));
    AdsReporter::Hooks hooks;
    hooks.endpoint = lb.Url("upload.php");
    hooks.timeout_seconds = 1;
    AdsReporter reporter(hooks);
    reporter.SetParams(L"", "3833", "g1", "dev1");
    reporter.ReportEvent("7_a", kAdsMiniOpen);
    const json recs = WaitForRequests(2);
    ASSERT_EQ(2u, recs.size()) << "the repeat came only after the first try's time limit";
    const double apart = recs[1]["time"].get<double>() - recs[0]["time"].get<double>();
    // The lower bound leaves a little room below the 1 s limit; the upper one is well short of the
    // 20 s stall, so a client that waited the stall out would fail.
    EXPECT_GE(apart, 0.9);
    EXPECT_LT(apart, 10.0);
}

}  // namespace
