#pragma once
// A channel state that records each operation the core calls on it, for in-process tests.
#include <string>
#include <vector>

#include "CommonChannelState.h"

class RecordingChannelState : public GAMELAUNCHER::CommonChannelState {
  public:
    std::vector<std::string> ops;
    int visible = 1;
    bool needUpdate = false;
    bool startResult = true;

    bool Has(const std::string& op) const {
        for (const auto& o : ops)
            if (o == op) return true;
        return false;
    }
    std::string Joined() const {
        std::string s;
        for (const auto& o : ops) s += o + ";";
        return s;
    }

    int IsWindowVisible() override { return visible; }
    bool NeedGameUpdate() override { return needUpdate; }
    void SetStatus(uint16_t index) override {
        ops.push_back("SetStatus " + std::to_string(index));
        CommonChannelState::SetStatus(index);
    }
    void SetFailedState(bool failed) override {
        ops.push_back(std::string("SetFailedState ") + (failed ? "1" : "0"));
    }
    bool StartGame(std::shared_ptr<VordicBridge>, std::shared_ptr<GAMELAUNCHER::ChannelParams>,
                   IGameEventSink*) override {
        ops.push_back("StartGame");
        return startResult;
    }
    void OnPaySuccess() override { ops.push_back("OnPaySuccess"); }
    void OnPayInsufficient() override { ops.push_back("OnPayInsufficient"); }
    void OnRevGameClosed() override { ops.push_back("OnRevGameClosed"); }
    void RestartLauncher() override { ops.push_back("RestartLauncher"); }
    void OnRevKickedOut() override { ops.push_back("OnRevKickedOut"); }
    void OnAntiAddictionExit() override { ops.push_back("OnAntiAddictionExit"); }
    void OnGameVerified() override { ops.push_back("OnGameVerified"); }
    void OnNotifyExit() override { ops.push_back("OnNotifyExit"); }
    void OnChannelNotify() override { ops.push_back("OnChannelNotify"); }
    void OpenUrl(std::string params, int mode) override {
        ops.push_back("OpenUrl " + params + " " + std::to_string(mode));
    }
    void OpenPayPage(const std::string& params) override { ops.push_back("OpenPayPage " + params); }
    void HandleAcMsg(const std::string& action, const std::string& params) override {
        ops.push_back("HandleAcMsg " + action + " " + params);
    }
    void OnGameRequestLogin() override { ops.push_back("OnGameRequestLogin"); }
    void OnGameLogUpload(bool skipped) override {
        ops.push_back(std::string("OnGameLogUpload ") + (skipped ? "1" : "0"));
    }
    void Uninit() override { ops.push_back("Uninit"); }
};
