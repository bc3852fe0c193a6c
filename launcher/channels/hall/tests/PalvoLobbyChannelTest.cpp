// The Palvo lobby channel: its command line, its reading of the lobby's messages, its launch text,
// and its whole exchange over the WebSocket link with the partner peer's double of the lobby.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ChannelFactory.h"
#include "ChannelRegistrations.h"
#include "LauncherWndFamily.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "PalvoLobbyChannelState.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/base64.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"
#include "message_pump.h"
#include "partner_peer_client.h"

using namespace GAMELAUNCHER;
using qvtest::PumpMessagesUntil;

namespace {

// The launcher window messages as the recording host writes them.
const char kActionRetry[] = "Post 0x508 0 0";
const char kConnected[] = "Post 0x506 1 0";
const char kClosedWhileUp[] = "Post 0x507 1 0";
const char kClosedNeverUp[] = "Post 0x507 0 0";
const char kBringToTop[] = "Post 0x504 0 0";

class Palvo : public PalvoLobbyChannelState {
  public:
    using PalvoLobbyChannelState::PalvoLobbyChannelState;
    HWND window = nullptr;
    HWND AttachedWindow() const override { return window; }
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

// A channel whose link never starts: the connect step answers as the test says.
class PalvoWithoutLink : public Palvo {
  public:
    using Palvo::Palvo;
    bool connectResult = true;
    int connects = 0;
    bool ConnectLobby() override {
        ++connects;
        return connectResult;
    }
};

// A live window to stand for the launcher window (the connect result goes only to a window that exists).
struct LiveWindow {
    HWND hwnd =
        CreateWindowExW(0, L"STATIC", L"launcher", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ~LiveWindow() { DestroyWindow(hwnd); }
};

// A channel with a live launcher window, whose host calls and log are recorded.
struct PalvoRun {
    RecordingChannelHost host;
    LiveWindow window;
    LogCapture log;
    Palvo ch{ChannelSeams().WithHost(host)};
    PalvoRun() { ch.window = window.hwnd; }
    // Connects to the peer's session under the id.
    bool Start(const qvtest::PartnerPeerSession& peer, const std::wstring& id) {
        int err = -1;
        return ch.HandleArgsFrom(L"g.exe id=" + id + L" key=k port=" + peer.PortText() + L" pfkey=f", &err);
    }
};

}  // namespace

TEST(PalvoLobbyChannel, ArgumentTable) {
    struct Case {
        const wchar_t* line;
        int err;
        int connects;
    } cases[] = {
        {L"g.exe id=u1 key=k1 port=7000 pfkey=f1", 0, 1},
        {L"g.exe pfkey=f1 port=7000 extra=1 key=k1 id=u1 more", 0, 1},  // any order, extras besides
        {L"g.exe id key port=7000 pfkey", 0, 1},                        // a key alone has an empty value
        {L"g.exe id=u1 key=k1 port=7000 other=1", 104, 0},              // three options and one other
        {L"g.exe id=u1 key=k1 port=7000 PFKEY=f1", 104, 0},             // keys are case-sensitive
        {L"g.exe id=u1 key=k1 port=7000", 103, 0},                      // four entries in all
        {L"g.exe", 103, 0},
    };
    RecordingChannelHost host;
    for (const Case& c : cases) {
        PalvoWithoutLink ch(ChannelSeams().WithHost(host));
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0) << WideToUtf8(c.line);
        EXPECT_EQ(err, c.err) << WideToUtf8(c.line);
        EXPECT_EQ(ch.connects, c.connects) << WideToUtf8(c.line);
    }
    PalvoWithoutLink ch(ChannelSeams().WithHost(host));
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port=7000 id=u1 id=u2 key=k1 pfkey=f1", &err));
    EXPECT_EQ(ch.Id(), L"u2") << "a later duplicate replaces the value";
    EXPECT_EQ(ch.Port(), L"7000");
}

TEST(PalvoLobbyChannel, LogsWithoutTheKeysAndFailsWhenTheLinkCannotStart) {
    RecordingChannelHost host;
    LogCapture log;
    PalvoWithoutLink ch(ChannelSeams().WithHost(host));
    ch.connectResult = false;
    int err = -1;
    EXPECT_FALSE(ch.HandleArgsFrom(L"g.exe id=u1 key=user-secret-77 port=7000 pfkey=pf-secret-9", &err));
    EXPECT_EQ(err, 104);
    EXPECT_TRUE(
        log.Holds(L"[palvo lobby channel] handle args:g.exe id=u1 key=***(14) port=7000 pfkey=***(11) "))
        << log.Dump();
    EXPECT_TRUE(log.Holds(L"[palvo hall] start connect 7000")) << log.Dump();
    EXPECT_TRUE(log.Holds(L"[palvo hall] connect (u1,7000) failed. ")) << log.Dump();
    EXPECT_TRUE(log.Holds(L"[palvo lobby channel] connect game lobby failed.")) << log.Dump();
    EXPECT_FALSE(log.Holds(L"user-secret-77"));
    EXPECT_FALSE(log.Holds(L"pf-secret-9"));

    LogCapture missing;
    PalvoWithoutLink other(ChannelSeams().WithHost(host));
    other.HandleArgsFrom(L"g.exe id=u1 key=k1 port=7000 other=1", &err);
    EXPECT_TRUE(missing.Holds(L"[palvo lobby channel] valid cmd args failed.")) << missing.Dump();
}

TEST(PalvoLobbyChannel, LobbyMessageTable) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> calls;  // what reached the window or the game
        const wchar_t* logged;           // a line the message leaves in the log, beside "rec msg"
    } cases[] = {
        {"boss key 0 hides",
         R"({"cmd":"boss_key","show":0})",
         {"Post 0x505 0 0"},
         L"[palvo hall] bosskey(0)."},
        {"boss key 2 shows",
         R"({"cmd":"boss_key","show":2})",
         {"Post 0x505 1 0"},
         L"[palvo hall] bosskey(2)."},
        {"boss key -1 shows", R"({"cmd":"boss_key","show":-1})", {"Post 0x505 1 0"}, L"bosskey(-1)."},
        {"boss key 2^31-1",
         R"({"cmd":"boss_key","show":2147483647})",
         {"Post 0x505 1 0"},
         L"bosskey(2147483647)."},
        {"boss key true", R"({"cmd":"boss_key","show":true})", {}, nullptr},
        {"boss key 1.0", R"({"cmd":"boss_key","show":1.0})", {}, nullptr},
        {"boss key 1e0", R"({"cmd":"boss_key","show":1e0})", {}, nullptr},
        {"boss key 2^31", R"({"cmd":"boss_key","show":2147483648})", {}, nullptr},
        {"boss key below -2^31", R"({"cmd":"boss_key","show":-2147483649})", {}, nullptr},
        {"boss key as text", R"({"cmd":"boss_key","show":"1"})", {}, nullptr},
        {"boss key missing", R"({"cmd":"boss_key"})", {}, nullptr},
        {"bring to top", R"({"cmd":"bring_to_top"})", {kBringToTop}, L"[palvo hall] rev sc wnd bringtop."},
        {"another letter case is for the game",
         R"({"cmd":"Bring_To_Top"})",
         {R"(SendToGame {"cmd":"Bring_To_Top"})"},
         nullptr},
        {"other commands go to the game as they came",
         "{ \"cmd\" : \"gift\", \"n\":1.50, \"who\":\"\xC3\xA9t\\u00e9\", \"x\":{\"y\":[1, 2]} }",
         {"SendToGame { \"cmd\" : \"gift\", \"n\":1.50, \"who\":\"\xC3\xA9t\\u00e9\", \"x\":{\"y\":[1, 2]} "
          "}"},
         nullptr},
        {"empty cmd", R"({"cmd":""})", {}, L"[palvo hall] invalid ws msg. "},
        {"cmd a number", R"({"cmd":5})", {}, L"[palvo hall] invalid ws msg. "},
        {"no cmd", R"({"show":0})", {}, L"[palvo hall] invalid ws msg. "},
        {"not JSON", "boss_key", {}, L"[palvo hall] invalid ws msg. "},
        {"no object", R"(["cmd","bring_to_top"])", {}, L"[palvo hall] invalid ws msg. "},
        {"text after the object",
         R"({"cmd":"bring_to_top"} {"cmd":"x"})",
         {},
         L"[palvo hall] invalid ws msg. "},
        // The game would get a text cut at the NUL, or bytes that are no UTF-8.
        {"a NUL after the object",
         std::string("{\"cmd\":\"gift\"}\0{\"cmd\":\"x\"}", 26),
         {},
         L"[palvo hall] invalid ws msg. "},
        {"a NUL inside a string",
         std::string("{\"cmd\":\"gi\0ft\"}", 15),
         {},
         L"[palvo hall] invalid ws msg. "},
        {"not UTF-8",
         "{\"cmd\":\"gift\",\"who\":\"\xC9\xCF\xBA\xA3\"}",
         {},
         L"[palvo hall] invalid ws msg. "},
        {"a surrogate in UTF-8 form",
         "{\"cmd\":\"gift\",\"who\":\"\xED\xA0\x80\"}",
         {},
         L"[palvo hall] invalid ws msg. "},
        // Strict JSON: what the game gets must read the same in any reader. With two "cmd" keys the
        // launcher and the game could act on different commands.
        {"a duplicate key", R"({"cmd":"gift","cmd":"bring_to_top"})", {}, L"[palvo hall] invalid ws msg. "},
        {"a comment", "{\"cmd\":\"gift\" /* c */}", {}, L"[palvo hall] invalid ws msg. "},
        {"a trailing comma", R"({"cmd":"gift",})", {}, L"[palvo hall] invalid ws msg. "},
        {"a number with a leading zero", R"({"cmd":"gift","n":01})", {}, L"[palvo hall] invalid ws msg. "},
        {"a number with a plus sign", R"({"cmd":"gift","n":+1})", {}, L"[palvo hall] invalid ws msg. "},
        {"a byte-order mark", "\xEF\xBB\xBF{\"cmd\":\"gift\"}", {}, L"[palvo hall] invalid ws msg. "},
        {"a raw line feed in a string", "{\"cmd\":\"gi\nft\"}", {}, L"[palvo hall] invalid ws msg. "},
        {"a raw tab in a string", "{\"cmd\":\"gift\",\"n\":\"a\tb\"}", {}, L"[palvo hall] invalid ws msg. "},
        {"a raw control byte in a string", "{\"cmd\":\"gift\",\"n\":\"\x01\"}", {}, L"[palvo hall] invalid ws msg. "},
        {"escaped control characters are fine", R"({"cmd":"gift","n":"a\tb\n\u0001"})",
         {R"(SendToGame {"cmd":"gift","n":"a\tb\n\u0001"})"}, nullptr},
        {"blanks between members are fine", "{\t\"cmd\" :  \"gift\"\t}", {"SendToGame {\t\"cmd\" :  \"gift\"\t}"},
         nullptr},
    };
    RecordingChannelHost host;
    LiveWindow window;
    for (const Case& c : cases) {
        LogCapture log;
        Palvo ch(ChannelSeams().WithHost(host));
        ch.window = window.hwnd;
        host.ClearCalls();
        ch.OnLobbyMessage(c.text);
        EXPECT_EQ(host.Calls(), c.calls) << c.what;
        // What arrived is logged for the messages read; an invalid one only counts as such.
        const bool invalid = c.logged && std::wstring(c.logged) == L"[palvo hall] invalid ws msg. ";
        EXPECT_EQ(!invalid, log.Holds(L"[palvo hall] rec msg:")) << c.what << "\n" << log.Dump();
        if (!invalid) {
            EXPECT_TRUE(log.Holds(L"[palvo hall] rec msg:" + Utf8ToWide(c.text))) << c.what;
        }
        if (c.logged) {
            EXPECT_TRUE(log.Holds(c.logged)) << c.what << "\n" << log.Dump();
        } else {
            EXPECT_EQ(log.Lines().size(), 1u) << c.what << ": only the received text\n" << log.Dump();
        }
    }
}

TEST(PalvoLobbyChannel, LaunchTextAndGameCommands) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    PalvoWithoutLink ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    auto params = std::make_shared<ChannelParams>();
    params->op_id = "3127";
    params->op_game_name = "Demo Game";
    params->op_app_key = "ak-1";
    params->kyr_server_id = "ks-2";
    params->exe_extra_parame = "-x";
    params->merro_sdk_appkey = "mk-3";
    params->palvo_sandbox = "1";
    ch.SetParams(params);
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe id=u1 key=k1 port=7000 pfkey=f1", &err));
    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    const char* const want[][2] = {
        {"op_id", "3127"},         {"op_app_key", "ak-1"},     {"user_id", "u1"},
        {"user_key", "k1"},        {"pf_key", "f1"},           {"pf", "palvogame"},
        {"kyr_server_id", "ks-2"}, {"exe_extra_parame", "-x"}, {"merro_sdk_appkey", "mk-3"},
        {"palvo_sandbox", "1"}};
    for (const auto& kv : want) EXPECT_EQ(launch[kv[0]].asString(), kv[1]) << kv[0];
    EXPECT_FALSE(launch.isMember("op_game_name"));
    EXPECT_TRUE(ch.NeedGameUpdate());

    // Game closed: the exit with the notice to the lobby.
    ch.OnRevGameClosed();
    EXPECT_TRUE(log.Holds(L"[palvo hall] Recive game close.")) << log.Dump();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"ExitApp 1 1"});

    // Open modes other than 1 go to the shell, decoded; mode 1 without the link opens nothing.
    ch.OpenUrl(R"({"url":"https%3A%2F%2Fexample.test%2Fp"})", 0);
    ch.OpenUrl(R"({"url":"https://example.test/q"})", 1);
    EXPECT_EQ(shell.Calls(), std::vector<std::string>{"openUrl https://example.test/p"});
}

// Once the lobby's link has closed (it never opens again), the game's pay, VIP and page requests
// cannot reach the lobby: each leaves a line, and the player is told why nothing opens, over the
// game's window, once in ten seconds however many requests come. Before the link was ever up the
// game does not run yet: nothing is said.
TEST(PalvoLobbyChannel, TheGamesRequestsAfterTheLinkClosedAreToldNotDropped) {
    RecordingChannelHost host;
    ManualChannelClock clock;
    LogCapture log;
    PalvoWithoutLink ch(ChannelSeams().WithHost(host).WithClock(clock.Clock()));
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe id=u1 key=k1 port=7000 pfkey=f1", &err));
    ch.OpenPayPage("{\"order\":0}");
    EXPECT_TRUE(host.Calls().empty()) << "before the link was up";

    ch.OnLobbyConnected(true);
    ch.OnLobbyClosed();
    host.ClearCalls();
    ch.OpenPayPage("{\"order\":1}");
    ch.HandleAcMsg("openVip", "{\"vip\":3}");
    ch.OpenUrl(R"({"url":"https://example.test/w"})", 1);
    for (const wchar_t* what : {L"pay", L"VIP", L"page"})
        EXPECT_TRUE(log.Holds(std::wstring(L"[palvo hall] the game's ") + what +
                              L" request cannot reach the lobby: the link to it closed."))
            << what << "\n" << log.Dump();
    const std::vector<std::string> notice = {
        "ShowMessageBox Notice|Please restart the game.cause:disconnect|OK|"};
    auto notices = [&] {
        std::vector<std::string> shown;
        for (const std::string& call : host.Calls())
            if (call.rfind("ShowMessageBox ", 0) == 0) shown.push_back(call.substr(0, notice[0].size()));
        return shown;
    };
    EXPECT_EQ(notices(), notice) << "one notice for the three";
    clock.Advance(PalvoLobbyChannelState::kLobbyLostNoticeGapMs);
    ch.OpenPayPage("{\"order\":2}");
    EXPECT_EQ(notices().size(), 2u) << "told again ten seconds on";
}

// The link with the lobby's double: the path of the id, the launch that waits for the link, the
// lobby's commands, the messages to the lobby only while the link is up, and the close.
TEST(PalvoLobbyChannel, ExchangeWithTheLobby) {
    const std::string forwarded = "{\"cmd\":\"gift\",  \"items\":[{\"id\":7}],\"note\":\"\xE7\xA4\xBC\"}";
    qvtest::PartnerPeerSession peer(
        {{"transport", "websocket"},
         {"partner", "palvo"},
         {"path", "/websocket/u-7"},
         {"steps",
          {{{"send", {{"json", {{"cmd", "boss_key"}, {"show", 0}}}}}},
           {{"send", {{"json", {{"cmd", "bring_to_top"}}}}}},
           {{"send_raw", forwarded}},
           {{"expect", "{\"vip\":3}"}},
           {{"expect", "pay params, as they came"}},
           {{"expect", "{\"cmd\":\"open_web\",\"url\":\"https://example.test/w\",\"w\":800}\n"}},
           {{"expect", "{\"cmd\":\"game_exit\"}\n"}},
           {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LiveWindow window;
    Palvo ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe id=u-7 key=k port=" + peer.PortText() + L" pfkey=f", &err));
    // Before the link is up nothing goes to the lobby, and the window is asked to wait.
    ch.HandleAcMsg("openVip", "{\"vip\":\"too early\"}");
    ch.OpenPayPage("too early");
    ch.OnNotifyExit();
    ch.OnAction();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{kActionRetry});

    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called("SendToGame " + forwarded); }, 15000))
        << peer.Wait(0).dump(1);
    EXPECT_TRUE(ch.IsConnected());
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{kActionRetry, kConnected, "Post 0x505 0 0", kBringToTop,
                                                      "SendToGame " + forwarded}));
    host.ClearCalls();
    ch.OnAction();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"ReportStartAndLaunch"}) << "no hardware report";

    ch.HandleAcMsg("openVip", "{\"vip\":3}");
    ch.OpenPayPage("pay params, as they came");
    ch.OpenUrl("[\"not an object\"]", 1);
    ch.OpenUrl(R"({"w":800,"cmd":"page","url":"https://example.test/w"})", 1);
    ch.OnNotifyExit();
    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called(kClosedWhileUp); }, 15000))
        << peer.Wait(0).dump(1);
    EXPECT_FALSE(ch.IsConnected());
    EXPECT_TRUE(ch.IsLinkBroken());

    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
    EXPECT_EQ(qvtest::PartnerPeerSession::ReceivedTexts(report).size(), 4u) << report.dump(1);

    // Closed: no more waiting, no launch; the window hears of the close (and ends the start).
    host.ClearCalls();
    ch.OnAction();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{kClosedNeverUp});
}

// The lobby writes several messages at once with invalid ones among them: a NUL, bytes that are no
// UTF-8, JSON nested beyond what the JSON library reads (it throws). Each is logged as invalid and
// none reaches the game; the messages around them are served.
TEST(PalvoLobbyChannel, InvalidMessagesAmongOthersInOneWrite) {
    const std::string gift = "{\"cmd\":\"gift\",\"n\":1}";
    const std::string nested =
        "{\"cmd\":\"gift\",\"x\":" + std::string(1500, '[') + std::string(1500, ']') + "}";
    qvtest::PartnerPeerSession peer(
        {{"transport", "websocket"},
         {"partner", "palvo"},
         {"path", "/websocket/u-8"},
         {"steps",
          {{{"send_together",
             {{{"raw", gift + std::string(1, '\0') + "{\"cmd\":\"more\"}"}},
              {{"raw_b64", "eyJjbWQiOiJnaWZ0Iiwid2hvIjoiyc+6oyJ9"}},  // {"cmd":"gift","who":"<GBK bytes>"}
              {{"raw", nested}},
              {{"json", {{"cmd", "bring_to_top"}}}},
              {{"raw", gift}}}}},
           {{"expect", "{\"cmd\":\"game_exit\"}\n"}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    PalvoRun run;
    ASSERT_TRUE(run.Start(peer, L"u-8"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return run.host.Called("SendToGame " + gift); }, 15000))
        << peer.Wait(0).dump(1) << run.log.Dump();
    EXPECT_EQ(run.host.Calls(), (std::vector<std::string>{kConnected, kBringToTop, "SendToGame " + gift}));
    // The first invalid message is logged at once, the two after it within the second with the
    // next line or when the link closes.
    EXPECT_TRUE(run.log.Holds(L"[palvo hall] invalid ws msg. ")) << run.log.Dump();
    EXPECT_FALSE(run.log.Holds(L"[ThreadDispatcher]")) << "nothing reached the dispatcher's catch-all\n"
                                                       << run.log.Dump();
    run.ch.OnNotifyExit();
    const nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
}

namespace {

// A lobby message for the game of about a mebibyte of small values: many values, within the bytes.
std::string ManyValues() {
    std::string text = "{\"cmd\":\"gift\",\"v\":[";
    while (text.size() < PalvoLobbyChannelState::kMaxLobbyMessage - 8) text += "0,";
    return text + "0]}";
}

}  // namespace

// The link's sieve (on its poll thread) takes out what the channel would drop as invalid, so it
// never reaches the UI thread, and notes its size and why; what the channel reads passes as it came,
// whatever the number of its values: a message is bounded by its bytes.
TEST(PalvoLobbyChannel, TheSieveTakesOutWhatIsInvalid) {
    std::string atBound = "{\"cmd\":\"gift\",\"v\":[0";
    for (size_t values = 4; values < kMaxLinkMessageValues; ++values) atBound += ",0";
    atBound += "]}";
    const struct {
        const char* what;
        std::string text;
        bool passes;
    } cases[] = {
        {"an empty frame", "", false},
        {"a command", R"({"cmd":"gift"})", true},
        {"a boss key the channel ignores", R"({"cmd":"boss_key","show":true})", true},
        {"not JSON", "not json", false},
        {"a NUL", std::string("{\"cmd\":\"gi\0ft\"}", 15), false},
        {"not UTF-8", "{\"cmd\":\"gift\",\"who\":\"\xC9\xCF\"}", false},
        {"a number outside JSON's form", R"({"cmd":"gift","n":-.5})", false},
        {"a mebibyte of small values", ManyValues(), true},
        {"as many values as a link message may have", atBound, true},
        {"more values than that", atBound.substr(0, atBound.size() - 2) + ",0]}", true},
        {"a byte more than a message may have",
         "{\"cmd\":\"gift\",\"pad\":\"" + std::string(PalvoLobbyChannelState::kMaxLobbyMessage - 22, 'p') + "\"}",
         false},
    };
    auto refused = std::make_shared<PalvoLobbyChannelState::RefusedMessage>();
    LinkSieve sieve = PalvoLobbyChannelState::InvalidMessageSieve(refused);
    for (const auto& c : cases) {
        std::string frame = c.text;
        refused->bytes = 0;
        EXPECT_EQ(sieve(frame), c.passes ? 0u : 1u) << c.what;
        EXPECT_EQ(frame, c.passes ? c.text : std::string()) << c.what;
        EXPECT_EQ(refused->bytes, c.passes ? 0u : c.text.size()) << c.what;
    }
    EXPECT_EQ(refused->reason, "larger than a lobby message may be");
}

// What the UI thread reads again of a message the sieve took: the command and the boss key's value
// as a whole parse reads them, in every form a member may take.
TEST(PalvoLobbyChannel, ASievedMessageReadsAsAWholeOne) {
    using Command = PalvoLobbyChannelState::LobbyCommand;
    const char* texts[] = {
        R"({"cmd":"boss_key","show":0})",
        R"({ "show" : 7 , "cmd" : "boss_key" })",
        R"({"cmd":"boss_key","show":1.0})",
        R"({"cmd":"boss_key","show":2147483648})",
        R"({"cmd":"boss_key","show":"1"})",
        R"({"cmd":"boss_key","show":[1]})",
        R"({"cmd":"boss_key","show":{"a":1}})",
        R"({"cmd":"boss_key"})",
        R"({"x":{"cmd":"bring_to_top"},"cmd":"bring_to_top"})",
        R"({"cmd":"\u0062ring_to_top"})",
        R"({"\u0063md":"bring_to_top"})",
        R"({"list":[{"cmd":"boss_key"},"]}\"{"],"cmd":"gift"})",
        R"({"cmd":["bring_to_top"]})",
        R"({"cmd":""})",
        R"({})",
        "{\t\"cmd\" :\r\n\"gift\"\t}",
    };
    for (const char* text : texts) {
        int wholeShow = -99, sievedShow = -99;
        const Command whole = PalvoLobbyChannelState::ReadLobbyMessage(text, &wholeShow);
        EXPECT_EQ(PalvoLobbyChannelState::ReadSievedLobbyMessage(text, &sievedShow), whole) << text;
        EXPECT_EQ(sievedShow, wholeShow) << text;
    }
}

// A lobby that floods the link with empty frames and then sends a message of a mebibyte of small
// values, a command for the game and its close: both messages and the close arrive, the flood costs
// a few log lines, and no frame of it reached the UI thread as an event of its own.
TEST(PalvoLobbyChannel, AFloodOfEmptyFramesAndHeavyMessagesLosesNeitherTheCommandNorTheClose) {
    const std::string gift = "{\"cmd\":\"gift\",\"n\":2}";
    qvtest::PartnerPeerSession peer({{"transport", "websocket"},
                                     {"partner", "palvo"},
                                     {"path", "/websocket/u-10"},
                                     {"steps",
                                      {{{"send_repeat", {{"raw", ""}, {"times", 500000}}}},
                                       {{"send_raw", ManyValues()}},
                                       {{"send_raw", gift}},
                                       {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    PalvoRun run;
    ASSERT_TRUE(run.Start(peer, L"u-10"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return run.ch.IsLinkBroken(); }, 60000))
        << peer.Wait(0).dump(1).substr(0, 2000);
    EXPECT_EQ(run.host.Calls(), (std::vector<std::string>{kConnected, "SendToGame " + ManyValues(), "SendToGame " + gift,
                                                          kClosedWhileUp}));
    EXPECT_TRUE(run.log.Holds(L"[palvo hall] invalid ws msg. (0 bytes: empty) ")) << run.log.Dump();
    EXPECT_LT(run.log.Lines().size(), 30u) << run.log.Dump();
    EXPECT_FALSE(run.log.Holds(L"[ThreadDispatcher]")) << run.log.Dump();
}

// A lobby that refuses the path (404): the close without the link ever up, so the window gives its
// notice, and OnAction no longer asks it to wait.
TEST(PalvoLobbyChannel, LobbyThatNeverComesUp) {
    qvtest::PartnerPeerSession peer({{"transport", "websocket"},
                                     {"partner", "palvo"},
                                     {"path", "/websocket/someone-else"},
                                     {"steps", nlohmann::json::array()}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    RecordingChannelHost host;
    LiveWindow window;
    Palvo refused(ChannelSeams().WithHost(host));
    refused.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(refused.HandleArgsFrom(L"g.exe id=u-7 key=k port=" + peer.PortText() + L" pfkey=f", &err));
    ASSERT_TRUE(PumpMessagesUntil([&] { return refused.IsLinkBroken(); }, 15000)) << peer.Wait(0).dump(1);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{kClosedNeverUp});
    EXPECT_NE(peer.Wait(5).dump().find("/websocket/u-7"), std::string::npos) << "the request's path";
    refused.OnAction();
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{kClosedNeverUp, kClosedNeverUp}))
        << "no retry once the link has closed: the window hears of the close again";
}

TEST(PalvoLobbyChannel, RegisteredForBothOpIds) {
    RegisterChannelStates();
    RegisterLauncherWindows();
    for (const char* opId : {"3127", "3844"}) {
        std::unique_ptr<ChannelState> state(ChannelStateFactory::Create(opId));
        EXPECT_NE(dynamic_cast<PalvoLobbyChannelState*>(state.get()), nullptr) << opId;
        std::unique_ptr<LauncherBaseWnd> wnd(LauncherWndFactory::Create(opId, LauncherWndHost::None()));
        EXPECT_NE(dynamic_cast<PalvoLobbyLauncherWnd*>(wnd.get()), nullptr) << opId;
    }
}

// A frame above the limit is read past and dropped, logged with its size, and the link stays: the
// messages after it and the close arrive (before, status 1009 ended the run's only link and lost
// the lobby's game_exit with the rest). One at the limit is read.
TEST(PalvoLobbyChannel, AFrameAboveTheLimitIsDroppedAndTheLinkStays) {
    const std::string atLimit = "{\"cmd\":\"gift\",\"pad\":\"" +
                                std::string(PalvoLobbyChannelState::kMaxLobbyMessage - 23, 'p') + "\"}";
    ASSERT_EQ(atLimit.size(), PalvoLobbyChannelState::kMaxLobbyMessage);
    const std::string gift = "{\"cmd\":\"gift\",\"n\":3}";
    const std::string gift2 = "{\"cmd\":\"gift\",\"n\":4}";
    qvtest::PartnerPeerSession peer({{"transport", "websocket"},
                                     {"partner", "palvo"},
                                     {"path", "/websocket/u-9"},
                                     {"steps",
                                      {{{"send_raw", atLimit}},
                                       {{"send_raw", atLimit + " "}},
                                       {{"send_raw", gift}},
                                       {{"send_raw", std::string(3 << 19, 'x')}},
                                       {{"send_raw", gift2}},
                                       {{"expect", "{\"cmd\":\"game_exit\"}\n"}, {"wait_ms", 30000}},
                                       {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    PalvoRun run;
    ASSERT_TRUE(run.Start(peer, L"u-9"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return run.host.Called("SendToGame " + gift2); }, 30000))
        << peer.Wait(0).dump(1).substr(0, 2000) << run.log.Dump();
    EXPECT_EQ(run.host.Calls(),
              (std::vector<std::string>{kConnected, "SendToGame " + atLimit, "SendToGame " + gift, "SendToGame " + gift2}));
    EXPECT_TRUE(run.log.Holds(L"[LinkClient] dropped a message of 1048577 bytes: larger than the link takes."))
        << run.log.Dump();
    run.ch.OnNotifyExit();
    ASSERT_TRUE(PumpMessagesUntil([&] { return run.ch.IsLinkBroken(); }, 30000)) << peer.Wait(0).dump(1);
    const nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1).substr(0, 2000);
    for (const auto& e : report["events"]) EXPECT_NE(e.value("event", ""), "close frame 1009");
    EXPECT_EQ(run.host.Calls().back(), kClosedWhileUp);
    // The second within the second of the first is counted and written with its size later.
    EXPECT_TRUE(run.log.Holds(L"1572864 bytes")) << run.log.Dump();
}

namespace {

// A friends list as a lobby sends it for the game: thousands of entries, far more values than a lobby
// command has, a few hundred KB.
std::string FriendsList(int entries) {
    std::string text = "{\"cmd\":\"friend_list\",\"friends\":[";
    for (int i = 0; i < entries; ++i) {
        if (i) text += ",";
        text += "{\"uid\":" + std::to_string(100000 + i) + ",\"name\":\"player" + std::to_string(i) +
                "\",\"online\":" + (i % 3 ? "true" : "false") + "}";
    }
    return text + "]}";
}

}  // namespace

// A lobby message for the game of 6,000 friends reaches the game byte for byte (it was dropped for
// its values as an "invalid ws msg."); one of that size that is not what the game can read is logged
// with its size and why.
TEST(PalvoLobbyChannel, ALargeMessageForTheGameReachesIt) {
    const std::string friends = FriendsList(6000);
    ASSERT_GT(friends.size(), 250000u);
    std::string broken = FriendsList(6000);
    broken[broken.size() / 2] = '\0';
    qvtest::PartnerPeerSession peer({{"transport", "websocket"},
                                     {"partner", "palvo"},
                                     {"path", "/websocket/u-11"},
                                     {"steps",
                                      {{{"send_raw", friends}},
                                       {{"send_raw_b64", Base64EncodeString(broken)}},
                                       {{"send_raw", "{\"cmd\":\"gift\"}"}},
                                       {{"expect", "{\"cmd\":\"game_exit\"}\n"}, {"wait_ms", 30000}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    PalvoRun run;
    ASSERT_TRUE(run.Start(peer, L"u-11"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return run.host.Called("SendToGame {\"cmd\":\"gift\"}"); }, 30000))
        << peer.Wait(0).dump(1).substr(0, 2000) << run.log.Dump();
    EXPECT_EQ(run.host.Calls(),
              (std::vector<std::string>{kConnected, "SendToGame " + friends, "SendToGame {\"cmd\":\"gift\"}"}));
    EXPECT_TRUE(run.log.Holds(L"[palvo hall] invalid ws msg. (" + std::to_wstring(broken.size()) + L" bytes: a NUL byte) "))
        << run.log.Dump();
    // The log shows the start of the large message and its size, not the whole of it.
    EXPECT_TRUE(run.log.Holds(L"... (" + std::to_wstring(friends.size()) + L" bytes)")) << run.log.Dump();
    run.ch.OnNotifyExit();
    EXPECT_EQ(peer.Wait(20).value("state", ""), "passed");
}

// A burst of boss keys and bring-to-tops: only the latest of each matters, so one still waiting for
// the UI thread is replaced by the next, and the message for the game behind the burst comes at once
// with the windows in the burst's last state (before, each was posted and logged, and 207,000 of
// them held a message for the game back for over 40 seconds).
TEST(PalvoLobbyChannel, ABurstOfWindowCommandsIsCoalescedToTheLatest) {
    const int burst = 200000;
    const std::string gift = "{\"cmd\":\"gift\",\"n\":5}";
    qvtest::PartnerPeerSession peer({{"transport", "websocket"},
                                     {"partner", "palvo"},
                                     {"path", "/websocket/u-12"},
                                     {"steps",
                                      {{{"send_repeat", {{"raw", "{\"cmd\":\"boss_key\",\"show\":0}"}, {"times", burst}}}},
                                       {{"send_repeat", {{"raw", "{\"cmd\":\"bring_to_top\"}"}, {"times", burst / 4}}}},
                                       {{"send_raw", "{\"cmd\":\"boss_key\",\"show\":1}"}},
                                       {{"send_raw", gift}},
                                       {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();
    PalvoRun run;
    ASSERT_TRUE(run.Start(peer, L"u-12"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return run.ch.IsLinkBroken(); }, 120000))
        << peer.Wait(0).dump(1).substr(0, 2000);
    size_t bossKeys = 0, tops = 0;
    std::string lastBossKey;
    for (const auto& call : run.host.Calls()) {
        if (call.rfind("Post 0x505", 0) == 0) {
            ++bossKeys;
            lastBossKey = call;
        }
        tops += call == kBringToTop;
    }
    EXPECT_EQ(lastBossKey, "Post 0x505 1 0") << "the burst's last state";
    // Without coalescing every command is posted. How many are folded depends on how the window's
    // thread and the link's thread share the machine (between 6 % and 50 % of each burst was
    // posted on loaded runs): fewer than the burst is what coalescing guarantees.
    EXPECT_LT(bossKeys, static_cast<size_t>(burst));
    EXPECT_LT(tops, static_cast<size_t>(burst / 4));
    EXPECT_TRUE(run.host.Called("SendToGame " + gift));
    EXPECT_EQ(run.host.Calls().back(), kClosedWhileUp);
    std::printf("window commands: %d boss keys posted %zu times, %d bring-to-tops %zu times\n", burst + 1, bossKeys,
                burst / 4, tops);
}
