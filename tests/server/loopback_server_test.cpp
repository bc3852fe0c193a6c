// The loopback server's behaviours that other tests rely on, seen through the test client.
#include "loopback_client.h"

#include <gtest/gtest.h>

#include <chrono>

using qvtest::HttpReply;
using qvtest::Loopback;

// gtest builds a new fixture, and so a new Loopback, for each test. A fatal failure in SetUp keeps
// the test body from running.
class LoopbackServer : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(lb.Ready()) << "loopback fixture not running"; }
    Loopback lb;
};

TEST_F(LoopbackServer, ServesFileWithRangesAndRecordsRequests) {
    // The content is generated from size and seed, so the checks below can compute any expected
    // slice with GenBytes and the same seed 7.
    ASSERT_TRUE(lb.Route({{"path", "f.bin"}, {"gen", {{"size", 100000}, {"seed", 7}}}, {"content_md5", true}}));
    HttpReply head = Loopback::Fetch("HEAD", lb.Url("f.bin"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), "100000");
    EXPECT_EQ(head.Header("Accept-Ranges"), "bytes");
    // An MD5 written in hexadecimal has 32 characters; in base64 it would have 24.
    EXPECT_EQ(head.Header("Content-MD5").size(), 32u);

    // Both ends of a range are inclusive, so 10-19 is 10 bytes. A suffix of 5 starts at 100000 - 5
    // = 99995, an end past the file is cut to 99999, and a start of 100000 lies one past the last
    // byte and gives 416.
    struct Case {
        const char* range;
        long status;
        long long from, len;
        const char* contentRange;
    } cases[] = {
        {"Range: bytes=10-19", 206, 10, 10, "bytes 10-19/100000"},
        {"Range: bytes=99990-", 206, 99990, 10, "bytes 99990-99999/100000"},
        {"Range: bytes=-5", 206, 99995, 5, "bytes 99995-99999/100000"},
        {"Range: bytes=99999-200000", 206, 99999, 1, "bytes 99999-99999/100000"},
        {"Range: bytes=100000-", 416, 0, 0, "bytes */100000"},
    };
    for (const auto& c : cases) {
        HttpReply r = Loopback::Fetch("GET", lb.Url("f.bin"), "", {c.range});
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.Header("Content-Range"), c.contentRange) << c.range;
        // In the 416 case the length is 0, so this also checks that the body is empty.
        EXPECT_EQ(r.body, Loopback::GenBytes(7, c.from, c.len)) << c.range;
    }
    HttpReply whole = Loopback::Fetch("GET", lb.Url("f.bin"), "", {"X-Probe: yes"});
    EXPECT_EQ(whole.body, Loopback::GenBytes(7, 0, 100000));

    auto recs = lb.RequestsOf("f.bin");
    // One HEAD, five ranged GETs and the whole GET make 7 records in the order of the requests, so
    // index 6 below is the request that carried X-Probe.
    ASSERT_EQ(recs.size(), 7u);
    EXPECT_EQ(recs[0]["method"], "HEAD");
    EXPECT_EQ(recs[1]["range"], "bytes=10-19");
    bool sawProbe = false;
    for (const auto& h : recs[6]["headers"]) sawProbe |= (h[0] == "X-Probe" && h[1] == "yes");
    EXPECT_TRUE(sawProbe);
}

// The routes are set in one call, and the requests that follow show what each scripted option does
// to the answer.
TEST_F(LoopbackServer, ScriptedMisbehaviour) {
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "ign"}, {"body", "0123456789"}, {"ignore_range", true}},
        {{"path", "zero"}, {"body", "0123456789"}, {"range_from_zero", true}},
        {{"path", "over"}, {"body", "0123456789"}, {"range_overrun", true}},
        {{"path", "nohead"}, {"body", "abc"}, {"head_status", 405}},
        {{"path", "flaky"}, {"body", "0123456789"}, {"fail_times", 2}},
        {{"path", "chunked"}, {"body", "hello"}, {"no_length", true}, {"accept_ranges", "NoNe"}},
        {{"path", "seq"}, {"sequence", {{{"json", {{"n", 1}}}}, {{"json", {{"n", 2}}}}}}},
        {{"path", "r1"}, {"redirect", {{"status", 301}, {"location", "./r2"}}}},
    })));
    // With ignore_range the answer is the full body and a plain 200, as if no range had been asked
    // for.
    HttpReply r = Loopback::Fetch("GET", lb.Url("ign"), "", {"Range: bytes=2-3"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "0123456789");
    r = Loopback::Fetch("GET", lb.Url("zero"), "", {"Range: bytes=4-5"});
    EXPECT_EQ(r.status, 206);
    // The status and the length fit the two bytes asked for, but they come from offset 0: "01" in
    // place of "45".
    EXPECT_EQ(r.body, "01");
    r = Loopback::Fetch("GET", lb.Url("over"), "", {"Range: bytes=4-5"});
    // The answer starts at the right offset 4 but runs on past 5 to the end of the body.
    EXPECT_EQ(r.body, "456789");
    EXPECT_EQ(Loopback::Fetch("HEAD", lb.Url("nohead")).status, 405);
    // head_status changes the answer to HEAD alone; a GET of the same path still works.
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("nohead")).body, "abc");
    // The failure counter is kept per Range value.
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("flaky"), "", {"Range: bytes=0-1"}).status, 500);
    // This first failure of 2-3 does not count against 0-1, which fails once more below and
    // succeeds on its third request. With one shared counter the next request would already get
    // 206.
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("flaky"), "", {"Range: bytes=2-3"}).status, 500);
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("flaky"), "", {"Range: bytes=0-1"}).status, 500);
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("flaky"), "", {"Range: bytes=0-1"}).status, 206);
    r = Loopback::Fetch("GET", lb.Url("chunked"));
    EXPECT_EQ(r.body, "hello");
    EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
    // The scripted value arrives letter for letter, odd case included.
    EXPECT_EQ(r.Header("Accept-Ranges"), "NoNe");
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("seq")).body, "{\"n\":1}");
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("seq")).body, "{\"n\":2}");
    // Once the sequence is used up, its last entry is repeated.
    EXPECT_EQ(Loopback::Fetch("GET", lb.Url("seq")).body, "{\"n\":2}");
    r = Loopback::Fetch("GET", lb.Url("r1"));
    EXPECT_EQ(r.status, 301);
    // The relative "./r2" of the route arrives as a full address under the server's prefix. Fetch
    // hands back the 301 itself and does not follow it.
    EXPECT_EQ(r.Header("Location"), lb.Prefix() + "r2");
}

TEST_F(LoopbackServer, ConnectionFaults) {
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "reset"}, {"gen", {{"size", 100000}, {"seed", 1}}}, {"reset_after", 1000}},
        {{"path", "stall"}, {"gen", {{"size", 100000}, {"seed", 1}}}, {"stall_after", 1000}, {"stall_ms", 1500}},
    })));
    HttpReply r = Loopback::Fetch("GET", lb.Url("reset"));
    // A transfer that breaks off gives status 0, yet the bytes received before the break stay in
    // the body.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body.size(), 1000u);
    auto t0 = std::chrono::steady_clock::now();
    r = Loopback::Fetch("GET", lb.Url("stall"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.body.size(), 1000u);
    // The bound is below the scripted stall of 1500 ms, which leaves room for timing differences
    // while still proving that the server paused.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
}

TEST_F(LoopbackServer, HttpsWithTestCaAndSelfSigned) {
    ASSERT_TRUE(lb.Route({{"path", "tls"}, {"body", "secret"}}));
    HttpReply ok = Loopback::Fetch("GET", lb.HttpsUrl("tls"), "", {}, lb.CaFile());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "secret");
    // The same CA file does not vouch for the self-signed certificate, so the handshake fails and
    // no HTTP request is recorded: the single record below belongs to the first fetch.
    HttpReply bad = Loopback::Fetch("GET", lb.SelfSignedUrl("tls"), "", {}, lb.CaFile());
    EXPECT_EQ(bad.status, 0);
    auto recs = lb.RequestsOf("tls");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]["tls"], true);
}

TEST_F(LoopbackServer, RecordsPostBodiesAndMultipartParts) {
    ASSERT_TRUE(lb.Route({{"path", "collect"}, {"json", {{"code", 0}}}}));
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue-a\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\n"
        "Content-Type: text/plain\r\n\r\nfile data\r\n--XyZ--\r\n";
    HttpReply r = Loopback::Fetch("POST", lb.Url("collect?x=1"), body,
                                  {"Content-Type: multipart/form-data; boundary=XyZ"});
    EXPECT_EQ(r.body, "{\"code\":0}");
    // The route is named without the query, while the records are looked up with it.
    auto recs = lb.RequestsOf("collect?x=1");
    ASSERT_EQ(recs.size(), 1u);
    // The size counts the raw body with its boundaries and part headers, not just the data of the
    // parts.
    EXPECT_EQ(recs[0]["body_size"], body.size());
    ASSERT_EQ(recs[0]["parts"].size(), 2u);
    EXPECT_EQ(recs[0]["parts"][0]["name"], "a");
    // The line break before the next boundary belongs to the boundary and is not part of the data.
    EXPECT_EQ(recs[0]["parts"][0]["data"], "value-a");
    EXPECT_EQ(recs[0]["parts"][1]["filename"], "x.txt");
    EXPECT_EQ(recs[0]["parts"][1]["data"], "file data");
}
