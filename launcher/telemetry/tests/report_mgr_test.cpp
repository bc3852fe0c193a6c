/*
 * Checks how ReportMgr builds event records, batches, posts and repeats them, and how it logs an
 * endpoint that fails; a last test compares GetLocalIpAddress with a lookup of its own. Most tests
 * use a Harness, whose fixed clock, address and app texts make record text predictable and whose
 * transport keeps requests in memory. Report puts records on a queue that a worker begun by Start
 * empties, so those tests wait for calls. ReportNow and the retry posts are done when they return,
 * so their tests can read the calls at once.
 */
#include <winsock2.h>
#include "report_mgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/file_logger.h"
#include "foundation/string_util.h"
#include "local_ip_address.h"
#include "recording_transport.h"

namespace {

using namespace std::chrono_literals;
using Reply = RecordingTransport::Reply;

class FixedParams : public ReportParamsSource {
  public:
    explicit FixedParams(ReportRunFields fields) : fields_(std::move(fields)) {}
    ReportRunFields Read() const override { return fields_; }

  private:
    ReportRunFields fields_;
};

// The device id has a space and a slash to show the encoding (dev%20id%2F1), and download_size is
// 3670016 bytes, which a record shows as 3.50.
ReportRunFields SampleRun() {
    ReportRunFields run;
    run.game_id = "g1";
    run.device_id = "dev id/1";
    run.os_text = "Windows 10";
    run.language = "en";
    run.launcher_version = "1.2.6.1001";
    run.screen_size = "1920*1080";
    run.channel_id = "ch";
    run.game_version = "1.0 beta";
    run.package_id = "pk";
    run.op_id = "3833";
    run.op_game_id = "og";
    run.account = "acc";
    run.download_size = 3 * 1048576 + 524288;
    run.step_elapsed = "12";
    return run;
}

// Wires a ReportMgr to a RecordingTransport and fixed hooks. It does not call Start: until a test
// does, reports only gather in the queue.
struct Harness {
    explicit Harness(std::vector<Reply> script = {}, std::string report_url = "http://collect.test/c")
        : transport(std::make_shared<RecordingTransport>(std::move(script))) {
        ReportMgr::Hooks hooks;
        hooks.unix_time = [] { return int64_t{1700000000}; };
        hooks.local_date_time = [] { return std::string("2023-11-14 22:13:20"); };
        hooks.local_address = [] { return std::string("10.0.0.7"); };
        hooks.app_texts = [report_url] {
            AppReportTexts texts;
            texts.report_url = report_url;
            texts.launcher_version = "1.2.6.1001";
            return texts;
        };
        hooks.transport = transport;
        mgr = std::make_unique<ReportMgr>(hooks);
    }
    std::string ReportOne(const std::string& id = "80002") {
        return mgr->Report(id, "label", 0, "ok", "pc_clientreport", "");
    }

    std::shared_ptr<RecordingTransport> transport;
    std::unique_ptr<ReportMgr> mgr;
};

// The search goes on one character after each match, so overlapping matches count too: "||" is
// found twice in "|||".
size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

size_t RecordsIn(const std::string& body) { return CountOf(body, "\"tag\":\"Zephra_ClientReport\""); }

// The "extra" member as it stands in the record text (still JSON-escaped).
std::string ExtraOf(const std::string& record) {
    // The text must hold both markers. Given a batch body, this yields the line of its first
    // record.
    const std::string key = "\"extra\":\"";
    const size_t start = record.find(key) + key.size();
    return record.substr(start, record.find("\",\"stack\"") - start);
}

// Pins the record byte for byte. The label goes into the line as it is while the message is
// encoded, "a b&c" becoming a%20b%26c; 3670016 / 1048576 gives 3.50; the tab is written as a
// backslash and a t because the line sits inside a JSON string. 62 separators mean 63 columns, so
// a column added or dropped fails here.
TEST(ReportMgrRecord, BytesAreExactForFixedClockAndAddress) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    const std::string record = h.mgr->Report("80002", "start program", 0, "a b&c", "pc_clientreport", "ex");
    const std::string line =
        "plat_g1_clientreport\\t"
        "pc_clientreport|g1|2023-11-14 22:13:20|1700000000|"  // log_type .. timestamp
        "|dev%20id%2F1|||||Windows%2010||1.2.6.1001|"         // time_zone .. version
        "|||1920*1080|"                                       // model .. resolution
        "|||||||10.0.0.7|"                                    // is_notify .. client_ip
        "|en|ch|1.0%20beta|pk|3833|og|"                       // country .. opgame_id
        "||acc|"                                              // server_id .. account
        "||||||||||||80002|"                                  // account_regtime .. event_id
        "||start program|0|a%20b%26c|3.50|12|ex|"             // loading_step .. extra_6
        "||||||";                                             // extra_7 .. qv_ad_id
    const std::string expected =
        "{\"create_time\":\"1700000000\",\"description\":\"\",\"event_id\":\"80002\","
        "\"event_label\":\"pc_clientreport\",\"extra\":\"" +
        line + "\",\"stack\":\"\",\"tag\":\"Zephra_ClientReport\"}\n";
    EXPECT_EQ(expected, record);
    EXPECT_EQ(62u, CountOf(ExtraOf(record), "|"));
}

// Without Start there is no parameter source: the game id is missing from plat__clientreport, and
// the version and size columns are empty rather than showing the app's version or 0.00. An empty
// log type becomes pc_clientreport in both the line and the label.
TEST(ReportMgrRecord, BeforeStartRunValuesAreEmpty) {
    Harness h;
    const std::string record = h.mgr->Report("80001", "start init", 5, "", "", "");
    EXPECT_EQ(
        "plat__clientreport\\tpc_clientreport||2023-11-14 22:13:20|1700000000|"
        "||||||||||||||||||||10.0.0.7|"  // time_zone .. client_ip
        "||||||||||||||||||||||80001|"   // country .. event_id
        "||start init|5|||||||||||",     // loading_step .. qv_ad_id
        ExtraOf(record));
    EXPECT_NE(std::string::npos, record.find("\"event_label\":\"pc_clientreport\""));
}

TEST(ReportMgrRecord, LogTypeIsEncodedInLabelAndRawInLine) {
    Harness h;
    const std::string record = h.mgr->Report("80002", "x", 0, "", "my type", "");
    EXPECT_NE(std::string::npos, record.find("\"event_label\":\"my%20type\""));
    EXPECT_EQ(0u, ExtraOf(record).find("plat__clientreport\\tmy type|"));
}

// The label is not escaped in the line: the pipe in a|b makes 63 separators instead of 62 and
// moves each later column one place to the right.
TEST(ReportMgrRecord, PipeInLabelShiftsTheColumns) {
    Harness h;
    const std::string record = h.mgr->Report("80002", "a|b", 0, "", "", "");
    EXPECT_EQ(63u, CountOf(ExtraOf(record), "|"));
}

TEST(ReportMgrRecord, WithExtraUsesAppVersionAndCallerExtra4) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    // SampleRun would put 3.50 in extra_4 and 12 in extra_5; the checks below show that this path
    // uses neither.
    h.mgr->ReportNowWithExtra("80030", "log upload", 0, "", "http://files/x.zip", "pc_clientreport");
    ASSERT_TRUE(h.transport->WaitForCalls(1));
    const std::string body = h.transport->Calls()[0].body;
    const std::string extra = ExtraOf(body);
    // version not encoded, extra_4 the caller's text, extra_5 .. extra_7 empty
    EXPECT_NE(std::string::npos, extra.find("|1.2.6.1001|"));
    EXPECT_NE(std::string::npos, extra.find("|log upload|0||http://files/x.zip|||||||||"));
}

// The worker sends from two records up: the first report is still unsent after 300 ms, and the
// second releases both in one body.
TEST(ReportMgrBatch, OneRecordWaitsForASecond) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    h.ReportOne();
    EXPECT_FALSE(h.transport->WaitForCalls(1, 300ms));
    h.ReportOne();
    ASSERT_TRUE(h.transport->WaitForCalls(1));
    EXPECT_EQ(2u, RecordsIn(h.transport->Calls()[0].body));
}

// Reporting before Start makes the batch sizes certain, because the worker first sees the full
// queue. Eleven records go as one batch of ten and leave one behind, since a lone record waits;
// twelve go as ten and two, leaving none.
TEST(ReportMgrBatch, QueuedRecordsGoInBatchesOfTen) {
    struct Case {
        int queued;
        std::vector<size_t> batches;
        size_t left;
    };
    for (const Case& c : {Case{11, {10}, 1}, Case{12, {10, 2}, 0}, Case{2, {2}, 0}}) {
        Harness h;
        for (int i = 0; i < c.queued; ++i) h.ReportOne(std::to_string(80100 + i));
        h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));  // earlier reports wait for this
        ASSERT_TRUE(h.transport->WaitForCalls(c.batches.size())) << c.queued;
        // Waiting in vain for one call more rules out a further batch before the queue count is
        // read.
        EXPECT_FALSE(h.transport->WaitForCalls(c.batches.size() + 1, 300ms)) << c.queued;
        const auto calls = h.transport->Calls();
        for (size_t i = 0; i < c.batches.size(); ++i) {
            EXPECT_EQ(c.batches[i], RecordsIn(calls[i].body)) << c.queued;
            EXPECT_EQ("http://collect.test/c", calls[i].url);
            EXPECT_FALSE(calls[i].json);
        }
        EXPECT_EQ(c.left, h.mgr->QueuedCount()) << c.queued;
        // Oldest first: the first batch starts with the first record reported.
        EXPECT_NE(std::string::npos, calls[0].body.find("\"event_id\":\"80100\""));
        EXPECT_LT(calls[0].body.find("\"event_id\":\"80100\""), calls[0].body.find("\"event_id\":\"80101\""));
    }
}

TEST(ReportMgrBatch, BodyJoinsRecordsWithCommaKeepingLineFeeds) {
    EXPECT_EQ("[a\n,b\n]", ReportMgr::BuildBatchBody({"a\n", "b\n"}));
    EXPECT_EQ("[a\n]", ReportMgr::BuildBatchBody({"a\n"}));
}

// A transport failure or a code such as 7 makes the worker post the batch once more. An answer
// without a usable code, such as an HTML page, {} or a code given as text, counts as delivered, so
// the records are not sent twice.
TEST(ReportMgrBatch, AnswerDecidesHowManyPosts) {
    struct Case {
        const char* name;
        Reply first;
        size_t posts;
    };
    const Case cases[] = {
        {"code 0", {0, "{\"code\":0}"}, 1}, {"not json", {0, "<html>busy</html>"}, 1},
        {"no code", {0, "{}"}, 1},          {"code as text", {0, "{\"code\":\"0\"}"}, 1},
        {"code 7", {0, "{\"code\":7}"}, 2}, {"refused", {3, ""}, 2},
        {"timed out", {1, ""}, 2},
    };
    for (const Case& c : cases) {
        // The repost fails too: a batch is posted at most twice whatever happens.
        Harness h({c.first, Reply{3, ""}});
        h.ReportOne();
        h.ReportOne();
        h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
        ASSERT_TRUE(h.transport->WaitForCalls(c.posts)) << c.name;
        EXPECT_FALSE(h.transport->WaitForCalls(c.posts + 1, 300ms)) << c.name;
        const auto calls = h.transport->Calls();
        if (calls.size() == 2) {
            EXPECT_EQ(calls[0].body, calls[1].body) << c.name;
        }
    }
}

// The result is the answer's code if it has a usable one, else the last transport result. Code 7
// ends the loop after one post although three are allowed, unlike the worker, which posts such a
// batch again. In the fraction row 0.5 is no code, so a second post is made and its -2 returned;
// failures 3 and then 1 return 1.
TEST(ReportMgrPost, JsonRetryReturnsCodeOrTransportResult) {
    struct Case {
        const char* name;
        std::vector<Reply> script;
        int attempts;
        int result;
        size_t posts;
        std::string answer;
    };
    const Case cases[] = {
        {"code 0", {{0, "{\"code\":0}"}}, 3, 0, 1, "{\"code\":0}"},
        {"code 7 is final", {{0, "{\"code\":7}"}}, 3, 7, 1, "{\"code\":7}"},
        {"code text", {{0, "{\"code\":\"0\"}"}}, 1, 0, 1, "{\"code\":\"0\"}"},
        {"code fraction", {{0, "{\"code\":0.5}"}, {0, "{\"code\":-2}"}}, 2, -2, 2, "{\"code\":-2}"},
        {"code too big", {{0, "{\"code\":4294967296}"}}, 1, 0, 1, "{\"code\":4294967296}"},
        {"two failures", {{3, ""}, {1, ""}}, 2, 1, 2, "before"},
        {"fail then ok", {{3, ""}, {0, "{\"code\":0}"}}, 2, 0, 2, "{\"code\":0}"},
        {"zero attempts means one", {{6, ""}}, 0, 6, 1, "before"},
    };
    for (const Case& c : cases) {
        Harness h(c.script);
        // The double leaves the answer alone when no body arrives, so this text must survive the
        // rows where each post fails.
        std::string answer = "before";
        EXPECT_EQ(c.result, h.mgr->PostJsonWithRetry("http://u/", "[x]", c.attempts, answer)) << c.name;
        EXPECT_EQ(c.posts, h.transport->Calls().size()) << c.name;
        EXPECT_EQ(c.answer, answer) << c.name;
    }
}

// True means failure here. A code ends the loop at once, 0 as success and 1 as failure, while a
// post that brings no code is tried again. If the last try got through but still has no code, as
// with "ok" twice, the result is false.
TEST(ReportMgrPost, FormRetryReturnsTrueOnFailure) {
    struct Case {
        const char* name;
        std::vector<Reply> script;
        bool failed;
        size_t posts;
    };
    const Case cases[] = {
        {"code 0", {{0, "{\"code\":0}"}}, false, 1},
        {"code 1", {{0, "{\"code\":1}"}}, true, 1},
        {"two transport failures", {{3, ""}, {3, ""}}, true, 2},
        {"no code twice", {{0, "ok"}, {0, "ok"}}, false, 2},
        {"failure then code 0", {{3, ""}, {0, "{\"code\":0}"}}, false, 2},
    };
    for (const Case& c : cases) {
        Harness h(c.script);
        std::string answer;
        EXPECT_EQ(c.failed, h.mgr->PostFormWithRetry("http://u/up", {{"game_id", "g1"}},
                                                     {{"file", "d:\\log.zip"}}, 2, answer))
            << c.name;
        const auto calls = h.transport->Calls();
        ASSERT_EQ(c.posts, calls.size()) << c.name;
        EXPECT_EQ("form", calls[0].kind);
        EXPECT_EQ("g1", calls[0].text_fields.at("game_id"));
        EXPECT_EQ("d:\\log.zip", calls[0].file_fields.at("file"));
    }
}

// Two records would normally make a batch. After Stop the second only joins the queue, and the
// first, which was waiting for it, stays there too, so the count is 2.
TEST(ReportMgrLifecycle, ReportAfterStopStillQueuesAndNothingIsSent) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    h.ReportOne();
    h.mgr->Stop();
    const std::string record = h.ReportOne();
    EXPECT_NE(std::string::npos, record.find("Zephra_ClientReport"));
    EXPECT_EQ(2u, h.mgr->QueuedCount());
    EXPECT_FALSE(h.transport->WaitForCalls(1, 300ms));
}

TEST(ReportMgrLifecycle, SecondStartKeepsTheFirstParameters) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    ReportRunFields other = SampleRun();
    other.game_id = "other";
    h.mgr->Start(std::make_shared<FixedParams>(other));
    EXPECT_EQ(0u, ExtraOf(h.ReportOne()).find("plat_g1_clientreport"));
}

// ReportNow posts before it returns, so Calls is read without waiting. The thread id proves that
// the worker had no part in it.
TEST(ReportMgrNow, SendsAtOnceOnTheCallersThreadWhileTheWorkerWaits) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    h.ReportOne();  // the worker waits for a second record
    EXPECT_TRUE(h.mgr->ReportNow("80003", "exit", 0, "", "pc_clientreport"));
    const auto calls = h.transport->Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(std::this_thread::get_id(), calls[0].thread);
    EXPECT_EQ(1u, RecordsIn(calls[0].body));
    EXPECT_EQ('[', calls[0].body.front());
    EXPECT_EQ("}\n]", calls[0].body.substr(calls[0].body.size() - 3));
    EXPECT_NE(std::string::npos, calls[0].body.find("\"event_id\":\"80003\""));
    EXPECT_EQ(1u, h.mgr->QueuedCount());  // the queue is not touched
}

// ReportNow returns true though the transport answered 3, so a caller cannot learn from it whether
// the event arrived.
TEST(ReportMgrNow, FailureIsNotReportedAndNotRetried) {
    Harness h({Reply{3, ""}});
    EXPECT_TRUE(h.mgr->ReportNow("80003", "exit", 0, "", "pc_clientreport"));
    EXPECT_EQ(1u, h.transport->Calls().size());
}

// The log sink is a plain function that carries no state, so the lines it gets are kept in globals
// under this lock.
std::mutex g_logLock;
std::vector<std::string> g_logLines;
void KeepLogLine(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(g_logLock);
    g_logLines.push_back(WideToUtf8(text));
}

// A collection endpoint that does not answer is said once, then at most once in ten minutes with
// the count in between: it once left no line at all, and a line per post would bury the log.
TEST(ReportMgrNow, AnEndpointThatDoesNotAnswerIsLoggedPaced) {
    // Shared with the hook, so that the test can move the manager's clock on between posts.
    auto clock = std::make_shared<std::atomic<int64_t>>(1700000000);
    ReportMgr::Hooks hooks;
    hooks.unix_time = [clock] { return clock->load(); };
    hooks.app_texts = [] {
        AppReportTexts texts;
        texts.report_url = "https://collect.test/events?key=secret";
        return texts;
    };
    // An empty script with result 3 as the fallback makes each post fail; with no cause given, the
    // line is expected to say "could not connect".
    auto transport = std::make_shared<RecordingTransport>(std::vector<RecordingTransport::Reply>{},
                                                          RecordingTransport::Reply{3, ""});
    hooks.transport = transport;
    ReportMgr mgr(hooks);
    {
        // Held only for the clear: KeepLogLine takes the same lock, so logging while it is held
        // would block in the sink.
        std::lock_guard<std::mutex> hold(g_logLock);
        g_logLines.clear();
    }
    SetLogDebugSink(&KeepLogLine);
    OpenLog(true, false, nullptr);
    // The first post writes the line and the next two are only counted. The fourth, one tick short
    // of the pace, is counted as well; one tick later the fifth writes the second line, which
    // therefore names 3 more posts.
    for (int i = 0; i < 3; ++i) mgr.ReportNow("80003", "exit", 0, "", "pc_clientreport");
    *clock += ReportMgr::kUnansweredLinePace - 1;
    mgr.ReportNow("80003", "exit", 0, "", "pc_clientreport");
    *clock += 1;
    mgr.ReportNow("80003", "exit", 0, "", "pc_clientreport");
    OpenLog(false, false, nullptr);
    SetLogDebugSink(nullptr);
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> hold(g_logLock);
        for (const std::string& l : g_logLines)
            if (l.find("collection endpoint") != std::string::npos) lines.push_back(l);
    }
    EXPECT_EQ(5u, transport->Calls().size());
    // The query is left out and only its length given: "?key=secret" is 11 bytes with the question
    // mark, and the key must not reach the log.
    const std::string first = "[ReportMgr] the collection endpoint https://collect.test/events (query of 11 bytes) did "
                              "not answer (could not connect); its events are lost";
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(first + " (said at most once in 10 minutes).", lines[0]);
    EXPECT_EQ(first + ", with 3 more posts since the last line (said at most once in 10 minutes).", lines[1]);
}

TEST(ReportMgrNow, EmptyReportUrlUsesTheDefaultEndpoint) {
    Harness h({}, "");
    h.mgr->ReportNow("80003", "exit", 0, "", "pc_clientreport");
    ASSERT_EQ(1u, h.transport->Calls().size());
    EXPECT_EQ(ReportMgr::kDefaultEndpoint, h.transport->Calls()[0].url);
}

// Eight threads make 50 reports each. No record may be lost or doubled, no batch may exceed ten,
// and at most one record may be left over. The default reply has code 0, so no batch is posted
// again and counted twice.
TEST(ReportMgrConcurrency, ReportsFromManyThreadsAllArrive) {
    Harness h;
    h.mgr->Start(std::make_shared<FixedParams>(SampleRun()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) h.ReportOne();
        });
    }
    for (auto& t : threads) t.join();
    // 400 records: at least 40 batches. Wait until everything but a lone record went out (a batch
    // being posted counts neither as sent nor as queued).
    const auto count_sent = [&] {
        size_t n = 0;
        for (const auto& call : h.transport->Calls()) n += RecordsIn(call.body);
        return n;
    };
    for (int round = 0; round < 600; ++round) {
        const size_t queued = h.mgr->QueuedCount();
        // The sum matters as well as the queue: with ten records in flight and none queued it is
        // 390, so the loop goes on, for about 30 seconds at most.
        if (queued < 2 && count_sent() + queued == 400) break;
        std::this_thread::sleep_for(50ms);
    }
    size_t sent = 0;
    for (const auto& call : h.transport->Calls()) {
        EXPECT_LE(RecordsIn(call.body), 10u);
        sent += RecordsIn(call.body);
    }
    EXPECT_EQ(400u, sent + h.mgr->QueuedCount());
    EXPECT_LE(h.mgr->QueuedCount(), 1u);
}

}  // namespace

namespace {

// The first IPv4 address of the machine's own host name, as an independent lookup of the same
// name finds it, or the failure text when that lookup finds none.
TEST(LocalIpAddress, FirstAddressOfTheHostNameOrTheFailureText) {
    std::string expected = "Get IP failed.";
    WSADATA data;
    // Name lookups fail until Winsock is started, and each successful start needs its own
    // WSACleanup.
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &data));
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        const hostent* entry = gethostbyname(host);
        // Without an entry, the IPv4 family and a first address, the failure text stays the
        // expected value.
        if (entry != nullptr && entry->h_addrtype == AF_INET && entry->h_addr_list[0] != nullptr) {
            in_addr first;
            // The entry belongs to Winsock and holds the address as plain bytes, so they are
            // copied into an in_addr.
            memcpy(&first, entry->h_addr_list[0], sizeof first);
            expected = inet_ntoa(first);
        }
    }
    // The address text is already copied into expected, since inet_ntoa returns a buffer owned by
    // Winsock. Closing here means GetLocalIpAddress cannot lean on this test's start.
    WSACleanup();
    std::printf("host %s: %s\n", host, expected.c_str());
    EXPECT_EQ(expected, GetLocalIpAddress());
}

}  // namespace
