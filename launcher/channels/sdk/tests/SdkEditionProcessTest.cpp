// The shipped SDK editions as processes. Steam: this build has no Steam client, so the start-up
// fails with the start-up notice and exit code 151, without a line of the channel's own.
#include <gtest/gtest.h>

#include <windows.h>

#include "LauncherHarness.h"
#include "test_env.h"

using namespace harness;

TEST(SteamEdition, WithoutASteamClientTheStartFailsWith151AfterTheNotice) {
    std::wstring dir = Widen(qvtest::MakeScratchDir());
    InstallOptions opt;
    opt.initJson = "{\"game_id\":\"9001\",\"op_id\":\"2942\",\"op_app_id\":\"480\",\"exe_name\":\"demo_game.exe\","
                   "\"collect_url\":\"http://127.0.0.1:9/collect\"}";
    RunResult r = harness::Run(MakeInstall(dir, opt), L"", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(151u, r.exitCode);
    ASSERT_EQ(1u, r.dialogs.size());
    EXPECT_EQ(L"Warning|Program initialization failed, please try again\uff01", r.dialogs[0]);
    const std::string log = ReadLauncherLog(dir);
    EXPECT_NE(std::string::npos, log.find("[launcher app] channel init failed.")) << log;
    EXPECT_EQ(std::string::npos, log.find("steam")) << "no line of the channel's own";
    EXPECT_EQ(std::string::npos, log.find("[common channel]")) << "the common Init never ran";
}

namespace {

struct FindWindowOf {
    DWORD pid;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK FindWindowProc(HWND h, LPARAM lp) {
    auto* c = reinterpret_cast<FindWindowOf*>(lp);
    DWORD p = 0;
    GetWindowThreadProcessId(h, &p);
    wchar_t cls[64] = {};
    GetClassNameW(h, cls, 64);
    if (p == c->pid && wcscmp(cls, c->className) == 0) {
        c->found = h;
        return FALSE;
    }
    return TRUE;
}

HWND WaitForWindow(DWORD pid, const wchar_t* className, DWORD ms) {
    for (DWORD waited = 0; waited < ms; waited += 100) {
        FindWindowOf ctx{pid, className, nullptr};
        EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&ctx));
        if (ctx.found) return ctx.found;
        Sleep(100);
    }
    return nullptr;
}

}  // namespace

// Jovix: the start-login window comes up before the launcher window; closed from the system menu
// it ends the start with exit code 151 and no start-up notice.
TEST(JovixEdition, LoginWindowClosedEndsTheStartWith151WithoutANotice) {
    std::wstring dir = Widen(qvtest::MakeScratchDir());
    InstallOptions opt;
    opt.initJson = "{\"game_id\":\"9001\",\"op_id\":\"3861\",\"op_app_key\":\"jk-1\",\"exe_name\":\"demo_game.exe\","
                   "\"collect_url\":\"http://127.0.0.1:9/collect\"}";
    DWORD pid = 0;
    HANDLE process = Start(MakeInstall(dir, opt), L"", &pid);
    ASSERT_NE(nullptr, process);
    HWND login = WaitForWindow(pid, L"JovixStartLoginClass", 20000);
    EXPECT_NE(nullptr, login) << "the login window showed";
    wchar_t title[64] = {};
    GetWindowTextW(login, title, 64);
    EXPECT_STREQ(L"Orrinvale - Jovix", title);
    if (login) PostMessageW(login, WM_SYSCOMMAND, SC_CLOSE, 0);
    RunResult r = Wait(process, pid, 30000);
    CloseHandle(process);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(151u, r.exitCode);
    EXPECT_TRUE(r.dialogs.empty()) << "no start-up notice";
}
