// The Marvane channel: its link codec against vectors made with OpenSSL, its reading of the client's
// messages, and its whole exchange with the partner peer's double of the Marvane desktop client.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "LinkTestCipher.h"
#include "LogCapture.h"
#include "MarvaneChannelState.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "message_pump.h"
#include "partner_peer_client.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;
using linktest::Padding;
using qvtest::PumpMessagesUntil;

namespace {

const std::string kKey = "PrenholtWuskfemb";
const std::string kIv = "7qTrW3nePx9Lmv2K";

// A chunk as the client sends it: raw ciphertext.
std::string ClientChunk(const std::string& json, Padding padding = Padding::Zero) {
    return linktest::Encrypt(json, kKey, kIv, padding);
}

std::string LoginMessage(int code, const std::string& account, const std::string& more = "") {
    return "{\"mrv_id\":\"M1\",\"client_id\":\"C1\",\"msg_id\":\"1\"" + more + ",\"code\":{\"code\":" +
           std::to_string(code) + ",\"data\":{\"account\":\"" + account +
           "\",\"type\":\"mrvpc\",\"game_data\":{\"osdk_ticket\":\"tk-77\"}}}}";
}

class Marvane : public MarvaneChannelState {
  public:
    using MarvaneChannelState::MarvaneChannelState;
    HWND window = nullptr;
    HWND AttachedWindow() const override { return window; }
    void SetGameProcessId(uint32_t pid) { m_gameProcessId = pid; }
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
    void SetVisible(bool visible) { LoadResourceFrom(visible ? "{}" : "{\"wnd_visible\":0}"); }
};

// A live window to stand for the launcher window (the channel posts only to a window that exists).
struct LiveWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"launcher", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ~LiveWindow() { DestroyWindow(hwnd); }
};

size_t CountStartingWith(const std::vector<std::string>& calls, const std::string& prefix) {
    size_t n = 0;
    for (const auto& c : calls) n += c.compare(0, prefix.size(), prefix) == 0;
    return n;
}

}  // namespace

TEST(MarvaneCodec, EncodingMatchesOpenSslVectors) {
    MarvaneChannelState ch;
    struct Case {
        size_t length;
        size_t base64Length;
    } cases[] = {{15, 24}, {16, 24}, {17, 44}, {100, 152}};
    for (const Case& c : cases) {
        std::string text(c.length - 1, 'a');
        text += '\n';
        const std::string want = linktest::Base64(linktest::Encrypt(text, kKey, kIv, Padding::Zero));
        const std::string got = ch.EncodeMessage(text);
        EXPECT_EQ(got, want) << c.length;
        EXPECT_EQ(got.size(), c.base64Length) << c.length;
        EXPECT_EQ(got.find_first_of("\r\n\t"), std::string::npos) << c.length;
    }
    // An empty text goes out as sixteen zero bytes of ciphertext.
    EXPECT_EQ(ch.EncodeMessage(""), linktest::Base64(std::string(16, '\0')));
    // The client's area holds 10,240 bytes of text: a longer one is not encoded.
    EXPECT_EQ(ch.EncodeMessage(std::string(10240, 'x')).size(), 4 * ((10240 + 2) / 3));
    EXPECT_EQ(ch.EncodeMessage(std::string(10241, 'x')), "");
}

TEST(MarvaneLink, HeartbeatIsOneByteThatReadsAsZero) {
    struct Case {
        std::string chunk;
        bool heartbeat;
    } cases[] = {{"0", true},  {" ", true},  {"a", true},  {std::string(1, '\0'), true}, {"1", false},
                 {"9", false}, {"00", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(MarvaneChannelState::IsHeartbeat(c.chunk), c.heartbeat) << c.chunk;
}

TEST(MarvaneLink, GameUserIdFromTheAccount) {
    struct Case {
        const char* account;
        const char* userId;
    } cases[] = {{"ab_12", "12"}, {"a_b_c", "a_b_c"}, {"plain", "plain"}, {" a _ b ", "b"}, {"_7", "7"}, {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(MarvaneChannelState::GameUserId(c.account), c.userId) << c.account;
}

TEST(MarvaneLink, ArgumentsNeedAllSixKeys) {
    struct Case {
        const wchar_t* line;
        int err;
    } cases[] = {
        {L"g.exe account=a g_id=1", 103},
        {L"g.exe", 103},
        {L"g.exe account=a g_id=1 s_id=2 op_id=2728 LanguageType=en", 104},
        {L"g.exe account=a g_id=1 s_id port_id=1", 104},
        {L"g.exe ACCOUNT=a g_id=1 s_id=2 op_id=2728 LanguageType=en port_id=1", 104},
        {L"g.exe account= g_id= s_id= op_id= LanguageType= port_id=1", 0},
    };
    RecordingChannelHost host;
    for (const Case& c : cases) {
        Marvane ch(ChannelSeams().WithHost(host));
        int err = -1;
        EXPECT_EQ(ch.HandleArgsFrom(c.line, &err), c.err == 0);
        EXPECT_EQ(err, c.err) << c.err;
    }
}

TEST(MarvaneLink, LoginMessageGivesTheGameItsLogin) {
    RecordingChannelHost host;
    Marvane ch(ChannelSeams().WithHost(host));
    // The game asks before the client's login: nothing goes anywhere.
    ch.OnGameRequestLogin();
    EXPECT_TRUE(host.Calls().empty());

    EXPECT_EQ(ch.OnLinkChunk(ClientChunk(LoginMessage(0, "ab_12"))), MarvaneChannelState::Chunk::Login);
    const std::string pending =
        "{\"data\":\"\",\"msg\":\"\\u6210\\u529f\",\"osdk_ticket\":\"tk-77\",\"status\":1,"
        "\"userinfo\":{\"login_sdk_name\":\"mrvpc\",\"user_id\":\"12\"}}\n";
    EXPECT_EQ(ch.PendingLoginText(), pending);
    ch.OnGameRequestLogin();
    ch.OnGameRequestLogin();  // the text is kept: a second request gets it again
    Json::Value hand(Json::objectValue);
    hand["cmd"] = "exeToGameLogin";
    hand["data"] = pending;
    const std::string styled = "{\n   \"cmd\" : \"exeToGameLogin\",\n   \"data\" : \"" +
                               std::string("{\\\"data\\\":\\\"\\\",\\\"msg\\\":\\\"\\\\u6210\\\\u529f\\\",") +
                               "\\\"osdk_ticket\\\":\\\"tk-77\\\",\\\"status\\\":1,\\\"userinfo\\\":{" +
                               "\\\"login_sdk_name\\\":\\\"mrvpc\\\",\\\"user_id\\\":\\\"12\\\"}}\\n\"\n}\n";
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"SendToGame " + styled, "SendToGame " + styled}));

    // PKCS#7 padding after the text reads the same.
    EXPECT_EQ(ch.OnLinkChunk(ClientChunk(LoginMessage(0, "a_b_c"), Padding::Pkcs7)),
              MarvaneChannelState::Chunk::Login);
    EXPECT_NE(ch.PendingLoginText().find("\"user_id\":\"a_b_c\""), std::string::npos);

    // A code that is not 0, or a code that is no object, empties the text: later requests get nothing.
    EXPECT_EQ(ch.OnLinkChunk(ClientChunk(LoginMessage(5, "ab_12"))), MarvaneChannelState::Chunk::Login);
    EXPECT_EQ(ch.PendingLoginText(), "");
    ch.OnLinkChunk(ClientChunk(LoginMessage(0, "ab_12")));
    ch.OnLinkChunk(ClientChunk("{\"msg_id\":\"1\",\"code\":0}"));
    EXPECT_EQ(ch.PendingLoginText(), "");
    host.ClearCalls();
    ch.OnGameRequestLogin();
    EXPECT_TRUE(host.Calls().empty());
}

TEST(MarvaneLink, ChunksThatAreNoLoginAreLeftAlone) {
    RecordingChannelHost host;
    LogCapture log;
    Marvane ch(ChannelSeams().WithHost(host));
    ch.OnLinkChunk(ClientChunk(LoginMessage(0, "ab_12")));
    const std::string pending = ch.PendingLoginText();
    using C = MarvaneChannelState::Chunk;
    struct Case {
        const char* what;
        std::string chunk;
        C kind;
    } cases[] = {
        {"another msg_id", ClientChunk("{\"msg_id\":\"2\",\"code\":{\"code\":0}}"), C::Ignored},
        {"msg_id as a number", ClientChunk("{\"msg_id\":1,\"code\":{\"code\":0}}"), C::Ignored},
        {"not JSON", ClientChunk("hello there, client"), C::Ignored},
        {"base64 instead of raw", linktest::Base64(ClientChunk(LoginMessage(0, "x_y"))), C::Ignored},
        {"17 bytes", ClientChunk(LoginMessage(0, "x_y")).substr(0, 17), C::Dropped},
        {"larger than the area", std::string(65536, 'A'), C::Dropped},
        {"the digit 7", "7", C::Dropped},
        // Nested beyond what the JSON library reads: it throws, and the reader must not.
        {"nested 1,001 deep",
         ClientChunk("{\"msg_id\":\"1\",\"x\":" + std::string(1001, '[') + std::string(1001, ']') + "}"), C::Ignored},
    };
    for (const Case& c : cases) {
        C kind = C::Login;
        EXPECT_NO_THROW(kind = ch.OnLinkChunk(c.chunk)) << c.what;
        EXPECT_EQ(kind, c.kind) << c.what;
        EXPECT_EQ(ch.PendingLoginText(), pending) << c.what;
    }
    // The three dropped chunks cost one line (the first at once, the rest counted).
    EXPECT_EQ(log.Count(L"[mrvgame hall] dropped a message: no whole cipher blocks or too large."), 1) << log.Dump();
    EXPECT_TRUE(host.Calls().empty());
    // The link's sieve takes the same chunks out on its poll thread: they never reach the UI thread.
    LinkSieve sieve = MarvaneChannelState::MalformedChunkSieve();
    for (const Case& c : cases) {
        std::string chunk = c.chunk;
        EXPECT_EQ(sieve(chunk), c.kind == C::Dropped ? 1u : 0u) << c.what;
        EXPECT_EQ(chunk.empty(), c.kind == C::Dropped) << c.what;
    }
    for (std::string heartbeat : {std::string("0"), std::string(" "), std::string(1, '\0')}) {
        EXPECT_EQ(sieve(heartbeat), 0u);
        EXPECT_EQ(heartbeat.size(), 1u) << "a heartbeat passes";
    }
}

TEST(MarvaneChannel, LaunchTextActionAndNotices) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    Marvane ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    auto params = std::make_shared<ChannelParams>();
    params->op_id = "2728";
    ch.SetParams(params);
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe account=ab_12 g_id=1 s_id=2 op_id=2728 LanguageType=en port_id=1", &err));
    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    EXPECT_EQ(launch["user_id"].asString(), "ab_12");
    EXPECT_EQ(launch["user_key"].asString(), "");
    EXPECT_EQ(launch["pf"].asString(), "mrvgame");
    EXPECT_EQ(launch["op_id"].asString(), "2728");

    // Always launches, without the hardware report or a retry.
    ch.OnAction();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"ReportStartAndLaunch"});
    EXPECT_TRUE(ch.IsLinkUp());
    EXPECT_FALSE(ch.NeedGameUpdate());

    // Kicked out: a notice while the window is configured visible, an exit at once otherwise.
    host.ClearCalls();
    ch.SetVisible(true);
    ch.OnRevKickedOut();
    EXPECT_EQ(host.Boxes().size(), 1u);
    ch.SetVisible(false);
    ch.OnRevKickedOut();
    EXPECT_TRUE(host.Called("ExitApp 1 1"));
    EXPECT_EQ(host.Boxes().size(), 1u);

    // Open modes other than 1 go to the shell, decoded.
    ch.OpenUrl("{\"url\":\"https%3A%2F%2Fexample.test%2Fp\"}", 0);
    EXPECT_TRUE(shell.Called("openUrl https://example.test/p"));
}

// The whole exchange with the client's double: bind, heartbeat, login, process id, login answer,
// pay, web page, a refused login, the game's exit and the client closing the link.
TEST(MarvaneChannel, ExchangeWithTheClient) {
    const nlohmann::json login = nlohmann::json::parse(LoginMessage(0, "ab_12"));
    nlohmann::json refused = login;
    refused["code"]["code"] = 5;
    const nlohmann::json pid = {{"client_id", "C1"}, {"gamePId", "4242"}, {"msg_id", "20"}, {"mrv_id", "M1"}};
    qvtest::PartnerPeerSession peer(
        {{"partner", "marvane"},
         {"steps",
          {{{"expect",
             {{"json",
               {{"account", "ab_12"}, {"g_id", "1"}, {"msg_id", "9"}, {"op_id", "2728"}, {"s_id", "2"}}}}}},
           {{"send_raw", "0"}},
           {{"expect", "0"}},
           {{"sleep_ms", 300}},
           {{"send", {{"json", login}}}},
           {{"expect", {{"json", pid}}}},
           {{"expect",
             {{"json",
               {{"data",
                 {{"account", "ab_12"}, {"client_id", "C1"}, {"g_id", "1"}, {"msg_id", "1"}, {"mrv_id", "M1"},
                  {"op_id", "2728"}, {"s_id", "2"}}},
                {"errcode", 0},
                {"msg", "\xE8\x8E\xB7\xE5\x8F\x96\xE6\x88\x90\xE5\x8A\x9F"}}}}}},
           {{"expect",
             {{"json",
               {{"amount", 6}, {"client_id", "C1"}, {"game_id", "1"}, {"msg_id", "13"}, {"mrv_id", "M1"}}}}}},
           {{"expect", ""}},
           {{"expect", ""}},  // the pay text nested too deep: as one that is no JSON
           {{"expect", {{"json", {{"cmd", "open_web"}, {"url", "x"}}}}}},
           {{"send", {{"json", refused}}}},
           {{"expect", {{"json", pid}}}},
           {{"expect", "{\"cmd\":\"game_exit\"}\n"}},
           {{"close", true}}}}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LiveWindow window;
    Marvane ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    ch.SetGameProcessId(4242);
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(
        L"g.exe account=ab_12 g_id=1 s_id=2 op_id=2728 LanguageType=en port_id=" + peer.PortText(), &err));
    ASSERT_TRUE(PumpMessagesUntil([&] { return !ch.PendingLoginText().empty(); }, 15000)) << peer.Wait(0).dump(1);
    EXPECT_TRUE(host.Called("Post 0x506 1 0")) << "ConnectResult with the link up";
    ch.OnGameRequestLogin();
    ch.OpenPayPage("{\"amount\":6,\"mrv_id\":\"from the game\"}");
    ch.OpenPayPage("not json");
    // The game's texts nested past the JSON library's limit are texts that do not parse.
    const std::string nested = std::string(1001, '[') + std::string(1001, ']');
    ch.OpenPayPage("{\"amount\":6,\"deep\":" + nested + "}");
    ch.OpenUrl("{\"url\":\"y\",\"deep\":" + nested + "}", 1);
    ch.OpenUrl("{\"url\":\"x\"}", 1);
    ch.OpenUrl("[\"not an object\"]", 1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.PendingLoginText().empty(); }, 15000)) << peer.Wait(0).dump(1);
    ch.OnGameRequestLogin();  // ignored now
    ch.OnNotifyExit();
    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called("Post 0x507 1 0"); }, 15000))
        << "Disconnected with the link that was up";
    EXPECT_FALSE(ch.IsLinkUp());
    EXPECT_EQ(CountStartingWith(host.Calls(), "SendToGame "), 1u);
    // After the close nothing more is sent (the pay relay needs the link up).
    ch.OpenPayPage("{\"amount\":7}");

    nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
}

