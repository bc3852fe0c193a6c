// The Epic edition: no arguments read, the window's timer starts every launch, the launch keys from
// the run configuration, the hidden launcher, and the store address left for after the exit.
#include <gtest/gtest.h>

#include <windows.h>

#include <json/json.h>

#include <memory>
#include <regex>
#include <string>

#include "EpicChannelState.h"
#include "LauncherApp.h"
#include "LogCapture.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "foundation/json_parse.h"

using namespace GAMELAUNCHER;

namespace {

// Opens up what the tests need from outside: the run configuration can be swapped in through
// m_spParams, and the attached window is a fixed value.
class Epic : public EpicChannelState {
  public:
    explicit Epic(ChannelSeams seams) : EpicChannelState(seams) {}
    void SetParams(std::shared_ptr<ChannelParams> p) { m_spParams = std::move(p); }
    // A made-up non-null handle with no window behind it. What gets posted is therefore checked in
    // the recording host's call list, not in a message queue.
    HWND AttachedWindow() const override { return reinterpret_cast<HWND>(0x5150); }
};

}  // namespace

TEST(EpicChannel, ReadsNoArgumentsAndAlwaysLeavesTheLaunchToTheWindow) {
    RecordingChannelHost host;
    LogCapture log;
    Epic ch(ChannelSeams().WithHost(host));
    // Starts at -1 so that the 0 expected below proves the call wrote the code itself.
    int err = -1;
    EXPECT_TRUE(ch.HandleArgsFrom(L"game.exe -AUTH_LOGIN=unused -epicenv=Prod", &err));
    EXPECT_EQ(0, err);
    EXPECT_TRUE(log.Lines().empty()) << log.Dump();
    ch.OnAction();
    EXPECT_TRUE(log.Holds(L"[Rizadezoza hall] on action failed then try later. "));
    // Compares the whole call list, so one extra host call, such as an exit or a message box,
    // fails the test too.
    EXPECT_EQ(std::vector<std::string>{"Post 0x508 0 0"}, host.Calls());
    EXPECT_FALSE(ch.IsReady());
    EXPECT_TRUE(ch.NeedGameUpdate());
}

TEST(EpicChannel, LaunchKeysFromTheRunConfigurationWithAnEmptyUser) {
    auto p = std::make_shared<ChannelParams>();
    p->op_id = "3747";
    p->bind_flag = -3;
    p->bind_domain = "bind.example.org";
    p->exe_extra_parame = "-fullscreen";
    p->kyr_server_id = "s9";
    p->merro_sdk_appid = "app-1";
    p->merro_sdk_appsecret = "sec-1";
    p->merro_sdk_appkey = "key-1";
    p->merro_sdk_url = "ns0a1b2c";
    p->merro_sdk_token = "tok-1";
    // This name and collect_url are filled in so that their absence from the launch keys, checked
    // at the end, means something.
    p->op_game_name = "Demo Game";
    p->collect_url = "http://127.0.0.1:9/collect";
    Epic ch(ChannelSeams{});
    ch.SetParams(p);
    Json::Value v;
    ASSERT_TRUE(ParseJsonValue(ch.BuildGameParams(), &v));
    const struct {
        const char* key;
        const char* value;
    } want[] = {{"user_id", ""},           {"bind_flag", "-3"},          {"bind_domain", "bind.example.org"},
                {"exe_extra_parame", "-fullscreen"}, {"kyr_server_id", "s9"}, {"merro_sdk_appid", "app-1"},
                {"merro_sdk_appsecret", "sec-1"},    {"merro_sdk_appkey", "key-1"},
                {"merro_sdk_url", "ns0a1b2c"},       {"merro_sdk_token", "tok-1"}};
    // Json::Value equality also compares types: bind_flag, set as the number -3, has to arrive as
    // the text "-3". A missing key reads as null, which differs from "", so user_id must be
    // present though it was never set.
    for (const auto& w : want) EXPECT_EQ(Json::Value(w.value), v[w.key]) << w.key;
    EXPECT_FALSE(v.isMember("op_game_name"));
    EXPECT_FALSE(v.isMember("collect_url"));
}

TEST(EpicChannel, GameEndsAndKickOutsEndTheLauncher) {
    RecordingChannelHost host;
    RecordingChannelShell shell;
    LogCapture log;
    Epic ch(ChannelSeams().WithHost(host).WithShell(shell.Shell()));
    ch.OnRevGameClosed();
    EXPECT_TRUE(log.Holds(L"[Epic] OnRevGameClosed. "));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    // Without clearing, the ExitApp recorded for the closed game would satisfy the next check.
    host.ClearCalls();
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":0}"));
    ch.OnRevKickedOut();
    EXPECT_TRUE(log.Holds(L"[steam] OnRevKickedOut. "));
    EXPECT_TRUE(host.Boxes().empty()) << "hidden: no notice";
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    host.ClearCalls();
    // With the window visible the kick-out shows one box first, and the exit follows only once
    // that box is answered.
    ASSERT_TRUE(ch.LoadResourceFrom("{\"wnd_visible\":1}"));
    ch.OnRevKickedOut();
    ASSERT_EQ(1u, host.Boxes().size());
    EXPECT_FALSE(host.Called("ExitApp 1 1"));
    EXPECT_TRUE(host.AnswerLastBox(L""));
    EXPECT_TRUE(host.Called("ExitApp 1 1"));

    // %3A and %2F come out as ":" and "/", while the space stays %20 in the address handed to the
    // shell.
    ch.OpenUrl("{\"url\":\"https%3A%2F%2Fexample.org%2Fa%20b\"}", 1);
    EXPECT_TRUE(shell.Called("openUrl https://example.org/a%20b")) << "the open mode is not read";
}

TEST(EpicChannel, StoreAddressLeftForAfterTheExitOnlyWithANamespace) {
    LauncherApp& app = LauncherApp::GetInstance();
    app.SetOpenAfterExitEpic("");
    EXPECT_EQ("", app.OpenAfterExit());
    app.SetOpenAfterExitEpic("ns0a1b2c");
    // regex_match must cover the whole address: the namespace, then two ids of 32 lowercase hex
    // digits, joined by encoded colons. The ids are checked by shape only.
    EXPECT_TRUE(std::regex_match(app.OpenAfterExit(),
                                 std::regex("com\\.epicgames\\.launcher://apps/ns0a1b2c%3A[0-9a-f]{32}%3A[0-9a-f]{32}"
                                            "\\?action=launch&silent=true")))
        << app.OpenAfterExit();
}
