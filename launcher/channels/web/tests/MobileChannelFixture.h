#pragma once
// The mobile game hall channel under test: the recording host and shell, the manual clock, the
// browser library double, the loopback account service and a channel whose game start is recorded.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "BrowserDllHost.h"
#include "CustomConfig.h"
#include "GameHallMobileGameChannelState.h"
#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "RecordingChannelShell.h"
#include "RuzeBrowserDouble.h"
#include "WebTestSupport.h"
#include "test_env.h"

namespace GAMELAUNCHER {

constexpr int64_t kNow = 1700001500;

using TestChannel = webtest::StartRecordingChannel<GameHallMobileGameChannelState>;

struct ChannelFixture : ::testing::Test {
    qvtest::Loopback lb;
    std::wstring dir;
    RecordingChannelHost host;
    RecordingChannelShell shell;
    ManualChannelClock clock;
    doubles::RuzeBrowserDouble browser;
    std::shared_ptr<ChannelParams> params;
    std::unique_ptr<TestChannel> channel;

    void SetUp() override {
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        std::string d = qvtest::MakeScratchDir();
        dir = std::wstring(d.begin(), d.end());
        host.rootDirectory = dir;
        host.gameProcessId = 4242;
        clock.SetUnixSeconds(kNow);
        browser.SetCheckPageFiles(false);
        BrowserDllHost::GetInstance().InstallForTesting(&browser);
        GameHallMobileGameChannelState::ResetForTesting();
        params = webtest::Params(lb);
        channel.reset(new TestChannel());
        channel->AttachParams(params, dir + L"cache\\");
        lb.Route({{"path", "fcm/fcm/v2/get/info"}, {"body", R"({"code":"30100","data":[{"is_fcm":0}]})"}});
    }
    void TearDown() override {
        channel.reset();
        BrowserDllHost::GetInstance().InstallForTesting(nullptr);
        GameHallMobileGameChannelState::ResetForTesting();
    }
    void Login(const std::string& loginTs) {
        ASSERT_FALSE(channel->Service()->HandleLoginResult(webtest::LoginAnswer("u1", loginTs), false));
    }
    bool Has(const std::string& call) { return host.Called(call); }
    bool Recorded(const std::string& line) {
        for (const auto& r : browser.Records())
            if (r == line) return true;
        return false;
    }
};

}  // namespace GAMELAUNCHER
