#pragma once
// The test channel: a channel on the shared base whose every choice (argument form, minimum,
// required options, action, restart notice, open mode 1 route, launch keys, custom.dat row) is set
// by the test, and which records what the base asks of it. The base's code runs unchanged.
#include <map>
#include <string>
#include <vector>

#include "CustomConfig.h"
#include "StandardChannelState.h"

class ScriptedChannel : public GAMELAUNCHER::StandardChannelState {
  public:
    explicit ScriptedChannel(GAMELAUNCHER::ChannelSeams seams = GAMELAUNCHER::ChannelSeams())
        : StandardChannelState(L"[test lobby channel]", L"[test hall]", seams) {}

    // Choices.
    GAMELAUNCHER::ArgsRule args;
    GAMELAUNCHER::ActionRule action;
    GAMELAUNCHER::RestartNoticeRule notice;
    GAMELAUNCHER::UrlModeOneRoute route = GAMELAUNCHER::UrlModeOneRoute::Shell;
    GAMELAUNCHER::LaunchKeyRule launchKeys;
    GAMELAUNCHER::CustomDatRow row;
    std::vector<std::wstring> prefixKeys;
    std::vector<std::wstring> secretKeys;
    // Options that must be present (any value); a missing one fails with missingCode.
    std::vector<std::wstring> required;
    int missingCode = GAMELAUNCHER::kArgsLinkFailed;
    // Whether the partner link (or login) after the reading succeeds.
    bool linkUp = true;
    // The launcher window the channel posts to.
    HWND window = nullptr;

    // What the base asked of the channel.
    bool checked = false;
    std::map<std::wstring, std::wstring> values;
    size_t count = 0;
    int uninitCalls = 0;
    int beforeExitCalls = 0;
    std::vector<std::string> channelUrls;

    void SetReady(bool ready) { m_ready = ready; }
    void SetLinkBroken(bool broken) { m_linkBroken = broken; }
    void SetParams(std::shared_ptr<GAMELAUNCHER::ChannelParams> p) { m_spParams = std::move(p); }
    void SetVisible(int visible) {
        if (!m_spConfig) m_spConfig = std::make_shared<CustomConfig>();
        m_spConfig->wnd_visible = visible;
    }
    std::string Launch(const std::function<void(Json::Value&)>& addOwn = nullptr) const {
        return BuildLaunchText(addOwn);
    }
    void LogElapsed(const std::string& loginTime) const { LogLoginElapsed(loginTime); }

    void Uninit() override { ++uninitCalls; }

  protected:
    GAMELAUNCHER::ArgsRule ArgumentRule() const override { return args; }
    GAMELAUNCHER::ActionRule ActionVariant() const override { return action; }
    GAMELAUNCHER::RestartNoticeRule RestartNotice() const override { return notice; }
    GAMELAUNCHER::UrlModeOneRoute ModeOneRoute() const override { return route; }
    GAMELAUNCHER::LaunchKeyRule LaunchKeys() const override { return launchKeys; }
    GAMELAUNCHER::CustomDatRow CustomRow() const override { return row; }
    std::vector<std::wstring> PrefixKeys() const override { return prefixKeys; }
    std::vector<std::wstring> SecretKeys() const override { return secretKeys; }
    HWND AttachedWindow() const override { return window; }
    void OpenUrlInChannel(const std::string& url) override { channelUrls.push_back(url); }
    void BeforeRestartExit() override { ++beforeExitCalls; }

    int CheckArgs(const std::map<std::wstring, std::wstring>& read) override {
        checked = true;
        values = read;
        count = ArgumentCount();
        for (const std::wstring& key : required)
            if (!read.count(key)) return FailMissingOption(missingCode);
        if (!linkUp) return FailLobbyConnect();
        m_ready = true;
        return GAMELAUNCHER::kArgsOk;
    }
};
