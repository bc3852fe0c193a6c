// The loader's roads that start the launcher, run as the real dravik_main.exe with the doubles.
#include <windows.h>

#include <gtest/gtest.h>

#include "loader_scene.h"
#include "loader_messages.h"
#include "loader_settings.h"
#include "loader_test_env.h"
#include "common_utils.h"
#include "logger.h"

using loadertest::LoaderScene;
using loadertest::Narrow;

namespace {

std::wstring TokenLoginArgs(const LoaderScene& scene, const std::wstring& typeMode) {
    return L"--source=PZ --tokenLogin=1 --token=SecretT0k --pzext=PzSecret --winid=" +
           LoaderScene::Decimal(scene.Platform()) + L" --gameMgrId=" + LoaderScene::Decimal(scene.Manager()) +
           typeMode + L" --instGamePath=C:\\g --cacheGamePath=C:\\c";
}

// The running loader's window, once it exists (at most 20 s).
HWND WaitForLoaderWindow() {
    HWND window = nullptr;
    for (int i = 0; i < 200 && window == nullptr; ++i) {
        ::Sleep(100);
        window = ::FindWindowW(L"GameLoaderResClass", L"Dravik");
    }
    return window;
}

}  // namespace

TEST(LoaderProcess, TokenLoginStartsTheLauncherAndTheGameExitReachesThePlatform) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    EXPECT_EQ(scene.RunLoader(TokenLoginArgs(scene, L" --typeMode=1")), 0u);

    std::string manager = Narrow(LoaderScene::Decimal(scene.Manager()));
    auto starts = scene.LauncherStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    const std::string expected =
        "--source=PZ --tokenLogin= --token=SecretT0k --pzext=PzSecret --winid=" + manager +
        " --typeMode=1 --instGamePath=C:\\g --cacheGamePath=C:\\c";
    const std::string& cmdline = starts[0]["cmdline"];
    ASSERT_GE(cmdline.size(), expected.size());
    EXPECT_EQ(cmdline.substr(cmdline.size() - expected.size()), expected) << cmdline;
    EXPECT_EQ(starts[0]["argc"], "8");
    EXPECT_EQ(starts[0]["arg2"], "--tokenLogin=");

    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{"message window=manager msg=0x544 wparam=0 lparam=0"});
    std::wstring saved, source;
    EXPECT_TRUE(LoadWindowIdSetting(GetSettingFilePath(), saved));
    EXPECT_TRUE(LoadLoginSourceSetting(GetSettingFilePath(), source));
    EXPECT_EQ(saved, LoaderScene::Decimal(scene.Platform()));
    EXPECT_EQ(source, L"PZ");

    // The game ends: the launcher starts the loader with {"type":1}, which tells the platform.
    HWND launcher = reinterpret_cast<HWND>(static_cast<LONG_PTR>(std::stoll(starts[0]["hwnd"])));
    ASSERT_TRUE(::IsWindow(launcher));
    ::PostMessageW(launcher, WM_CLOSE, 0, 0);
    std::vector<std::string> lines = scene.PlatformLines(2, 30000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "copydata window=platform wparam=0 dwData=1 cbData=528 kind=0 text=1 length=1 zerofilled");
    EXPECT_TRUE(scene.LauncherRecordHas("notified rc=0")) << scene.LauncherRecord();

    // The day's log tells the story without the player's token or platform data.
    std::string log = loadertest::ReadFileBytes(loadertest::TodaysLogPath());
    EXPECT_NE(log.find("GameLoaderWnd LoadGame start"), std::string::npos);
    EXPECT_NE(log.find("game exit notify:"), std::string::npos);
    EXPECT_EQ(log.find("SecretT0k"), std::string::npos);
    EXPECT_EQ(log.find("PzSecret"), std::string::npos);
}

TEST(LoaderProcess, MissingLauncherTellsThePlatformAndTheLogNamesIt) {
    LoaderScene scene;
    scene.StartPlatform();
    // The day's log holds the lines of every loader of the day: only this one's are looked at.
    const size_t before = loadertest::ReadFileBytes(loadertest::TodaysLogPath()).size();
    EXPECT_EQ(scene.RunLoader(TokenLoginArgs(scene, L"")), 0u);
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{"message window=manager msg=0x543 wparam=0 lparam=0"});
    // A release whose launcher is not dravik.exe (its own program name) ends here: the log says which
    // program it looked for.
    const std::string day = loadertest::ReadFileBytes(loadertest::TodaysLogPath());
    const std::string log = day.size() >= before ? day.substr(before) : day;
    EXPECT_NE(log.find("\\dravik.exe was not found: nothing was started (the loader starts dravik.exe beside "
                       "itself"),
              std::string::npos)
        << log;
}

TEST(LoaderProcess, RunningLauncherIsRaisedNotStartedAgain) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    scene.Start(scene.LauncherPath(), L"--first");
    ASSERT_EQ(scene.LauncherStarts(1).size(), 1u);
    EXPECT_EQ(scene.RunLoader(TokenLoginArgs(scene, L"")), 0u);
    ::Sleep(1000);
    auto starts = scene.LauncherStarts(0, 0);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["arg1"], "--first");
    EXPECT_TRUE(scene.PlatformLines(0, 0).empty());
}

// A launcher that runs hidden (its game is up) has no window to raise: the loader starts it all the
// same, and the launcher's refused second start wakes the running one, instead of the click being
// lost.
TEST(LoaderProcess, HiddenLauncherIsWokenByTheStartItRefuses) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    scene.Start(scene.LauncherPath(), L"--first --hidden");
    auto starts = scene.LauncherStarts(1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(scene.RunLoader(TokenLoginArgs(scene, L"")), 0u);
    EXPECT_TRUE(scene.LauncherRecordHas("refused pid=")) << scene.LauncherRecord();
    EXPECT_TRUE(scene.LauncherRecordHas("woken pid=" + starts[0]["pid"])) << scene.LauncherRecord();
    EXPECT_EQ(scene.LauncherStarts(0, 0).size(), 1u);
    EXPECT_TRUE(scene.PlatformLines(0, 0).empty());  // nothing failed
    // The loader did not wait out its window search for a launcher that had ended.
    std::string log = loadertest::ReadFileBytes(loadertest::TodaysLogPath());
    EXPECT_NE(log.find("launcher ended with 149 before it showed a window"), std::string::npos) << log;
}

TEST(LoaderProcess, SecondLoaderRaisesTheRunningOneAndEnds) {
    LoaderScene scene;
    scene.StartPlatform();
    // A loader whose token is "1" keeps its window hidden even once the page has loaded.
    HANDLE first = scene.Start(scene.LoaderPath(), L"--source=web --token=1 --typeMode=0");
    HWND window = WaitForLoaderWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(scene.RunLoader(L"{type:1}"), 0u);
    EXPECT_TRUE(scene.PlatformLines(1, 1000).empty());  // the notice was dropped, not relayed
    EXPECT_EQ(::WaitForSingleObject(first, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ASSERT_EQ(::WaitForSingleObject(first, 20000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 1;
    ::GetExitCodeProcess(first, &code);
    EXPECT_EQ(code, 0u);
}

// The window in front belongs to a thread that answers no messages (here the test's own, waiting
// on the loader): raising the loader must not wait on it, or the loader could not even be closed.
TEST(LoaderProcess, RaisingDoesNotWaitOnASilentForegroundWindow) {
    LoaderScene scene;
    HANDLE first = scene.Start(scene.LoaderPath(), L"--source=web --token=1 --typeMode=0");
    HWND window = WaitForLoaderWindow();
    ASSERT_NE(window, nullptr);
    HWND front = ::CreateWindowExW(0, L"STATIC", L"front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(front, nullptr);
    // The loader may take the front once while its page loads (slowly on a loaded machine): bring
    // the window to the front until it stays there.
    MSG msg;
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < 10000;) {
        ::SetForegroundWindow(front);
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
        if (::GetForegroundWindow() == front) break;
        ::Sleep(50);
    }
    ASSERT_EQ(::GetForegroundWindow(), front);
    ::PostMessageW(window, LoaderWndMsg::ShowMainWnd, 0, 0);
    ::Sleep(1000);  // no messages are taken here
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(::WaitForSingleObject(first, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
    ::DestroyWindow(front);
}

TEST(LoaderProcess, TokenLoginWithoutTokenEndsInsteadOfWaitingHidden) {
    LoaderScene scene;
    scene.InstallLauncher();
    scene.StartPlatform();
    EXPECT_EQ(scene.RunLoader(
                  L"--source=PZ --tokenLogin=1 --gameMgrId=" + LoaderScene::Decimal(scene.Manager()), 20000),
              0u);
    EXPECT_EQ(scene.PlatformLines(1),
              std::vector<std::string>{"message window=manager msg=0x543 wparam=0 lparam=0"});
    EXPECT_TRUE(scene.LauncherStarts(0, 0).empty());
}
