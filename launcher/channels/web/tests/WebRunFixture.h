#pragma once
// What the web-account channel and account service tests run against: the loopback account
// service, a scratch folder as the install's root, the recording host, the manual clock and run
// parameters that point at the service.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ManualChannelClock.h"
#include "RecordingChannelHost.h"
#include "WebTestSupport.h"
#include "test_env.h"

namespace webtest {

class WebRunFixture : public ::testing::Test {
  public:
    qvtest::Loopback lb;
    std::wstring dir;
    GAMELAUNCHER::RecordingChannelHost host;
    GAMELAUNCHER::ManualChannelClock clock;
    std::shared_ptr<GAMELAUNCHER::ChannelParams> params;

    // The host and the clock, as a channel or a service under test is made with them.
    GAMELAUNCHER::ChannelSeams Seams() { return GAMELAUNCHER::ChannelSeams().WithHost(host).WithClock(clock.Clock()); }

    void SetUp() override {
        ASSERT_TRUE(lb.Ready()) << "loopback fixture not running";
        std::string d = qvtest::MakeScratchDir();
        dir = std::wstring(d.begin(), d.end());
        host.rootDirectory = dir;
        clock.SetUnixSeconds(kNow);
        params = Params(lb);
    }
};

}  // namespace webtest
