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
