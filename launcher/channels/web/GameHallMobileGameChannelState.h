#pragma once
// The channel of the mobile game hall (op_id 3281): the player logs in on the launcher's own page
// in the browser library; the page's commands reach the channel through the web-account bridge,
// the account requests go through MobileAccountService, and once the page asks for the game the
// launcher window appears and the update-or-start sequence runs.
#include <memory>
#include <string>

#include "AccountRequestQueue.h"
#include "StandardChannelState.h"
#include "MobileAccountService.h"
#include "WebAccountBridge.h"

class ThreadDispatcher;
class WindowSet;

namespace GAMELAUNCHER {

class GameHallMobileGameChannelState : public StandardChannelState {
  public:
    GameHallMobileGameChannelState();
    ~GameHallMobileGameChannelState() override;

    void Uninit() override {}
    bool NeedGameUpdate() override;
    void SetStatus(uint16_t index) override;
    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnRevGameClosed() override;
    void OnNotifyExit() override;
    void OpenUrl(std::string params, int openMode) override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    std::string BuildGameParams() override;

    // The bridge entry the login page calls.
    bool OnJsCall(const std::string& command, const std::string& args, JsReply reply);
    // The launcher's package folder name (qvgame_<sguid>...), settling the default game folder
    // in hardConfig.ini the first time; empty when the launcher is not in such a folder.
    std::wstring InitGameInstallPath();

    // Tests: the run parameters without Init, the session, the first-start flag and the folder
    // cache of InitGameInstallPath.
    void AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder = std::wstring());
    std::shared_ptr<MobileAccountService> Service() const { return m_service; }
    bool EnterGame() const { return m_bEnterGame; }
    static void ResetForTesting();
    // The package folder name of a launcher path (X:\A\B\launcher.exe gives A), empty with fewer
    // than three backslashes.
    static std::wstring PackageFolderOf(const std::wstring& modulePath);
    // The base operation: starts the game through the bridge (after the session check).
    virtual bool StartGameNow(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                              IGameEventSink* sink);

  protected:
    CustomDatRow CustomRow() const override;
    // The game is launched once the page asked for it (the ready flag); the hardware report has
    // gone out when the login page opened.
    ActionRule ActionVariant() const override;
    // The restart notice ends the game before the launcher exits.
    RestartNoticeRule RestartNotice() const override;

  private:
    static std::wstring RootDirectory();
    void OnIntoGameStatus(JsReply reply);
    void OnIntoGame();
    void OnSet();
    void OnOpenNewWeb(const std::string& args);

    WebAccountBridge m_bridge;
    bool m_bEnterGame = false;
    WindowSet* m_pWindowSet = nullptr;
    std::shared_ptr<MobileAccountService> m_service;
    // Runs the update-status requests of the page, one at a time.
    std::unique_ptr<AccountRequestQueue> m_updateQueue;
    // Work that requests hand back to the UI thread.
    std::shared_ptr<ThreadDispatcher> m_ui;
    // Lets work posted to the UI thread see whether the channel still exists.
    std::shared_ptr<GameHallMobileGameChannelState*> m_alive;
};

}  // namespace GAMELAUNCHER
