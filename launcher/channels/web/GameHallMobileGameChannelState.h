#pragma once
// The channel of the mobile game hall (op_id 3281): the player logs in on the launcher's own page
// in the browser library; the page's commands reach the channel through the web-account bridge,
// the account requests go through MobileAccountService, and once the page asks for the game the
// launcher window appears and the update-or-start sequence runs.
#include <memory>
#include <string>

#include "AccountRequestQueue.h"
#include "MobileAccountService.h"
#include "WebAccountChannelState.h"

class WindowSet;

namespace GAMELAUNCHER {

class GameHallMobileGameChannelState : public WebAccountChannelState {
  public:
    GameHallMobileGameChannelState();
    ~GameHallMobileGameChannelState() override;

    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    std::string BuildGameParams() override;

    // The launcher's package folder name (qvgame_<sguid>...), settling the default game folder
    // in hardConfig.ini the first time; empty when the launcher is not in such a folder.
    std::wstring InitGameInstallPath();

    // Tests: the run parameters without Init, the session, the first-start flag and the folder
    // cache of InitGameInstallPath.
    void AttachParams(std::shared_ptr<ChannelParams> params, std::wstring cacheFolder = std::wstring());
    std::shared_ptr<MobileAccountService> Service() const { return m_service; }
    static void ResetForTesting();
    // The package folder name of a launcher path (X:\A\B\launcher.exe gives A), empty with fewer
    // than three backslashes.
    static std::wstring PackageFolderOf(const std::wstring& modulePath);

  protected:
    void OpenWebWindow(const std::wstring& url, int width, int height) override;
    void SubmitUpdateStatus(std::function<void()> request) override;
    // The client configuration (the pay page's base) is asked before the launcher window appears.
    void BeforeLauncherWindow() override;

  private:
    void OnSet();

    WindowSet* m_pWindowSet = nullptr;
    std::shared_ptr<MobileAccountService> m_service;
    // Runs the update-status requests of the page, one at a time.
    std::unique_ptr<AccountRequestQueue> m_updateQueue;
};

}  // namespace GAMELAUNCHER
