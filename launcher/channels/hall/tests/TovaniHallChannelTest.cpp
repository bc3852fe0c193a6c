// The Tovani hall channel (op_id 1) against the loopback server playing the login connector: every
// request the connector got is read back from the server, every call of the web view from the
// recording shell.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "GameHallTovaniChannelState.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "SembraExchange.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/http_defaults.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "loopback_client.h"
#include "test_env.h"

using namespace GAMELAUNCHER;
using qvtest::Loopback;

namespace {

const char kPage[] = "https://hall.tovani.test/login";

// Puts the two files the channel keeps beside the launcher into a scratch folder, so that cases do
// not share them. Parameters and config are set here, and the connector address and the time limit
// are left to the case.
class Tovani : public GameHallTovaniChannelState {
  public:
    Tovani(ChannelSeams seams, const std::string& connector, const std::string& folder,
           int exchangeTimeLimitSeconds = SembraExchange::kTimeLimitSeconds)
        : GameHallTovaniChannelState(seams, exchangeTimeLimitSeconds), m_folder(Utf8ToWide(folder)) {
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "1";
        m_spParams->game_id = "9001";
        m_spParams->sembra_url = connector;
        // Appears in the page address as server_id=s7, but just when there is attribution data
        // with a channel_id.
        m_spParams->kyr_server_id = "s7";
        m_spParams->kyr_pay_url = "https://pay.tovani.test/";
        m_spParams->exe_extra_parame = "-x";
        m_spConfig = std::make_shared<CustomConfig>();
        m_spConfig->login_page_url = kPage;
    }
    // Lets a case see what the login wrote into the parameters, such as the channel_id taken from
    // the attribution.
    std::shared_ptr<ChannelParams> Params() { return m_spParams; }
    // The name is appended directly, so the folder has to end in a separator. Otherwise the file
    // would land next to the scratch folder under a joined name.
    std::wstring CpsDataPath() const override { return m_folder + L"cpschanneldata"; }
    std::wstring GameCfgPath() const override { return m_folder + L"gamecfg"; }

  private:
    std::wstring m_folder;
};

// The application, the shell and the clock of one case, a scratch folder for the files beside the
// launcher, and the connector's route on the loopback server.
struct TovaniFixture {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    ManualChannelClock clock;
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams(host, clock.Clock(), shell.Shell()); }
    Loopback lb;
    std::string folder = qvtest::MakeScratchDir();

    // The page's user logged in at 1700000000 and the clock stands at 1700000060. The difference
    // of 60 seconds is what the "timeout(60)" log line has to show.
    TovaniFixture() {
        CORVEXDLL::tagPFUserInfo user;
        user.user_id = "u-1";
        user.login_time = "1700000000";
        shell.pageUser = user;
        clock.SetUnixSeconds(1700000060);
    }
    std::string Connector() const { return lb.Url("sembra/login"); }
    // Must run before HandleArgsFrom, which makes the request. The path here and the one in
    // Connector() have to stay the same.
    void Answer(const Json::Value& answer) const {
        Json::FastWriter w;
        lb.Route({{"path", "sembra/login"}, {"body", w.write(answer)}, {"headers", {{"Content-Type", "application/json"}}}});
    }
    // The queries the connector got, in order.
    std::vector<std::string> Requests() const {
        // The server records paths with its own prefix. Cutting that off leaves
        // "sembra/login?code=...", so the expected texts do not depend on the prefix.
        std::vector<std::string> out;
        for (const auto& r : lb.Requests()) {
            std::string path = r.value("path", std::string());
            out.push_back(path.substr(lb.Prefix().size()));
        }
        return out;
    }
    // Filters the shell's calls down to the opened login pages and strips the 14 characters of
    // "openLoginPage ", which leaves the bare address.
    std::vector<std::string> Opened() const {
        std::vector<std::string> out;
        for (const std::string& call : shell.Calls())
            if (call.compare(0, 14, "openLoginPage ") == 0) out.push_back(call.substr(14));
        return out;
    }
    // The version read from here ends up as the page address's ver value; cases that do not call
    // this expect an empty "ver=". The full path is needed, because the profile API looks for a
    // bare file name in the Windows folder.
    void WriteGameVersion(const std::string& ver) const {
        WritePrivateProfileStringW(L"General", L"ver", Utf8ToWide(ver).c_str(), (Utf8ToWide(folder) + L"gamecfg").c_str());
    }
};

// Wraps the members in "data", as the connector does. Starting from an object value makes an empty
// list give {} and not null.
Json::Value Data(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value data(Json::objectValue);
    for (const auto& m : members) data[m.first] = m.second;
    Json::Value root;
    root["data"] = data;
    return root;
}

// FastWriter ends its text with a line break, so the answers parsed in the table below carry one
// too.
std::string Text(const Json::Value& v) {
    Json::FastWriter w;
    return w.write(v);
}

// The src value holds "&", "=" and "#", which would split or cut the page address if the text went
// into it without encoding.
const char kAttribution[] = R"({"channel_id":"7","q":"x","src":"a&b=c#d"})";

}  // namespace

// A login needs an account that is a non-empty text. Other members that are not texts are skipped.
// The nickname is form-encoded, while username and auth go in as they came, so auth "x=y;" gives
// ";;" before the account. The attribution is taken even when the account is empty and the call
// fails.
TEST(TovaniHallChannel, CookieFromTheConnectorsAnswer) {
    struct Case {
        const char* what;
        std::string body;
        bool ok;
        const char* cookie;  // after the call; the old one stays on failure
        const char* cps;
    } cases[] = {
        {"every member", Text(Data({{"nickname", "Ann Lee é"}, {"username", "ann"}, {"auth", "A1"},
                                    {"account", "C9"}, {"origin_ad_ext", kAttribution}})),
         true, "oxlo_UNICKNAME=Ann+Lee+%C3%A9;oxlo_external_account=ann;oxlo_UAUTH=A1;oxlo_ACCOUNT=C9",
         kAttribution},
        {"account alone", Text(Data({{"account", "C9"}})), true, "oxlo_ACCOUNT=C9", ""},
        {"username and auth as they came", Text(Data({{"username", "a b&c"}, {"auth", "x=y;"}, {"account", "C"}})),
         true, "oxlo_external_account=a b&c;oxlo_UAUTH=x=y;;oxlo_ACCOUNT=C", ""},
        {"non-text members are skipped", Text(Data({{"nickname", 5}, {"auth", Json::Value(Json::objectValue)},
                                                    {"account", "C"}})),
         true, "oxlo_ACCOUNT=C", ""},
        {"empty account: no cookie, attribution taken",
         Text(Data({{"nickname", "n"}, {"auth", "A"}, {"account", ""}, {"origin_ad_ext", "{}"}})), false, "old",
         "{}"},
        {"no account", Text(Data({{"nickname", "n"}, {"auth", "A"}})), false, "old", ""},
        {"account a number", Text(Data({{"account", 12}})), false, "old", ""},
        {"data no object", R"({"data":"x"})", false, "old", ""},
        {"no JSON", "<html>busy</html>", false, "old", ""},
    };
    for (const Case& c : cases) {
        // Starting with "old" shows that a failed call leaves the previous cookie in place and
        // does not clear it.
        std::string cookie = "old", cps;
        EXPECT_EQ(GameHallTovaniChannelState::CookieFromAnswer(c.body, cookie, cps), c.ok) << c.what;
        EXPECT_EQ(cookie, c.cookie) << c.what;
        EXPECT_EQ(cps, c.cps) << c.what;
    }
}

// The address carries the attribution just when channel_id is a text. With the number 7, q is
// still read but the result is false, and channel_id, server_id, q and origin_ad_ext are all left
// out. opid, gameId and ver stay in either case.
TEST(TovaniHallChannel, AttributionAndPageAddress) {
    struct Case {
        const char* what;
        const char* cps;
        bool ok;
        const char* channelId;
        const char* q;
        const char* url;
    } cases[] = {
        {"object with channel_id and q", kAttribution, true, "7", "x",
         "https://p/l?opid=1&gameId=9001&channel_id=7&server_id=s+7&q=x&origin_ad_ext="
         "%7B%22channel_id%22%3A%227%22%2C%22q%22%3A%22x%22%2C%22src%22%3A%22a%26b%3Dc%23d%22%7D&ver=1.2"},
        {"no object", "channel_id=7", false, "", "", "https://p/l?opid=1&gameId=9001&ver=1.2"},
        {"channel_id a number", R"({"channel_id":7,"q":"x"})", false, "", "x",
         "https://p/l?opid=1&gameId=9001&ver=1.2"},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so the empty texts expected from a bad attribution cannot be
        // leftovers of the row before.
        GameHallTovaniChannelState::CpsChannelData cps;
        EXPECT_EQ(GameHallTovaniChannelState::ReadAttribution(c.cps, cps), c.ok) << c.what;
        EXPECT_EQ(cps.channel_id, c.channelId) << c.what;
        EXPECT_EQ(cps.q, c.q) << c.what;
        // The server id is encoded as well: "s 7" must come out as s+7. The origin_ad_ext value is
        // the complete attribution text, not just the members read from it.
        EXPECT_EQ(GameHallTovaniChannelState::LoginPageAddress("https://p/l", "1", "9001", cps, "s 7", "1.2"), c.url)
            << c.what;
    }
}

// The stored data must come back unchanged for texts outside the ANSI code page and for long ones.
// A missing file is no error and gives empty data, which is the state before a first login.
TEST(TovaniHallChannel, CpsChannelDataRoundTrip) {
    std::wstring path = Utf8ToWide(qvtest::MakeScratchDir()) + L"cpschanneldata";
    EXPECT_EQ(GameHallTovaniChannelState::ReadCpsChannelData(path).channel_id, "") << "missing file";
    GameHallTovaniChannelState::CpsChannelData data;
    data.channel_id = "7";
    data.q = "\xE6\x97\xA5\xE6\x9C\xAC q";  // not in the ANSI code page
    // The padding makes the text longer than 900 characters, so a read through a short fixed
    // buffer would cut it and fail the comparison.
    data.origin_ad_ext = R"({"channel_id":"7","pad":")" + std::string(900, 'p') + "\"}";
    ASSERT_TRUE(GameHallTovaniChannelState::WriteCpsChannelData(path, data));
    GameHallTovaniChannelState::CpsChannelData back = GameHallTovaniChannelState::ReadCpsChannelData(path);
    EXPECT_EQ(back.channel_id, data.channel_id);
    EXPECT_EQ(back.q, data.q);
    EXPECT_EQ(back.origin_ad_ext, data.origin_ad_ext) << "a long text is read back whole";
    // A pretty-printed object is one line in the file and reads back as the same object.
    data.origin_ad_ext = "{\n  \"channel_id\" : \"8\",\n  \"q\" : \"y\"\n}";
    data.channel_id = "8";
    ASSERT_TRUE(GameHallTovaniChannelState::WriteCpsChannelData(path, data));
    back = GameHallTovaniChannelState::ReadCpsChannelData(path);
    // The blanks and line breaks between the members are gone, so this compares with the compact
    // text and not with data.origin_ad_ext.
    EXPECT_EQ(back.origin_ad_ext, R"({"channel_id":"8","q":"y"})");
    EXPECT_EQ(back.channel_id, "8");
}

// The complete good path: the code is exchanged, the cookie is built from the answer, handed to
// the page and then replaced by the page's own. The attribution goes into the address, the
// parameters and the file.
TEST(TovaniHallChannel, CodeExchangedCookieHandedOverAttributionStored) {
    TovaniFixture f;
    // Without the loopback server the checks below would fail for reasons that have nothing to do
    // with the channel.
    ASSERT_TRUE(f.lb.Ready());
    f.Answer(Data({{"nickname", "Ann Lee"}, {"username", "ann"}, {"auth", "A1"}, {"account", "C9"},
                   {"origin_ad_ext", kAttribution}}));
    f.WriteGameVersion("2.0.1");
    f.shell.pageCookie = "from-page=1";
    LogCapture log;
    Tovani ch(f.Seams(), f.Connector(), f.folder);
    int err = -1;
    // The code is outside input: "&", "#" and blanks stay inside its query value.
    EXPECT_TRUE(ch.HandleArgsFrom(L"hall.exe x=1 \"/flag=c0de&op_id=2#f g\"", &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(f.Requests(), (std::vector<std::string>{"sembra/login?code=c0de%26op_id%3D2%23f+g"}));
    // The address is put together from three sources: ids and server from the parameters,
    // attribution from the connector's answer, and the version from the gamecfg file written
    // above.
    const std::string url =
        std::string(kPage) +
        "?opid=1&gameId=9001&channel_id=7&server_id=s7&q=x&origin_ad_ext=" + UrlEncodeForm(kAttribution) +
        "&ver=2.0.1";
    // The order counts. Old page processes are ended first, and the cookie text is sent before the
    // page is opened, with a pause of 500 ms on either side. The full list also proves that
    // nothing else was called.
    EXPECT_EQ(f.shell.Calls(),
              (std::vector<std::string>{
                  "endProcessByName corvexWebEngine.exe", "endProcessByName corvexWebEngine.exe",
                  "endProcessByName corvexWebEngine.exe", "sleep 500",
                  "sendText oxlo_UNICKNAME=Ann+Lee;oxlo_external_account=ann;oxlo_UAUTH=A1;oxlo_ACCOUNT=C9",
                  "sleep 500", "report 81003|open login window|open success", "openLoginPage " + url,
                  "report 80301|from web login|"}));
    EXPECT_TRUE(ch.IsReady());
    EXPECT_EQ(ch.User().user_id, "u-1");
    EXPECT_EQ(ch.Cookie(), "from-page=1") << "the page's cookie replaces the connector's";
    EXPECT_EQ(ch.Params()->channel_id, "7");
    // A later start whose answer brings no attribution reads it from this file, so the values must
    // be those of the answer.
    auto stored = GameHallTovaniChannelState::ReadCpsChannelData(Utf8ToWide(f.folder) + L"cpschanneldata");
    EXPECT_EQ(stored.channel_id, "7");
    EXPECT_EQ(stored.q, "x");
    EXPECT_EQ(stored.origin_ad_ext, kAttribution);
    EXPECT_TRUE(log.Holds(L"[Rizadezoza hall] from web login timeout(60) ")) << log.Dump();
    // The code is replaced by stars and its length: "c0de&op_id=2#f g" has 16 characters. The
    // harmless x=1 stays readable.
    EXPECT_TRUE(log.Holds(L"[Rizadezoza lobby channel] handle args:hall.exe x=1 \"/flag=***(16)\" "))
        << log.Dump();
    // Covers the three secrets of the run: the login code, the auth text of the answer and the
    // cookie from the page.
    for (const wchar_t* secret : {L"c0de", L"A1", L"from-page"}) EXPECT_FALSE(log.Holds(secret)) << log.Dump();

    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    // The launch text is built after the page's result, so it carries the page's cookie and not
    // the one sent to the page.
    EXPECT_EQ(launch["cookie"].asString(), "from-page=1");
    EXPECT_EQ(launch["channel_id"].asString(), "7");
    EXPECT_EQ(launch["kyr_server_id"].asString(), "s7");
    EXPECT_EQ(launch["kyr_pay_url"].asString(), "https://pay.tovani.test/");
    EXPECT_EQ(launch["exe_extra_parame"].asString(), "-x");
    EXPECT_EQ(launch["user_id"].asString(), "u-1");
    EXPECT_EQ(launch["login_time"].asString(), "1700000000");
}

// The file steps in when the answer brings no attribution text. A text that is not an object, such
// as "nope", still counts as the answer's attribution: it is rejected and the file is not
// consulted, so the address has no channel at all.
TEST(TovaniHallChannel, AttributionFromTheFileWhenTheAnswerHasNone) {
    struct Case {
        const char* what;
        const wchar_t* line;
        Json::Value answer;
        bool asked;
        const char* tail;  // the page address after "?opid=1&gameId=9001"
    } cases[] = {
        {"no arguments: no request, the file", L"hall.exe", Json::Value(), false,
         "&channel_id=5&server_id=s7&q=f&origin_ad_ext=%7B%22channel_id%22%3A%225%22%7D&ver="},
        {"origin_ad_ext not a text: the file", L"hall.exe /flag=k",
         Data({{"account", "C"}, {"origin_ad_ext", Json::Value(Json::objectValue)}}), true,
         "&channel_id=5&server_id=s7&q=f&origin_ad_ext=%7B%22channel_id%22%3A%225%22%7D&ver="},
        {"origin_ad_ext no object: neither the answer nor the file", L"hall.exe /flag=k",
         Data({{"account", "C"}, {"origin_ad_ext", "nope"}}), true, "&ver="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TovaniFixture f;
        f.Answer(c.answer);
        // The members are filled in order: channel_id, q, origin_ad_ext.
        GameHallTovaniChannelState::CpsChannelData file{"5", "f", R"({"channel_id":"5"})"};
        ASSERT_TRUE(GameHallTovaniChannelState::WriteCpsChannelData(Utf8ToWide(f.folder) + L"cpschanneldata", file));
        Tovani ch(f.Seams(), f.Connector(), f.folder);
        int err = -1;
        EXPECT_TRUE(ch.HandleArgsFrom(c.line, &err));
        EXPECT_EQ(f.Requests().size(), c.asked ? 1u : 0u);
        // No gamecfg is written in this test, so the expected addresses end in an empty "ver=".
        EXPECT_EQ(f.Opened(), (std::vector<std::string>{std::string(kPage) + "?opid=1&gameId=9001" + c.tail}));
        auto stored = GameHallTovaniChannelState::ReadCpsChannelData(Utf8ToWide(f.folder) + L"cpschanneldata");
        EXPECT_EQ(stored.channel_id, "5") << "the file is left as it was";
    }
}

// A failed exchange does not fail the start. The channel logs it and opens the page without a
// cookie, so the user can still log in there. The last row has a usable account in its body, but
// the self-signed certificate must keep that from being accepted.
TEST(TovaniHallChannel, FailedExchangeOpensThePageWithoutCookie) {
    struct Case {
        const char* what;
        nlohmann::json route;  // the connector's answer
        bool https;
    } cases[] = {
        {"empty account", {{"body", R"({"data":{"auth":"A","account":""}})"}}, false},
        {"not found", {{"status", 404}, {"body", "gone"}}, false},
        {"never answers", {{"stall_before_headers", true}, {"stall_ms", 20000}}, false},
        {"certificate not trusted", {{"body", R"({"data":{"account":"C"}})"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TovaniFixture f;
        // A copy, because the table is const and the path still has to be added.
        nlohmann::json route = c.route;
        route["path"] = "sembra/login";
        f.lb.Route(route);
        LogCapture log;
        // A stalled connector fails after 2 s.
        Tovani ch(f.Seams(), c.https ? f.lb.SelfSignedUrl("sembra/login") : f.Connector(), f.folder, 2);
        int err = -1;
        // Taken before the start for the stalled row: its bound of 15 s lies above the 2 s limit
        // and below the 20 s for which the answer is held back.
        const DWORD start = GetTickCount();
        EXPECT_TRUE(ch.HandleArgsFrom(L"hall.exe /flag=k1", &err));
        // The connector that never answers holds its answer 20 s: the exchange gives up after its 2 s.
        if (c.route.contains("stall_ms")) {
            EXPECT_LT(GetTickCount() - start, 15000u) << "the exchange has a time limit";
        }
        EXPECT_EQ(ch.Cookie(), "");
        // Looks at the beginning of the call, so a sent text of whatever content fails the case,
        // even an empty one.
        for (const std::string& call : f.shell.Calls()) EXPECT_NE(call.compare(0, 9, "sendText "), 0) << call;
        EXPECT_EQ(f.Opened(), (std::vector<std::string>{std::string(kPage) + "?opid=1&gameId=9001&ver="}));
        EXPECT_TRUE(log.Holds(L"[Rizadezoza channel] SembraConnect Error: ")) << log.Dump();
        EXPECT_TRUE(log.Holds(L"[Rizadezoza channel] free login status may be Invalid!")) << log.Dump();
        // Searched with its quotes, since a bare letter A could occur elsewhere in the log.
        EXPECT_FALSE(log.Holds(L"\"A\"")) << "the auth text is masked: " << log.Dump();
    }
}

TEST(TovaniHallChannel, VerifiedHttpsConnectorIsAsked) {
    TovaniFixture f;
    f.lb.Route({{"path", "sembra/login"}, {"body", R"({"data":{"account":"C"}})"}});
    // Has to be set before HandleArgsFrom, because the request is made in that call. With this
    // bundle the server's certificate can be verified, unlike the self-signed one above.
    HttpDefaults::SetCaBundlePath(f.lb.CaFile());
    Tovani ch(f.Seams(), f.lb.HttpsUrl("sembra/login"), f.folder);
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"hall.exe /flag=k1", &err));
    // The setting is not tied to the fixture, so it is put back by hand and later tests do not run
    // with it. A failed EXPECT does not leave the test, so this line is still reached.
    HttpDefaults::SetCaBundlePath("");
    EXPECT_TRUE(f.shell.Called("sendText oxlo_ACCOUNT=C"));
}

// Code 0 is a login and code 1 a closed page, which fails the start with error 102 and exit code
// 159. Code 2 is handled and reported like a login, but the channel is not ready afterwards.
TEST(TovaniHallChannel, PageResults) {
    struct Case {
        int code;
        bool handled;
        int err;
        bool ready;
        bool failed;
        int exitCode;
        const char* lastCall;
    } cases[] = {
        {0, true, 0, true, false, 999, "report 80301|from web login|"},
        {1, false, 102, false, true, 159, "report 80302|from web close|"},
        {2, true, 0, false, false, 999, "report 80301|from web login|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TovaniFixture f;
        f.shell.pageCode = c.code;
        LogCapture log;
        Tovani ch(f.Seams(), f.Connector(), f.folder);
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(L"hall.exe", &err), c.handled);
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(ch.IsReady(), c.ready);
        EXPECT_EQ(ch.IsFailed(), c.failed);
        EXPECT_EQ(f.host.ExitCode(), c.exitCode);
        EXPECT_EQ(f.shell.Calls().back(), c.lastCall);
        // The message belongs to the failed start alone, so it must be missing in the rows that
        // were handled.
        EXPECT_EQ(log.Holds(L"[Rizadezoza channel] connect game lobby failed."), !c.handled) << log.Dump();
        EXPECT_FALSE(log.Holds(L"handle args")) << "nothing logged without arguments";
    }
    // A close after the page call returned: the window keeps waiting.
    TovaniFixture f;
    // The page call returns without a result, so HandleArgsFrom succeeds and the close arrives
    // separately through OnWebLoginResult.
    f.shell.pageAnswers = false;
    Tovani ch(f.Seams(), f.Connector(), f.folder);
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"hall.exe", &err));
    // The late close is not accepted as a login: it returns false and sets the exit code to 159,
    // and the channel stays unready.
    EXPECT_FALSE(ch.OnWebLoginResult(1, "", CORVEXDLL::tagPFUserInfo()));
    EXPECT_EQ(f.host.ExitCode(), 159);
    EXPECT_FALSE(ch.IsReady());
}

TEST(TovaniHallChannel, PagesAndRestartNotice) {
    TovaniFixture f;
    f.shell.pageCookie = "ck=1";
    Tovani idle(f.Seams(), f.Connector(), f.folder);
    idle.OpenPayPage(R"({"url":"https://pay.test/a"})");  // before the login: nothing
    Tovani ch(f.Seams(), f.Connector(), f.folder);
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"hall.exe", &err));
    // From here on the list holds just the calls made by the pages below.
    f.shell.ClearCalls();
    ch.OpenPayPage(R"({"url":"https://pay.test/a%20b"})");
    // A file address must not be opened from page data, and the complete list below has no call
    // for it.
    ch.OpenPayPage(R"({"url":"file:///c:/windows/system32/calc.exe"})");
    ch.OpenUrl(R"({"url":"https://news.test/a%20b"})", 1);
    // The second argument picks the way: 1 opens a window of 1200 by 850, 0 goes through openUrl
    // with the same address.
    ch.OpenUrl(R"({"url":"https://news.test/a%20b"})", 0);
    // With a game running, the kick-out has to close it too, which the CloseGame check below looks
    // for.
    f.host.gameProcessId = 4242;
    ch.OnRevKickedOut();
    // The exit is checked after the notice has been answered, and the ASSERT makes sure there was
    // a box to answer.
    ASSERT_TRUE(f.host.AnswerLastBox(L""));
    // The pay page is opened in a keyed window that gets the cookie from the login page, here
    // ck=1, ahead of the address.
    EXPECT_EQ(f.shell.Calls(), (std::vector<std::string>{"openKeyedWindow ck=1|https://pay.test/a%20b|0",
                                                         "openUrlWindow https://news.test/a%20b 1200 850 0",
                                                         "openUrl https://news.test/a%20b"}));
    EXPECT_TRUE(f.host.Called("CloseGame 1"));
    EXPECT_TRUE(f.host.Called("ShowMessageBox Notice|Please restart the game.cause:invalid user token|OK|"));
    EXPECT_TRUE(f.host.Called("ExitApp 1 1"));
}
