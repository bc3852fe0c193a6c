#pragma once
// What the channels with the launcher's own login page share as channel states: the bridge and the
// page commands that do not depend on the channel (resources, the update question, the game, close,
// web windows, the remember-the-login setting), the launcher window's action once the page asked
// for the game, the game start that waits for a session check when the login is not fresh, the
// game's web windows, and the exit or restart after the game. A channel adds its account commands,
// its web-view helper and its launch text.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "PageReplies.h"
#include "StandardChannelState.h"
#include "WebAccountBridge.h"

class ThreadDispatcher;

namespace GAMELAUNCHER {

// What the web-account channels keep for the whole process rather than per channel state: whether
// the first game start has been made (only that one may skip the session check) and the mobile
// hall's package folder name, worked out once. The program has one; tests hand in their own.
struct WebChannelProcessState {
    bool s_bStartChecked = false;
    std::wstring installFolderName;

    static WebChannelProcessState& Program();
};

class WebAccountChannelState : public StandardChannelState {
  public:
    WebAccountChannelState(ChannelSeams seams, WebChannelProcessState& process, WebAccountPolicy policy,
                           JsCommandMap commands);
    ~WebAccountChannelState() override;

    // The exit step, before the browser library is freed: every request and poll thread of the
    // channel is stopped and joined (waited for up to kStopLimit in all) and every page reply
    // they hold is dropped. A step that did not finish in time leaves the library loaded at the
    // exit: its code may still be running. Once; the destructor runs it too.
    void Uninit() override;
    static constexpr std::chrono::milliseconds kStopLimit{3000};
    // Without window settings, or with a visible window: the update comes before the game.
    bool NeedGameUpdate() override;
    // The launch time-out has no text of its own in these channels' windows.
    void SetStatus(uint16_t index) override;
    void OnRevGameClosed() override;
    // Mode 1: the channel's web-view window of the size the game asks for; else the shell.
    void OpenUrl(std::string params, int openMode) override;

    // The bridge entry the login page calls.
    bool OnJsCall(const std::string& command, const std::string& args, JsReply reply);
    bool EnterGame() const { return m_bEnterGame; }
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

    // Stops the channel's request and poll threads, waiting for them up to the deadline; false when
    // one was still running then.
    virtual bool StopRequests(std::chrono::steady_clock::time_point deadline) = 0;
    // The channel's web-view window (the game's open mode 1 and the page's onOpenNewWeb).
    virtual void OpenWebWindow(const std::wstring& url, int width, int height) = 0;
    // Runs the page's update-status request off the UI thread.
    virtual void SubmitUpdateStatus(std::function<void()> request) = 0;
    // onIntoGame's own step before the launcher window appears.
    virtual void BeforeLauncherWindow() {}

    // StartGame: at once on the process's first start when the login (loginTs) is fresh; else
    // check(then) runs the session check, and the game starts on the UI thread once its answer
    // has been handled, whatever it said. True unless the direct start failed.
    bool StartGameAfterSessionCheck(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                                    IGameEventSink* sink, const std::string& loginTs,
                                    const std::function<void(std::function<void()> then)>& check);

    // The game start for after a request's answer: posted to the UI thread (run at once when there
    // is none), and dropped when the channel is gone by then.
    std::function<void()> StartLater(std::shared_ptr<VordicBridge> bridge,
                                     std::shared_ptr<ChannelParams> params, IGameEventSink* sink);

    // The start after a request's answer: the game, or, when no login gave a user id and token,
    // exit code 152 and the restart notice.
    void StartGameIfLoggedIn(std::shared_ptr<VordicBridge> bridge, std::shared_ptr<ChannelParams> params,
                             IGameEventSink* sink);

    // The host's data root.
    std::wstring RootDirectory() const;

    WebChannelProcessState& m_process;
    WebAccountBridge m_bridge;
    bool m_bEnterGame = false;

  private:
    void OnIntoGame();

    // The page's replies; the requests get stand-ins.
    PageReplies m_replies;
    bool m_uninit = false;
    // Work that requests hand back to the UI thread.
    std::shared_ptr<ThreadDispatcher> m_ui;
    // Lets work posted to the UI thread see whether the channel still exists.
    std::shared_ptr<WebAccountChannelState*> m_alive;
};

}  // namespace GAMELAUNCHER
