/*
 * Runs the Nimbo channel and its engine helper against a double of the engine library and checks
 * what comes out on three sides: the double's call record, the calls made on the host, and the
 * captured log. A case drives the channel as the launcher would, with game messages, start and
 * exit notifications, pay requests and page requests. OnChannelNotify attaches the engine, so
 * calls placed before it show the unattached behaviour. The remembered bind request is static
 * state of the channel class and outlives a channel object, which is why the cases that bind go
 * through Ver2Fixture, where it is cleared.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>

#include "CNimboGameEngineHelper.h"
#include "ChannelParams.h"
#include "CustomConfig.h"
#include "GameNimboVer2ChannelState.h"
#include "LogCapture.h"
#include "PartnerDoubleRecord.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/json_parse.h"
#include "foundation/string_util.h"

using namespace GAMELAUNCHER;

namespace {

const wchar_t kEngine[] = L"NimboGameEngine.dll";
// The host call expected for the param a=1&uid=77&b=2. Answers() compares whole strings, so the
// three-space indent, the space before each colon and the closing newline are all part of the
// expectation.
const char kAnswer77[] = "SendToGame {\n   \"cmd\" : \"GameNimboVer2_BindSession\",\n   \"info\" : \"a=1&uid=77&b=2\"\n}\n";

class Ver2 : public GameNimboVer2ChannelState {
  public:
    // Fills the config and params directly, so a case can send messages without running the
    // channel's start-up first. op_app_key comes back as the last field of the pay window call.
    explicit Ver2(ChannelSeams seams, std::wstring folder = sdktest::DoublesFolder())
        : GameNimboVer2ChannelState(seams, std::move(folder)) {
        m_spConfig = std::make_shared<CustomConfig>();
        m_spParams = std::make_shared<ChannelParams>();
        m_spParams->op_id = "3390";
        m_spParams->op_game_name = "Demo Game";
        m_spParams->op_app_key = "app-key-9";
    }
    std::shared_ptr<ChannelParams> Params() const { return m_spParams; }
    bool EngineAttached() const { return m_engine.IsAttached(); }
};

// One case: the host, the engine double's record, and no remembered bind request.
struct Ver2Fixture {
    // A case declares the fixture before its channel, so the channel is destroyed first and the
    // record's environment variable is still set while it goes. The library is not freed by the
    // record here; the engine's own release has to unload it.
    sdktest::PartnerDoubleRecord record{kEngine};
    RecordingChannelHost host;
    // Cleared at both ends, because a request left pending by one case would be answered by the
    // first OnChannelNotify of the next and shift its counts.
    Ver2Fixture() {
        GameNimboVer2ChannelState::ForgetBindRequest();
        host.gameMainWindow = reinterpret_cast<HWND>(0x1234);
    }
    ~Ver2Fixture() { GameNimboVer2ChannelState::ForgetBindRequest(); }
    // What the case's channel is made with.
    ChannelSeams Seams() { return ChannelSeams().WithHost(host); }
    // Counts exact matches only; an answer that carries another param does not count.
    size_t Answers() const {
        size_t n = 0;
        for (const std::string& call : host.Calls()) n += call == kAnswer77;
        return n;
    }
};

}  // namespace

// The rows fail one step further each time: loading the library, finding GameEngine_Init, its
// result, finding GameEngine_GetInterface, its result, a null interface, and at last success. A
// row therefore proves its own step only because the earlier ones passed.
TEST(NimboVer2Channel, EngineInitLadder) {
    struct Case {
        const wchar_t* variant;  // "" the double, "-" no library at all
        const wchar_t* scenario;
        bool ok;
        const wchar_t* logged;
        bool unloadedAtOnce;  // the module was let go by the failing Init itself
    } cases[] = {
        // clang-format off
        {L"-", L"", false, L"[CNimboGameEngineHelper] Load dll error: ", false},
        {L"nimbo_engine_noinit", L"", false, L"[CNimboGameEngineHelper] GameEngine_Init function error: ", true},
        {L"", L"init=0", false, L"[CNimboGameEngineHelper] GameEngine_Init init failed!!!", false},
        {L"nimbo_engine_nointerface", L"", false, L"[CNimboGameEngineHelper] GameEngine_GetInterface function error: ", false},
        {L"", L"interface=1", false, L"[CNimboGameEngineHelper] GameEngine_GetInterface failed!!!", false},
        {L"", L"nullinterface", false, L"[CNimboGameEngineHelper] GameEngine_GetInterface failed!!!", false},
        {L"", L"", true, L"[CNimboGameEngineHelper] NimboSDK init OK.", false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.variant) + " " + WideToUtf8(c.scenario));
        sdktest::PartnerDoubleRecord record(kEngine);
        // The record's destructor clears this variable at the end of the loop pass, so a row's
        // scenario does not carry over to the next.
        record.Set(L"QV_NIMBO_ENGINE", c.scenario);
        LogCapture log;
        // An empty variant gives the doubles folder itself, a named one the folder below variants.
        // The "-" row names a folder that holds no library, so loading is what fails.
        std::wstring folder = std::wstring(c.variant) == L"-" ? sdktest::DoublesFolder(L"no_such_folder")
                                                              : sdktest::DoublesFolder(c.variant);
        CNimboGameEngineHelper engine(folder);
        EXPECT_EQ(engine.Init("Demo Game", reinterpret_cast<HWND>(0x1234)), c.ok);
        EXPECT_EQ(engine.IsAttached(), c.ok);
        EXPECT_TRUE(log.Holds(L"[CNimboGameEngineHelper] NimboSDK start init Demo Game ...")) << log.Dump();
        EXPECT_TRUE(log.Holds(c.logged)) << log.Dump();
        const std::string calls = record.Text();
        // These two rows never reach GameEngine_Init, so they have no such line. The window handle
        // 0x1234 is recorded in decimal, as 4660.
        if (std::wstring(c.variant) != L"-" && std::wstring(c.variant) != L"nimbo_engine_noinit") {
            EXPECT_NE(calls.find("GameEngine_Init name=Demo Game mode=2 window=4660\n"), std::string::npos) << calls;
        }
        // Must be read before Release below, which unloads the library in the remaining rows too
        // and would hide the difference.
        EXPECT_EQ(calls.find("unloaded") != std::string::npos, c.unloadedAtOnce) << calls;
        // Whatever held on, Release lets it go.
        engine.Release();
        EXPECT_FALSE(engine.IsAttached());
        // Without a library nothing writes a record, and back() on an empty list is undefined, so
        // that row is left out.
        if (std::wstring(c.variant) != L"-") {
            EXPECT_EQ(record.Calls().back(), "unloaded") << record.Text();
        }
        // A null handle shows that every load was matched by a free; one reference too many would
        // keep the module in the process.
        EXPECT_EQ(GetModuleHandleW(kEngine), nullptr);
    }
}

// The game asks before its window was found: the request is remembered and answered once the
// engine is up; it stays remembered, so each new start of the game gets the answer again.
TEST(NimboVer2Channel, ABindRequestBeforeTheEngineIsAnsweredAfterIt) {
    Ver2Fixture f;
    LogCapture log;
    Ver2 ch(f.Seams());
    // The engine is not attached yet, so the helper has no param to give and the request can only
    // be remembered.
    ch.HandleAcMsg("GameNimboVer2_BindSession", "");
    EXPECT_TRUE(log.Holds(L"[CNimboGameEngineHelper] GetGameParam not init.")) << log.Dump();
    EXPECT_TRUE(GameNimboVer2ChannelState::BindPending());
    EXPECT_EQ(f.Answers(), 0u);

    ch.OnChannelNotify();
    EXPECT_EQ(f.Answers(), 1u);
    EXPECT_EQ(ch.Params()->user_id, "77");
    EXPECT_TRUE(GameNimboVer2ChannelState::BindPending());
    // The session param is not logged.
    EXPECT_FALSE(log.Holds(L"uid=77")) << log.Dump();
    // The mask keeps the length alone: a=1&uid=77&b=2 has 14 characters.
    EXPECT_TRUE(log.Holds(L"[Nimbogame hall] game param: ***(14)")) << log.Dump();

    // A new start of the game: the engine is released, attached again, and the answer resent.
    ch.OnChannelNotify();
    EXPECT_EQ(f.Answers(), 2u);
    const std::string calls = f.record.Text();
    // The three lines must be adjacent: the old engine is released and its library unloaded before
    // the new one is initialised.
    EXPECT_NE(calls.find("GameEngine_Release\nunloaded\nGameEngine_Init"), std::string::npos) << calls;

    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    // The uid taken from the game param is what the launch text carries as user_id. Nothing in
    // this case sets a user_key, and the key is still read as empty text.
    EXPECT_EQ(launch["user_id"].asString(), "77");
    EXPECT_EQ(launch["user_key"].asString(), "");

    ch.OnNotifyExit();
    EXPECT_FALSE(ch.EngineAttached());
    EXPECT_EQ(f.record.Calls().back(), "unloaded");
}

// The engine is up without a param yet: a remembered request is forgotten; the game's next request
// is answered once there is a param. Without a request nothing is sent.
TEST(NimboVer2Channel, AnEngineWithoutAParamForgetsTheRequest) {
    Ver2Fixture f;
    // With nothing after the equals sign the double hands out an empty param, which the helper
    // logs as size 0.
    f.record.Set(L"QV_NIMBO_ENGINE", L"param=");
    LogCapture log;
    Ver2 ch(f.Seams());
    ch.HandleAcMsg("GameNimboVer2_BindSession", "");
    ASSERT_TRUE(GameNimboVer2ChannelState::BindPending());
    ch.OnChannelNotify();
    EXPECT_TRUE(log.Holds(L"[CNimboGameEngineHelper] GetGameParam size 0.")) << log.Dump();
    EXPECT_FALSE(GameNimboVer2ChannelState::BindPending());
    EXPECT_EQ(f.Answers(), 0u);

    // Clearing the scenario brings the double's usual param back, the one with uid 77 that
    // Answers() counts.
    f.record.Set(L"QV_NIMBO_ENGINE", L"");
    ch.OnChannelNotify();  // no request remembered: nothing sent
    EXPECT_EQ(f.Answers(), 0u);
    // Engine and param are both there now, so the answer goes out within the call, without another
    // OnChannelNotify.
    ch.HandleAcMsg("GameNimboVer2_BindSession", "");
    EXPECT_EQ(f.Answers(), 1u);
    // Another action, also one that differs only in case, goes to the common handling.
    ch.HandleAcMsg("gamenimbover2_bindsession", "");
    ch.HandleAcMsg("demo_status", "{}");
    EXPECT_EQ(f.Answers(), 1u);
}

// The key must match whole, at the start or after an ampersand: xuid=9&uid=3 gives 3, and guid=9
// gives nothing. The value runs to the next ampersand and is not decoded, so %41+b stays as it is,
// and of two uid keys the first wins.
TEST(NimboVer2Channel, UidOfTheGameParam) {
    struct Case {
        const char* param;
        const char* uid;
    } cases[] = {
        {"a=1&uid=77&b=2", "77"}, {"uid=5", "5"},          {"uid=", ""},       {"a=1", ""},
        {"xuid=9&uid=3", "3"},    {"guid=9", ""},          {"a=1&xuid=9", ""}, {"uid=%41+b&c", "%41+b"},
        {"", ""},                 {"uid=1&uid=2", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        EXPECT_EQ(GetQueryValue(c.param, "uid"), c.uid);
    }
    // The answer is sent all the same when the param holds no uid.
    Ver2Fixture f;
    f.record.Set(L"QV_NIMBO_ENGINE", L"param=sid=4&xuid=9");
    Ver2 ch(f.Seams());
    ch.OnChannelNotify();
    ch.HandleAcMsg("GameNimboVer2_BindSession", "");
    EXPECT_TRUE(f.host.Called(
        "SendToGame {\n   \"cmd\" : \"GameNimboVer2_BindSession\",\n   \"info\" : \"sid=4&xuid=9\"\n}\n"));
    // xuid is not taken for uid, so the user id stays empty although the answer was sent.
    EXPECT_EQ(ch.Params()->user_id, "");
}

// The recorded fields are, in order, the uid, channel_skey, amount, roleId, productId, strExt and
// the op_app_key of the params.
TEST(NimboVer2Channel, PayWindowArguments) {
    Ver2Fixture f;
    LogCapture log;
    Ver2 ch(f.Seams());
    // Before the engine is attached the request only leaves a log line; the list compared below
    // has no entry for it.
    ch.OpenPayPage(R"({"amount":"6"})");
    EXPECT_TRUE(log.Holds(L"[CNimboGameEngineHelper] ShowMiniPaySalesWnd not init.")) << log.Dump();
    ch.OnChannelNotify();
    // The answered bind request has made uid 77 known by the time of the pay calls, where it is
    // the first field.
    ch.HandleAcMsg("GameNimboVer2_BindSession", "");
    ch.OpenPayPage(R"({"amount":"6","channel_skey":"ck","productId":"p1","roleId":"r9","strExt":"x"})");
    // A number and a null are not read as text: amount 6 and strExt null both arrive as empty
    // fields.
    ch.OpenPayPage(R"({"amount":6,"channel_skey":"ck","productId":"p1","roleId":"r9","strExt":null})");
    ch.OpenPayPage("not json");
    std::vector<std::string> pays;
    // Lines that begin with "slot" are collected as well, so a single one of them would make the
    // comparison fail.
    for (const std::string& call : f.record.Calls())
        if (call.rfind("ShowMiniPaySalesWnd ", 0) == 0 || call.rfind("slot", 0) == 0) pays.push_back(call);
    EXPECT_EQ(pays, (std::vector<std::string>{"ShowMiniPaySalesWnd 77|ck|6|r9|p1|x|app-key-9",
                                              "ShowMiniPaySalesWnd 77|ck||r9|p1||app-key-9",
                                              "ShowMiniPaySalesWnd 77||||||app-key-9"}));
    // The purchase's key never reaches the log; a text that is no JSON is masked whole.
    EXPECT_TRUE(log.Holds(
        LR"j([Nimbogame hall] pay param: {"amount":"6","channel_skey":"***(2)","productId":"p1","roleId":"r9","strExt":"x"})j"))
        << log.Dump();
    // The text "not json" has 8 characters, and its length is all that is logged.
    EXPECT_TRUE(log.Holds(L"[Nimbogame hall] pay param: ***(8)")) << log.Dump();
    EXPECT_FALSE(log.Holds(L"\"ck\"")) << log.Dump();
}

TEST(NimboVer2Channel, ReadyWithoutArgumentsNoUpdateNoPagesOfModeOne) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Ver2 ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    // Starts at -1 so that the 0 expected afterwards must have been written by the call.
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"game.exe anything --token=x", &err));
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(ch.IsReady());
    EXPECT_FALSE(log.Holds(L"handle args")) << log.Dump();
    EXPECT_FALSE(ch.NeedGameUpdate());
    // The last argument decides: 1 opens nothing, 2 hands the address to the shell with its %20
    // left undecoded.
    ch.OpenUrl(R"({"url":"https://page.test/a"})", 1);
    EXPECT_TRUE(shell.Calls().empty());
    ch.OpenUrl(R"({"url":"https://page.test/a%20b"})", 2);
    EXPECT_TRUE(shell.Called("openUrl https://page.test/a%20b"));
    // Quotes inside the param are escaped, so the message stays valid JSON.
    EXPECT_EQ(GameNimboVer2ChannelState::BindMessage("q=\"1\""),
              "{\n   \"cmd\" : \"GameNimboVer2_BindSession\",\n   \"info\" : \"q=\\\"1\\\"\"\n}\n");
}
