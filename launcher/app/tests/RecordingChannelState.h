/*
 * Void calls become text entries, the name followed by any arguments, which a test then looks up
 * by exact text, joins or copies out. Questions such as window visibility are answered from public
 * fields the test sets. Status calls also go on to the base class, while the other recorded
 * operations stop here, so a test sees that a game start was requested without one happening.
 * Status texts have a list of their own, so their order relative to the operations is not kept.
 */
#pragma once
// A channel state that records each operation the core calls on it, for in-process tests. The core
// calls some of them from an update run's thread (the real state posts them to its window), so the
// record is kept under a lock.
#include <mutex>
#include <string>
#include <vector>

#include "CommonChannelState.h"

class RecordingChannelState : public GAMELAUNCHER::CommonChannelState {
  public:
    // These three answers are read without the lock, so set them before starting anything that may
    // read them from another thread.
    int visible = 1;
    bool needUpdate = false;
    bool startResult = true;

    // Matches the whole entry, arguments included: after SetStatus(12), "SetStatus 12" is found
    // but "SetStatus" alone is not.
    bool Has(const std::string& op) const {
        std::lock_guard<std::mutex> hold(lock_);
        for (const auto& o : ops_)
            if (o == op) return true;
        return false;
    }
    std::string Joined() const {
        std::lock_guard<std::mutex> hold(lock_);
        std::string s;
        for (const auto& o : ops_) s += o + ";";
        return s;
    }
    std::vector<std::string> Ops() const {
        std::lock_guard<std::mutex> hold(lock_);
        return ops_;
    }
    // Empties only the operations; status texts from earlier runs stay.
    void Clear() {
        std::lock_guard<std::mutex> hold(lock_);
        ops_.clear();
    }

    // The two questions leave no entry, so a run that merely asks them still gives an empty
    // Joined().
    int IsWindowVisible() override { return visible; }
    bool NeedGameUpdate() override { return needUpdate; }
    void SetStatus(uint16_t index) override {
        Record("SetStatus " + std::to_string(index));
        CommonChannelState::SetStatus(index);
    }
    void SetStatusText(const std::wstring& text) override {
        {
            // The inner scope frees the lock before the base call. The mutex is not recursive, so
            // a base call that came back to a recording method would otherwise deadlock.
            std::lock_guard<std::mutex> hold(lock_);
            statusTexts_.push_back(text);
        }
        CommonChannelState::SetStatusText(text);
    }
    std::vector<std::wstring> StatusTexts() const {
        std::lock_guard<std::mutex> hold(lock_);
        return statusTexts_;
    }
    void SetFailedState(bool failed) override {
        Record(std::string("SetFailedState ") + (failed ? "1" : "0"));
    }
    bool StartGame(std::shared_ptr<VordicBridge>, std::shared_ptr<GAMELAUNCHER::ChannelParams>,
                   IGameEventSink*) override {
        // Recorded before the result is given, so a start made to fail through startResult shows
        // up too.
        Record("StartGame");
        return startResult;
    }
    void OnPaySuccess() override { Record("OnPaySuccess"); }
    void OnPayInsufficient() override { Record("OnPayInsufficient"); }
    void OnRevGameClosed() override { Record("OnRevGameClosed"); }
    void RestartLauncher() override { Record("RestartLauncher"); }
    void OnRevKickedOut() override { Record("OnRevKickedOut"); }
    void OnAntiAddictionExit() override { Record("OnAntiAddictionExit"); }
    void OnGameVerified() override { Record("OnGameVerified"); }
    void OnNotifyExit() override { Record("OnNotifyExit"); }
    void OnChannelNotify() override { Record("OnChannelNotify"); }
    void OpenUrl(std::string params, int mode) override {
        Record("OpenUrl " + params + " " + std::to_string(mode));
    }
    void OpenPayPage(const std::string& params) override { Record("OpenPayPage " + params); }
    void HandleAcMsg(const std::string& action, const std::string& params) override {
        Record("HandleAcMsg " + action + " " + params);
    }
    void OnGameRequestLogin() override { Record("OnGameRequestLogin"); }
    void OnGameLogUpload(bool skipped) override {
        Record(std::string("OnGameLogUpload ") + (skipped ? "1" : "0"));
    }
    void Uninit() override { Record("Uninit"); }

    // Also for what a test records beside the operations, in the same order.
    void Record(std::string op) {
        std::lock_guard<std::mutex> hold(lock_);
        ops_.push_back(std::move(op));
    }

  private:

    // Mutable so that the const readers can lock it.
    mutable std::mutex lock_;
    std::vector<std::wstring> statusTexts_;  // apart from the operations: tickers set them too
    std::vector<std::string> ops_;
};
