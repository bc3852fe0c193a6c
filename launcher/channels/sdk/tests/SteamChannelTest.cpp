// The Steam channel against a Steam client double: the start-up, the language table, the launch
// keys (the whole launch text against its golden file), the binding from the game's request to its
// result at the game, and the web pages.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <string>

#include "BindingTestSupport.h"
#include "LogCapture.h"
#include "ManualChannelClock.h"
#include "MrvAccountBinder.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "SteamChannelState.h"
#include "SteamClientDouble.h"
#include "SteamLaunchGolden.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;

namespace {

// Opens two things to the cases: the params, which can be set without running Init, and the
// binder, which is the process-wide one unless a case passes its own.
class Steam : public SteamChannelState {
  public:
    explicit Steam(ChannelSeams seams, MrvAccountBinder& binder = MrvAccountBinder::GetInstance())
        : SteamChannelState(seams, binder) {}
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

// The smallest set the cases share. op_game_name and collect_url are filled in on purpose, so that
// their absence from the launch text is the channel's doing and not that of an empty value.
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

// Every value of the launch text set, each one different, so that a key that takes another's value
// or goes missing shows in the text.
std::shared_ptr<ChannelParams> FullParams() {
    // Builds on Params(), so a value changed there also changes the text compared with the golden
    // file.
    auto p = Params();
    p->test = 1;
    p->acc_system_id = "38";
    p->op_game_id = "steam-9001";
    p->app_id = "1001";
    p->op_name = "Steam";
    p->sguid = "sg-2942";
    p->device_id = "dev-7";
    p->device_name = "desk-7";
    p->lang = "en";
    p->game_type = 2;
    p->game_name = "Demo Game";
    p->exe_name = "demo_game.exe";
    // The backslashes also bring the escaping of the launch text into the comparison.
    p->game_root_path = "C:\\Games\\Demo\\game\\";
    p->sdk_id = "11";
    p->conf_id = "12";
    p->scheme_id = "13";
    p->package_id = "demo.package";
    p->xsdk_app_id = "xa-1";
    p->xsdk_key = "xk-1";
    p->os = "Windows 10";
    p->sdk_version = "1.2.6.1001";
    p->screen_resolution = "1920*1080";
    p->main_domain = "https://main.example.org/";
    p->srv_url = "https://main.example.org/servers";
    p->role_url = "https://main.example.org/roles";
    p->anti_addict_url = "https://fcm.example.org/";
    // Values the launch text does not carry for this channel.
    p->user_id = "cmdline-user";
    p->user_key = "cmdline-key";
    p->op_app_key = "app-key-1";
    return p;
}

// The channel's start-up over the client double: the identity read, the channel ready.
void StartChannel(Steam& ch, std::shared_ptr<ChannelParams> params) {
    // Needs a client double in scope, since HandleArgs reads ticket, user id and language from the
    // client. A failed ASSERT in here leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ch.SetParams(std::move(params));
    int err = -1;
    ASSERT_TRUE(ch.HandleArgs(&err, nullptr));
    EXPECT_EQ(0, err);
    EXPECT_TRUE(ch.IsReady());
}

}  // namespace

// No client double exists in this case, so Init fails at the client itself, before anything is
// logged or asked of the host.
TEST(SteamChannel, WithoutAClientTheStartFailsSilently) {
    RecordingChannelHost host;
    LogCapture log;
    Steam ch(ChannelSeams().WithHost(host));
    EXPECT_FALSE(ch.Init(nullptr, Params()));
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_FALSE(ch.IsReady());
}

TEST(SteamChannel, NobodyLoggedOnStopsBeforeTheArguments) {
    RecordingChannelHost host;
    // The double takes effect by being in scope; no seam hands it to the channel.
    SteamClientDouble steam;
    steam.loggedOn = false;
    LogCapture log;
    Steam ch(ChannelSeams().WithHost(host));
    EXPECT_FALSE(ch.Init(nullptr, Params()));
    // op_app_id is the text "480" in the params and reaches the client as a number.
    EXPECT_EQ(480, steam.initAppId);
    ASSERT_EQ(1u, log.Lines().size()) << log.Dump();
    EXPECT_TRUE(log.Holds(L"check Steam login false!"));
    // No ticket was requested, which shows that the start stopped at the login check.
    EXPECT_EQ(0, steam.ticketCalls);
}

// Names must match exactly, including case: koreana gives kr, while Koreana and korean give an
// empty locale. brazilian has no entry of its own and does not fall back to portuguese.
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

// A missing ticket or user id shuts the client and exits the launcher. A language outside the
// table, here brazilian, also fails the arguments but leaves the client running and asks for no
// exit.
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
        // Starts the client directly, because the case calls HandleArgs without the Init that
        // would do it.
        ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
        LogCapture log;
        Steam ch(ChannelSeams().WithHost(host).WithClock(clock.Clock()));
        int err = 0;
        EXPECT_FALSE(ch.HandleArgs(&err, nullptr)) << c.ticket << c.userId;
        EXPECT_TRUE(log.Holds(c.line)) << log.Dump();
        // Each row has its own double, so the count starts at zero and 1 means exactly one
        // shutdown.
        EXPECT_EQ(c.exits ? 1 : 0, steam.shutdowns);
        EXPECT_EQ(c.exits, host.Called("ExitApp 1 1"));
        EXPECT_FALSE(ch.IsReady());
    }
}

TEST(SteamChannel, LaunchKeysCarryTheSteamIdentity) {
    RecordingChannelHost host;
    SteamClientDouble steam;
    // Set before the start, since the language is read along with the ticket and the id: koreana
    // becomes kr below.
    steam.language = "koreana";
    Steam ch(ChannelSeams().WithHost(host));
    ASSERT_NO_FATAL_FAILURE(StartChannel(ch, Params()));
    Json::Value launch;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &launch));
    EXPECT_EQ("14000000a1b2c3d4", launch["user_key"].asString());
    EXPECT_EQ("76561198000000042", launch["user_id"].asString());
    EXPECT_EQ("kr", launch["steam_lang"].asString());
    // Compared as a JSON value to fix the type too: the flag must be the text "-7". asString would
    // accept the number -7 just as well.
    EXPECT_EQ(Json::Value("-7"), launch["bind_flag"]);
    EXPECT_EQ("bind.example.org", launch["bind_domain"].asString());
    EXPECT_FALSE(launch.isMember("op_game_name"));
    EXPECT_FALSE(launch.isMember("collect_url"));
    // Present although Params() never sets acc_system_id, so an empty value does not drop the key.
    EXPECT_TRUE(launch.isMember("account_system_id"));
}

// The launch text byte for byte: the common keys without op_game_name and collect_url, the Steam
// identity, the binding's flag and domain (tests/golden/launch-2942.json).
TEST(SteamChannel, LaunchTextAsTheGoldenFile) {
    RecordingChannelHost host;
    SteamClientDouble steam;
    steam.language = "koreana";
    Steam ch(ChannelSeams().WithHost(host));
    ASSERT_NO_FATAL_FAILURE(StartChannel(ch, FullParams()));
    // Compared as raw text, not parsed, so key order and spacing count as much as the values.
    EXPECT_EQ(std::string(kSteamLaunchGolden), ch.BuildGameParams());
}

// The game's "Steam_LoginBind" asks the union-account service with the channel's Steam ticket and
// the run's op_id and game_id, and the service's answer reaches the game as the binding's line;
// another action asks nothing.
TEST(SteamChannel, LoginBindFromTheGameToItsResult) {
    bindtest::UnionAccountService service;
    ASSERT_TRUE(service.lb.Ready());
    RecordingChannelHost host;
    RecordingChannelShell shell;
    SteamClientDouble steam;
    // The ampersand and the equals sign would split the form body if sent as they are; the request
    // seen by the service must hold them as %26 and %3D.
    steam.ticket = "14000000&ticket=x";
    // The binder comes from the service of this case, so the request goes there and the
    // process-wide binder stays untouched.
    Steam ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()), service.Binder());
    ASSERT_NO_FATAL_FAILURE(StartChannel(ch, Params()));
    const std::string path = bindtest::UnionAccountService::Path("usertypes");
    // The route has to be in place before the game's message, which sets the request going.
    ASSERT_TRUE(
        service.lb.Route({{"path", path}, {"json", {{"code", 0}, {"data", {{"mrv_account", "mrv-42"}}}}}}));

    // This name and the next are near misses, one longer and one in lower case. They are sent
    // first, so a request caused by either would be counted at the end.
    ch.HandleAcMsg("Steam_LoginBinding", "{}");
    ch.HandleAcMsg("steam_loginbind", "{}");
    const std::string line =
        "SendToGame {\t\"code\" : 0,\t\"data\" : \"mrv-42\",\t\"steam_callback\" : \"Steam_LoginBind\"}";
    ch.HandleAcMsg("Steam_LoginBind", "not read");
    // The result comes back later, not within HandleAcMsg, so the case keeps pumping messages
    // until the line shows up or 20 seconds have passed.
    ASSERT_TRUE(bindtest::WaitPumping([&] { return host.Called(line); }, 20000))
        << ::testing::PrintToString(host.Calls());
    nlohmann::json seen = service.lb.RequestsOf(path);
    ASSERT_EQ(1u, seen.size()) << "only Steam_LoginBind asks the service";
    // The ids are those of Params() and the ticket is the client's; the text "not read" sent with
    // the message appears nowhere.
    EXPECT_EQ("game_id=9001&op_id=2942&ticket=14000000%26ticket%3Dx", seen[0]["body"]);
}

// Calls the result handler directly, without a service. A failure and a success take the same
// form, and the whole call list is compared, so nothing else may reach the host.
TEST(SteamChannel, BindResultsReachTheGameAsOneStyledLine) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    Steam ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    ch.OnBindResult(-2, "data error!");
    ch.OnBindResult(0, "mrv-42");
    EXPECT_EQ((std::vector<std::string>{
                  "SendToGame {\t\"code\" : -2,\t\"data\" : \"data error!\",\t\"steam_callback\" : \"Steam_LoginBind\"}",
                  "SendToGame {\t\"code\" : 0,\t\"data\" : \"mrv-42\",\t\"steam_callback\" : \"Steam_LoginBind\"}"}),
              host.Calls());
}

// Code -100 is not a result for the game but an order to close it. With a known process the host
// is told to close the game; with process id 0 the game's main window gets the close message
// instead.
TEST(SteamChannel, CloseGameFromTheBindingEndsTheGameNeverMessagesIt) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Steam ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    host.gameProcessId = 4242;
    host.gameMainWindow = reinterpret_cast<HWND>(0x1234);
    ch.OnBindResult(-100, "close game.");
    EXPECT_TRUE(host.Called("CloseGame 1"));
    EXPECT_TRUE(shell.Calls().empty());
    EXPECT_TRUE(log.Holds(L"[steam] steamBindMrvCallback close game."));

    host.gameProcessId = 0;
    ch.OnBindResult(-100, "close game.");
    EXPECT_TRUE(host.Called("Post 0x10 0 0")) << "WM_CLOSE to the game's window";
    // Covers both halves, since the host's calls were not cleared in between.
    for (const std::string& call : host.Calls()) EXPECT_EQ(std::string::npos, call.find("SendToGame")) << call;
}

// The address arrives percent-encoded and is decoded before use. Mode 0 hands it to the shell,
// mode 1 to the overlay of the Steam client.
TEST(SteamChannel, WebPagesDecodedToTheShellOrTheSteamOverlay) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    SteamClientDouble steam;
    Steam ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    const std::string params = "{\"url\":\"https%3A%2F%2Fexample.org%2Fnews%3Fa%3D1%26b%3D2\"}";
    ch.OpenUrl(params, 0);
    EXPECT_TRUE(shell.Called("openUrl https://example.org/news?a=1&b=2"));
    ch.OpenUrl(params, 1);
    EXPECT_EQ(std::vector<std::string>{"https://example.org/news?a=1&b=2"}, steam.pages);
    // Decodes to a file address, which is refused, and the text after it holds no address at all;
    // the count of pages stays at the one from before.
    ch.OpenUrl("{\"url\":\"file%3A%2F%2F%2Fc%3A%2Fwindows\"}", 1);
    ch.OpenUrl("not json", 1);
    EXPECT_EQ(1u, steam.pages.size()) << "only web pages reach the overlay";
}

// The double counts shutdowns over the whole case, so the expected number rises from 1 to 3, and
// the client is started again before each further step.
TEST(SteamChannel, KickedOutAndGameClosedShutTheClient) {
    RecordingChannelHost host;
    ManualChannelClock clock;
    SteamClientDouble steam;
    Steam ch(ChannelSeams().WithHost(host).WithClock(clock.Clock()));
    ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
    // wnd_visible decides how a kick-out ends: 1 shows a notice and waits for its answer, 0 shuts
    // the client and exits at once.
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":1}"));
    ch.OnRevKickedOut();
    ASSERT_EQ(1u, host.Boxes().size());
    EXPECT_EQ(0, steam.shutdowns) << "the notice's answer shuts the client";
    EXPECT_TRUE(host.AnswerLastBox(L""));
    EXPECT_EQ(1, steam.shutdowns);
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    // Without this the ExitApp call of the first part would satisfy the check of the second. The
    // list of boxes is kept, so a count of 1 below means that no new one appeared.
    host.ClearCalls();
    ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":0}"));
    ch.OnRevKickedOut();
    EXPECT_EQ(1u, host.Boxes().size()) << "a hidden window shows no notice";
    EXPECT_EQ(2, steam.shutdowns);
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    ASSERT_TRUE(SteamClientWrapper::GetInstance().Init(480));
    // A closed game shuts the client directly, with no box to answer first.
    ch.OnRevGameClosed();
    EXPECT_EQ(3, steam.shutdowns);
}
