// The QvT3 hall channel (op_id 3235), started through the desktop client's URL protocol, against
// the loopback server playing the login connector.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "GameHallQvT3ChannelState.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "SembraExchange.h"
#include "loopback_client.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;
using qvtest::Loopback;

namespace {

// Reserved .test host: the recording shell stands in for the web view, so the address is compared
// as text.
const char kPage[] = "https://hall.qvt3.test/login";

// Sets the parameters and the config in its constructor, so a case chooses just the connector
// address and, where it matters, the exchange's time limit.
class QvT3 : public GameHallQvT3ChannelState {
  public:
    QvT3(ChannelSeams seams, const std::string& connector,
         int exchangeTimeLimitSeconds = SembraExchange::kTimeLimitSeconds)
        : GameHallQvT3ChannelState(seams, exchangeTimeLimitSeconds) {
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "3235";
        m_spParams->game_name = "Demo Game";
        m_spParams->sembra_url = connector;
        m_spParams->exe_extra_parame = "-q";
        m_spConfig = std::make_shared<CustomConfig>();
        m_spConfig->login_page_url = kPage;
    }

  protected:
    // A fixed value with a blank in it, so the page address shows how it is encoded: "10 24" must
    // come out as fileparam=10+24.
    std::wstring ReadFileParam() const override { return L"10 24"; }
};

// A case declares this before its channel, so the recorders are destroyed after the channel that
// was made with them.
struct QvT3Fixture {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    ManualChannelClock clock;
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams(host, clock.Clock(), shell.Shell()); }
    Loopback lb;

    std::string Connector() const { return lb.Url("sembra"); }
    // The exchange runs inside HandleArgsFrom, so the route has to be set before that call.
    void Answer(const std::string& body) const { lb.Route({{"path", "sembra"}, {"body", body}}); }
    // Cuts the server's own prefix from the recorded path by its length, which leaves
    // "sembra?code=..." for the comparison. The path must be at least as long as the prefix, or
    // substr throws.
    std::vector<std::string> Requests() const {
        std::vector<std::string> out;
        for (const auto& r : lb.Requests()) out.push_back(r.value("path", std::string()).substr(lb.Prefix().size()));
        return out;
    }
    // Picks the page openings out of the mixed call list. 14 is the length of "openLoginPage "
    // with its blank, so what is left is the address followed by the title.
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const std::string& call : shell.Calls())
            if (call.compare(0, 14, "openLoginPage ") == 0) out.push_back(call.substr(14));
        return out;
    }
};

// The page a start falls back to when the exchange gives no usable login. The part from " title="
// on is how the recorder shows game_name and does not belong to the address.
const std::string kFilePage = std::string(kPage) + "?fileparam=10+24 title=Demo Game";
const std::string kCookiePage = std::string(kPage) + " title=Demo Game";

}  // namespace

// The scheme counts at the very start of the argument, with its colon, in the two spellings of the
// first rows. Of a match, the text from the first "/flag=" on is kept, so "a/flag=b/flag=c" gives
// "/flag=b/flag=c". Without that mark the result is "/flag=", an empty code.
TEST(QvT3HallChannel, ProtocolArgumentRewrite) {
    struct Case {
        const wchar_t* arg;
        const wchar_t* option;
    } cases[] = {
        {L"tovanidesktop://start/flag=abc=1", L"/flag=abc=1"},
        {L"TovaniDesktop:a/flag=b/flag=c", L"/flag=b/flag=c"},
        {L"TovaniDesktop://start?x=1", L"/flag="},
        {L"tovanidesktop:", L"/flag="},
        // Not the protocol: as it came.
        {L"TOVANIDESKTOP:/flag=abc", L"TOVANIDESKTOP:/flag=abc"},
        {L"TovaniDESKTOP:/flag=abc", L"TovaniDESKTOP:/flag=abc"},
        {L"x=TovaniDesktop:/flag=abc", L"x=TovaniDesktop:/flag=abc"},
        {L"tovanidesktop", L"tovanidesktop"},
        {L"/flag=q", L"/flag=q"},
    };
    for (const Case& c : cases) EXPECT_EQ(GameHallQvT3ChannelState::ProtocolArgumentAsOption(c.arg), c.option) << c.arg;
}

// Follows the rewritten argument through to the request. The code is form-encoded, so "a b#c" is
// sent as a+b%23c and "z&y" as z%26y. An empty code is still sent, as "sembra?code=". An argument
// in another spelling of the scheme is passed over, and a later /flag= supplies the code.
TEST(QvT3HallChannel, CommandLinesGiveTheCodeAndTheExchange) {
    struct Case {
        const wchar_t* line;
        const wchar_t* code;
        const char* request;  // the connector's query
    } cases[] = {
        {L"hall.exe \"tovanidesktop://start/flag=abc=1\"", L"abc=1", "sembra?code=abc%3D1"},
        {L"hall.exe \"TovaniDesktop://start\"", L"", "sembra?code="},
        {L"hall.exe \"x TovaniDesktop:/flag=abc\"", L"", "sembra?code="},
        {L"hall.exe \"TOVANIDESKTOP:/flag=abc\"", L"", "sembra?code="},
        {L"hall.exe \"TOVANIDESKTOP:/flag=abc\" /flag=z&y", L"z&y", "sembra?code=z%26y"},
        {L"hall.exe \"tovanidesktop:/flag=a b#c\"", L"a b#c", "sembra?code=a+b%23c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        QvT3Fixture f;
        f.Answer(R"({"data":{"auth":"A","account":"C"}})");
        LogCapture log;
        QvT3 ch(f.Seams(), f.Connector());
        // -1 is a value the call is not expected to leave, so a later check for 0 shows that err
        // was really written.
        int err = -1;
        EXPECT_TRUE(ch.HandleArgsFrom(c.line, &err));
        EXPECT_EQ(ch.LoginCode(), c.code);
        EXPECT_EQ(f.Requests(), (std::vector<std::string>{c.request}));
        EXPECT_TRUE(log.Holds(L"[Rizadezoza lobby channel] handle args:")) << log.Dump();
        // An empty or one-letter code could turn up in the log by chance, so the masking is
        // checked for longer codes.
        if (wcslen(c.code) > 1) {
            EXPECT_FALSE(log.Holds(c.code)) << "the code is masked: " << log.Dump();
        }
    }
}

// A non-empty auth is what earns the cookie page. A missing account is accepted, but one that is
// present and empty is not. In that failing case the cookie parts already built stay readable
// through Cookie(), although they are not handed to the page.
TEST(QvT3HallChannel, ExchangeRulesChooseThePage) {
    struct Case {
        const char* what;
        nlohmann::json route;
        bool cookiePage;
        const char* cookie;
    } cases[] = {
        {"auth and account", {{"body", R"({"data":{"nickname":"N n","username":"u","auth":"A","account":"C"}})"}}, true,
         "oxlo_UNICKNAME =N+n;oxlo_external_account =u;oxlo_UAUTH =A;oxlo_ACCOUNT =C"},
        {"auth without account", {{"body", R"({"data":{"auth":"A"}})"}}, true, "oxlo_UAUTH =A;"},
        {"empty account: the parts stay", {{"body", R"({"data":{"auth":"A","account":""}})"}}, false,
         "oxlo_UAUTH =A;oxlo_ACCOUNT ="},
        {"account without auth", {{"body", R"({"data":{"account":"C"}})"}}, false, "oxlo_ACCOUNT =C"},
        {"no data", {{"body", R"({"code":5})"}}, false, ""},
        {"never answers", {{"stall_before_headers", true}, {"stall_ms", 20000}}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvT3Fixture f;
        // The table is const, so the route is copied before its path is added.
        nlohmann::json route = c.route;
        route["path"] = "sembra";
        f.lb.Route(route);
        f.shell.pageCode = 0;
        QvT3 ch(f.Seams(), f.Connector(), 2);  // a stalled connector fails after 2 s
        int err = -1;
        // The bound of 10 s lies between the 2 s limit and the 20 s stall, so waiting for the
        // connector's answer would fail the check. The difference is unsigned and stays right when
        // the tick count wraps.
        const DWORD start = GetTickCount();
        EXPECT_TRUE(ch.HandleArgsFrom(L"hall.exe tovanidesktop:/flag=k", &err));
        EXPECT_LT(GetTickCount() - start, 10000u) << "the exchange has a time limit";
        EXPECT_EQ(f.Opened(), (std::vector<std::string>{c.cookiePage ? kCookiePage : kFilePage}));
        // The cookie goes to the page as text just when the cookie page was chosen. For the
        // file-parameter page the same search must find nothing.
        EXPECT_EQ(f.shell.Called("sendText " + std::string(c.cookie)), c.cookiePage);
        EXPECT_EQ(ch.Cookie(), c.cookie);
        EXPECT_TRUE(ch.IsReady());
        // The file-parameter page marks the start as a partner login from its opening on.
        EXPECT_EQ(f.host.ExitCode(), 159);
    }
}

// The cookie alone is enough for the game here: a silent page still leaves the channel ready. The
// file-parameter page has no such fallback, and its silence ends in error 104.
TEST(QvT3HallChannel, SilentCookiePageStartsWithAnEmptyUserBlock) {
    QvT3Fixture f;
    f.Answer(R"({"data":{"auth":"A","account":"C"}})");
    f.shell.pageAnswers = false;
    QvT3 ch(f.Seams(), f.Connector());
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"hall.exe tovanidesktop:/flag=k", &err));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(ch.IsReady());
    EXPECT_EQ(f.host.ExitCode(), 999) << "no page result, no file-parameter page";
    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    for (const char* key : {"user_id", "user_key", "pf_key", "pf", "gkey", "is_adult", "vip_level", "login_server_id",
                            "login_time"}) {
        // isString is tested as well, because JsonCpp returns an empty text for a missing member
        // too.
        EXPECT_TRUE(launch[key].isString() && launch[key].asString().empty()) << key;
    }
    EXPECT_EQ(launch["cookie"].asString(), "oxlo_UAUTH =A;oxlo_ACCOUNT =C");
    EXPECT_EQ(launch["exe_extra_parame"].asString(), "-q");
}

// Error 104 comes from a silent page or from code 1. Code 2 counts as handled but does not make
// the channel ready. Which line is logged depends on whether arguments were given: "valid cmd args
// failed" without them, "connect game lobby failed" after a failed exchange.
TEST(QvT3HallChannel, FileParameterPageResults) {
    struct Case {
        const char* what;
        const wchar_t* line;
        bool answers;
        int code;
        bool ok;
        int err;
        const wchar_t* logLine;
    } cases[] = {
        {"no arguments, logged in", L"hall.exe", true, 0, true, 0, nullptr},
        {"no arguments, page silent", L"hall.exe", false, 0, false, 104,
         L"[Rizadezoza lobby channel] valid cmd args failed."},
        {"no arguments, page closed", L"hall.exe", true, 1, false, 104,
         L"[Rizadezoza lobby channel] valid cmd args failed."},
        {"failed exchange, page closed", L"hall.exe /flag=k", true, 1, false, 104,
         L"[Rizadezoza lobby channel] connect game lobby failed."},
        {"failed exchange, other code", L"hall.exe /flag=k", true, 2, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QvT3Fixture f;
        // An empty data object carries no auth, so the exchange of the /flag=k rows fails and
        // leads to the file-parameter page.
        f.Answer(R"({"data":{}})");
        f.shell.pageAnswers = c.answers;
        f.shell.pageCode = c.code;
        LogCapture log;
        QvT3 ch(f.Seams(), f.Connector());
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.ok);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(f.host.ExitCode(), 159);
        EXPECT_EQ(f.Opened(), (std::vector<std::string>{kFilePage}));
        EXPECT_TRUE(f.shell.Called("report 81003|open login window|open success"));
        // The close is reported when the page really answered with code 1. A silent page fails the
        // start without this report.
        EXPECT_EQ(f.shell.Called("report 80302|from web close|"), c.answers && c.code == 1);
        EXPECT_EQ(ch.IsReady(), c.ok && c.code == 0);
        if (c.logLine) {
            EXPECT_TRUE(log.Holds(c.logLine)) << log.Dump();
        }
    }
}

TEST(QvT3HallChannel, PagesAndRestartNotice) {
    QvT3Fixture f;
    f.Answer(R"({"data":{"auth":"A","account":"C"}})");
    f.shell.pageCookie = "ck=2";
    QvT3 ch(f.Seams(), f.Connector());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe /flag=k", &err));
    // Drops the calls of the login, so the list compared at the end starts with the pay page.
    f.shell.ClearCalls();
    ch.OpenPayPage(R"({"url":"https://pay.test/a"})");
    // After JSON unescaping this is the share path \\host\share\x.exe. It must open nothing, which
    // the complete call list below proves.
    ch.OpenPayPage(R"({"url":"\\\\host\\share\\x.exe"})");
    ch.OpenUrl(R"({"url":"https://news.test/a%20b"})", 1);
    // Gives the channel a running game, so that leaving it alone is a real choice and not the lack
    // of a process.
    f.host.gameProcessId = 4242;
    ch.OnRevKickedOut();
    ASSERT_TRUE(f.host.AnswerLastBox(L""));
    // The game's process is not ended by this channel.
    EXPECT_EQ(f.shell.Calls(), (std::vector<std::string>{"openKeyedWindow ck=2|https://pay.test/a|0",
                                                         "openUrlWindow https://news.test/a%20b 1200 850 0"}));
    EXPECT_TRUE(f.host.Called("ExitApp 1 1"));
}
