#pragma once
// The Orvell channel (op_id 3501): the player logs in on the launcher's own page in the browser
// library, with captchas; the page's commands reach the channel through the web-account bridge and
// the account requests go through OrvellAccountService. Once the page asks for the game the
// launcher window appears, and the game starts at once when the login is fresh, else after a
// session check. The game receives the session in its launch text and opens the partner's pay page
// with a ticket of the session.
#include <memory>
#include <string>

#include "DetachedRequestTasks.h"
#include "LoginPageHelper.h"
#include "OrvellAccountService.h"
#include "WebAccountChannelState.h"

class WindowSet;

namespace GAMELAUNCHER {

// The command table: the common twenty and the captcha and page-request commands.
JsCommandMap OrvellJsCommands();
WebAccountPolicy OrvellPolicy();

// The pay page's address: base (pay_url, else the default top-up page) + "?" + the query whose
// ticket is the MD5 of the query up to the session id followed by the session key. The game's
// values go in as they are.
std::string OrvellPayUrl(const ChannelParams& params, const OrvellSession& session, int sequence,
                         const std::string& gameParams);

class OrvellChannelState : public WebAccountChannelState {
  public:
    explicit OrvellChannelState(ChannelSeams seams = ChannelSeams(),
                                WebChannelProcessState& process = WebChannelProcessState::Program());
    ~OrvellChannelState() override;

    bool StartGame(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                   IGameEventSink* sink) override;
    void OnNotifyExit() override;
    void OpenPayPage(const std::string& params) override;
    bool HandleArgs(int* err, ChannelContext* ctx) override;
    std::string BuildGameParams() override;

    // onSet: the settings window, owned by the login page's window. show false closes it (close
    // true) or hides it.
    void ShowSettingsWindow(bool show, bool close);
    WindowSet* SettingsWindow() const { return m_pWindowSet; }

    // Tests: the run parameters without Init (and the service's settings).
    void AttachParams(std::shared_ptr<ChannelParams> params, OrvellAccountSettings settings = OrvellAccountSettings());
    std::shared_ptr<OrvellAccountService> Service() const { return m_service; }
    int PaySequence() const { return m_nPaySequence; }
    HWND LoginWindow() const { return m_hLoginWnd; }

  protected:
    bool StopRequests(std::chrono::steady_clock::time_point deadline) override;
    void OpenWebWindow(const std::wstring& url, int width, int height) override;
    void SubmitUpdateStatus(std::function<void()> request) override;
    void BeforeLauncherWindow() override;

  private:
    // The login page and the web windows, in the browser library of the channel's seams.
    LoginPageHelper m_pages;
    HWND m_hLoginWnd = nullptr;
    WindowSet* m_pWindowSet = nullptr;
    int m_nPaySequence = 0;
    std::shared_ptr<OrvellAccountService> m_service;
    // The update-status requests of the page, each on a thread of its own.
    DetachedRequestTasks m_updateTasks;
};

}  // namespace GAMELAUNCHER
