#pragma once
// The watchdog of the Dovel client's heartbeats. While the player is logged in it has the launcher
// send a heartbeat every 10 seconds, and when the client has sent none for more than 60 seconds it
// asks the player (a system message box over the game): OK has the launcher ask the client to
// restart the game and then closes the game; Cancel gives the client another 60 seconds.
//
// One thread at most, whatever the number of logins. Its state (logged in, last heartbeat, stop) is
// shared with the thread through atomics in a block that both own. It never touches the link or the
// game itself: each step goes to the UI thread as a task, and the tasks are dropped once the
// watchdog is stopped. Stop ends the thread (closing a shown box) and waits for it, so nothing of
// the channel runs afterwards. Time comes from the channel's clock, the box from the channel's
// shell, both handed in when it is made.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace GAMELAUNCHER {

struct ChannelClock;
struct ChannelShell;

class DovelHeartbeatWatchdog {
  public:
    struct Hooks {
        // Hands a task to the UI thread. Empty: the watchdog's own dispatcher on the thread that
        // starts it (tests pass one that runs the task at once).
        std::function<void(std::function<void()>)> postToUi;
        // The steps, run on the UI thread: send the heartbeat, send the restart request, close the game.
        std::function<void()> sendHeartbeat;
        std::function<void()> sendRestart;
        std::function<void()> closeGame;
        // The owner of the box (the game's main window; null for none); called on the watchdog's thread.
        std::function<HWND()> boxOwner;
        // The texts of the box, looked up on the UI thread when the watchdog starts.
        std::function<std::wstring()> boxText;
        std::function<std::wstring()> boxCaption;
    };

    static constexpr int kSilenceLimitSeconds = 60;
    static constexpr unsigned kStepMs = 500;
    static constexpr int kStepsPerBeat = 20;  // a heartbeat every 10 seconds
    static constexpr unsigned kRestartPauseMs = 1000;
    static constexpr unsigned kStopWaitMs = 600;

    DovelHeartbeatWatchdog(Hooks hooks, ChannelClock& clock, ChannelShell& shell);
    ~DovelHeartbeatWatchdog();
    DovelHeartbeatWatchdog(const DovelHeartbeatWatchdog&) = delete;
    DovelHeartbeatWatchdog& operator=(const DovelHeartbeatWatchdog&) = delete;

    // The logged-in flag: the watchdog runs while it is set.
    void SetLoggedIn(bool loggedIn);
    bool LoggedIn() const;
    // The last heartbeat becomes now; a watchdog thread starts unless one runs. True when it started.
    bool Start();
    // The client's heartbeat arrived.
    void OnClientHeartbeat();
    // Ends the thread and waits for it (a shown box is closed first); later tasks are dropped.
    void Stop();
    bool Running() const;

  private:
    struct Shared;
    // The body of the watchdog thread.
    static void RunHeartbeatWatchdog(std::shared_ptr<Shared> shared);

    Hooks m_hooks;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

}  // namespace GAMELAUNCHER
