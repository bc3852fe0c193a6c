// The Dovel channel: its link codec against vectors made with OpenSSL, its arguments, the stream
// taken apart at TABs, and its exchanges with the partner peer's double of the Dovel client.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "DovelChannelState.h"
#include "LinkTestCipher.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "message_pump.h"
#include "partner_peer_client.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;
using linktest::Padding;
using qvtest::PumpMessagesUntil;

namespace {

const std::string kKeyHex = "00112233445566778899aabbccddeeff";
const std::string kIvHex = "0c4e2b9a7d1f3e5c8b6a0d2f4c7e9a1b";

class Dovel : public DovelChannelState {
  public:
    HWND window = nullptr;
    HWND AttachedWindow() const override { return window; }
    std::shared_ptr<ChannelParams> params = std::make_shared<ChannelParams>();
    explicit Dovel(ChannelSeams seams = ChannelSeams()) : DovelChannelState(seams) {
        params->op_app_key = kKeyHex + "9f";  // only the first 32 digits count
        m_spParams = params;
    }
};

struct LiveWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"launcher", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ~LiveWindow() { DestroyWindow(hwnd); }
};

// A message as the client sends it: base64 of the PKCS#7 ciphertext, then a TAB.
std::string ClientMessage(const std::string& json) {
    return linktest::Base64(
               linktest::Encrypt(json, linktest::FromHex(kKeyHex), linktest::FromHex(kIvHex), Padding::Pkcs7)) +
           "\t";
}

std::string InitAnswer(int code, const std::string& loginParam) {
    Json::Value answer(Json::objectValue);
    answer["return_action"] = "init";
    answer["code"] = code;
    answer["data"]["login_param"] = loginParam;
    return Json::FastWriter().write(answer);
}

std::vector<std::string> Posts(const RecordingChannelHost& host, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : host.Calls())
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

}  // namespace

TEST(DovelCodec, EncodingMatchesOpenSslVectors) {
    Dovel ch;
    const std::string key = linktest::FromHex(kKeyHex), iv = linktest::FromHex(kIvHex);
    for (size_t n : {47u, 48u}) {
        const std::string text = std::string(n - 1, 'a') + "\n";
        const std::string cipher = linktest::Encrypt(text, key, iv, Padding::Pkcs7);
        ASSERT_EQ(cipher.size(), n == 47 ? 48u : 64u);
        std::string want = linktest::Base64(cipher);
        if (want.size() > 72) want.insert(72, "\r\n");
        const std::string got = ch.EncodeMessage(text);
        EXPECT_EQ(got, want) << n;
        EXPECT_EQ(got.find('\t'), std::string::npos);
        EXPECT_EQ(got.find('\0'), std::string::npos);
        EXPECT_EQ(ch.DecodeMessage(got), text) << n;
    }
    // 48 bytes: sixteen bytes of 16 after the text, 88 base64 characters, CR LF after the 72nd.
    const std::string got48 = ch.EncodeMessage(std::string(47, 'b') + "\n");
    EXPECT_EQ(got48.size(), 90u);
    EXPECT_EQ(got48.substr(72, 2), "\r\n");
    const std::string plain = linktest::Decrypt(linktest::Unbase64(got48.substr(0, 72) + got48.substr(74)), key, iv);
    EXPECT_EQ(plain.substr(48), std::string(16, '\x10'));
}

TEST(DovelCodec, DecodingKeepsOddLastBytesAndDropsBrokenBlocks) {
    LogCapture log;
    Dovel ch;
    const std::string key = linktest::FromHex(kKeyHex), iv = linktest::FromHex(kIvHex);
    struct Case {
        const char* what;
        std::string unit;
        std::string text;
        bool dropped;
    } cases[] = {
        {"last byte 0 is kept", linktest::Base64(linktest::Encrypt(std::string("{\"a\":1}\n") + std::string(8, '\0'),
                                                                  key, iv, Padding::Zero)),
         std::string("{\"a\":1}\n") + std::string(8, '\0'), false},
        {"last byte 17 is kept", linktest::Base64(linktest::Encrypt(std::string(15, 'x') + "\x11", key, iv, Padding::Zero)),
         std::string(15, 'x') + "\x11", false},
        {"17 bytes", linktest::Base64(std::string(17, 'q')), "", true},
        {"empty", "", "", false},
        {"not base64", "***", "", false},
    };
    for (const Case& c : cases) {
        bool dropped = !c.dropped;
        EXPECT_EQ(ch.DecodeMessage(c.unit, &dropped), c.text) << c.what;
        EXPECT_EQ(dropped, c.dropped) << c.what;
    }
    // Decoding logs nothing: the unit's reader counts what it drops (below).
    EXPECT_FALSE(log.Holds(L"[DovelChannelState] dropped"));

    // A key of fewer than 32 hexadecimal digits reads and writes nothing.
    Dovel shortKey;
    shortKey.params->op_app_key = "00112233445566778899aabbccddee";
    EXPECT_EQ(shortKey.EncodeMessage("{}\n"), "");
}

TEST(DovelChannel, ArgumentsAndLanguages) {
    struct Case {
        const wchar_t* line;
        int err;
        const char* lang;
    } cases[] = {
        {L"g.exe port_id=1 action_id=A1 language=cn", 0, "zh_CN"},
        {L"g.exe port_id=1 action_id=A1 language=tc", 0, "zh_TW"},
        {L"g.exe port_id=1 action_id=A1 language=vi", 0, "vi"},
        {L"g.exe port_id=1 action_id=A1 language=EN", 0, "en"},
        {L"g.exe port_id=1 action_id=A1 language=ja", 0, "en"},
        {L"g.exe port_id=1 action_id=A1 language=", 0, "en"},
        {L"g.exe port_id=1 action_id=A1", 104, ""},
        {L"g.exe port_id= action_id=A1 language=cn", 104, "zh_CN"},
        {L"g.exe port_id=1", 103, ""},
    };
    RecordingChannelHost host;
    for (const Case& c : cases) {
        LogCapture log;
        Dovel ch(ChannelSeams().WithHost(host));
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0);
        EXPECT_EQ(err, c.err) << c.err;
        EXPECT_EQ(ch.params->lang, c.lang) << c.lang;
        if (std::wstring(c.line).find(L"port_id= ") != std::wstring::npos) {
            EXPECT_TRUE(log.Holds(L"[mrvgame hall] connect () failed. "));
            EXPECT_TRUE(log.Holds(L"[mrvgame lobby channel] connect game lobby failed."));
        }
    }
}

TEST(DovelChannel, StreamIsTakenApartAtTabs) {
    ManualChannelClock clock;
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Dovel ch(ChannelSeams(host, clock.Clock(), shell.Shell()));
    const std::string login = "{\"uid\":\"U7\",\"token\":\"secret-token-99\"}";
    // A heartbeat and a message in one read, and a message split over two reads: all are read.
    const std::string answer = ClientMessage(InitAnswer(0, login));
    ch.OnLinkData("h\t" + answer.substr(0, 10));
    EXPECT_FALSE(ch.LoggedIn());
    ch.OnLinkData(answer.substr(10));
    EXPECT_TRUE(ch.LoggedIn());
    EXPECT_EQ(ch.params->user_id, "U7");
    EXPECT_EQ(ch.params->user_key, login) << "the login parameters exactly as the client sent them";
    // The login started the watchdog. On the manual clock it runs its course at once (no heartbeat
    // comes: it asks the player, whose OK ends it), so what shows it ran is its box, not its thread.
    const auto asked = [&] {
        for (const auto& call : shell.Calls())
            if (call.rfind("messageBox ", 0) == 0) return true;
        return false;
    };
    for (int i = 0; i < 1000 && !asked(); ++i) Sleep(10);
    EXPECT_TRUE(asked()) << "the login started the heartbeat watchdog";
    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    EXPECT_EQ(launch["user_id"].asString(), "U7");
    EXPECT_EQ(launch["user_key"].asString(), login);
    // The player's key never reaches the log.
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find(L"secret-token-99"), std::wstring::npos) << line.c_str();
    EXPECT_TRUE(log.Holds(L"login_param\":\"***(38)"));
    ch.Uninit();
    EXPECT_FALSE(ch.WatchdogRunning());
}

// The link's sieve (on its poll thread) takes out the empty units of the stream, wherever the reads
// cut it, and counts them; a run of heartbeats within one read passes as one (not counted: nothing
// was wrong with them); the units that carry something pass as they came.
TEST(DovelChannel, TheSieveTakesOutEmptyUnitsAndFoldsHeartbeatsAcrossReads) {
    const struct {
        const char* what;
        std::vector<std::string> reads;
        std::string passed;
        size_t dropped;
    } cases[] = {
        {"bare TABs", {"\t\t\t", "\t"}, "", 4},
        {"a heartbeat between them", {"\th\t\t", "\th\t"}, "h\th\t", 3},
        {"a unit cut after its TAB", {"AB", "C\t", "\tD\t"}, "ABC\tD\t", 1},
        {"a unit cut before its TAB", {"AB", "\t\t"}, "AB\t", 1},
        {"nothing empty", {"h\tAB=\t"}, "h\tAB=\t", 0},
        {"NUL and bytes that are no text", {std::string("\0\t\t\xff\t", 5)}, std::string("\0\t\xff\t", 4), 1},
        {"empty reads", {"", "\t", ""}, "", 1},
        {"a run of heartbeats in one read", {"h\th\th\th\t"}, "h\t", 0},
        {"empty units within the run", {"h\t\th\t\t\th\t"}, "h\t", 3},
        {"runs on both sides of a message", {"h\th\tAB\th\th\t"}, "h\tAB\th\t", 0},
        {"a run over two reads: one a read", {"h\th\t", "h\th\t"}, "h\th\t", 0},
        {"a heartbeat cut across reads", {"h\th", "\th\th\t"}, "h\th\t", 0},
        {"\"hh\" and \"h\" before a message are no heartbeats", {"hh\th\thAB\th\t"}, "hh\th\thAB\th\t", 0},
    };
    for (const auto& c : cases) {
        LinkSieve sieve = DovelChannelState::StreamSieve();
        std::string passed;
        size_t dropped = 0;
        for (std::string read : c.reads) {
            dropped += sieve(read);
            passed += read;
        }
        EXPECT_EQ(passed, c.passed) << c.what;
        EXPECT_EQ(dropped, c.dropped) << c.what;
    }
    // A huge read of TABs is one count, no data.
    LinkSieve sieve = DovelChannelState::StreamSieve();
    std::string read(1 << 20, '\t');
    EXPECT_EQ(sieve(read), size_t{1} << 20);
    EXPECT_TRUE(read.empty());
}

// The code of the init answer as the client writes it: only an exact 0 (or none) logs the player
// in; a whole number past 32 bits is a failure, not a 0.
TEST(DovelChannel, InitAnswerCodes) {
    ManualChannelClock clock;
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    const struct {
        const char* code;  // the member's JSON text; null: no member
        bool loggedIn;
    } cases[] = {
        {"0", true},           {nullptr, true},       {"null", true},         {"0.0", true},
        {"5", false},          {"-1", false},         {"2147483647", false},  {"-2147483648", false},
        {"2147483648", false}, {"4294967296", false}, {"-2147483649", false}, {"18446744073709551616", false},
        {"1e20", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code ? c.code : "(none)");
        Dovel ch(ChannelSeams(host, clock.Clock(), shell.Shell()));
        const std::string code = c.code ? std::string("\"code\":") + c.code + "," : std::string();
        const std::string login = "\"data\":{\"login_param\":\"{\\\"uid\\\":\\\"U7\\\"}\"}";
        ch.OnLinkData(ClientMessage("{\"return_action\":\"init\"," + code + login + "}"));
        EXPECT_EQ(ch.LoggedIn(), c.loggedIn);
        ch.Uninit();
    }
}

// The log shows each message as it arrived, with the login parameters masked in whatever form the
// client sent them. A text that is no JSON object is no message: it is only counted as malformed.
TEST(DovelChannel, ReceivedMessagesAreLoggedAsTheyCameWithTheLoginMasked) {
    struct Case {
        std::string received;
        std::wstring logged;
    } cases[] = {
        {R"({"return_action":"init","code":0,"data":{"login_param":"{\"token\":\"SeCrEt\"}"}})",
         LR"j({"return_action":"init","code":0,"data":{"login_param":"***(18)"}})j"},
        {R"({ "return_action" : "init", "data" : { "login_param" : {"uid":"u1","token":"SeCrEt"} } })" "\n",
         LR"j({ "return_action" : "init", "data" : { "login_param" : "***(29)" } })j"},
        {R"({"data":{"login_param":["SeCrEt",1]},"code":2})", LR"j({"data":{"login_param":"***(12)"},"code":2})j"},
        {R"({"return_action":"pay","code":0})", LR"({"return_action":"pay","code":0})"},
        {R"(not json SeCrEt)", L""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Dovel ch;
        ch.OnLinkData(ClientMessage(c.received));
        if (c.logged.empty()) {
            EXPECT_FALSE(log.Holds(L"[DovelChannelState] receive msg data: ")) << c.received << log.Dump();
            EXPECT_TRUE(log.Holds(L"[DovelChannelState] dropped a malformed message: no JSON object.")) << log.Dump();
        } else {
            EXPECT_TRUE(log.Holds(L"[DovelChannelState] receive msg data: " + c.logged)) << c.received << log.Dump();
        }
        EXPECT_FALSE(log.Holds(L"SeCrEt")) << c.received;
    }
}

// The main exchange: init, the login, heartbeats, the login report, pay and web page relays, and
// the client's close request (with a heartbeat in the same read), then the client's close.
TEST(DovelChannel, ExchangeWithTheClient) {
    const std::string login = "{\"uid\":\"U7\",\"nick\":\"ab\"}";
    const nlohmann::json closeAnswer = {{"action_id", "A1"}, {"code", 0}, {"msg", "close"},
                                        {"return_action", "passive_close_game"}, {"version", 1}};
    qvtest::PartnerPeerSession peer(
        {{"partner", "dovel"},
         {"ignore", {"h"}},
         {"steps",
          {{{"expect", {{"json", {{"action", "init"}, {"action_id", "A1"}, {"version", 1}}}}}},
           {{"send", {{"json", {{"return_action", "init"}, {"code", 0}, {"data", {{"login_param", login}}}}}}}},
           {{"expect", {{"json", {{"action", "login_report"}, {"action_id", "A1"}, {"login_status", 0}, {"version", 1}}}}}},
           {{"expect", {{"json", {{"action", "login_report"}, {"action_id", "A1"}, {"login_status", 1}, {"version", 1}}}}}},
           {{"expect",
             {{"text", "{\"action\" : \"pay\",\"action_id\" : \"A1\",\"amount\" : 6,\"is_sub\" : 0,\"version\" : 1}"}}}},
           {{"expect",
             {{"json",
               {{"action", "open_window"}, {"action_id", "A1"}, {"url", "https://pay.example/p?a=1"}, {"version", 1}}}}}},
           {{"send_together", {{{"raw", "h\t"}}, {{"json", {{"action", "passive_close_game"}}}}}}},
           {{"expect", {{"json", closeAnswer}}}},
           {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    host.gameMainWindow = reinterpret_cast<HWND>(0x1234);
    LiveWindow window;
    Dovel ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port_id=" + peer.PortText() + L" action_id=A1 language=cn", &err));
    ch.OnAction();  // not logged in yet: the window waits
    EXPECT_TRUE(host.Called("Post 0x508 0 0"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.LoggedIn(); }, 15000)) << peer.Wait(0).dump(1);
    EXPECT_EQ(ch.params->user_key, login);
    EXPECT_TRUE(host.Called("Post 0x506 1 0")) << "ConnectResult with the login";
    // The login starts the watchdog, whose first heartbeat goes out at once: wait for it here, since
    // the rest of the exchange can end before the watchdog's thread has had its turn.
    auto heartbeatHeard = [&] {
        for (const auto& t : qvtest::PartnerPeerSession::ReceivedTexts(peer.Wait(0)))
            if (t == "h") return true;
        return false;
    };
    EXPECT_TRUE(PumpMessagesUntil(heartbeatHeard, 15000)) << "the watchdog's heartbeat reached the client";
    ch.HandleAcMsg("DovelLogin_status", "0");
    ch.HandleAcMsg("DovelLogin_status", "00");
    ch.HandleAcMsg("other", "0");
    ch.OpenPayPage("{\"amount\":6}");
    ch.OpenPayPage("not json");
    ch.OpenUrl("{\"url\":\"https://pay.example/p?a=1\"}", 1);
    ch.OpenUrl("{\"url\":\"\"}", 1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called("CloseGame 0"); }, 15000)) << peer.Wait(0).dump(1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called("Post 0x507 1 0"); }, 15000))
        << "Disconnected after the login";
    EXPECT_FALSE(ch.LoggedIn());
    EXPECT_TRUE(ch.IsLinkBroken());

    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
    EXPECT_FALSE(qvtest::PartnerPeerSession::ReceivedTexts(report).empty());
}

// A client that writes several messages at once with a malformed one among them: text that is no
// JSON, and JSON nested beyond what the JSON library reads (it throws). Each is logged and dropped,
// and the messages after it in the same write are served at once, the login among them.
TEST(DovelChannel, MalformedMessagesAmongOthersInOneWrite) {
    const std::string nested =
        "{\"return_action\":\"init\",\"x\":" + std::string(1500, '[') + std::string(1500, ']') + "}";
    qvtest::PartnerPeerSession peer(
        {{"partner", "dovel"},
         {"ignore", {"h"}},
         {"steps",
          {{{"expect", {{"json_has", {{"action", "init"}}}}}},
           {{"send_together",
             {{{"raw", ClientMessage("not json")}},
              {{"raw", ClientMessage(nested)}},
              {{"raw", "h\t"}},
              {{"raw", ClientMessage(InitAnswer(0, "{\"uid\":\"U9\"}"))}}}}},
           {{"expect", {{"json", {{"action", "close_game"}, {"action_id", "A3"}, {"version", 1}}}}}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LiveWindow window;
    LogCapture log;
    Dovel ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port_id=" + peer.PortText() + L" action_id=A3 language=en", &err));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.LoggedIn(); }, 15000))
        << peer.Wait(0).dump(1) << log.Dump();
    EXPECT_EQ(ch.params->user_id, "U9");
    EXPECT_TRUE(log.Holds(L"[DovelChannelState] dropped a malformed message: no JSON object. (2 messages)"))
        << log.Dump();
    EXPECT_FALSE(log.Holds(L"[ThreadDispatcher]")) << "nothing reached the dispatcher's catch-all\n"
                                                   << log.Dump();
    ch.OnNotifyExit();
    const nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
}

// Login answers one after another, the game's end without "close_game", and the exit with it.
TEST(DovelChannel, LoginAnswersAndTheExit) {
    auto answer = [](int code, const std::string& param) {
        return nlohmann::json{{"action", "init"}, {"code", code}, {"data", {{"login_param", param}}}};
    };
    qvtest::PartnerPeerSession peer(
        {{"partner", "dovel"},
         {"ignore", {"h"}},
         {"steps",
          {{{"expect", {{"json_has", {{"action", "init"}}}}}},
           {{"send", {{"json", answer(0, "{\"uid\":\"\",\"x\":1}")}}}},
           {{"sleep_ms", 200}},
           {{"send", {{"json", answer(5, "{\"uid\":\"U8\"}")}}}},
           {{"sleep_ms", 200}},
           {{"send", {{"json", answer(0, "{\"uid\":\"U8\"}")}}}},
           {{"sleep_ms", 200}},
           {{"send", {{"json", answer(5, "refused")}}}},
           {{"expect", {{"json_has", {{"action", "login_report"}}}}}},
           {{"send", {{"json", answer(0, "{\"uid\":\"U8\"}")}}}},
           {{"expect", {{"json", {{"action", "close_game"}, {"action_id", "A2"}, {"version", 1}}}}}},
           {{"expect_close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LiveWindow window;
    LogCapture log;
    {
        Dovel ch(ChannelSeams().WithHost(host));
        ch.window = window.hwnd;
        int err = -1;
        ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port_id=" + peer.PortText() + L" action_id=A2 language=de", &err));
        ASSERT_TRUE(PumpMessagesUntil([&] { return Posts(host, "Post 0x506").size() == 4; }, 15000))
            << peer.Wait(0).dump(1);
        // An empty uid fails, a refused answer changes nothing, a later refused one keeps the login.
        EXPECT_EQ(Posts(host, "Post 0x506"),
                  (std::vector<std::string>{"Post 0x506 0 0", "Post 0x506 0 0", "Post 0x506 1 0", "Post 0x506 1 0"}));
        EXPECT_TRUE(ch.LoggedIn());
        EXPECT_TRUE(log.Holds(L"[DovelChannelState] login failed: ***(16)"));
        EXPECT_TRUE(ch.WatchdogRunning());

        // The game ended: no "close_game" on the way out.
        ch.OnRevGameClosed();
        EXPECT_TRUE(host.Called("ExitApp 1 1"));
        ch.OnNotifyExit();
        EXPECT_FALSE(ch.LoggedIn());
        ch.OpenPayPage("{\"amount\":1}");  // not logged in: nothing
        ch.HandleAcMsg("DovelLogin_status", "1");
        ASSERT_TRUE(PumpMessagesUntil([&] { return ch.LoggedIn(); }, 15000)) << peer.Wait(0).dump(1);
        // Another exit that notifies the channel while logged in: "close_game".
        ch.OnNotifyExit();
        EXPECT_FALSE(ch.LoggedIn());
        qvtest::PumpMessagesFor(300);
    }  // the channel goes: its link closes, its watchdog has ended
    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
}


// A read holding many units is taken apart in time linear in its size: the stream's front goes
// once per read, not once per unit (a quarter of a million heartbeats took most of a minute).
TEST(DovelChannel, AReadOfManyUnitsIsTakenApartInLinearTime) {
    ManualChannelClock clock;
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Dovel ch(ChannelSeams(host, clock.Clock(), shell.Shell()));
    std::string read;
    for (int i = 0; i < 131072; ++i) read += "h\t\t";  // a heartbeat and an empty unit
    const DWORD start = GetTickCount();
    ch.OnLinkData(read + ClientMessage(InitAnswer(0, "{\"uid\":\"U5\"}")));
    const DWORD spent = GetTickCount() - start;
    EXPECT_LT(spent, 5000u);
    EXPECT_EQ(ch.params->user_id, "U5");
    // The empty units cost one line for the whole read.
    EXPECT_EQ(log.Count(L"[DovelChannelState] dropped"), 1) << log.Dump();
    EXPECT_TRUE(log.Holds(L"[DovelChannelState] dropped a malformed message: no JSON object. (131072 messages)"))
        << log.Dump();
    ch.Uninit();
}

// A client that floods the link with empty units (TABs) and then logs the player in and closes:
// the log grows by a few lines, not by lines per unit, and the login and the close both arrive.
TEST(DovelChannel, AFloodOfEmptyUnitsKeepsTheLogSmallAndLosesNeitherTheLoginNorTheClose) {
    const int units = 1 << 20;
    qvtest::PartnerPeerSession peer(
        {{"partner", "dovel"},
         {"ignore", {"h"}},
         {"steps",
          {{{"expect", {{"json_has", {{"action", "init"}}}}}},
           {{"send_repeat", {{"raw", "\t"}, {"times", units}}}},
           {{"send_raw", ClientMessage(InitAnswer(0, "{\"uid\":\"U8\"}"))}},
           {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LiveWindow window;
    LogCapture log;
    Dovel ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port_id=" + peer.PortText() + L" action_id=A4 language=en", &err));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.IsLinkBroken(); }, 60000)) << peer.Wait(0).dump(1);
    EXPECT_EQ(ch.params->user_id, "U8");
    size_t logged = 0;
    for (const auto& line : log.Lines()) logged += line.size();
    std::printf("tab flood of %d units: %zu log lines, %zu characters\n", units, log.Lines().size(), logged);
    EXPECT_LT(logged, 256u * 1024u) << log.Lines().size() << " lines";
    EXPECT_EQ(peer.Wait(20).value("state", ""), "passed");
}

namespace {

long long UnixMs() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    const unsigned long long t = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return static_cast<long long>(t / 10000ULL) - 11644473600000LL;
}

}  // namespace

// A client that sends heartbeats in a tight loop for ten seconds after the login and then closes:
// the heartbeats of a read fold into one on the poll thread, so the close is not held back behind
// millions of them (before, it came over sixteen seconds late).
TEST(DovelChannel, AHeartbeatFloodDoesNotHoldTheCloseBack) {
    constexpr int kFloodMs = 10000;
    constexpr long long kAfterFloodMs = 5000;
    qvtest::PartnerPeerSession peer(
        {{"partner", "dovel"},
         {"ignore", {"h"}},
         {"steps",
          {{{"expect", {{"json_has", {{"action", "init"}}}}}},
           {{"send", {{"json", {{"return_action", "init"}, {"code", 0}, {"data", {{"login_param", "{\"uid\":\"U6\"}"}}}}}}}},
           {{"send_repeat", {{"raw", "h\t"}, {"for_ms", kFloodMs}}}},
           {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LiveWindow window;
    Dovel ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port_id=" + peer.PortText() + L" action_id=A6 language=en", &err));
    // Disconnected with 1: the close came after the login.
    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called("Post 0x507 1 0"); }, kFloodMs + 90000))
        << peer.Wait(0).dump(1).substr(0, 2000);
    const long long closedAt = UnixMs();
    const nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1).substr(0, 2000);
    long long peerClosed = 0;
    std::string repeats;
    for (const auto& e : report["events"]) {
        if (e.value("event", "") == "closed by the peer") peerClosed = e.value("unix_ms", 0LL);
        if (e.value("event", "").rfind("sent ", 0) == 0) repeats = e.value("event", "");
    }
    ASSERT_NE(peerClosed, 0) << report["events"].dump(1);
    EXPECT_LE(closedAt - peerClosed, kAfterFloodMs) << repeats;
    std::printf("heartbeat flood (%s): the close came %lld ms after the client's\n", repeats.c_str(),
                closedAt - peerClosed);
    ch.Uninit();
}
