// The TovaniPC channel: its frames (made and read here with OpenSSL, not through the launcher's
// cipher), the stream taken apart into frames, the link key, its arguments, the game's requests,
// and its exchange with the partner peer's double of the desktop client.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <json/json.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LinkTestCipher.h"
#include "LogCapture.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "TovaniPCChannelState.h"
#include "message_pump.h"
#include "partner_peer_client.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;
using qvtest::PumpMessagesUntil;

namespace {

const std::string kKey = "k3Y-0f-the-L1nk!";  // 16 bytes, as the client hands it out
const std::string kIv = "7qTrW3nePx9Lmv2K";

std::string Header(uint32_t version, uint32_t flags, uint32_t length) {
    std::string out;
    for (uint32_t v : {version, flags, length})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// A frame as the client writes it; flags 0x10 with a key enciphers the body, zero filled.
std::string ClientFrame(const std::string& json, uint32_t flags = 0, const std::string& key = std::string()) {
    std::string body = json;
    if ((flags & 0x10) && !key.empty()) body = linktest::Encrypt(json, key, kIv, linktest::Padding::Zero);
    return Header(1000, flags, static_cast<uint32_t>(body.size())) + body;
}

struct SentFrame {
    uint32_t version = 0, flags = 0, length = 0;
    std::string body;  // deciphered (zero fill kept) when flagged 0x10
};

uint32_t Word(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

SentFrame ReadFrame(const std::string& frame, const std::string& key = kKey) {
    SentFrame f;
    if (frame.size() < 12) return f;
    f.version = Word(frame, 0);
    f.flags = Word(frame, 4);
    f.length = Word(frame, 8);
    f.body = frame.substr(12);
    if (f.flags & 0x10) f.body = linktest::Decrypt(f.body, key, kIv);
    return f;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

class Tovani : public TovaniPCChannelState {
  public:
    HWND window = nullptr;
    std::vector<std::string> frames;  // what went to the link
    bool useLink = false;
    std::shared_ptr<ChannelParams> params = std::make_shared<ChannelParams>();
    explicit Tovani(ChannelSeams seams = ChannelSeams()) : TovaniPCChannelState(seams) {
        params->op_id = "3604";
        params->game_id = "123";
        params->exe_extra_parame = "-x";
        params->op_game_name = "Demo";
        m_spParams = params;
    }
    HWND AttachedWindow() const override { return window; }
    bool WriteToLink(const std::string& frame) override {
        if (useLink) return TovaniPCChannelState::WriteToLink(frame);
        frames.push_back(frame);
        return true;
    }
    void Handshake(const std::string& key) {
        OnFrameReceived(ClientFrame("{\"msg_id\":1,\"error_code\":0,\"datastr\":\"" + key + "\"}"));
    }
};

// Starts the channel's own link to the peer's session.
bool StartOnPeer(Tovani& ch, const qvtest::PartnerPeerSession& peer) {
    ch.useLink = true;
    int err = -1;
    return ch.HandleArgsFrom(L"g.exe port=" + peer.PortText(), &err);
}

struct LiveWindow {
    HWND hwnd = CreateWindowExW(0, L"STATIC", L"launcher", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ~LiveWindow() { DestroyWindow(hwnd); }
};

int Count(const RecordingChannelHost& host, const std::string& line) {
    int n = 0;
    for (const auto& c : host.Calls()) n += c == line;
    return n;
}

}  // namespace

// Frames as they arrive: pieces are joined, several in one read are all read, a bad header drops
// what is held (and the stream reads again from the next write), a body flagged 0x10 is plain
// while no key is known and must be whole cipher blocks once it is. "msg_id 3" (close the game)
// shows what was dispatched.
TEST(TovaniPCFrames, StreamIsTakenApartIntoFrames) {
    const std::string close = ClientFrame("{\"msg_id\":3}");
    const std::string closeText = ClientFrame("{\"msg_id\":\"3\",\"error_code\":\"7\"}");
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        bool keyFirst;
        int closes;
        const wchar_t* logged;
    } cases[] = {
        {"11 bytes wait for the rest", {close.substr(0, 11), close.substr(11)}, false, 1, nullptr},
        {"one byte at a time", {}, false, 1, nullptr},
        {"two frames in one read, then one in two", {close + closeText + close.substr(0, 20), close.substr(20)}, false,
         3, nullptr},
        {"version 999 drops what is held", {Header(999, 0, 12) + "{\"msg_id\":3}" + close, close}, false, 1,
         L"Error: socket version is not match: 999"},
        {"10 MiB + 1 drops", {Header(1000, 0, 10485761) + "{}", close}, false, 1,
         L"Error: socket buflen is invalid: 10485761"},
        {"10 MiB is a length still waited for", {Header(1000, 0, 10485760) + "{}"}, false, 0, nullptr},
        {"a 12-byte frame is an empty body", {Header(1000, 0, 0), close}, false, 1, nullptr},
        {"enciphered before the key: read as plain, not JSON",
         {ClientFrame("{\"msg_id\":3}", 0x10, kKey), close}, false, 1, nullptr},
        {"enciphered after the key", {ClientFrame("{\"msg_id\":3}", 0x10, kKey)}, true, 1, nullptr},
        {"ciphertext of 17 bytes is dropped, the next frame read",
         {Header(1000, 0x10, 17) + std::string(17, 'c') + close}, true, 1,
         L"[TovaniPC hall] dropped a malformed message: no whole cipher blocks or no JSON object."},
        {"a text msg_id that is no number", {ClientFrame("{\"msg_id\":\"3x\"}"), ClientFrame("{\"msg_id\":true}")},
         false, 0, nullptr},
    };
    for (char c : close) cases[1].chunks.push_back(std::string(1, c));
    for (const Case& c : cases) {
        RecordingChannelHost host;
        LogCapture log;
        Tovani ch(ChannelSeams().WithHost(host));
        if (c.keyFirst) ch.Handshake(kKey);
        for (const auto& chunk : c.chunks) ch.OnFrameReceived(chunk);
        EXPECT_EQ(Count(host, "CloseGame 0"), c.closes) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.Holds(c.logged)) << c.what;
        }
    }
}

// What the launcher writes: the init request plain with flags 1 and exactly the four members; the
// login request enciphered (flags 0x10) only after an init answer with a 16-byte key, otherwise
// plain with flags 0; a text of whole blocks gets no extra block.
TEST(TovaniPCFrames, InitRequestAndTheLinkKey) {
    RecordingChannelHost host;
    {
        Tovani ch(ChannelSeams().WithHost(host));
        ch.OnClientConnected(true);
        ASSERT_EQ(ch.frames.size(), 1u);
        const SentFrame init = ReadFrame(ch.frames[0]);
        EXPECT_EQ(init.version, 1000u);
        EXPECT_EQ(init.flags, 1u);
        EXPECT_EQ(init.body, "{\"game_altIndex\":0,\"game_id\":\"123\",\"msg_id\":1,\"op_id\":\"3604\"}");
        EXPECT_EQ(init.length, init.body.size());
    }
    struct Case {
        std::string datastr;
        uint32_t flags;
    } cases[] = {{std::string(15, 'a'), 0}, {kKey, 0x10}, {kKey + "x", 0}};
    for (const Case& c : cases) {
        Tovani ch(ChannelSeams().WithHost(host));
        ch.Handshake(c.datastr);
        ASSERT_EQ(ch.frames.size(), 1u) << c.datastr;
        const SentFrame login = ReadFrame(ch.frames[0], c.datastr.substr(0, 16));
        EXPECT_EQ(login.flags, c.flags) << c.datastr;
        EXPECT_EQ(ch.HasLinkKey(), c.flags == 0x10);
        const std::string text = "{\"game_altIndex\":0,\"game_id\":\"123\",\"msg_id\":2,\"op_id\":\"3604\"}";
        EXPECT_EQ(login.length, c.flags ? 64u : text.size()) << "zero filled to whole blocks";
        EXPECT_EQ(Trimmed(login.body), text) << c.datastr;
    }
    // A text of exactly 64 bytes: four blocks, none added.
    Tovani ch(ChannelSeams().WithHost(host));
    ch.Handshake(kKey);
    ch.SendFrame(std::string(64, 'z'), 0x10);
    const SentFrame whole = ReadFrame(ch.frames.back());
    EXPECT_EQ(whole.length, 64u);
    EXPECT_EQ(whole.body, std::string(64, 'z'));

    // An init answer with an error (also as digit texts) asks for no login and takes no key.
    LogCapture log;
    Tovani refused(ChannelSeams().WithHost(host));
    refused.OnFrameReceived(ClientFrame("{\"msg_id\":\"1\",\"error_code\":\"5\",\"datastr\":\"" + kKey + "\"}"));
    EXPECT_TRUE(refused.frames.empty());
    EXPECT_FALSE(refused.HasLinkKey());
    EXPECT_TRUE(log.Holds(L"Error: Init game failed code: 5"));
}

TEST(TovaniPCChannel, ArgumentsAndTheAltIndex) {
    struct Alt {
        const wchar_t* text;
        int index;
    } alts[] = {{L"3", 3},   {L"0", 0},   {L"99", 99}, {L"100", -1}, {L"-1", -1},        {L"x", -1},
                {L" 7", 7}, {L"+8", 8}, {L"12ab", 12}, {L"", -1},  {L"4294967299", -1}, {L"-0", 0}};
    for (const Alt& a : alts) EXPECT_EQ(TovaniPCChannelState::ParseAltIndex(a.text), a.index) << a.text;

    RecordingChannelHost host;
    for (const wchar_t* line : {L"g.exe", L"g.exe gamealttag=3", L"g.exe port=", L"g.exe Port=5000"}) {
        LogCapture log;
        Tovani ch(ChannelSeams().WithHost(host));
        int err = -1;
        EXPECT_FALSE(ch.HandleArgsFrom(line, &err)) << line;
        EXPECT_EQ(err, 102) << line;
        EXPECT_TRUE(log.Holds(L"[Rizadezoza channel] connect game lobby failed.")) << line;
    }
    // A port where nothing listens is still an attempt under way: the close comes later.
    Tovani ch(ChannelSeams().WithHost(host));
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"g.exe gamealttag=100 port=1", &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ch.GameAltIndex(), 0);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.IsLinkBroken(); }, 15000));
    EXPECT_TRUE(host.Called("CloseGame 0"));
    host.ClearCalls();
    ch.OnAction();  // the link is gone and no window attached: nothing to ask
    EXPECT_TRUE(host.Calls().empty());
}

// A client that is not there: the close reaches the window as a link that never came up, which
// ends the start (the window shows the notice and sets the exit code).
TEST(TovaniPCChannel, AClientThatIsNotThereReachesTheWindow) {
    RecordingChannelHost host;
    LiveWindow window;
    Tovani ch(ChannelSeams().WithHost(host));
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe port=1", &err));
    ch.OnAction();
    EXPECT_TRUE(host.Called("Post 0x508 0 0"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.IsLinkBroken(); }, 15000));
    EXPECT_TRUE(host.Called("Post 0x507 0 0")) << "Disconnected, never connected";
}

// The game's login request before and after the ticket, web pages, QR payments, the close and the
// kicked-out notice, and the launch keys.
TEST(TovaniPCChannel, GameRequests) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    host.gameProcessId = 4242;
    Tovani ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    ch.Handshake(kKey);
    ch.frames.clear();

    // Before the ticket the request is remembered, and answered once the ticket comes.
    ch.HandleAcMsg("exeToGameLogin", "");
    EXPECT_TRUE(ch.LoginRequested());
    EXPECT_TRUE(host.Calls().empty());
    const std::string ticket = "t\"k\\\xE7\xA5\xA8";
    Json::Value login(Json::objectValue);
    login["msg_id"] = 2;
    login["user_account"] = "acc-9";
    login["user_ticketdata"] = ticket;
    ch.OnFrameReceived(ClientFrame(Json::FastWriter().write(login), 0x10, kKey));
    EXPECT_EQ(ch.params->user_id, "acc-9");
    const std::string answer = "SendToGame {\"cmd\":\"exeToGameLogin\",\"data\":\"t\\\"k\\\\\\u7968\"}";
    EXPECT_EQ(Count(host, answer), 1);
    EXPECT_FALSE(ch.LoginRequested());
    // After the ticket it is answered at once; a later ticket sends nothing by itself.
    ch.HandleAcMsg("exeToGameLogin", "");
    EXPECT_EQ(Count(host, answer), 2);
    ch.OnFrameReceived(ClientFrame(Json::FastWriter().write(login), 0x10, kKey));
    EXPECT_EQ(Count(host, answer), 2);

    // Web pages of open mode 1 go to the client decoded; other modes to the shell.
    ch.OpenUrl("{\"url\":\"https%3A%2F%2Fpay.example%2Fp%3Fa%3D1\"}", 1);
    ch.OpenUrl("{\"url\":\"\"}", 1);
    ch.OpenUrl("{\"url\":\"https://shop.example/x\"}", 0);
    ch.OpenPayPage("{\"cmd\":\"payqr\",\"param\":\"order=7\"}");
    ch.OpenPayPage("{\"cmd\":\"payqr\"}");
    ch.OpenPayPage("{\"cmd\":\"pay\",\"param\":\"order=8\"}");
    ch.OpenPayPage("payqr");
    ASSERT_EQ(ch.frames.size(), 3u);
    const char* wanted[] = {"\"msg_id\":4,\"op_id\":\"3604\",\"weburl\":\"https://pay.example/p?a=1\"}",
                            "\"msg_id\":5,\"op_id\":\"3604\",\"payparam\":\"order=7\"}",
                            "\"msg_id\":5,\"op_id\":\"3604\",\"payparam\":\"\"}"};
    for (size_t i = 0; i < 3; ++i) {
        const SentFrame f = ReadFrame(ch.frames[i]);
        EXPECT_EQ(f.flags, 0x10u);
        EXPECT_EQ(Trimmed(f.body), std::string("{\"game_altIndex\":0,\"game_id\":\"123\",") + wanted[i]);
    }
    EXPECT_TRUE(shell.Called("openUrl https://shop.example/x"));

    // No QR window was ever opened: closing it does nothing.
    host.ClearCalls();
    ch.HandleAcMsg("qrpayinfo_close", "{}");
    EXPECT_TRUE(host.Calls().empty());

    ch.OnRevGameClosed();
    EXPECT_TRUE(host.Called("ExitApp 1 0"));
    ch.OnRevKickedOut();
    ASSERT_TRUE(host.AnswerLastBox(L""));
    EXPECT_TRUE(host.Called("CloseGame 1"));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    EXPECT_EQ(launch["user_id"].asString(), "acc-9");
    EXPECT_EQ(launch["channel_id"].asString(), "");
    EXPECT_EQ(launch["exe_extra_parame"].asString(), "-x");
    EXPECT_EQ(launch["op_game_name"].asString(), "Demo");
    EXPECT_FALSE(ch.NeedGameUpdate());
}

// The whole exchange with the double of the desktop client: init, the key it hands out, the
// login request enciphered with it, the ticket, the game's requests to the client, the client's
// close request and the link's end.
TEST(TovaniPCChannel, ExchangeWithTheClient) {
    const nlohmann::json envelope = {{"game_altIndex", 3}, {"game_id", "123"}, {"op_id", "3604"}};
    auto with = [&](nlohmann::json extra) {
        nlohmann::json m = envelope;
        m.update(extra);
        return m;
    };
    using nlohmann::json;
    auto expect = [](json m) { return json{{"expect", {{"json", m}}}}; };
    auto send = [](json m) { return json{{"send", {{"json", m}}}}; };
    json steps = json::array();
    steps.push_back(expect(with({{"msg_id", 1}})));
    steps.push_back(send({{"msg_id", 1}, {"error_code", 0}, {"datastr", kKey}, {"game_id", "123"}}));
    steps.push_back(expect(with({{"msg_id", 2}})));
    steps.push_back(send({{"msg_id", "2"}, {"user_account", "acc-77"}, {"user_ticketdata", "TK-1"}}));
    steps.push_back(expect(with({{"msg_id", 4}, {"weburl", "https://pay.example/p?a=1"}})));
    steps.push_back(expect(with({{"msg_id", 5}, {"payparam", "order=7"}})));
    steps.push_back(send({{"msg_id", 3}}));
    steps.push_back(json{{"close", true}});
    qvtest::PartnerPeerSession peer(json{{"partner", "tovanipc"}, {"steps", steps}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LogCapture log;
    LiveWindow window;
    Tovani ch(ChannelSeams().WithHost(host));
    ch.useLink = true;
    ch.window = window.hwnd;
    int err = -1;
    ASSERT_TRUE(ch.HandleArgsFrom(L"g.exe gamealttag=3 port=" + peer.PortText(), &err));
    ch.OnAction();  // the link is not up yet: the window waits
    EXPECT_TRUE(host.Called("Post 0x508 0 0"));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.params->user_id == "acc-77"; }, 15000)) << peer.Wait(0).dump(1);
    EXPECT_TRUE(host.Called("Post 0x506 1 0")) << "ConnectResult once the link was up";
    EXPECT_TRUE(ch.HasLinkKey());
    ch.HandleAcMsg("exeToGameLogin", "{}");
    EXPECT_TRUE(host.Called("SendToGame {\"cmd\":\"exeToGameLogin\",\"data\":\"TK-1\"}"));
    ch.OpenUrl("{\"url\":\"https://pay.example/p?a=1\"}", 1);
    ch.OpenPayPage("{\"cmd\":\"payqr\",\"param\":\"order=7\"}");
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.IsLinkBroken(); }, 15000)) << peer.Wait(0).dump(1);
    EXPECT_EQ(Count(host, "CloseGame 0"), 2) << "the client's close request, then the lost link";
    EXPECT_TRUE(host.Called("Post 0x507 1 0")) << "the window hears of the close of a link that was up";
    EXPECT_FALSE(ch.IsConnected());
    host.ClearCalls();
    ch.OnAction();
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"Post 0x507 0 0"})
        << "a lost link neither launches nor waits: the window hears of it and ends the start";

    const nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
    // The frames as the client read them: the init request plain with flags 1, the rest enciphered.
    std::vector<uint32_t> flags;
    for (const auto& r : report["received"]) {
        EXPECT_FALSE(r.contains("error")) << r.dump();
        flags.push_back(Word(linktest::Unbase64(r.value("wire_b64", "")), 4));
    }
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 0x10, 0x10, 0x10}));
    EXPECT_TRUE(log.Holds(L"[TovaniPC hall] recv alt 3 ticket login: acc-77"));
    for (const auto& line : log.Lines()) EXPECT_EQ(line.find(L"TK-1"), std::wstring::npos) << "the ticket is never logged";
}

// The client writes its init answer in one write behind frames it got wrong: a body that is no
// JSON, and one nested beyond what the JSON library reads (it throws). Each is logged and dropped
// and the init answer is served at once: the client, which waits for the login request before it
// writes again, gets it.
TEST(TovaniPCChannel, MalformedFramesAmongOthersInOneWrite) {
    using nlohmann::json;
    const std::string nested = "{\"msg_id\":3,\"x\":" + std::string(1500, '[') + std::string(1500, ']') + "}";
    json steps = json::array();
    steps.push_back(json{{"expect", {{"json_has", {{"msg_id", 1}}}}}});
    steps.push_back(json{{"send_together",
                          {{{"raw_b64", linktest::Base64(ClientFrame("{not json"))}},
                           {{"raw_b64", linktest::Base64(ClientFrame(nested))}},
                           {{"json", {{"msg_id", 1}, {"error_code", 0}, {"datastr", kKey}}}}}}});
    steps.push_back(json{{"expect", {{"json_has", {{"msg_id", 2}}}}}, {"wait_ms", 5000}});
    qvtest::PartnerPeerSession peer(json{{"partner", "tovanipc"}, {"steps", steps}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LogCapture log;
    Tovani ch(ChannelSeams().WithHost(host));
    ASSERT_TRUE(StartOnPeer(ch, peer));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ch.HasLinkKey(); }, 15000))
        << peer.Wait(0).dump(1) << log.Dump();
    const nlohmann::json report = peer.Wait(20);
    EXPECT_EQ(report.value("state", ""), "passed") << report.dump(1);
    EXPECT_FALSE(host.Called("CloseGame 0")) << "the nested frame's msg_id 3 was not read";
    EXPECT_TRUE(log.Holds(L"[TovaniPC hall] dropped a malformed message: no whole cipher blocks or no JSON object. "
                          L"(2 messages)"))
        << log.Dump();
    EXPECT_FALSE(log.Holds(L"[ThreadDispatcher]")) << "nothing reached the dispatcher's catch-all\n"
                                                   << log.Dump();
}

namespace {

// The processor time of the calling thread: what the work took, however busy the machine is.
DWORD ThreadCpuMs() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<DWORD>((ticks(kernel) + ticks(user)) / 10000);
}

}  // namespace

// A read holding many frames is taken apart in time linear in its size (the held bytes' front goes
// once per read), and its malformed frames cost one log line. Most frames are empty, which cost
// next to nothing to read, so the front of 3 MiB moved once per frame (some hundred GB, half a
// minute of processor time) stands out from the work itself (a fraction of a second); processor
// time, not the clock's, so a busy machine does not count.
TEST(TovaniPCFrames, AReadOfManyFramesIsTakenApartInLinearTime) {
    RecordingChannelHost host;
    LogCapture log;
    Tovani ch(ChannelSeams().WithHost(host));
    std::string empty15;
    for (int i = 0; i < 15; ++i) empty15 += Header(1000, 0, 0);
    const std::string broken = Header(1000, 0, 1) + "x";
    std::string read;
    for (int i = 0; i < 16384; ++i) read += empty15 + broken;
    read += ClientFrame("{\"msg_id\":3}");
    const DWORD start = ThreadCpuMs(), startTick = GetTickCount();
    ch.OnFrameReceived(read);
    const DWORD took = ThreadCpuMs() - start;
    std::printf("%zu bytes read in %lu ms of processor time, %lu ms on the clock\n", read.size(),
                static_cast<unsigned long>(took), static_cast<unsigned long>(GetTickCount() - startTick));
    EXPECT_LT(took, 5000u) << "processor time";
    EXPECT_EQ(Count(host, "CloseGame 0"), 1);
    EXPECT_EQ(log.Count(L"[TovaniPC hall] dropped"), 1) << log.Lines().size();
    EXPECT_TRUE(log.Holds(L"[TovaniPC hall] dropped a malformed message: no whole cipher blocks or no JSON object. "
                          L"(16384 messages)"));
}

namespace {

size_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof(counters);
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)) ? counters.PeakWorkingSetSize : 0;
}

}  // namespace

// The frame's limit of 10 MiB stays, but a body of 10 MiB of small values ("[0,0,...]") is refused
// before the JSON library builds one of them (building them took seconds and hundreds of MiB on
// the window's thread): it counts as malformed and the message after it is served.
TEST(TovaniPCChannel, ABodyOfTenMiBOfSmallValuesIsRefusedAndTheNextMessageServed) {
    using nlohmann::json;
    const size_t bodySize = 10485760;
    const size_t zeros = (bodySize - 4) / 2;  // "[" + "0," * zeros + "0] "
    json steps = json::array();
    steps.push_back(json{{"expect", {{"json_has", {{"msg_id", 1}}}}}});
    steps.push_back(json{{"send_raw_b64", linktest::Base64(Header(1000, 0, static_cast<uint32_t>(bodySize)) + "[")}});
    steps.push_back(json{{"send_repeat", {{"raw", "0,"}, {"times", zeros}}}});
    steps.push_back(json{{"send_raw", "0] "}});
    steps.push_back(json{{"send_raw_b64", linktest::Base64(ClientFrame("{\"msg_id\":3}"))}});
    steps.push_back(json{{"sleep_ms", 500}});
    qvtest::PartnerPeerSession peer(json{{"partner", "tovanipc"}, {"steps", steps}});
    ASSERT_TRUE(peer.Ready()) << peer.StartError();

    RecordingChannelHost host;
    LogCapture log;
    Tovani ch(ChannelSeams().WithHost(host));
    const size_t peakBefore = PeakWorkingSet();
    ASSERT_TRUE(StartOnPeer(ch, peer));
    ASSERT_TRUE(PumpMessagesUntil([&] { return host.Called("CloseGame 0"); }, 60000))
        << peer.Wait(0).dump(1).substr(0, 2000) << log.Dump();
    EXPECT_TRUE(log.Holds(L"[TovaniPC hall] dropped a malformed message")) << log.Dump();
    // The body itself is held while its frame comes in (and once more for the parse); the values of
    // it are never built.
    const size_t grown = (PeakWorkingSet() - peakBefore) >> 20;
    EXPECT_LT(grown, 96u);
    std::printf("a body of 10 MiB of small values: the peak working set grew by %zu MiB\n", grown);
}
