// The Steam channel against a Steam client double: the start-up, the language table, the launch
// keys, the binding results to the game and the web pages.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>

#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "SteamChannelState.h"
#include "SteamClientDouble.h"

using namespace GAMELAUNCHER;

namespace {

class Steam : public SteamChannelState {
  public:
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

std::shared_ptr<ChannelParams> Params() {
    auto p = std::make_shared<ChannelParams>();
    p->op_id = "2942";
    p->game_id = "9001";
    p->op_app_id = "480";
    p->bind_flag = -7;
    p->bind_domain = "bind.example.org";
    p->op_game_name = "Demo Game";
    p->collect_url = "http://127.0.0.1:9/collect";
    return p;
}

}  // namespace

TEST(SteamChannel, WithoutAClientTheStartFailsSilently) {
    RecordingChannelHost host;
    LogCapture log;
    Steam ch;
    EXPECT_FALSE(ch.Init(nullptr, Params()));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_FALSE(ch.IsReady());
}

TEST(SteamChannel, NobodyLoggedOnStopsBeforeTheArguments) {
    RecordingChannelHost host;
    SteamClientDouble steam;
    steam.loggedOn = false;
    LogCapture log;
    Steam ch;
    EXPECT_FALSE(ch.Init(nullptr, Params()));
    EXPECT_EQ(480, steam.initAppId);
    ASSERT_EQ(1u, log.Lines().size()) << log.Dump();
    EXPECT_TRUE(log.Holds(L"check Steam login false!"));
    EXPECT_EQ(0, steam.ticketCalls);
}

TEST(SteamChannel, LanguageTable) {
    const struct {
        const char* steam;
        const char* locale;
    } cases[] = {
        {"schinese", "zh_CN"}, {"tchinese", "zh_TW"}, {"japanese", "jp"}, {"koreana", "kr"},
        {"vietnamese", "vi"},  {"english", "en"},     {"russian", "ru"},  {"french", "fr"},
        {"spanish", "es"},     {"german", "de"},      {"turkish", "tr"},  {"portuguese", "pt"},
        {"polish", "pl"},      {"italian", "it"},     {"thai", "th"},     {"arabic", "ar"},
        {"brazilian", ""},     {"Koreana", ""},       {"korean", ""},     {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.locale, SteamClientWrapper::MapSteamLanguage(c.steam)) << c.steam;
}

TEST(SteamChannel, MissingTicketOrIdShutsTheClientAndExits) {
    const struct {
        const char* ticket;
        const char* userId;
        const char* language;
        const wchar_t* line;
        bool exits;
    } cases[] = {
        {"", "765", "english", L"get steam ticket is empty!", true},
        {"t1", "", "english", L"get steam user id is empty!", true},
        {"t1", "765", "brazilian", L"get steam language is empty!", false},
    };
    for (const auto& c : cases) {
        RecordingChannelHost host;
        ManualChannelClock clock;
        SteamClientDouble steam;
        steam.ticket = c.ticket;
        steam.userId = c.userId;
        steam.language = c.language;
        ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
        LogCapture log;
        Steam ch;
        int err = 0;
        EXPECT_FALSE(ch.HandleArgs(&err, nullptr)) << c.ticket << c.userId;
        EXPECT_TRUE(log.Holds(c.line)) << log.Dump();
        EXPECT_EQ(c.exits ? 1 : 0, steam.shutdowns);
        EXPECT_EQ(c.exits, host.Called("ExitApp 1 1"));
        EXPECT_FALSE(ch.IsReady());
    }
}

TEST(SteamChannel, LaunchKeysCarryTheSteamIdentity) {
    RecordingChannelHost host;
    SteamClientDouble steam;
    steam.language = "koreana";
    Steam ch;
    ch.SetParams(Params());
    int err = -1;
    ASSERT_TRUE(ch.HandleArgs(&err, nullptr));
    EXPECT_EQ(0, err);
    EXPECT_TRUE(ch.IsReady());
    Json::Value launch;
    ASSERT_TRUE(Json::Reader().parse(ch.BuildGameParams(), launch));
    EXPECT_EQ("14000000a1b2c3d4", launch["user_key"].asString());
    EXPECT_EQ("76561198000000042", launch["user_id"].asString());
    EXPECT_EQ("kr", launch["steam_lang"].asString());
    EXPECT_EQ(Json::Value("-7"), launch["bind_flag"]);
    EXPECT_EQ("bind.example.org", launch["bind_domain"].asString());
    EXPECT_FALSE(launch.isMember("op_game_name"));
    EXPECT_FALSE(launch.isMember("collect_url"));
    EXPECT_TRUE(launch.isMember("account_system_id"));
}

TEST(SteamChannel, BindResultsReachTheGameAsOneStyledLine) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    Steam ch;
    ch.OnBindResult(-2, "data error!");
    ch.OnBindResult(0, "mrv-42");
    EXPECT_EQ((std::vector<std::string>{
                  "SendToGame {\t\"code\" : -2,\t\"data\" : \"data error!\",\t\"steam_callback\" : \"Steam_LoginBind\"}",
                  "SendToGame {\t\"code\" : 0,\t\"data\" : \"mrv-42\",\t\"steam_callback\" : \"Steam_LoginBind\"}"}),
              host.Calls());
}

TEST(SteamChannel, CloseGameFromTheBindingEndsTheGameNeverMessagesIt) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Steam ch;
    host.gameProcessId = 4242;
    host.gameMainWindow = reinterpret_cast<HWND>(0x1234);
    ch.OnBindResult(-100, "close game.");
    EXPECT_TRUE(shell.Called("endProcessById 4242"));
    EXPECT_TRUE(log.Holds(L"[steam] steamBindMrvCallback close game."));

    host.gameProcessId = 0;
    ch.OnBindResult(-100, "close game.");
    EXPECT_TRUE(host.Called("Post 0x10 0 0")) << "WM_CLOSE to the game's window";
    for (const std::string& call : host.Calls()) EXPECT_EQ(std::string::npos, call.find("SendToGame")) << call;
}

TEST(SteamChannel, WebPagesDecodedToTheShellOrTheSteamOverlay) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    SteamClientDouble steam;
    Steam ch;
    const std::string params = "{\"url\":\"https%3A%2F%2Fexample.org%2Fnews%3Fa%3D1%26b%3D2\"}";
    ch.OpenUrl(params, 0);
    EXPECT_TRUE(shell.Called("openUrl https://example.org/news?a=1&b=2"));
    ch.OpenUrl(params, 1);
    EXPECT_EQ(std::vector<std::string>{"https://example.org/news?a=1&b=2"}, steam.pages);
    ch.OpenUrl("{\"url\":\"file%3A%2F%2F%2Fc%3A%2Fwindows\"}", 1);
    ch.OpenUrl("not json", 1);
    EXPECT_EQ(1u, steam.pages.size()) << "only web pages reach the overlay";
}

TEST(SteamChannel, KickedOutAndGameClosedShutTheClient) {
    RecordingChannelHost host;
    ManualChannelClock clock;
    SteamClientDouble steam;
    Steam ch;
    ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":1}"));
    ch.OnRevKickedOut();
    ASSERT_EQ(1u, host.Boxes().size());
    EXPECT_EQ(0, steam.shutdowns) << "the notice's answer shuts the client";
    EXPECT_TRUE(host.AnswerLastBox(L""));
    EXPECT_EQ(1, steam.shutdowns);
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    host.ClearCalls();
    ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":0}"));
    ch.OnRevKickedOut();
    EXPECT_EQ(1u, host.Boxes().size()) << "a hidden window shows no notice";
    EXPECT_EQ(2, steam.shutdowns);
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
    ch.OnRevGameClosed();
    EXPECT_EQ(3, steam.shutdowns);
}
