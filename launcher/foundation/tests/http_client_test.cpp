// HttpClient against the loopback server; runs natively and under Wine.
#include "foundation/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "foundation/http_defaults.h"
#include "loopback_client.h"
#include "test_env.h"

using qvtest::Loopback;

namespace {

// The tests compare this whole string with the recorded User-Agent of a Get, a Post and a
// PostForm, so a change to what the client sends has to be repeated here.
const char kUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/59.0.3071.109 "
    "Safari/537.36 mrv_corv_ex/1.0";

// Request headers of a recorded request, in the order they were sent.
std::vector<std::pair<std::string, std::string>> HeadersOf(const nlohmann::json& rec) {
    // A vector of pairs, not a map, because the order of sending and repeated names must survive.
    // Each recorded header is itself a two-element array, name first and value second.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& h : rec["headers"]) out.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
    return out;
}

// The comparison is case-sensitive and the first match wins, so callers must spell a name exactly
// as it was sent.
std::string HeaderOf(const nlohmann::json& rec, const std::string& name) {
    for (const auto& h : HeadersOf(rec)) {
        if (h.first == name) return h.second;
    }
    // The marker keeps an absent header apart from one sent with an empty value, which would come
    // back as "".
    return "<none>";
}

// Position in the order of sending, or -1 when the name was not sent; the ordering checks in the
// Post test compare two of these.
int IndexOfHeader(const nlohmann::json& rec, const std::string& name) {
    auto headers = HeadersOf(rec);
    for (size_t i = 0; i < headers.size(); ++i) {
        if (headers[i].first == name) return static_cast<int>(i);
    }
    return -1;
}

// Lowers the inherited response cap, so that a test reaches the limit with bodies of a few hundred
// kB at most.
class SmallCapClient : public HttpClient {
public:
    explicit SmallCapClient(size_t cap) { m_responseCap = cap; }
};

}  // namespace

// gtest builds a new fixture for each test, so added headers or the success-only switch on
// `client` do not carry over. The HttpDefaults settings are static and do outlive a test.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so without the server a test
        // reports this one message and not a string of failed requests.
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        // Has to come before the first HTTPS request: the TLS cases that expect success depend on
        // the test CA being known.
        HttpDefaults::SetCaBundlePath(lb.CaFile());
    }
    Loopback lb;
    HttpClient client;
};

TEST_F(HttpClientTest, GetGivesBodiesOfEveryStatusAndKeepsTheCallersTextOnAnEmptyBody) {
    // json::array makes a list of routes explicit. The calls that set up a single route pass a
    // bare brace list of string-keyed pairs, which nlohmann turns into one object.
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "ok"}, {"body", "hello"}},
        {{"path", "missing"}, {"status", 404}, {"body", "not here"}},
        {{"path", "broken"}, {"status", 500}, {"body", "oops"}},
        {{"path", "empty"}, {"body", ""}},
        {{"path", "moved"}, {"redirect", {{"status", 302}, {"location", "./ok"}}}},
    })));
    struct Case {
        const char* path;
        int result;
        const char* response;
    } cases[] = {
        {"ok", HttpResult::Ok, "hello"},
        {"missing", HttpResult::Ok, "not here"},
        {"broken", HttpResult::Ok, "oops"},
        {"empty", HttpResult::Ok, "previous"},
        {"moved", HttpResult::Ok, "hello"},
    };
    // By default a status is no failure: 404 and 500 give Ok together with their bodies, and Get
    // follows the 302 to "ok".
    for (const auto& c : cases) {
        // The preset text tells two things apart: an answer with a body must replace it, not
        // append to it, while the empty body must leave it standing.
        std::string response = "previous";
        EXPECT_EQ(c.result, client.Get(lb.Url(c.path), response, L"", "", 30)) << c.path;
        EXPECT_EQ(c.response, response) << c.path;
    }
}

TEST_F(HttpClientTest, FailuresMapToTheirResults) {
    std::string response = "untouched";
    // An empty address is a plain Failed, unlike the refused port below, which has a result of its
    // own.
    EXPECT_EQ(HttpResult::Failed, client.Get("", response, L"", "", 30));
    EXPECT_EQ(HttpResult::Failed, client.PostForm("", {}, {}, response));
    EXPECT_EQ(HttpResult::ConnectFailed, client.Get(lb.RefusedUrl("x"), response, L"", "", 30));
    int json = 0;
    EXPECT_EQ(HttpResult::ConnectFailed, client.Post(lb.RefusedUrl("x"), "b", response, "", json));
    EXPECT_EQ("untouched", response);
    // Checked before the stall route is used, while the server must not yet have seen a request
    // from this test.
    EXPECT_TRUE(lb.Requests().empty());

    ASSERT_TRUE(lb.Route({{"path", "stall"}, {"stall_before_headers", true}, {"stall_ms", 6000}}));
    auto start = std::chrono::steady_clock::now();
    // The last argument is the time limit in seconds. The server is silent for 6 s and the limit
    // is 1 s, so an elapsed time under 4 s can only come from the client giving up by itself.
    EXPECT_EQ(HttpResult::TimedOut, client.Get(lb.Url("stall"), response, L"", "", 1));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// A collection endpoint that accepts and never answers must not hold a report (sent at exit on the
// caller's thread) for ever: posts and form posts give up after the stall limit.
TEST_F(HttpClientTest, PostsGiveUpOnAServerThatNeverAnswers) {
    HttpDefaults::PostTimeLimits limits;
    // Only the stall limit is shortened; the other limits keep their defaults.
    limits.stallSeconds = 1;
    HttpDefaults::SetPostTimeLimits(limits);
    // The server keeps quiet for 30 s; the posts must give up well before that.
    ASSERT_TRUE(lb.Route({{"path", "mute"}, {"stall_before_headers", true}, {"stall_ms", 30000}}));
    std::string response;
    int json = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpResult::TimedOut, client.Post(lb.Url("mute"), "{}", response, "", json));
    // The bound leaves a slow machine plenty of room above the 1 s stall limit, yet stays below
    // the server's 30 s of silence, so waiting for the answer would still fail.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The clock starts again so that the form post is measured alone, without the time the first
    // post took.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(HttpResult::TimedOut, client.PostForm(lb.Url("mute"), {{"k", "v"}}, {}, response));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The limits belong to the process and not to this client, so the defaults are put back for
    // the tests that run later.
    HttpDefaults::SetPostTimeLimits(HttpDefaults::PostTimeLimits());
}

TEST_F(HttpClientTest, GetSendsUserAgentAndCookieAndDecodesGzip) {
    ASSERT_TRUE(lb.Route({{"path", "z"}, {"body", std::string(5000, 'z')}, {"gzip", true}}));
    std::string response;
    ASSERT_EQ(HttpResult::Ok, client.Get(lb.Url("z"), response, L"", "sid=42; lang=en", -1));
    // The caller gets the 5000 plain bytes, not the compressed ones that travelled.
    EXPECT_EQ(std::string(5000, 'z'), response);
    auto recs = lb.RequestsOf("z");
    // Fatal, because the lines below index recs[0].
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ(kUserAgent, HeaderOf(recs[0], "User-Agent"));
    EXPECT_EQ("sid=42; lang=en", HeaderOf(recs[0], "Cookie"));
    EXPECT_NE(std::string::npos, HeaderOf(recs[0], "Accept-Encoding").find("gzip"));
}

TEST_F(HttpClientTest, PostSendsBodyHeadersInNameOrderAndTheJsonTypeWhenAsked) {
    ASSERT_TRUE(lb.Route({{"path", "p"}, {"json", {{"code", 0}}}}));
    // Given out of order on purpose. The nameless pair must be dropped, and the caller's
    // User-Agent must not displace the client's own.
    client.AddHeaders({{"X-Zeta", "z"}, {"A-First", "a"}, {"", "nameless"}, {"User-Agent", "not replaced"}});
    std::string response;
    int json = 1;
    // A nonzero last argument asks for the JSON content type; the second post passes 0 and must
    // not get it.
    ASSERT_EQ(HttpResult::Ok, client.Post(lb.Url("p"), "{\"k\":1}", response, "c=1", json));
    // Only the first 10 characters are compared, which is exactly the length of {"code":0}.
    EXPECT_EQ("{\"code\":0}", response.substr(0, 10));
    json = 0;
    ASSERT_EQ(HttpResult::Ok, client.Post(lb.Url("p"), "plain=1", response, "", json));

    auto recs = lb.RequestsOf("p");
    ASSERT_EQ(2u, recs.size());
    EXPECT_EQ("{\"k\":1}", recs[0]["body"]);
    EXPECT_EQ("application/json;charset=utf-8", HeaderOf(recs[0], "Content-Type"));
    EXPECT_EQ("c=1", HeaderOf(recs[0], "Cookie"));
    EXPECT_EQ(kUserAgent, HeaderOf(recs[0], "User-Agent"));
    // The client's own User-Agent is sorted in among the added headers: A-First, User-Agent,
    // X-Zeta, although X-Zeta was added first.
    EXPECT_LT(IndexOfHeader(recs[0], "A-First"), IndexOfHeader(recs[0], "User-Agent"));
    EXPECT_LT(IndexOfHeader(recs[0], "User-Agent"), IndexOfHeader(recs[0], "X-Zeta"));
    EXPECT_EQ(-1, IndexOfHeader(recs[0], ""));
    EXPECT_EQ("plain=1", recs[1]["body"]);
    EXPECT_NE("application/json;charset=utf-8", HeaderOf(recs[1], "Content-Type"));
    // An empty cookie argument sends no Cookie header at all, and the "c=1" of the first post does
    // not stick to the client.
    EXPECT_EQ("<none>", HeaderOf(recs[1], "Cookie"));
}

TEST_F(HttpClientTest, PostFormSendsTextPartsThenFilePartsAndFollowsNoRedirect) {
    std::string dir = qvtest::MakeScratchDir();
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // PostForm reads the file.
    std::ofstream(dir + "y.log", std::ios::binary) << "log y";
    std::ofstream(dir + "z.log", std::ios::binary) << "log z";
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "form"}, {"json", {{"ok", 1}}}},
        {{"path", "moved"}, {"redirect", {{"status", 302}, {"location", "./form"}}}},
    })));
    std::string response;
    // Both groups are passed in reverse name order. The recorded parts come out as a, b, yfile,
    // zfile: text before files, each group sorted by name.
    ASSERT_EQ(HttpResult::Ok, client.PostForm(lb.Url("form"), {{"b", "2"}, {"a", "1"}},
                                              {{"zfile", dir + "z.log"}, {"yfile", dir + "y.log"}}, response));
    auto recs = lb.RequestsOf("form");
    ASSERT_EQ(1u, recs.size());
    const auto& parts = recs[0]["parts"];
    ASSERT_EQ(4u, parts.size());
    EXPECT_EQ("a", parts[0]["name"]);
    EXPECT_EQ("1", parts[0]["data"]);
    EXPECT_EQ("b", parts[1]["name"]);
    EXPECT_EQ("yfile", parts[2]["name"]);
    // Only the last part of the path is sent as the file name; the local directory stays out of
    // the form.
    EXPECT_EQ("y.log", parts[2]["filename"]);
    EXPECT_EQ("log y", parts[2]["data"]);
    EXPECT_EQ("zfile", parts[3]["name"]);
    EXPECT_EQ(kUserAgent, HeaderOf(recs[0], "User-Agent"));

    response.clear();
    // Unlike Get, a form post takes the 302 itself as its answer and returns Ok.
    ASSERT_EQ(HttpResult::Ok, client.PostForm(lb.Url("moved"), {{"a", "1"}}, {}, response));
    EXPECT_EQ(1u, lb.RequestsOf("form").size());  // the redirect was not followed

    // A file that cannot be read fails the whole form instead of being left out of it.
    EXPECT_EQ(HttpResult::Failed, client.PostForm(lb.Url("form"), {}, {{"f", dir + "missing.log"}}, response));
}

// At once: while the first request is still unanswered, not once the client is free again.
TEST_F(HttpClientTest, ASecondRequestOnABusyClientFailsAtOnce) {
    ASSERT_TRUE(lb.Route({{"path", "slow"}, {"body", "late"}, {"delay_ms", 3000}}));
    std::string first;
    // -1 stands for "not finished yet". It is atomic because the thread writes it while the test
    // reads it.
    std::atomic<int> firstResult{-1};
    std::thread t([&] { firstResult = client.Get(lb.Url("slow"), first, L"", "", 30); });
    // The server holds its answer for 3 s after the request has reached it.
    const bool arrived = lb.WaitForRequests("slow", 1, 30000);
    // Deliberately not an ASSERT: returning here would destroy a thread that is still joinable,
    // which ends the process through std::terminate.
    EXPECT_TRUE(arrived) << "the first request never reached the server";
    std::string second = "kept";
    int json = 0;
    if (arrived) {
        EXPECT_EQ(HttpResult::Failed, client.Post(lb.Url("slow"), "x", second, "", json));
    }
    // Must be read before the join. Had the second call blocked until the client was free, the
    // first result would already be stored.
    EXPECT_EQ(-1, firstResult.load()) << "the second request waited for the first";
    EXPECT_EQ("kept", second);
    // After the join, `first` can be read without racing the thread that fills it.
    t.join();
    EXPECT_EQ(HttpResult::Ok, firstResult.load());
    EXPECT_EQ("late", first);
}

TEST_F(HttpClientTest, ResponseBodyIsCapped) {
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "fits"}, {"gen", {{"size", 1000}, {"seed", 3}}}},
        {{"path", "toolong"}, {"gen", {{"size", 300000}, {"seed", 3}}}, {"rate", 400000}},
    })));
    // The cap is inclusive: a body of exactly 1000 bytes still fits.
    SmallCapClient capped(1000);
    std::string response;
    EXPECT_EQ(HttpResult::Ok, capped.Get(lb.Url("fits"), response, L"", "", 30));
    EXPECT_EQ(Loopback::GenBytes(3, 0, 1000), response);
    response.clear();
    EXPECT_EQ(HttpResult::Failed, capped.Get(lb.Url("toolong"), response, L"", "", 30));
    EXPECT_LE(response.size(), 1000u);
    // Whatever part of the oversized body was handed over must be its true beginning; an empty
    // response passes too.
    EXPECT_EQ(Loopback::GenBytes(3, 0, static_cast<long long>(response.size())), response);
}

// Verification stays on for every request: the test CA is trusted through the setting, a
// self-signed certificate is refused.
TEST_F(HttpClientTest, TlsIsVerifiedForEveryRequest) {
    ASSERT_TRUE(lb.Route({{"path", "tls"}, {"body", "secure"}}));
    std::string response;
    int json = 0;
    EXPECT_EQ(HttpResult::Ok, client.Get(lb.HttpsUrl("tls"), response, L"", "", 30));
    EXPECT_EQ("secure", response);
    response.clear();
    EXPECT_EQ(HttpResult::Ok, client.Post(lb.HttpsUrl("tls"), "x", response, "", json));
    EXPECT_EQ(HttpResult::Ok, client.PostForm(lb.HttpsUrl("tls"), {{"a", "1"}}, {}, response));

    // The preset text shows that a refused certificate leaves the caller's string alone in all
    // three kinds of request.
    response = "none";
    EXPECT_EQ(HttpResult::Failed, client.Get(lb.SelfSignedUrl("tls"), response, L"", "", 30));
    EXPECT_EQ(HttpResult::Failed, client.Post(lb.SelfSignedUrl("tls"), "x", response, "", json));
    EXPECT_EQ(HttpResult::Failed, client.PostForm(lb.SelfSignedUrl("tls"), {{"a", "1"}}, {}, response));
    EXPECT_EQ("none", response);
    // ProbeUrl is held to the same verification: 0 for the trusted certificate, nonzero for the
    // self-signed one.
    EXPECT_NE(0, ProbeUrl(lb.SelfSignedUrl("tls")));
    EXPECT_EQ(0, ProbeUrl(lb.HttpsUrl("tls")));
}

// A failed request says what it met, so an operator tells a certificate the players' PCs do not
// trust from a name mismatch, a closed port or a missing page (libcurl gives the TLS faults one code).
TEST_F(HttpClientTest, TheLastFailureNamesItsCause) {
    ASSERT_TRUE(lb.Route(nlohmann::json::array({{{"path", "tls"}, {"body", "secure"}},
                                                {{"path", "gone"}, {"status", 404}, {"body", "no"}}})));
    struct Case {
        const char* name;
        std::string url;
        int result;
        std::string begins;  // LastFailureCause() begins and ends so
        std::string ends;
    } cases[] = {
        {"self-signed", lb.SelfSignedUrl("tls"), HttpResult::Failed, "certificate not trusted (self", "), curl 60"},
        {"another host's", lb.OtherHostUrl("tls"), HttpResult::Failed, "certificate name does not match the host",
         ", curl 60"},
        {"closed port", lb.RefusedUrl("tls"), HttpResult::ConnectFailed, "could not connect", ", curl 7"},
        {"unresolvable host", "http://qv-nowhere.invalid/x", HttpResult::HostNotResolved, "host not resolved",
         ", curl 6"},
        {"missing page", lb.Url("gone"), HttpResult::Ok, "HTTP 404", "404"},
        {"trusted", lb.HttpsUrl("tls"), HttpResult::Ok, "", ""},
    };
    // One client runs through all the rows, and the trusted one comes last, so its empty cause
    // also shows that a success clears the failure before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string response;
        EXPECT_EQ(c.result, client.Get(c.url, response, L"", "", 30));
        const std::string cause = client.LastFailureCause();
        EXPECT_EQ(c.begins, cause.substr(0, c.begins.size())) << cause;
        // The size is tested first because a cause shorter than the ending would wrap the
        // subtraction, and compare would throw out_of_range.
        EXPECT_TRUE(cause.size() >= c.ends.size() && cause.compare(cause.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
            << cause;
        // An empty prefix and ending match any text, so the row without a cause needs this exact
        // check.
        if (c.begins.empty()) {
            EXPECT_EQ("", cause);
        }
    }
}

// A client told that only a 2xx answer is one fails any other final status, whatever its body
// (a service's 503 whose body reads as a good JSON answer), with the status and the start of the
// body in its cause; the body still reaches the caller, and a redirect to a 200 is an answer.
TEST_F(HttpClientTest, OnlySuccessStatusAnswersFailEveryOtherStatusAndNameIt) {
    // 130 bytes: a line break, then a two-byte letter across the 120-byte cut.
    const std::string longBody = "line one\n" + std::string(110, 'x') + "\xc3\xa9" + std::string(9, 'y');
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "ok"}, {"body", "hello"}},
        {{"path", "missing"}, {"status", 404}, {"body", "not here"}},
        {{"path", "down"}, {"status", 503}, {"json", {{"code", 0}}}},
        {{"path", "long"}, {"status", 500}, {"body", longBody}},
        {{"path", "nothing"}, {"status", 204}, {"body", ""}},
        {{"path", "moved"}, {"redirect", {{"status", 302}, {"location", "./ok"}}}},
    })));
    // Causes are compared whole here. For "long", "line one" with its line break is 9 bytes and
    // the x's make 119; the two-byte letter would end at 121, so it is dropped entirely, and the
    // line break shows as a blank.
    const struct {
        const char* path;
        int result;
        std::string response, cause;
    } cases[] = {
        {"ok", HttpResult::Ok, "hello", ""},
        {"missing", HttpResult::HttpError, "not here", "HTTP 404, answer starting \"not here\""},
        {"down", HttpResult::HttpError, "{\"code\":0}", "HTTP 503, answer starting \"{\"code\":0}\""},
        {"long", HttpResult::HttpError, longBody,
         "HTTP 500, answer starting \"line one " + std::string(110, 'x') + "...\""},
        {"nothing", HttpResult::Ok, "previous", ""},
        {"moved", HttpResult::Ok, "hello", ""},
    };
    client.SetOnlySuccessStatusAnswers(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string response = "previous";
        EXPECT_EQ(c.result, client.Get(lb.Url(c.path), response, L"", "", 30));
        EXPECT_EQ(c.response, response);
        EXPECT_EQ(c.cause, client.LastFailureCause());
    }
    // The last row was the redirect, so the status kept is that of the final answer, 200, and not
    // the 302.
    EXPECT_EQ(200, client.LastHttpStatus());
}

// Addresses come from pages, the game and service answers: every request, and every redirect it
// follows, uses only http and https.
TEST_F(HttpClientTest, OnlyWebProtocolsNoLocalFilesNorRedirectsToThem) {
    std::string dir = qvtest::MakeScratchDir();
    std::string path = dir + "/secret.txt";
    std::ofstream(path, std::ios::binary) << "local secret";
    // d:\... under Wine, /... natively.
    std::string fileUrl = (path[0] == '/' ? "file://" : "file:///") + path;
    for (char& c : fileUrl) {
        if (c == '\\') c = '/';
    }
    ASSERT_TRUE(lb.Route(nlohmann::json::array({
        {{"path", "page"}, {"body", "page body"}},
        {{"path", "to-file"}, {"redirect", {{"status", 302}, {"location", fileUrl}}}},
        {{"path", "to-page"}, {"redirect", {{"status", 302}, {"location", "./page"}}}},
    })));
    std::string response;
    HttpClient web;
    struct Case {
        std::string url;
        bool ok;
        const char* body;
    } cases[] = {
        {fileUrl, false, ""},
        {lb.Url("to-file"), false, ""},
        {lb.Url("to-page"), true, "page body"},
    };
    for (const Case& c : cases) {
        response.clear();
        int result = web.Get(c.url, response, L"", "", 30);
        // Only success or failure is compared; which failure code a refused protocol gives is left
        // open.
        EXPECT_EQ(c.ok, result == HttpResult::Ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(c.body, response) << c.url;
        }
        // Checked for failed requests too: an error result would not be enough if the file's text
        // had still reached the caller.
        EXPECT_EQ(response.find("local secret"), std::string::npos) << c.url;
        int notJson = 0;
        response.clear();
        // The same addresses go through Post, where just the absence of the file's text is
        // required.
        result = web.Post(c.url, "b", response, "", notJson);
        EXPECT_EQ(response.find("local secret"), std::string::npos) << c.url;
    }
}
