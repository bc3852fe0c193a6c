// The channels' web pages through the launcher's own shell: the login page in the web-window
// library (its double, answering as its scenario says) and the pay page in the Internet Explorer
// pop-up (over the UI kit's fake browser).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChannelIEBrowserWnd.h"
#include "FakeBrowserBackend.h"
#include "GameHallOstraGlimmoraChannelState.h"
#include "StandardChannelState.h"
#include "LauncherApp.h"
#include "PageChannel.h"
#include "RuzeWndHost.h"
#include "foundation/exe_location.h"
#include "foundation/file_logger.h"
#include "foundation/file_system.h"
#include "foundation/string_util.h"
#include "launcher_windows_fixture.h"
#include "test_env.h"

using namespace GAMELAUNCHER;

namespace {

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::ifstream in{std::filesystem::path(path)};
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WebPagesTest : public uitest::LauncherWindowsTest {
  protected:
    void SetUp() override {
        LauncherWindowsTest::SetUp();
        LauncherExitCode = 999;
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"QV_RUZEWND_SCENARIO", nullptr);
        LauncherExitCode = 999;
        LauncherWindowsTest::TearDown();
    }
};

// The page's result reaches the channel before the opening returns; a page that never answers
// holds the opening no longer than the answer's time limit, and the start goes on not ready. The
// Tamsin and Tovani halls' helpers open the page with the library's page call, the QvT3 hall's
// with its login window and title, the other halls open the login window without a title.
TEST_F(WebPagesTest, LoginPageResultReachesTheChannelBeforeTheOpeningReturns) {
    const std::wstring doubles = DuiLib::CPaintManagerUI::GetInstancePath() + L"doubles\\";
    const std::string url = "https://127.0.0.1/login?token=a%26b";
    struct Case {
        const char* what;
        bool library;
        std::optional<WebWndChannel> route;
        const char* scenario;
        const char* pageUrl;
        bool loginResult;  // what the opening returns
        bool ready;
        bool failed;
        int exitCode;
        const char* userId;
        const char* cookie;
        std::vector<std::string> reports;
        std::vector<std::string> libraryCalls;
    } cases[] = {
        // clang-format off
        {"login", true, std::nullopt, "message=0|ok|u-7;cookie=first|sid=abc", url.c_str(),
         true, true, false, 999, "u-7", "sid=abc",
         {"81003 open login window", "80301 from web login"},
         {"getInstance", "Init instance", "SetMessageCallback set", "SetCookieCallback set",
          "OpenLoginWindow " + url + " title=", "message delivered answer=1 thread=opener",
          "cookie delivered answer=1 thread=opener"}},
        {"page closed", true, std::nullopt, "message=1|closed|", url.c_str(),
         false, false, true, 159, "", "",
         {"81003 open login window", "80301 from web login", "80302 from web close"},
         {"getInstance", "Init instance", "SetMessageCallback set", "SetCookieCallback set",
          "OpenLoginWindow " + url + " title=", "message delivered answer=0 thread=opener"}},
        {"never answers", true, std::nullopt, "never;message=0|late|u-7", url.c_str(),
         true, false, false, 999, "", "",
         {"81003 open login window"},
         {"getInstance", "Init instance", "SetMessageCallback set", "SetCookieCallback set",
          "OpenLoginWindow " + url + " title=", "login left unanswered"}},
        {"tamsin page", true, WebWndChannel::kTamsin, "message=0|ok|u-7", url.c_str(),
         true, true, false, 999, "u-7", "",
         {"81003 open login window", "80301 from web login"},
         {"getInstance", "Init instance", "SetMessageCallback set", "SetCookieCallback set",
          "OpenLoginPage " + url, "message delivered answer=1 thread=opener"}},
        {"tovani page never answers", true, WebWndChannel::kGameHallTovani, "never", url.c_str(),
         true, false, false, 999, "", "",
         {"81003 open login window"},
         {"getInstance", "Init instance", "SetMessageCallback set", "SetCookieCallback set",
          "OpenLoginPage " + url, "login left unanswered"}},
        {"qvt3 window", true, WebWndChannel::kGameHallQvT3, "message=0|ok|u-7", url.c_str(),
         true, true, false, 999, "u-7", "",
         {"81003 open login window", "80301 from web login"},
         {"getInstance", "Init instance", "SetMessageCallback set", "SetCookieCallback set",
          "OpenLoginWindow " + url + " title=", "message delivered answer=1 thread=opener"}},
        {"no library", false, std::nullopt, "message=0|ok|u-7", url.c_str(),
         true, false, false, 999, "", "",
         {"81003 open login window"},
         {}},
        {"not a web address", true, std::nullopt, "message=0|ok|u-7", "file:///c:/windows/notepad.exe",
         true, false, false, 999, "", "",
         {},
         {"getInstance", "Init instance"}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A library of this case's own: each copy is a module of its own with a fresh state.
        const std::wstring folder =
            Utf8ToWide(qvtest::MakeScratchDir()) + Utf8ToWide(c.what) + L"\\";
        std::filesystem::create_directories(std::filesystem::path(folder));
        if (c.library)
            std::filesystem::copy_file(std::filesystem::path(doubles + L"RuzeWndDll.dll"),
                                       std::filesystem::path(folder + L"RuzeWndDll.dll"));
        RuzeWndHost host(folder);
        ASSERT_EQ(host.IsLoaded(), c.library);
        ::SetEnvironmentVariableA("QV_RUZEWND_SCENARIO", c.scenario);

        // The launcher's own shell over the case's library, except that no page process is ended
        // (other tests run theirs) and the reports are recorded instead of sent.
        ChannelShell shell = ChannelShell::OverWebView(host);
        std::vector<std::string> reports;
        shell.endProcessByName = [](const std::wstring&) { return false; };
        shell.sleep = [](unsigned) {};
        shell.report = [&reports](const std::string& id, const std::string& label, const std::string&) {
            reports.push_back(id + " " + label);
        };

        LauncherExitCode = 999;
        PageChannel hall(ChannelSeams().WithShell(shell));
        hall.route = c.route;
        const DWORD opened = ::GetTickCount();
        EXPECT_EQ(hall.LoginWithCookie(c.pageUrl), c.loginResult);
        // A page that never answers holds the opening for seconds, not minutes.
        EXPECT_LE(::GetTickCount() - opened, 15000u);
        EXPECT_EQ(hall.IsReady(), c.ready);
        EXPECT_EQ(hall.IsFailed(), c.failed);
        EXPECT_EQ(LauncherExitCode, c.exitCode);
        EXPECT_EQ(hall.user.user_id, c.userId);
        EXPECT_EQ(hall.cookie, c.cookie);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(ReadLines(folder + L"ruzewnd_calls.txt"), c.libraryCalls);
    }
}

TEST_F(WebPagesTest, PayPageOpensThePopUpWithTheGamesAddress) {
    DuiLib::CFakeBrowserBackend::Install();
    GameHallOstraGlimmoraChannelState channel;
    int err = 0;
    ASSERT_TRUE(channel.HandleArgsFrom(L"dravik.exe --token=t", &err));

    // Addresses the pop-up must not show: nothing opens.
    for (const char* params :
         {R"({"url":"file:///c:/windows/win.ini"})", R"x({"url":"javascript:alert(1)"})x",
          R"({"url":"\\\\server\\share\\pay.html"})"})
        channel.OpenPayPage(params);
    EXPECT_EQ(uitest::ThreadWindow(L"ChannelIEBrowserWndClass"), nullptr);

    channel.OpenPayPage(R"({"url":"https://127.0.0.1/pay?order=1&sum=6"})");
    uitest::Pump(50);
    HWND popup = uitest::ThreadWindow(L"ChannelIEBrowserWndClass", L"PayInfo Wnd");
    ASSERT_NE(popup, nullptr);
    // No game window in this test: the pop-up has no owner and stays on top.
    EXPECT_EQ(::GetWindow(popup, GW_OWNER), nullptr);
    EXPECT_NE(::GetWindowLongPtrW(popup, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    ASSERT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 1u);
    DuiLib::CFakeBrowserBackend* browser = DuiLib::CFakeBrowserBackend::Last();
    ASSERT_NE(browser, nullptr);
    ASSERT_FALSE(browser->Navigations().empty());
    EXPECT_EQ(browser->Navigations().back(), L"https://127.0.0.1/pay?order=1&sum=6");

    ::DestroyWindow(popup);  // the pop-up deletes itself
    uitest::Pump(20);
    EXPECT_EQ(DuiLib::CFakeBrowserBackend::LiveCount(), 0u);
    DuiLib::CFakeBrowserBackend::Uninstall();
}

}  // namespace
