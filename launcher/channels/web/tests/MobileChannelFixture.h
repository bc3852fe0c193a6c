/*
 * Puts a recording mobile hall channel behind the shared web channel fixture and answers its
 * anti-addiction query, so that a test can log in with one call and then check what the host was
 * asked to do.
 */
#pragma once
// The mobile game hall channel under test, on the web-account channels' fixture.
#include <string>

#include "GameHallMobileGameChannelState.h"
#include "WebChannelFixture.h"

namespace GAMELAUNCHER {

using webtest::kNow;
using TestChannel = webtest::StartRecordingChannel<GameHallMobileGameChannelState>;

struct ChannelFixture : webtest::WebChannelFixture<GameHallMobileGameChannelState> {
    void SetUp() override {
        WebChannelFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here.
        if (HasFatalFailure()) return;
        lb.Route({{"path", "fcm/fcm/v2/get/info"}, {"body", R"({"code":"30100","data":[{"is_fcm":0}]})"}});
    }
    void Login(const std::string& loginTs) {
        ASSERT_FALSE(channel->Service()->HandleLoginResult(webtest::LoginAnswer("u1", loginTs), false));
    }
    bool Has(const std::string& call) { return host.Called(call); }

  protected:
    void Attach(TestChannel& c) override { c.AttachParams(params, dir + L"cache\\"); }
};

}  // namespace GAMELAUNCHER
