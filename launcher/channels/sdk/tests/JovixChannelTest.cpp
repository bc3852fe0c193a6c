// The Jovix edition: the start-login window run modally on the shipped skin (the buttons, the
// system close, the user menu, the SDK's result boxes, the link buttons) and the channel around it
// (the quiet end of a start without a login, the launch keys, the pay arguments).
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "JovixChannelState.h"
#include "JovixSdkHelper.h"
#include "JovixStartLoginClass.h"
#include "JovixUserMenu.h"
#include "LauncherWndMsg.h"
#include "LogCapture.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "launcher_windows_fixture.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;

namespace {

// Points of the skin's controls (xml/jovix_login.xml), client coordinates.
const POINT kOpenGame = {260, 262};
const POINT kCloseButton = {500, 20};
const POINT kUserButton = {418, 20};

class Jovix : public JovixChannelState {
  public:
    using JovixChannelState::JovixChannelState;
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
};

std::function<void()> g_step;
void CALLBACK RunStep(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (g_step) g_step();
}

// Closes a login window that a step left open, so no test can hang.
bool g_leftOpen = false;
void CALLBACK CloseLeftOpen(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    g_leftOpen = true;
    if (HWND w = uitest::ThreadWindow(L"JovixStartLoginClass")) ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Clicks the named item of the user menu this thread shows.
void ChooseMenuItem(const wchar_t* name) {
    HWND menu = uitest::ThreadWindow(L"JovixUserMenu");
    ASSERT_NE(menu, nullptr);
    auto* window = dynamic_cast<JovixUserMenu*>(
        reinterpret_cast<DuiLib::CWindowWnd*>(::GetWindowLongPtrW(menu, GWLP_USERDATA)));
    ASSERT_NE(window, nullptr);
    // Laid out by a paint sent at once: pumping the queue instead could let the menu close itself
    // first, on a late deactivation.
    ::RedrawWindow(menu, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    uitest::Click(menu, window->FindControl(name));
}

void ClickAt(HWND hwnd, POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, where);
    ::SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, where);
    ::SendMessageW(hwnd, WM_LBUTTONUP, 0, where);
}

// A result text as the SDK helper hands it to the login window (0: none).
LPARAM ResultText(const char* text) {
    return text ? JovixSdkHelper::GetInstance().HandOutResultText(text) : 0;
}

class JovixLoginWindowTest : public uitest::LauncherWindowsTest {
  protected:
    // Runs the login window modally; once it shows, step(window) plays the player's part.
    int Run(std::function<void(HWND)> step) {
        g_step = [step] {
            HWND window = uitest::ThreadWindow(L"JovixStartLoginClass");
            if (!window) return;
            step(window);
        };
        ::SetTimer(nullptr, 0, 300, RunStep);
        UINT_PTR watchdog = ::SetTimer(nullptr, 0, 15000, CloseLeftOpen);
        const int result = JovixStartLoginClass::RunModal(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
        ::KillTimer(nullptr, watchdog);
        g_step = nullptr;
        return result;
    }
    RecordingChannelHost host;
    RecordingChannelShell shell;
};

}  // namespace

TEST_F(JovixLoginWindowTest, OnlyStartGameAcceptsTheLogin) {
    const struct {
        const char* how;
        std::function<void(HWND)> step;
        int result;
    } cases[] = {
        {"opengamebtn", [](HWND w) { ClickAt(w, kOpenGame); }, 0},
        {"closebtn", [](HWND w) { ClickAt(w, kCloseButton); }, 1},
        {"SC_CLOSE", [](HWND w) { ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }, 1},
        // The user menu's items, chosen in the menu the user button opens.
        {"menu exit",
         [](HWND w) {
             ClickAt(w, kUserButton);
             ChooseMenuItem(L"menu_userinfo_exit");
         },
         1},
        {"menu logout, then start game",
         [](HWND w) {
             // A logged-in player's menu (this build's SDK never logs anybody in).
             JovixUserMenu::Open(w, L"xml/jovixuserinfo_menu.xml", POINT{0, 0}, L"player@example.com");
             ChooseMenuItem(L"menu_userinfo_logout");
             ClickAt(w, kOpenGame);
             ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
         },
         1},
        // Another program's 0x403, with a pointer that is not the menu's item or with any value:
        // nothing is read, and the window stays open.
        {"foreign 0x403, then start game",
         [](HWND w) {
             const std::wstring item = L"menu_userinfo_exit";
             ::SendMessageW(w, 0x403, reinterpret_cast<WPARAM>(&item), 0);
             ::SendMessageW(w, 0x403, 0x10, 0);
             ClickAt(w, kOpenGame);
         },
         0},
    };
    for (const auto& c : cases) {
        host.ClearCalls();
        g_leftOpen = false;
        EXPECT_EQ(c.result, Run(c.step)) << c.how;
        EXPECT_FALSE(g_leftOpen) << c.how;
        EXPECT_TRUE(host.Called("RegisterInstanceWindow 0x502 0x503")) << c.how;
        EXPECT_EQ(nullptr, uitest::ThreadWindow(L"JovixStartLoginClass")) << c.how;
    }
}

TEST_F(JovixLoginWindowTest, SdkResultsShowTheTipBox) {
    const struct {
        UINT message;
        WPARAM kind;
        const char* text;
        const char* box;  // null: no box
        bool foreign;     // the text comes from another program's message, not from the SDK helper
    } cases[] = {
        // kind 1 of 0x5F5 and 0x5F7 refreshes the buttons: nobody is logged in with this build's
        // SDK, so "opengamebtn" hides and a click on it no longer ends the window.
        {0x5F5, 3, nullptr, "Init failed.", false},
        {0x5F5, 0, "SDK offline", "SDK offline", false},
        {0x5F5, 1, "ignored", nullptr, false},
        {0x5F5, 2, nullptr, nullptr, false},
        {0x5F6, 2, nullptr, "login failed.", false},
        {0x5F6, 7, "Wrong password", "Wrong password", false},
        {0x5F6, 1, nullptr, nullptr, false},
        {0x5F7, 0, "", "Login game failed.", false},
        {0x5F7, 2, "Server full", "Server full", false},
        {0x5F7, 1, nullptr, nullptr, false},
        // A text the helper never handed out is neither shown nor freed: the default stands.
        {0x5F5, 3, "Foreign text", "Init failed.", true}, {0x5F6, 2, "Foreign text", "login failed.", true},
    };
    static char foreignText[] = "Foreign text";
    for (const auto& c : cases) {
        shell.ClearCalls();
        const bool refreshes = c.kind == 1 && c.message != 0x5F6;
        const int result = Run([&](HWND w) {
            ::SendMessageW(w, c.message, c.kind,
                           c.foreign ? reinterpret_cast<LPARAM>(foreignText) : ResultText(c.text));
            ClickAt(w, kOpenGame);
            ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        EXPECT_EQ(refreshes ? 1 : 0, result) << c.message << "/" << c.kind;
        const std::vector<std::string> calls = shell.Calls();
        if (c.box) {
            ASSERT_EQ(1u, calls.size()) << c.message << "/" << c.kind;
            EXPECT_EQ(std::string("messageBox Tip|") + c.box + "|0", calls[0]);
        } else {
            EXPECT_TRUE(calls.empty()) << c.message << "/" << c.kind << ": " << (calls.empty() ? "" : calls[0]);
        }
    }
}

// A second instance's command line, handed to the open login window in its block, reaches the SDK
// split into its arguments.
TEST_F(JovixLoginWindowTest, SecondInstanceCommandLineReachesTheSdk) {
    const std::string line = "--token=abc \"two words\" caf\xc3\xa9";
    std::vector<std::wstring> atClose, foreignArgs{L"unset"};
    Run([&](HWND w) {
        // A block the instance link never posted (another program's message) is not read.
        char foreign[kInstanceParamBlockSize] = {};
        std::memcpy(foreign + kInstanceParamTextOffset, "--foreign", 9);
        ::SendMessageW(w, LauncherWndMsg::InstanceArgs, reinterpret_cast<WPARAM>(foreign),
                       kInstanceParamBlockSize);
        ::SendMessageW(w, LauncherWndMsg::InstanceArgs, 0x10, kInstanceParamBlockSize);
        foreignArgs = JovixSdkHelper::GetInstance().CommandLineArgs();
        ::SendMessageW(w, LauncherWndMsg::InstanceArgs, host.HandOutInstanceArgs(line), kInstanceParamBlockSize);
        atClose = JovixSdkHelper::GetInstance().CommandLineArgs();
        ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_TRUE(foreignArgs.empty() || foreignArgs[0] != L"--foreign") << "a foreign block was read";
    EXPECT_EQ((std::vector<std::wstring>{L"--token=abc", L"two words", L"caf\u00e9"}), atClose);
}

TEST_F(JovixLoginWindowTest, LinkButtonsOpenTheirPages) {
    Run([](HWND w) {
        for (int i = 0; i < 6; ++i) ClickAt(w, POINT{62 + 82 * i, 326});
        ::PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    std::vector<std::string> want;
    for (const char* link : JovixStartLoginClass::kLinks) want.push_back(std::string("openUrl ") + link);
    EXPECT_EQ(want, shell.Calls());
}

TEST(JovixChannel, ALoginWindowLeftWithoutALoginEndsTheStartQuietly) {
    RecordingChannelHost host;
    auto params = std::make_shared<ChannelParams>();
    params->op_app_key = "jovix-key";
    int loginWindowResult = 1;
    Jovix ch(ChannelSeams().WithHost(host), [&] { return loginWindowResult; });
    ch.SetParams(params);
    int err = 0;
    EXPECT_FALSE(ch.HandleArgs(&err, nullptr));
    EXPECT_EQ(std::vector<std::string>{"SetExitCode 159"}, host.Calls());
    EXPECT_FALSE(ch.IsReady());
    EXPECT_EQ("jovix-key", JovixSdkHelper::GetInstance().AppKey());

    // Start game with this build's SDK: ready, with an empty user id and token.
    host.ClearCalls();
    params->user_id = "stale";
    params->bind_flag = 2;
    loginWindowResult = 0;
    EXPECT_TRUE(ch.HandleArgs(&err, nullptr));
    EXPECT_TRUE(ch.IsReady());
    EXPECT_TRUE(host.Calls().empty());
    Json::Value v;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &v));
    EXPECT_EQ(Json::Value(""), v["user_id"]);
    EXPECT_EQ(Json::Value(""), v["user_key"]);
    EXPECT_EQ(Json::Value("2"), v["bind_flag"]);
    EXPECT_TRUE(v.isMember("bind_domain"));
    EXPECT_TRUE(v.isMember("exe_extra_parame"));
    EXPECT_FALSE(v.isMember("op_game_name"));
    EXPECT_FALSE(v.isMember("collect_url"));
}

TEST(JovixChannel, CommandLineSplitForTheSdk) {
    const std::wstring huge(2040, L'x');
    const struct {
        std::wstring line;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"--token=abc", {L"--token=abc"}},
        {L"a \"b c\" d", {L"a", L"b c", L"d"}},
        {L"\"C:\\Games\\x y\\dravik.exe\" --say=\\\"hi\\\"",
         {L"C:\\Games\\x y\\dravik.exe", L"--say=\"hi\""}},
        {L"", {L"C:\\Games\\x y\\dravik.exe", L"--say=\"hi\""}},  // an empty line keeps the last
        {huge + L" z", {huge, L"z"}},
    };
    JovixSdkHelper& sdk = JovixSdkHelper::GetInstance();
    for (const auto& c : cases) {
        sdk.HandleCommandLine(c.line);
        EXPECT_EQ(c.args, sdk.CommandLineArgs()) << c.line.size();
    }
}

TEST(JovixChannel, PayArguments) {
    const struct {
        const char* params;
        const char* server;
        const char* role;
    } cases[] = {
        {R"({"server_id":"s1","role_id":"r9"})", "s1", "r9"},
        {R"({"server_id":"s1"})", "s1", ""},
        {R"({"server_id":5,"role_id":"r9"})", "", "r9"},
        {"[1]", "", ""},
        {"not json", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::make_pair(std::string(c.server), std::string(c.role)), JovixChannelState::PayArguments(c.params))
            << c.params;
}
