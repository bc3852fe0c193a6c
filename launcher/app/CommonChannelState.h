#pragma once
// The common implementation of the channel interface: the base of every channel state class.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ChannelState.h"

namespace GAMELAUNCHER {

class CommonChannelState : public ChannelState {
  public:
    CommonChannelState();
    ~CommonChannelState() override;

    bool Init(ChannelContext* ctx, std::shared_ptr<ChannelParams> params) override;
    void Uninit() override {}
    int IsWindowVisible() override;
    std::shared_ptr<CustomConfig> GetCustomConfig() override { return m_spConfig; }
    void SetLauncherWnd(LauncherBaseWnd* wnd) override { m_pWnd = wnd; }
    void OnAction() override {}
    void OnDownloadProgress(int percent, int64_t total, int64_t done) override;
    void SetStatus(uint16_t index) override;
    void OnDownloadSpeed(int64_t speed) override;
    void SetStatusText(const std::wstring& text) override;
    void SetFailedState(bool failed) override;
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnRevGameClosed() override {}
    void RestartLauncher() override;
    void OnRevKickedOut() override {}
    void OnGameVerified() override;
    void OnNotifyExit() override {}
    void OpenUrl(std::string params, int openMode) override;
    void OpenPayPage(const std::string& params) override { (void)params; }
    void HandleAcMsg(const std::string& action, const std::string& params) override;
    std::string GetStatusText(uint16_t index) override;

    virtual bool HandleArgs(int* err, ChannelContext* ctx);              // 29
    virtual bool LoadResource();                                         // 30
    virtual std::string BuildGameParams();                               // 31
    virtual int GetGameProcessId(std::shared_ptr<VordicBridge> bridge);  // 32

    // The reading of LoadResource on the text of custom.dat: false when it is empty or no JSON
    // object. A channel that reads further keys adds them here.
    virtual bool LoadResourceFrom(const std::string& customDatText);

    // The launch-parameter members every channel writes (a JSON object, compact text, sorted keys,
    // final line feed). Channel classes add their own members through the callback.
    std::string BuildCommonGameParams(const std::function<void(void* jsonObject)>& addOwn = nullptr) const;

    // The process-wide tick of the last status text let through; a seam for tests.
    static void SetTickSourceForTesting(uint32_t (*tick)());

  protected:
    std::shared_ptr<ChannelParams> m_spParams;
    LauncherBaseWnd* m_pWnd = nullptr;
    std::shared_ptr<CustomConfig> m_spConfig;

  private:
    void RefreshDescLine();
};


// Ends running copies of the core updater that belong to this installation, then starts it with
// " /frupgrade=2 ". Runs on a detached thread after 2 s.
void StartUpdaterThread();

}  // namespace GAMELAUNCHER
