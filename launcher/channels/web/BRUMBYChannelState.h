#pragma once
// The channel of Brumby (op_id 3503): the player logs in on the launcher's own page in the browser
// library with the partner's account; the page's commands reach the channel through the web-account
// bridge and the account requests go through BrumbyAccountService. Once the page asks for the game
// the launcher window appears and the update-or-start sequence runs; a login older than two minutes
// is made again with the remembered account before the game starts.
#include <memory>
#include <string>

#include "BrumbyAccountService.h"
#include "StandardChannelState.h"
#include "WebAccountBridge.h"

class ThreadDispatcher;
class WindowSet;

namespace GAMELAUNCHER {

class BRUMBYChannelState : public StandardChannelState {
  public:
    BRUMBYChannelState();
    ~BRUMBYChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override;
    void SetStatus(uint16_t index) override;
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnRevGameClosed() override;
    void OnNotifyExit() override;
    void OnChannelNotify() override {}
    void OpenUrl(std::string params, int openMode) override;
    void OpenPayPage(const std::string& params) override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    std::string BuildGameParams() override;

    // The bridge entry the login page calls.
    bool OnJsCall(const std::string& command, const std::string& args, JsReply reply);

    // The partner's payment page for the game's payment message.
    static std::string PayPageUrl(const ChannelParams& params, const std::string& payParams);
    // The session as the game receives it in merro_sdk_loginRSAJsonData.
    static std::string LoginJsonText(const ChannelParams& params);

    // Tests: the run parameters and folders without Init, and the account service.
    void AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder = std::wstring(),
                      AdsReporter::Hooks adsHooks = AdsReporter::Hooks());
    std::shared_ptr<BrumbyAccountService> Service() const { return m_service; }
    bool EnterGame() const { return m_bEnterGame; }
    // The base operation: starts the game through the bridge.
    virtual bool StartGameNow(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                              IGameEventSink* sink);

  protected:
    CustomDatRow CustomRow() const override;
    // The game is launched once the page asked for it (the ready flag); the hardware report has
    // gone out when the login page opened.
    ActionRule ActionVariant() const override;
    // The kick-out notice ends the game before the launcher exits.
    RestartNoticeRule RestartNotice() const override;

  private:
    static std::wstring RootDirectory();
    void OnIntoGameStatus(JsReply reply);
    void OnIntoGame();

    WebAccountBridge m_bridge;
    bool m_bEnterGame = false;
    void* m_pLoginPage = nullptr;  // the browser library's page; never freed here
    WindowSet* m_pWindowSet = nullptr;
    std::shared_ptr<BrumbyAccountService> m_service;
    // Work that requests hand back to the UI thread.
    std::shared_ptr<ThreadDispatcher> m_ui;
    // Lets work posted to the UI thread see whether the channel still exists.
    std::shared_ptr<BRUMBYChannelState*> m_alive;
};

}  // namespace GAMELAUNCHER
