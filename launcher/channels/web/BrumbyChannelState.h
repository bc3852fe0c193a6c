#pragma once
// The channel of Brumby (op_id 3503): the player logs in on the launcher's own page in the browser
// library with the partner's account; the page's commands reach the channel through the web-account
// bridge and the account requests go through BrumbyAccountService. Once the page asks for the game
// the launcher window appears and the update-or-start sequence runs; a login older than two minutes
// is made again with the remembered account before the game starts.
#include <memory>
#include <string>

#include "BrumbyAccountService.h"
#include "LoginPageHelper.h"
#include "WebAccountChannelState.h"

class WindowSet;

namespace GAMELAUNCHER {

class BRUMBYChannelState : public WebAccountChannelState {
  public:
    explicit BRUMBYChannelState(ChannelSeams seams = ChannelSeams(),
                                WebChannelProcessState& process = WebChannelProcessState::Program());
    ~BRUMBYChannelState() override;

    // At once while the login is fresh, at every start; else after the login made again.
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    void OnChannelNotify() override {}
    void OpenPayPage(const std::string& params) override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    std::string BuildGameParams() override;

    // The partner's payment page for the game's payment message.
    static std::string PayPageUrl(const ChannelParams& params, const std::string& payParams);
    // The session as the game receives it in merro_sdk_loginRSAJsonData.
    static std::string LoginJsonText(const ChannelParams& params);

    // Tests: the run parameters and folders without Init, and the account service.
    void AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder = std::wstring(),
                      AdsReporter::Hooks adsHooks = AdsReporter::Hooks());
    std::shared_ptr<BrumbyAccountService> Service() const { return m_service; }

  protected:
    bool StopRequests(std::chrono::steady_clock::time_point deadline) override;
    // The browser library's URL window.
    void OpenWebWindow(const std::wstring& url, int width, int height) override;
    // On the account service's request threads.
    void SubmitUpdateStatus(std::function<void()> request) override;
    // The settings window closes before the launcher window appears.
    void BeforeLauncherWindow() override;

  private:
    // The login page and the web windows, in the browser library of the channel's seams.
    LoginPageHelper m_pages;
    void* m_pLoginPage = nullptr;  // the browser library's page; never freed here
    WindowSet* m_pWindowSet = nullptr;
    std::shared_ptr<BrumbyAccountService> m_service;
};

}  // namespace GAMELAUNCHER
